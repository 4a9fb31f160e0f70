#!/usr/bin/env python3
"""Runs every recipe of examples/recipes/ on media made with ffmpeg.

Each NAME.sh must succeed; where a NAME.json sits beside it, the job's output
out/NAME.mp4 and the command's out/NAME-command.mp4 must hold the same frames,
and every output the background's streams only (one video, one audio).
Usage: run_recipes.py SOURCE_DIR MONTARIX
"""
import glob
import os
import shutil
import shlex
import subprocess
import sys
import tempfile


def ffmpeg(*args):
    """ffmpeg, quiet, writing its last argument: filters and encoders on one
    thread, so that the file is the same bytes on every machine."""
    args = [str(a) for a in args]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_threads", "1", *args[:-1], "-threads", "1",
                    args[-1]], check=True)


def frames(path):
    """The decoded video frames' hashes (FFmpeg's framemd5 lines without the header)."""
    run = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"],
                         capture_output=True, text=True, check=False)
    out = run.stdout if run.returncode == 0 else ""
    return [line for line in out.splitlines() if line and not line.startswith("#")]


def streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=False).stdout
    return sorted(out.split())


def main():
    source, montarix = sys.argv[1:3]
    recipes = os.path.join(source, "examples/recipes")
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        video = ["-f", "lavfi", "-i", "testsrc2=size=192x108:rate=10", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000", "-t", "6", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                 "-c:a", "aac", "-shortest"]
        ffmpeg(*video, "in.mp4")
        ffmpeg("-f", "lavfi", "-i", "smptebars=size=128x72:rate=10", "-f", "lavfi", "-i",
               "sine=frequency=880:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
               "-c:a", "aac", "-shortest", "inset.mp4")
        ffmpeg("-f", "lavfi", "-i", "color=c=red@0.8:size=64x64,format=rgba", "-frames:v", "1", "logo.png")
        os.mkdir("videos")
        shutil.copy("in.mp4", "videos/one.mp4")
        shutil.copy("inset.mp4", "videos/two.mp4")
        os.mkdir("bin")
        # The recipes compare a job's frames with the command's, hash for
        # hash: x264 on several threads codes the same pictures a little
        # differently now and then (about one render in ten here), on one
        # thread always the same.
        with open("bin/montarix", "w") as wrapper:
            wrapper.write(f'#!/bin/sh\nexec {shlex.quote(os.path.abspath(montarix))} --threads 1 "$@"\n')
        os.chmod("bin/montarix", 0o755)
        for path in glob.glob(os.path.join(recipes, "*")):
            if path.endswith((".sh", ".json")):
                shutil.copy(path, ".")
        env = dict(os.environ, PATH=os.path.abspath("bin") + os.pathsep + os.environ["PATH"])
        scripts = sorted(glob.glob("*.sh"))
        if len(scripts) < 5:
            failures.append(f"only {len(scripts)} recipes")
        for script in scripts:
            run = subprocess.run(["bash", "-e", script], capture_output=True, text=True, env=env, check=False)
            if run.returncode != 0:
                failures.append(f"{script}: status {run.returncode}: {run.stderr}")
                continue
            name = script[:-3]
            if os.path.exists(name + ".json"):
                job, command = f"out/{name}.mp4", f"out/{name}-command.mp4"
                if not os.path.exists(job) or not os.path.exists(command):
                    failures.append(f"{script}: wrote no {job} or {command}")
                    continue
                if frames(job) != frames(command) or not frames(job):
                    failures.append(f"{script}: the job's and the command's frames differ")
        outputs = sorted(glob.glob("out/**/*.mp4", recursive=True))
        for output in outputs:
            if streams(output) != ["audio", "video"]:
                failures.append(f"{output}: streams {streams(output)}, not the background's audio and video")
        for name in ("one", "two"):
            if not frames(f"videos/{name}.mp4") or len(frames(f"out/folder/{name}.mp4")) != len(frames(f"videos/{name}.mp4")):
                failures.append(f"out/folder/{name}.mp4: not every frame of videos/{name}.mp4")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{len(scripts)} recipes, {len(outputs)} outputs checked")


if __name__ == "__main__":
    main()
