"""Shared pieces of the Python module's tests: the command, media, y4m and PNG reading."""
import hashlib
import os
import subprocess

import numpy as np
import pytest


def run_cli(*args, check=True):
    """Runs the montarix command; returns the completed process."""
    result = subprocess.run([os.environ["MONTARIX_CLI"], *map(str, args)], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"montarix {' '.join(map(str, args))} failed: {result.stderr}")
    return result


def ffmpeg(*args):
    """ffmpeg, quiet, writing its last argument: filters and encoders on one
    thread, so that the file is the same bytes on every machine."""
    args = [str(a) for a in args]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_threads", "1", *args[:-1], "-threads", "1",
                    args[-1]], check=True)


def read_y4m(path):
    """(width, height, [frame bytes]) of a 4:2:0 y4m file."""
    data = open(path, "rb").read()
    header, _, rest = data.partition(b"\n")
    fields = {f[:1]: f[1:] for f in header.split()[1:]}
    assert fields.get(b"C", b"420").startswith(b"420"), header
    width, height = int(fields[b"W"]), int(fields[b"H"])
    size = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    frames = []
    while rest:
        line, _, rest = rest.partition(b"\n")
        assert line.startswith(b"FRAME"), line[:16]
        frames.append(rest[:size])
        rest = rest[size:]
    return width, height, frames


def frame_hashes(path):
    return [hashlib.sha256(f).hexdigest() for f in read_y4m(path)[2]]


def i420_planes(frame, width, height):
    """The Y, U and V planes of one packed 4:2:0 frame, as 2-D arrays."""
    cw, ch = (width + 1) // 2, (height + 1) // 2
    buf = np.frombuffer(frame, np.uint8)
    y = buf[: width * height].reshape(height, width)
    u = buf[width * height : width * height + cw * ch].reshape(ch, cw)
    v = buf[width * height + cw * ch :].reshape(ch, cw)
    return y, u, v


def read_png_rgba(path, width, height):
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgba", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(height, width, 4).copy()


def canvas_job(width, height, fmt, layers):
    """A canvas with a translucent colour layer fading in and a text layer
    starting later (layers=True), or the canvas alone."""
    job = {"background": {"canvas": {"width": width, "height": height, "format": fmt, "color": "#306090"}},
           "output": {"fps": 25, "duration": 400}}
    if layers:
        job["watermarks"] = [
            {"url": "color:ff8000c0?width=41&height=27", "x": 7, "y": 5, "duration": 2000,
             "effects": [{"name": "FadeIn", "duration": 300}]},
            {"url": "text:mark?size=14&color=ffffff", "html": "<b>M</b>x", "start": 100, "hAnchor": "right", "x": -3},
        ]
    else:
        # Nothing live while the job lasts: the background as it is.
        job["watermarks"] = [{"url": "color:ff0000?width=8&height=8", "start": 100000}]
    return job


@pytest.fixture(scope="session")
def media(tmp_path_factory):
    """A small background video and a logo, made with ffmpeg."""
    folder = tmp_path_factory.mktemp("media")
    ffmpeg("-f", "lavfi", "-i", "testsrc=s=96x64:r=25:d=0.4", "-c:v", "ffv1", "-pix_fmt", "yuv420p",
           folder / "background.mkv")
    ffmpeg("-f", "lavfi", "-i", "color=c=0xC82814@0.75:s=24x12,format=rgba", "-frames:v", "1", folder / "logo.png")
    return folder
