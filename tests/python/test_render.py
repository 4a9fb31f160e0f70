"""montarix.render and montarix.Error against the montarix command."""
import json
import signal
import subprocess
import sys
import pathlib

import montarix
import pytest

from conftest import frame_hashes, run_cli


def watermark_job(media):
    return {
        "background": {"video": str(media / "background.mkv")},
        "watermarks": [
            {"url": str(media / "logo.png"), "hAnchor": "right", "vAnchor": "bottom", "x": -4, "y": -4,
             "effects": [{"name": "FadeIn", "duration": 200}]},
            {"url": "text:t?size=12&color=ffffff", "html": "<b>py</b>", "x": 3, "y": 3, "start": 120},
        ],
    }


def test_render_gives_the_commands_frames(media, tmp_path):
    job = watermark_job(media)
    path = tmp_path / "job.json"
    path.write_text(json.dumps(job))
    run_cli("render", path, "-o", tmp_path / "cli.y4m", "-q")
    want = frame_hashes(tmp_path / "cli.y4m")
    assert len(want) == 10 and len(set(want)) > 1
    for name, given in [("dict", job), ("str", str(path)), ("PathLike", pathlib.Path(path))]:
        out = tmp_path / f"{name}.y4m"
        calls = []
        summary = montarix.render(given, out, progress=lambda *p: calls.append(p))
        assert frame_hashes(out) == want, name
        assert summary == {"frames": 10, "width": 96, "height": 64}
        frames = [c[0] for c in calls]
        assert frames == sorted(frames) and frames[-1] == 10, calls
        assert all(c[1] == 10 for c in calls), calls


def test_an_exception_in_progress_stops_the_render_and_leaves_no_file(media, tmp_path):
    out = tmp_path / "stopped.y4m"

    def progress(frames, total, out_time_ms):
        raise KeyError("enough")

    with pytest.raises(KeyError, match="enough"):
        montarix.render(watermark_job(media), out, progress=progress)
    assert not out.exists()


def test_bad_jobs_raise_the_tools_message(media, tmp_path):
    bad = {"background": {"canvas": {"width": 64, "height": 48}}, "watermarks": [{"url": 3}]}
    path = tmp_path / "bad.json"
    path.write_text(json.dumps(bad))
    cli = run_cli("render", path, "--null", "-q", check=False)
    assert cli.returncode != 0
    with pytest.raises(montarix.Error) as raised:
        montarix.render(path, null=True)
    assert cli.stderr == f"montarix: error: {raised.value}\n"
    # A dict has no file to name; the rest of the message is the same.
    for call in (lambda: montarix.render(bad, null=True), lambda: montarix.Compositor(bad, 64, 48)):
        with pytest.raises(montarix.Error) as raised:
            call()
        assert cli.stderr == f"montarix: error: {path}: {raised.value}\n"

    missing = tmp_path / "missing.json"
    cli = run_cli("render", missing, "--null", "-q", check=False)
    with pytest.raises(montarix.Error) as raised:
        montarix.render(missing, null=True)
    assert cli.stderr == f"montarix: error: {raised.value}\n"
    # A file the job names that cannot be opened fails at render time.
    job = watermark_job(media)
    job["watermarks"][0]["url"] = str(tmp_path / "no-logo.png")
    with pytest.raises(montarix.Error, match="no-logo.png"):
        montarix.render(job, tmp_path / "x.y4m")
    assert not (tmp_path / "x.y4m").exists()


@pytest.mark.parametrize("args, error", [
    ((42, None), TypeError),
    (({"background": {"canvas": {"width": 8, "height": 8}}},), montarix.Error),  # no output anywhere
])
def test_wrong_arguments_are_clear_errors(args, error):
    with pytest.raises(error):
        montarix.render(*args)


INTERRUPTED_RENDER = """
import os, sys
import montarix
job = {"background": {"canvas": {"width": 160, "height": 120, "pattern": "gradient"}},
       "output": {"fps": 25, "duration": 600000}, "watermarks": [{"url": "color:ffffff?width=8&height=8"}]}
def progress(frames, total, out_time_ms):
    if frames:
        print("rendering", flush=True)
try:
    montarix.render(job, sys.argv[1], progress=progress)
except KeyboardInterrupt:
    print("interrupted", os.path.exists(sys.argv[1]), flush=True)
"""


def test_ctrl_c_stops_a_render_and_leaves_no_file(tmp_path):
    out = tmp_path / "long.y4m"
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_RENDER, str(out)], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "rendering\n"
    child.send_signal(signal.SIGINT)
    rest, _ = child.communicate(timeout=30)
    assert rest.splitlines()[-1] == "interrupted False"
    assert not out.exists()
