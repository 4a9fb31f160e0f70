"""The Python examples run as a user runs them."""
import os
import pathlib
import subprocess
import sys

EXAMPLES = pathlib.Path(os.environ["MONTARIX_SOURCE_DIR"]) / "examples" / "python"


def run_example(name, *args, cwd):
    return subprocess.run([sys.executable, str(EXAMPLES / name), *args], cwd=cwd, capture_output=True, text=True,
                          check=True)


def test_numpy_loop(tmp_path):
    out = run_example("numpy_loop.py", cwd=tmp_path).stdout
    # The box (ff8000 at 3/4 over the dark ramp) and the faded-in text are drawn.
    assert out.startswith("last frame: box [2"), out
    assert int(out.split("text pixels ")[1]) > 100, out


def test_render_one_line(tmp_path):
    run_example("render_one_line.py", "hello.mp4", cwd=tmp_path)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0",
                            str(tmp_path / "hello.mp4")], capture_output=True, text=True, check=True).stdout
    assert probe.strip() == "h264,320,180,50", probe
