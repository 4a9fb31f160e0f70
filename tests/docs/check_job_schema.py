#!/usr/bin/env python3
"""Checks job files and the jobs shown in the documents against docs/job.schema.json.

Every *.json under examples/ and every ```json block of the documents must
be valid (a block that is one layer, with a "url", is checked as a clip; a
job shown without its background, as that job over a video); every ```json bad block must be refused by the schema and by the
tool. Usage: check_job_schema.py SOURCE_DIR MONTARIX
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

DOCUMENTS = ["README.md", "tools/montarix/README.md", "docs/job-format.md", "examples/README.md",
             "examples/recipes/README.md"]


def blocks(path):
    """(info string, text) of each fenced ```json block of a Markdown file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return re.findall(r"^```(json[^\n]*)\n(.*?)^```", text, re.M | re.S)


def main():
    source, montarix = sys.argv[1:3]
    with open(os.path.join(source, "docs/job.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    layer = jsonschema.Draft202012Validator({"$ref": "#/$defs/clip", "$defs": schema["$defs"]})

    def errors(job):
        if isinstance(job, dict) and "url" in job:
            return list(layer.iter_errors(job))
        if isinstance(job, dict) and "background" not in job:
            job = dict(job, background={"video": "in.mp4"})
        return list(validator.iter_errors(job))

    good, bad = [], []
    for path in sorted(glob.glob(os.path.join(source, "examples/**/*.json"), recursive=True)):
        with open(path, encoding="utf-8") as f:
            good.append((os.path.relpath(path, source), f.read()))
    for document in DOCUMENTS:
        path = os.path.join(source, document)
        if not os.path.exists(path):
            continue
        for n, (info, text) in enumerate(blocks(path)):
            (bad if info.split()[1:] == ["bad"] else good).append((f"{document} block {n + 1}", text))

    failures = []
    for name, text in good:
        try:
            job = json.loads(text)
        except json.JSONDecodeError as e:
            failures.append(f"{name}: not JSON: {e}")
            continue
        for error in errors(job):
            where = "/".join(str(p) for p in error.absolute_path) or "(top)"
            failures.append(f"{name}: {where}: {error.message}")
    if not bad:
        failures.append("no ```json bad block in the documents")
    for name, text in bad:
        if not errors(json.loads(text)):
            failures.append(f"{name}: a job shown as refused passes the schema")
        with tempfile.TemporaryDirectory() as folder:
            job = os.path.join(folder, "job.json")
            with open(job, "w", encoding="utf-8") as f:
                f.write(text)
            run = subprocess.run([montarix, "render", job, "--null"], capture_output=True, text=True, check=False)
            if run.returncode != 1 or "montarix: error: " not in run.stderr:
                failures.append(f"{name}: the tool did not refuse it (status {run.returncode}): {run.stderr}")

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{len(good)} jobs valid, {len(bad)} refused as documented")


if __name__ == "__main__":
    main()
