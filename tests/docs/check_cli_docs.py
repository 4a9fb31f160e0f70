#!/usr/bin/env python3
"""Checks the man page and the shell completions against the tool's --help.

Every option each command's --help shows must appear in the man page, in
the bash completion and in the zsh completion, and the man page must render
with `man -l` without a warning. Usage:
  check_cli_docs.py MONTARIX MAN_PAGE BASH_COMPLETION ZSH_COMPLETION
"""
import os
import re
import subprocess
import sys


def run(args):
    result = subprocess.run(args, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} exited with {result.returncode}: {result.stderr}")
    return result.stdout


def section(text, heading):
    """The lines under `heading:` up to the next blank line."""
    lines = text.splitlines()
    if f"{heading}:" not in lines:
        return []
    start = lines.index(f"{heading}:") + 1
    out = []
    for line in lines[start:]:
        if not line.strip():
            break
        out.append(line)
    return out


def options(help_text):
    """The option names of a --help text: -o and --output of "  -o,--output FILE ..."."""
    found = []
    for line in section(help_text, "Options"):
        match = re.match(r"\s+(-[^\s]+)", line)
        if match:
            found += [name for name in match.group(1).split(",") if name.startswith("-")]
    return found


def main():
    montarix, man_page, bash, zsh = sys.argv[1:5]
    top = run([montarix, "--help"])
    commands = [line.split()[0] for line in section(top, "Subcommands")]
    if not commands:
        sys.exit("no commands in montarix --help")
    wanted = {"montarix": options(top)}
    for command in commands:
        wanted[command] = options(run([montarix, command, "--help"]))

    with open(man_page, encoding="utf-8") as f:
        roff = f.read()
    # The page's text with its escapes read: \- is a minus, \fB a font change.
    man_text = re.sub(r"\\f[BIRP]", "", roff).replace("\\-", "-").replace("\\e", "\\")
    with open(bash, encoding="utf-8") as f:
        bash_text = f.read()
    with open(zsh, encoding="utf-8") as f:
        zsh_text = f.read()

    missing = []
    for command, names in wanted.items():
        if command != "montarix" and not re.search(rf"^\.SS montarix {command}\b", man_text, re.M):
            missing.append(f"man page: no section for montarix {command}")
        if command != "montarix" and not re.search(rf"\b{command}\b", bash_text + zsh_text):
            missing.append(f"completions: no command {command}")
        for name in names:
            pattern = rf"(?<![\w-]){re.escape(name)}(?![\w-])"
            for where, text in (("man page", man_text), ("bash completion", bash_text), ("zsh completion", zsh_text)):
                if not re.search(pattern, text):
                    missing.append(f"{where}: {command} {name}")

    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    rendered = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", man_page], capture_output=True, text=True,
                              env=env, check=False)
    if rendered.returncode != 0 or rendered.stderr.strip():
        missing.append(f"man -l: status {rendered.returncode}: {rendered.stderr.strip()}")
    if "MONTARIX(1)" not in rendered.stdout:
        missing.append("man -l: the page has no MONTARIX(1) heading")

    if missing:
        print("\n".join(missing))
        sys.exit(1)
    total = sum(len(names) for names in wanted.values())
    print(f"{len(commands)} commands, {total} options: all in the man page and both completions")


if __name__ == "__main__":
    main()
