"""Watermarks NumPy frames of your own: a logo-coloured box and a text, fading in."""
import numpy as np

import montarix

W, H = 320, 180
job = {  # no background: the frames are the background
    "watermarks": [
        {"url": "color:ff8000c0?width=60&height=30", "hAnchor": "right", "vAnchor": "bottom", "x": -10, "y": -10},
        {"url": "text:t?size=20&color=ffffff", "html": "<b>NumPy</b>", "x": 10, "y": 10,
         "effects": [{"name": "FadeIn", "duration": 500}]},
    ],
}
compositor = montarix.Compositor(job, W, H, "rgba")
ramp = np.linspace(0, 80, W, dtype=np.uint8)
for i in range(50):  # 2 s at 25 fps
    frame = np.zeros((H, W, 4), np.uint8)
    frame[..., :3] = np.roll(ramp, i)[None, :, None]
    frame[..., 3] = 255
    compositor.process(frame, time_ms=i * 40)  # in place, no copy
print(f"last frame: box {frame[H - 25, W - 40, :3]}, text pixels {(frame[:40, :120, 0] > 200).sum()}")
