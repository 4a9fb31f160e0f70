#!/usr/bin/env python3
"""Runs the READMEs' one-line watermark examples with --from/--to and checks
their frames: the watermark is on exactly the frames shown from --from up
to, not including, --to, at 25 and at 29.97 frames a second.

Usage: check_readme_spans.py SOURCE_DIR MONTARIX
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

DOCUMENTS = ["README.md", "examples/recipes/README.md"]
RATES = [("25", 25, 1), ("30000/1001", 30000, 1001)]
WIDTH, HEIGHT, SECONDS = 160, 96, 6


def ms(text):
    """"2s", "1.5s", "500ms" or plain milliseconds."""
    match = re.fullmatch(r"(\d+(?:\.\d+)?)(ms|s)?", text)
    if not match:
        raise ValueError(f"cannot read the time {text!r}")
    value = float(match.group(1))
    return round(value * 1000) if match.group(2) == "s" else round(value)


def examples(source):
    for name in DOCUMENTS:
        with open(os.path.join(source, name), encoding="utf-8") as document:
            for line in document:
                words = line.strip()
                if words.startswith("montarix watermark") and "--from" in words and "--to" in words:
                    yield name, shlex.split(words.split("#")[0])


def drawn_frames(path):
    """Indices of the y4m frames with any luma above black's."""
    with open(path, "rb") as y4m:
        data = y4m.read()
    pos = data.index(b"\n") + 1
    size = WIDTH * HEIGHT * 3 // 2
    drawn, index = [], 0
    while pos < len(data):
        pos = data.index(b"\n", pos) + 1
        if max(data[pos:pos + WIDTH * HEIGHT]) > 40:
            drawn.append(index)
        pos += size
        index += 1
    return drawn, index


def main():
    source, montarix = sys.argv[1:3]
    failures = []
    found = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, words in examples(source):
            found += 1
            start, end = ms(words[words.index("--from") + 1]), ms(words[words.index("--to") + 1])
            for rate, num, den in RATES:
                video = os.path.join(folder, "in.mkv")
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_threads", "1", "-f", "lavfi", "-i",
                                f"color=c=black:s={WIDTH}x{HEIGHT}:r={rate}", "-t", str(SECONDS), "-c:v", "ffv1", video],
                               check=True)
                out = os.path.join(folder, "out.y4m")
                args = [video if w == "in.mp4" else w for w in words[1:]]
                args[args.index("-o") + 1] = out
                run = subprocess.run([montarix, *args, "-q"], capture_output=True, text=True, check=False)
                if run.returncode != 0:
                    failures.append(f"{name}: {' '.join(words)} at {rate}: exit {run.returncode}: {run.stderr.strip()}")
                    continue
                drawn, count = drawn_frames(out)
                # Matroska keeps whole ms, rounded.
                shown = [(2000 * i * den + num) // (2 * num) for i in range(count)]
                want = [i for i in range(count) if start <= shown[i] < end]
                if drawn != want:
                    failures.append(f"{name}: {' '.join(words)} at {rate}: drawn on frames {drawn[:1]}..{drawn[-1:]} "
                                    f"({len(drawn)}), not {want[:1]}..{want[-1:]} ({len(want)})")
    if found == 0:
        failures.append("no one-line example with --from and --to found")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
