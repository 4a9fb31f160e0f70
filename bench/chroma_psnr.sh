#!/usr/bin/env bash
# Colour of logos composed onto a 4:2:0 video: the tool's output against the
# logo composited in RGB and then subsampled (ffmpeg: overlay in gbrp, then
# yuv420p, its chroma averaged over each 2x2 block (-sws_flags area) and, in
# the second table, swscale's default bicubic), as colour PSNR (U and V over
# the logo's chroma block), for an 80x80 logo of alternating red and blue
# columns and for testsrc, each at an even and an odd offset (at an odd one
# the edge blocks hold background the compositor cannot mix in: every
# compositor that blends the 4:2:0 planes loses there); ffmpeg's own
# overlay on yuv420p for comparison.
# With BEFORE set to another build of the tool (one without the chroma
# filter), it also counts the luma samples that differ between the two (the
# filter touches only chroma: 0 expected), the samples outside the logo that
# differ from the source (0 expected), and times a 1080p logo job to
# nothing (--null, 5 pairs side by side, the medians' ratio).
#
#   BEFORE=old/montarix bench/chroma_psnr.sh [--dir DIR]
#   MONTARIX=path/to/montarix bench/chroma_psnr.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
montarix=${MONTARIX:-$repo/build/tools/montarix/montarix}
before=${BEFORE:-}
dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    *) echo "chroma_psnr.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$dir" ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
ff() { ffmpeg -nostdin -v error -y "$@"; }

ff -f lavfi -i "color=c=gray:s=320x240:r=25:d=0.12" -c:v ffv1 -pix_fmt yuv420p "$dir/bg.mkv"
ff -f lavfi -i "color=c=black:s=80x80,format=rgb24,geq=r='if(mod(X\,2)\,0\,255)':g=0:b='if(mod(X\,2)\,255\,0)'" \
  -frames:v 1 "$dir/stripes.png"
ff -f lavfi -i "testsrc=s=80x80" -frames:v 1 "$dir/testsrc.png"

