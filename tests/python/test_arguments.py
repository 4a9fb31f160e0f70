"""What montarix.Compositor takes: frame rates in every Python form, frame
colours, frame indexes and timecodes, and a clear TypeError or ValueError
for anything else; closing; the stubs and docstrings."""
import ast
import json
import os
import pathlib
from fractions import Fraction

import montarix
import numpy as np
import pytest

from conftest import ffmpeg, i420_planes, read_y4m, run_cli

W, H = 160, 40


def text_job(words):
    return {"watermarks": [{"url": "text:x?size=16&color=ffffff", "html": words, "x": 2, "y": 4}]}


def drawn(job, fps, **when):
    when = when or {"time_ms": 0}
    frame = np.full((H, W, 4), 30, np.uint8)
    with montarix.Compositor(job, W, H, "bgra", fps=fps) as compositor:
        compositor.process(frame, **when)
    return frame


@pytest.mark.parametrize("fps", [29.97, Fraction(30000, 1001), (30000, 1001), [30000, 1001], "30000/1001", "29.97"])
def test_every_form_of_a_ntsc_rate_counts_drop_frame(fps):
    # Frame 59 at 30000/1001 starts at 1968.63 ms.
    want = drawn(text_job("00:00:01;29 59"), 30)
    assert not np.array_equal(want, drawn(text_job(""), 30))
    np.testing.assert_array_equal(drawn(text_job("{timecode} {frame}"), fps, time_ms=1968), want)
    np.testing.assert_array_equal(drawn(text_job("{timecode} {frame}"), fps, frame_index=59), want)


def test_whole_rates_and_their_forms_agree():
    want = drawn(text_job("00:00:02:09"), 25)
    for fps in (25, 25.0, Fraction(25), (25, 1), "25"):
        np.testing.assert_array_equal(drawn(text_job("{timecode}"), fps, time_ms=2360), want, err_msg=repr(fps))


@pytest.mark.parametrize("fps, error, message", [
    (True, TypeError, "not a bool"),
    (None, TypeError, "fps must be an int, a float"),
    ((30000,), TypeError, "two ints"),
    ((30000.0, 1001), TypeError, "two ints"),
    (0, ValueError, "positive rate"),
    (-25, ValueError, r"N or \"N/D\""),
    (1e9, ValueError, "positive rate"),
    ("fast", ValueError, "a decimal such as 29.97"),
    (Fraction(1, 1000), ValueError, "positive rate"),
])
def test_bad_rates_are_clear_errors(fps, error, message):
    with pytest.raises(error, match=message):
        montarix.Compositor(text_job("x"), W, H, fps=fps)


def test_bad_arguments_are_clear_errors():
    with pytest.raises(TypeError, match="width must be an int, not a float"):
        montarix.Compositor(text_job("x"), 64.0, 32)
    with pytest.raises(TypeError, match="format must be a str"):
        montarix.Compositor(text_job("x"), 64, 32, 4)
    compositor = montarix.Compositor(text_job("x"), W, H, "bgra")
    frame = np.zeros((H, W, 4), np.uint8)
    cases = [
        (dict(), TypeError, "time_ms or frame_index"),
        (dict(time_ms=0, frame_index=0), TypeError, "time_ms or frame_index"),
        (dict(time_ms="0"), TypeError, "time_ms must be an int"),
        (dict(time_ms=1.5), TypeError, "time_ms must be an int"),
        (dict(frame_index=-1), ValueError, "frame index -1 is outside"),
        (dict(time_ms=0, matrix="bt2021"), ValueError, "matrix bt2021 is not one of bt601, bt709, bt2020"),
        (dict(time_ms=0, range=1), TypeError, "range must be None or one of"),
        (dict(time_ms=0, transfer="hdr"), ValueError, "transfer hdr is not one of sdr, pq, hlg"),
    ]
    for when, error, message in cases:
        with pytest.raises(error, match=message):
            compositor.process(frame, **when)
    assert not frame.any()
    with pytest.raises(ValueError, match="timecode"):
        compositor.set_timecode("25:00")
    with pytest.raises(TypeError, match="timecode must be a str"):
        compositor.set_timecode(3600)
    with pytest.raises(ValueError, match="log level loud"):
        montarix.set_log_level("loud")
    # Value errors of the library are montarix errors too.
    with pytest.raises(montarix.Error):
        compositor.process(frame, -1)
    assert issubclass(montarix.ArgumentError, ValueError) and issubclass(montarix.ArgumentError, montarix.Error)


