"""montarix.Compositor over NumPy frames against the montarix command's frames."""
import json
import threading

import montarix
import numpy as np
import pytest

from conftest import canvas_job, ffmpeg, i420_planes, read_png_rgba, read_y4m, run_cli

W, H = 90, 50


def write_job(tmp_path, name, job):
    path = tmp_path / f"{name}.json"
    path.write_text(json.dumps(job))
    return path


def test_packed_frames_match_the_preview(tmp_path):
    # The preview shows the frame displayed at 1000 ms, as the compositor does for that time.
    for name, layers in [("job", True), ("bg", False)]:
        run_cli("preview", write_job(tmp_path, name, canvas_job(W, H, "bgra", layers)), "-t", 1000,
                "-o", tmp_path / f"{name}.png")
    want = read_png_rgba(tmp_path / "job.png", W, H)
    background = read_png_rgba(tmp_path / "bg.png", W, H)
    assert not np.array_equal(want[..., :3], background[..., :3])  # the layers are there to be matched
    job = canvas_job(W, H, "bgra", True)
    for fmt, order in [("rgba", [0, 1, 2]), ("bgra", [2, 1, 0])]:
        frame = np.empty((H, W, 4), np.uint8)
        frame[..., :3] = background[..., order]
        frame[..., 3] = 255
        compositor = montarix.Compositor(job, W, H, fmt)
        # The caller's frames are the background: a dict may leave it out.
        no_background = montarix.Compositor({k: v for k, v in job.items() if k != "background"}, W, H, fmt)
        same = frame.copy()
        # Every other pixel of a frame twice as wide: copied in and back, the pixels between left alone.
        doubled = np.full((H, 2 * W, 4), 0xEE, np.uint8)
        doubled[:, ::2] = frame
        strided = doubled[:, ::2]
        assert compositor.process(frame, 1000) is frame
        np.testing.assert_array_equal(frame[..., :3], want[..., order], err_msg=fmt)
        np.testing.assert_array_equal(no_background.process(same, 1000), frame)
        assert compositor.process(strided, 1000) is strided
        np.testing.assert_array_equal(strided, frame, err_msg=fmt + ", strided")
        assert (doubled[:, 1::2] == 0xEE).all(), "pixels between written"


