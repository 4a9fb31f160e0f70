#!/usr/bin/env bash
# Renders the demo: builds the tool, makes the demo's media with it (a moving
# background video, a looping clip and a logo PNG with alpha), then renders
# examples/demo.json to out/demo.mp4, a watermarked video and preview PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# A build folder of its own, so the demo and the tests do not rebuild each other.
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-demo -j"$(nproc)" --target montarix_cli

montarix=build-demo/tools/montarix/montarix
mkdir -p out/media
"$montarix" render examples/media/background.json -o out/media/background.mp4
"$montarix" render examples/media/loop.json -o out/media/loop.mkv
"$montarix" render examples/media/logo.json -o out/media/logo.png

"$montarix" render examples/demo.json -o out/demo.mp4
"$montarix" preview examples/demo.json --time 3000 -o out/demo-3000ms.png
# The one-line watermark, its job file and a preview of it. Everything goes to
# out/: the demo changes no file of the repository (the README's picture,
# docs/preview.png, is refreshed by hand: cp out/oneline-2000ms.png docs/preview.png;
# so are docs/moving-logo.png, docs/timecode.png and docs/screener.png, from out/).
"$montarix" watermark out/media/background.mp4 --image out/media/logo.png --size 12% \
  --text '<b>Live</b> <span color="#ffd166">demo</span>' --anchor top-left --fade-in 500 -o out/oneline.mp4
"$montarix" watermark out/media/background.mp4 --image out/media/logo.png --size 12% \
  --text '<b>Live</b> <span color="#ffd166">demo</span>' --anchor top-left --fade-in 500 --print-job > out/oneline.json
"$montarix" preview out/oneline.json --time 2000 -o out/oneline-2000ms.png
"$montarix" render examples/watermark.json -o out/watermark.mp4
"$montarix" preview examples/watermark.json --time 2000 -o out/watermark-2000ms.png
# Watermarks that move and change, and a picture of each (the README's
# pictures in docs/ are these, copied there by hand).
"$montarix" render examples/moving-logo.json
ffmpeg -nostdin -v error -y -i out/moving-logo.mp4 \
  -vf "select='not(mod(n\,25))*lt(n\,150)',scale=320:-2,tile=3x2:padding=4:color=white" -frames:v 1 -update 1 out/moving-logo.png
"$montarix" render examples/timecode.json
"$montarix" preview examples/timecode.json --time 4000 -o out/timecode.png
"$montarix" render examples/screener.json
"$montarix" preview examples/screener.json --time 2000 -o out/screener.png

echo
echo "Demo video:       $PWD/out/demo.mp4"
echo "Demo preview:     $PWD/out/demo-3000ms.png"
echo "One line:         $PWD/out/oneline.mp4 (its job: out/oneline.json, a frame: out/oneline-2000ms.png)"
echo "Watermarked:      $PWD/out/watermark.mp4"
echo "Its preview:      $PWD/out/watermark-2000ms.png"
echo "Moving, timecode, screener: $PWD/out/moving-logo.mp4 timecode.mp4 screener.mp4 (and their .png)"
echo "Job files:        $PWD/examples/ (format: docs/job-format.md; recipes: examples/recipes/)"