# psnr.py A B X Y: colour PSNR of A against B over the chroma of the 80x80
# block at X,Y; luma samples differing anywhere; samples of A outside the
# block (with a margin of two) differing from B. Frame 0 of each .y4m.
cat > "$dir/psnr.py" <<'PY'
import sys, numpy as np
def read(path):
    data = open(path, 'rb').read()
    head = data[:data.index(b'\n')].split()
    w = int([t for t in head if t.startswith(b'W')][0][1:]); h = int([t for t in head if t.startswith(b'H')][0][1:])
    start = data.index(b'FRAME') ; start = data.index(b'\n', start) + 1
    y = np.frombuffer(data, np.uint8, w * h, start).reshape(h, w).astype(int)
    u = np.frombuffer(data, np.uint8, w * h // 4, start + w * h).reshape(h // 2, w // 2).astype(int)
    v = np.frombuffer(data, np.uint8, w * h // 4, start + w * h * 5 // 4).reshape(h // 2, w // 2).astype(int)
    return y, u, v
a, b = read(sys.argv[1]), read(sys.argv[2])
x, y = int(sys.argv[3]), int(sys.argv[4])
cx0, cy0, cx1, cy1 = x // 2, y // 2, (x + 80 + 1) // 2, (y + 80 + 1) // 2
err = np.concatenate([(a[k][cy0:cy1, cx0:cx1] - b[k][cy0:cy1, cx0:cx1]).ravel() for k in (1, 2)])
mse = float(np.mean(err.astype(float) ** 2))
psnr = 99.0 if mse == 0 else 10 * np.log10(255 * 255 / mse)
luma = int(np.count_nonzero(a[0] != b[0]))
mask = np.ones_like(a[0], bool); mask[max(0, y - 2):y + 82, max(0, x - 2):x + 82] = False
cmask = np.ones_like(a[1], bool); cmask[max(0, cy0 - 1):cy1 + 1, max(0, cx0 - 1):cx1 + 1] = False
outside = int(np.count_nonzero(a[0][mask] != b[0][mask]) + sum(np.count_nonzero(a[k][cmask] != b[k][cmask]) for k in (1, 2)))
print(f"{psnr:.1f} {luma} {outside}")
PY

for reference in area bicubic; do
echo "reference subsampled with $reference:"
printf "%-9s %-7s %10s %10s %10s %12s %12s\n" logo offset tool before ffmpeg "luma diffs" "bg diffs"
for logo in stripes testsrc; do
  for off in 20,20 21,21; do
    x=${off%,*}; y=${off#*,}
    ff -i "$dir/bg.mkv" -i "$dir/$logo.png" -filter_complex \
      "[0:v]format=gbrp[b];[1:v]format=gbrp[l];[b][l]overlay=$x:$y:format=gbrp,scale=flags=$reference,format=yuv420p" \
      -frames:v 1 "$dir/ref.y4m"
    ff -i "$dir/bg.mkv" -i "$dir/$logo.png" -filter_complex "[0:v][1:v]overlay=$x:$y:format=yuv420" -frames:v 1 "$dir/ff.y4m"
    ff -i "$dir/bg.mkv" -frames:v 1 "$dir/src.y4m"
    "$montarix" watermark "$dir/bg.mkv" --image "$dir/$logo.png" --anchor top-left --offset "$off" -q -o "$dir/tool.y4m"
    read -r tool _ _ < <(/usr/bin/python3 "$dir/psnr.py" "$dir/tool.y4m" "$dir/ref.y4m" "$x" "$y")
    read -r ffp _ _ < <(/usr/bin/python3 "$dir/psnr.py" "$dir/ff.y4m" "$dir/ref.y4m" "$x" "$y")
    read -r _ _ bgdiff < <(/usr/bin/python3 "$dir/psnr.py" "$dir/tool.y4m" "$dir/src.y4m" "$x" "$y")
    old="-"; luma="-"
    if [ -n "$before" ]; then
      "$before" watermark "$dir/bg.mkv" --image "$dir/$logo.png" --anchor top-left --offset "$off" -q -o "$dir/old.y4m"
      read -r old _ _ < <(/usr/bin/python3 "$dir/psnr.py" "$dir/old.y4m" "$dir/ref.y4m" "$x" "$y")
      read -r _ luma _ < <(/usr/bin/python3 "$dir/psnr.py" "$dir/tool.y4m" "$dir/old.y4m" "$x" "$y")
    fi
    printf "%-9s %-7s %7s dB %7s dB %7s dB %12s %12s\n" "$logo" "$off" "$tool" "$old" "$ffp" "$luma" "$bgdiff"
  done
done
done

if [ -n "$before" ]; then
  ff -f lavfi -i "testsrc2=s=1920x1080:r=30" -t 4 -c:v libx264 -preset veryfast "$dir/bg1080.mp4"
  ff -f lavfi -i "testsrc=s=400x200,format=rgba" -frames:v 1 "$dir/logo400.png"
  run() { /usr/bin/time -f "%e %U %S" "$1" watermark "$dir/bg1080.mp4" --image "$dir/logo400.png" -q --null 2>&1 | tail -1; }
  : > "$dir/times"
  for i in 1 2 3 4 5; do
    echo "new $(run "$montarix")" >> "$dir/times"
    echo "old $(run "$before")" >> "$dir/times"
  done
  /usr/bin/python3 - "$dir/times" <<'PY'
import sys, statistics
rows = [l.split() for l in open(sys.argv[1])]
def med(kind, f): return statistics.median(f(r) for r in rows if r[0] == kind)
wall = lambda r: float(r[1]); cpu = lambda r: float(r[2]) + float(r[3])
print(f"1080p logo job, 120 frames to --null, medians of 5: wall {med('new', wall):.2f} s vs {med('old', wall):.2f} s "
      f"(ratio {med('new', wall) / med('old', wall):.3f}), cpu {med('new', cpu):.2f} s vs {med('old', cpu):.2f} s "
      f"(ratio {med('new', cpu) / med('old', cpu):.3f})")
PY
fi