def yuv_layouts(y, u, v):
    """The same 4:2:0 frame in every form process() takes: (name, format, frame, planes of the result)."""
    h, w = y.shape
    packed = np.concatenate([y.ravel(), u.ravel(), v.ravel()]).reshape(h * 3 // 2, w)
    # Rows padded: planes cut from wider arrays, lent without a copy.
    wide = [np.full((p.shape[0], p.shape[1] + 13), 0xEE, np.uint8) for p in (y, u, v)]
    for big, p in zip(wide, (y, u, v)):
        big[:, : p.shape[1]] = p
    padded = tuple(big[:, : p.shape[1]] for big, p in zip(wide, (y, u, v)))
    # Column-major planes, and planes of every other column of arrays twice
    # as wide: copied in and written back, the columns between left alone.
    fortran = tuple(np.asfortranarray(p) for p in (y, u, v))
    doubled = [np.full((p.shape[0], 2 * p.shape[1]), 0xEE, np.uint8) for p in (y, u, v)]
    for big, p in zip(doubled, (y, u, v)):
        big[:, ::2] = p
    strided = tuple(big[:, ::2] for big in doubled)
    nv12 = np.empty((h * 3 // 2, w), np.uint8)
    nv12[:h] = y
    nv12[h:, 0::2] = u
    nv12[h:, 1::2] = v
    uv = np.stack([u, v], axis=-1)
    yield "tuple", "yuv420p", (y.copy(), u.copy(), v.copy()), lambda f: f
    yield "one array", "yuv420p", packed, lambda f: i420_planes(f.tobytes(), w, h)
    yield "padded rows", "yuv420p", padded, lambda f: f
    yield "column-major", "yuv420p", fortran, lambda f: f
    yield "strided columns", "yuv420p", strided, lambda f: f
    yield "nv12 array", "nv12", nv12, lambda f: (f[:h], f[h:, 0::2], f[h:, 1::2])
    yield "nv12 planes", "nv12", (y.copy(), uv), lambda f: (f[0], f[1][..., 0], f[1][..., 1])


def test_yuv420_frames_match_the_render(tmp_path):
    for name, layers in [("job", True), ("bg", False)]:
        run_cli("render", write_job(tmp_path, name, canvas_job(96, 64, "yuv420p", layers)),
                "-o", tmp_path / f"{name}.y4m", "-q")
    _, _, want = read_y4m(tmp_path / "job.y4m")
    _, _, background = read_y4m(tmp_path / "bg.y4m")
    job = canvas_job(96, 64, "yuv420p", True)
    compositors = {fmt: montarix.Compositor(job, 96, 64, fmt) for fmt in ("yuv420p", "nv12")}
    for i in (0, 4, 9):
        expected = i420_planes(want[i], 96, 64)
        assert not np.array_equal(expected[0], i420_planes(background[i], 96, 64)[0])
        for name, fmt, frame, planes in yuv_layouts(*i420_planes(background[i], 96, 64)):
            out = compositors[fmt].process(frame, 40 * i)  # where frame i is shown
            assert out is frame
            for p, (got, exp) in enumerate(zip(planes(out), expected)):
                np.testing.assert_array_equal(got, exp, err_msg=f"frame {i}, {name}, plane {p}")
            if name == "padded rows":
                assert all((p.base[:, p.shape[1]:] == 0xEE).all() for p in frame), "padding written"
            if name == "strided columns":
                assert all((p.base[:, 1::2] == 0xEE).all() for p in frame), "columns between written"


def read_y4m_10(path, width, height):
    """The frames of a 10-bit 4:2:0 y4m file, each as (Y, U, V) uint16 planes."""
    data = open(path, "rb").read()
    header, _, rest = data.partition(b"\n")
    assert b" C420p10" in header, header
    cw, ch = (width + 1) // 2, (height + 1) // 2
    size = 2 * (width * height + 2 * cw * ch)
    frames = []
    while rest:
        line, _, rest = rest.partition(b"\n")
        assert line.startswith(b"FRAME"), line[:16]
        buf = np.frombuffer(rest[:size], "<u2")
        frames.append((buf[: width * height].reshape(height, width),
                       buf[width * height : width * height + cw * ch].reshape(ch, cw),
                       buf[width * height + cw * ch :].reshape(ch, cw)))
        rest = rest[size:]
    return frames


def test_ten_bit_frames_match_the_render(tmp_path):
    """A 10-bit video's frames composed in uint16 arrays, planar and P010, are
    the command's render of the same job over that video, sample for sample."""
    w, h = 96, 64
    video = tmp_path / "ten.mkv"
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=s={w}x{h}:r=25:d=0.4", "-pix_fmt", "yuv420p10le", "-c:v", "ffv1", video)
    job = canvas_job(w, h, "yuv420p", True)
    job["background"] = {"video": str(video)}
    run_cli("render", write_job(tmp_path, "ten", job), "-o", tmp_path / "job.y4m", "-q")
    job["watermarks"] = [{"url": "color:ff0000?width=8&height=8", "start": 100000}]
    run_cli("render", write_job(tmp_path, "bg", job), "-o", tmp_path / "bg.y4m", "-q")
    want = read_y4m_10(tmp_path / "job.y4m", w, h)
    background = read_y4m_10(tmp_path / "bg.y4m", w, h)
    del job["background"]
    compositors = {fmt: montarix.Compositor(canvas_job(w, h, "yuv420p", True), w, h, fmt)
                   for fmt in ("yuv420p10le", "p010le")}
    assert compositors["p010le"].format == "p010le"
    for i in (0, 4, 9):
        y, u, v = (p.copy() for p in background[i])
        assert not np.array_equal(want[i][0], y)
        compositors["yuv420p10le"].process((y, u, v), 40 * i)
        for p, (got, exp) in enumerate(zip((y, u, v), want[i])):
            np.testing.assert_array_equal(got, exp, err_msg=f"frame {i}, yuv420p10le, plane {p}")
        # P010: the 10 bits in the high bits, U and V interleaved.
        py = background[i][0] << 6
        uv = np.stack([background[i][1] << 6, background[i][2] << 6], axis=-1)
        compositors["p010le"].process((py, uv), 40 * i)
        np.testing.assert_array_equal(py >> 6, want[i][0], err_msg=f"frame {i}, p010le, Y")
        np.testing.assert_array_equal(uv[..., 0] >> 6, want[i][1], err_msg=f"frame {i}, p010le, U")
        np.testing.assert_array_equal(uv[..., 1] >> 6, want[i][2], err_msg=f"frame {i}, p010le, V")
        assert not (py & 63).any() and not (uv & 63).any(), "P010 low bits stay zero"
    with pytest.raises(TypeError, match="not uint16"):
        compositors["yuv420p10le"].process(np.zeros((h * 3 // 2, w), np.uint8), 0)


def test_bad_frames_are_clear_errors_and_left_alone():
    job = canvas_job(64, 48, "yuv420p", True)
    rgba = montarix.Compositor(job, 64, 48, "rgba")
    i420 = montarix.Compositor(job, 64, 48, "yuv420p")
    nv12 = montarix.Compositor(job, 64, 48, "nv12")
    good = np.zeros((48, 64, 4), np.uint8)
    read_only = good.copy()
    read_only.flags.writeable = False
    planes = (np.zeros((48, 64), np.uint8), np.zeros((24, 32), np.uint8), np.zeros((24, 32), np.uint8))
    cases = [
        (rgba, np.zeros((48, 64, 3), np.uint8), ValueError, r"has shape \(48, 64, 3\).*\(48, 64, 4\)"),
        (rgba, np.zeros((64, 48, 4), np.uint8), ValueError, r"\(48, 64, 4\)"),
        (rgba, np.zeros((48, 64, 4), np.float32), TypeError, "dtype float32, not uint8"),
        (rgba, np.zeros((48, 64, 4), np.int8), TypeError, "dtype int8, not uint8"),
        (rgba, good.tolist(), TypeError, "is a list, not a numpy.ndarray"),
        (rgba, None, TypeError, "NoneType"),
        (rgba, read_only, ValueError, "read-only"),
        (rgba, planes, TypeError, "tuple"),
        (i420, planes[:2], ValueError, "has 2 planes"),
        (i420, (planes[0], planes[1], np.zeros((24, 31), np.uint8)), ValueError, r"plane 2 \(V\) has shape \(24, 31\)"),
        (i420, (planes[0], planes[1], "V"), TypeError, r"plane 2 \(V\) is a str"),
        (i420, np.zeros((48, 64), np.uint8), ValueError, r"one uint8 array of shape \(72, 64\)"),
        (i420, good, ValueError, "a tuple of uint8 planes"),
        (nv12, (planes[0], np.zeros((24, 33), np.uint8)), ValueError,
         r"plane 1 \(UV\) has shape \(24, 33\).*UV \(24, 64\) or \(24, 32, 2\)"),
        (nv12, (planes[0],), ValueError, "has 1 plane:"),
    ]
    for compositor, frame, error, message in cases:
        before = frame.copy() if isinstance(frame, np.ndarray) else None
        with pytest.raises(error, match=message):
            compositor.process(frame, 200)
        if before is not None:
            np.testing.assert_array_equal(frame, before)
    with pytest.raises(montarix.Error, match="time -1 ms is outside"):
        rgba.process(good, -1)
    assert (good == 0).all()
    # Still usable after every refusal.
    rgba.process(good, 200)
    assert good.any()
    with pytest.raises(ValueError, match="format argb is not one of"):
        montarix.Compositor(job, 64, 48, "argb")
    with pytest.raises(montarix.Error):
        montarix.Compositor(job, 0, 48)


def test_threads_share_a_compositor(tmp_path):
    job = canvas_job(64, 48, "yuv420p", True)
    compositor = montarix.Compositor(job, 64, 48, "rgba")
    want = np.zeros((48, 64, 4), np.uint8)
    montarix.Compositor(job, 64, 48, "rgba").process(want, 200)
    results = []

    def work():
        for _ in range(20):
            frame = np.zeros((48, 64, 4), np.uint8)
            compositor.process(frame, 200)
            results.append(np.array_equal(frame, want))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 80


def test_adjustable_layers_move_and_fade_as_their_jobs_draw(tmp_path):
    mark = {"url": "color:ff8000c0?width=20&height=12", "x": 3, "y": 2}
    job = {"watermarks": [mark]}
    grey = np.full((H, W, 4), 70, np.uint8)
    compositor = montarix.Compositor(job, W, H, "bgra", adjustable=True)
    assert compositor.layer_count == 1
    steps = [
        (dict(x=-4, y=-1, h_anchor="right", v_anchor="bottom", width=30), 0.5,
         {"url": mark["url"], "hAnchor": "right", "vAnchor": "bottom", "x": -4, "y": -1, "width": 30,
          "effects": [{"name": "Opacity", "properties": {"alpha": 128}}]}),
        (dict(x=10, y=8), 1.0, {"url": mark["url"], "x": 10, "y": 8}),
    ]
    for t, (place, opacity, want) in zip([20, 60], steps):
        compositor.set_layer_placement(0, **place)
        compositor.set_layer_opacity(0, opacity)
        fresh = montarix.Compositor({"watermarks": [want]}, W, H, "bgra")
        expected = fresh.process(grey.copy(), t)
        np.testing.assert_array_equal(compositor.process(grey.copy(), t), expected, err_msg=str(place))
        assert not np.array_equal(expected, grey)
    with pytest.raises(ValueError, match='h_anchor must be one of left, centre, right, not "center"'):
        compositor.set_layer_placement(0, 0, 0, h_anchor="center")
    with pytest.raises(montarix.Error, match="layer 1 is past the job's 1 layers"):
        compositor.set_layer_opacity(1, 0.5)
    with pytest.raises(montarix.Error, match="not made with adjustable layers"):
        montarix.Compositor(job, W, H, "bgra").set_layer_opacity(0, 0.5)
