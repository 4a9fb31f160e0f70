#!/usr/bin/python3
"""Cost of composing one 1080p frame, side by side in one run: Compositor.process
from C++ (process_bench) and from Python (the montarix module), against the
montarix command's cost per frame for the same job (render --null of a 1080p
canvas, with the watermarks and without them).

    bench/library/cost.py [--build build] [--frames 250] [--repeats 3]

The job: a 400x200 logo with a soft alpha ellipse at the bottom right and a
48 px text at the top left (the job of bench/compare.sh). Prints milliseconds
per frame (median of the repeats); the command's figures are wall and CPU
time over its frames, its three threads included.
"""
import argparse
import json
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--build", default="build", help="the build tree (default: build)")
parser.add_argument("--frames", type=int, default=250)
parser.add_argument("--repeats", type=int, default=3)
args = parser.parse_args()
build = pathlib.Path(args.build).resolve()
sys.path.insert(0, str(build / "python"))
import numpy as np  # noqa: E402

import montarix  # noqa: E402

W, H = 1920, 1080
work = pathlib.Path(tempfile.mkdtemp(prefix="montarix-cost-"))
logo = work / "logo.png"
subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=400x200", "-frames:v", "1",
                "-vf", "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='clip(255*(1.15-hypot(X-200,2*(Y-100))/200),0,255)'",
                str(logo)], check=True)
watermarks = [
    {"url": str(logo), "hAnchor": "right", "vAnchor": "bottom", "x": -20, "y": -20},
    {"url": "text:t?size=48&color=ffffff", "html": "<b>Live</b> sample", "x": 20, "y": 20},
]


def canvas_job(fmt, live=True):
    return {"background": {"canvas": {"width": W, "height": H, "format": fmt, "color": "#5a5a5a"}},
            "output": {"fps": 25, "duration": args.frames * 40},
            "watermarks": watermarks if live else [{"url": "color:ff0000?width=8&height=8", "start": 10**8}]}


def cpp_costs():
    out = subprocess.run([str(build / "bench" / "library_process_bench"), str(logo), "--benchmark_format=json",
                          f"--benchmark_repetitions={args.repeats}", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    costs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            costs[b["label"]] = b["real_time"]  # ms, the bench's unit
    return costs


def python_cost(fmt):
    compositor = montarix.Compositor({"background": {"canvas": {"width": W, "height": H}}, "watermarks": watermarks},
                                     W, H, fmt)
    if fmt in ("rgba", "bgra", "rgb24"):
        frame = np.full((H, W, 3 if fmt == "rgb24" else 4), 90, np.uint8)
    else:
        frame = (np.full((H, W), 90, np.uint8), np.full((H // 2, W // 2), 128, np.uint8),
                 np.full((H // 2, W // 2), 128, np.uint8))
    for i in range(10):
        compositor.process(frame, i * 40)
    runs = []
    for _ in range(args.repeats):
        start = time.perf_counter()
        for i in range(args.frames):
            compositor.process(frame, i * 40)
        runs.append((time.perf_counter() - start) * 1000 / args.frames)
    return statistics.median(runs)


def cli_cost(fmt, live):
    path = work / f"{fmt}-{live}.json"
    path.write_text(json.dumps(canvas_job(fmt, live)))
    walls, cpus = [], []
    for _ in range(args.repeats):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run([str(build / "tools" / "montarix" / "montarix"), "render", str(path), "--null", "-q"], check=True)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        walls.append(wall * 1000 / args.frames)
        cpus.append((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000 / args.frames)
    return statistics.median(walls), statistics.median(cpus)


cpp = cpp_costs()
print(f"1080p, {args.frames} frames, median of {args.repeats}; ms per frame")
print(f"{'frames':18} {'C++ process':>12} {'Python process':>15} {'CLI wall':>9} {'CLI cpu':>8} "
      f"{'CLI wall, no marks':>19} {'CLI cpu, no marks':>18}")
for fmt, canvas in [("yuv420p", "yuv420p"), ("bgra", "bgra"), ("rgba", "bgra"), ("rgb24", "bgra")]:
    py = python_cost(fmt)
    wall, cpu = cli_cost(canvas, True)
    wall0, cpu0 = cli_cost(canvas, False)
    label = fmt if fmt == canvas else f"{fmt} (CLI: {canvas})"
    print(f"{label:18} {cpp[fmt]:12.3f} {py:15.3f} {wall:9.3f} {cpu:8.3f} {wall0:19.3f} {cpu0:18.3f}")