def test_a_closed_compositor_is_refused():
    frame = np.zeros((H, W, 4), np.uint8)
    with montarix.Compositor(text_job("x"), W, H, "bgra") as compositor:
        compositor.process(frame, 0)
    assert frame.any()
    for call in (lambda: compositor.process(frame, 0), lambda: compositor.width, lambda: compositor.draws_at(0)):
        with pytest.raises(ValueError, match="closed"):
            call()
    compositor.close()  # closing again is harmless


def tagged_video(tmp_path, width, height, tags):
    """A one-frame lossless video of a fixed pattern with these colour tags, and its planes."""
    rng = np.random.default_rng(7)
    raw = rng.integers(16, 236, width * height * 3 // 2, dtype=np.uint8)
    (tmp_path / "bg.yuv").write_bytes(raw.tobytes())
    ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{width}x{height}", "-r", "25", "-i", tmp_path / "bg.yuv",
           "-c:v", "ffv1", *tags, tmp_path / "bg.mkv")
    return raw


@pytest.mark.parametrize("width, height", [(1280, 720), (720, 576)])
@pytest.mark.parametrize("tags, colour", [
    ([], {}),
    (["-colorspace", "bt709", "-color_range", "tv"], {"matrix": "bt709", "range": "limited"}),
    (["-colorspace", "bt470bg", "-color_range", "tv"], {"matrix": "bt601", "range": "limited"}),
])
def test_frames_compose_as_the_command_composes_a_video_of_their_tags(tmp_path, width, height, tags, colour):
    raw = tagged_video(tmp_path, width, height, tags)
    job = {"background": {"video": str(tmp_path / "bg.mkv")}, "output": {"duration": 40},
           "watermarks": [{"url": "color:ff2000?width=48&height=24", "x": 10, "y": 10},
                          {"url": "color:00c000a0?width=40&height=20", "x": 30, "y": 20}]}
    (tmp_path / "job.json").write_text(json.dumps(job))
    run_cli("render", tmp_path / "job.json", "-o", tmp_path / "out.y4m", "-q")
    want = i420_planes(read_y4m(tmp_path / "out.y4m")[2][0], width, height)
    frame = raw.reshape(height * 3 // 2, width).copy()
    montarix.Compositor(job, width, height, "yuv420p").process(frame, 20, **colour)
    for plane, (got, expected) in enumerate(zip(i420_planes(frame.tobytes(), width, height), want)):
        np.testing.assert_array_equal(got, expected, err_msg=f"plane {plane}")


def test_stubs_name_what_the_module_has_and_help_says_it():
    stubs = pathlib.Path(montarix.__file__).with_name("montarix.pyi")
    tree = ast.parse(stubs.read_text())
    names = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    public = {name for name in dir(montarix) if not name.startswith("_")}
    assert names == public
    compositor = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Compositor")
    methods = {node.name for node in compositor.body if isinstance(node, ast.FunctionDef)}
    assert {"set_layer_placement", "layer_count", "close"} <= methods
    assert methods - {"__init__", "__enter__", "__exit__"} == {n for n in dir(montarix.Compositor) if not n.startswith("_")}
    for name in public:
        assert (getattr(montarix, name).__doc__ or "").strip(), name
    for name in methods - {"__init__", "__enter__", "__exit__"}:
        assert (getattr(montarix.Compositor, name).__doc__ or "").strip(), name
    assert "fps" in montarix.Compositor.__doc__ and "matrix" in montarix.Compositor.process.__doc__
