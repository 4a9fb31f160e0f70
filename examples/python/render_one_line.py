"""A job rendered to a file in one line (the output name: the first argument, or hello.mp4)."""
import sys

import montarix

montarix.render({"background": {"canvas": {"width": 320, "height": 180, "pattern": "gradient"}}, "output": {"fps": 25, "duration": 2000}, "watermarks": [{"url": "text:hi?size=24", "html": "<b>Hello</b> from Python", "x": 10, "y": 10}]}, sys.argv[1] if len(sys.argv) > 1 else "hello.mp4")
