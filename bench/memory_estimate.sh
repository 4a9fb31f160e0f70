#!/usr/bin/env bash
# The tool's memory estimate against the peak it measures: each row renders
# a watermark job (a 400x200 logo) once with --memory-limit 1 to read the
# estimate from the refusal, then for real under GNU time for the maximum
# resident set. Prints estimate, peak and their ratio (the estimate should
# be within 1.5x of the peak either way).
#
#   bench/memory_estimate.sh [--dir DIR] [--rows "ROW ..."]
#   MONTARIX=path/to/montarix bench/memory_estimate.sh
#
# Rows are SOURCE-OUTPUT: SOURCE still8k (an 8000x8000 PNG), 720, 1080,
# 2160 (2 s of testsrc2 at 30 fps; 2160 at 60 fps, H.264), OUTPUT png,
# y4m, ffv1, null, h264, hevc, vp9, av1, prores, mpeg4. Or a job of
# pictures drawn bigger than they are, on a canvas (OUTPUT null): keyed8
# (8 logos keyed to 8192 wide, 1080p), turned1 (one turned 30 degrees and
# keyed to 8192, 1080p), turned4 (4 turned 45 degrees and keyed to 8192,
# 8K), tiled16 (16 tiled logos turned 20 degrees, 8K), static8k (4 logos
# 4096 wide, 8K). Inputs are made with ffmpeg in DIR (default a temporary
# folder, removed after).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
montarix=${MONTARIX:-$repo/build/tools/montarix/montarix}
dir=""
rows="still8k-png 1080-y4m 1080-ffv1 1080-null 720-h264 1080-h264 2160-h264 1080-hevc 1080-vp9 1080-prores 2160-null"
rows="$rows keyed8-null turned1-null turned4-null tiled16-null static8k-null"

while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    *) echo "memory_estimate.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$montarix" ] || { echo "memory_estimate.sh: no $montarix (build it, or set MONTARIX)" >&2; exit 1; }
if [ -z "$dir" ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"

ff() { ffmpeg -nostdin -v error -y "$@"; }
make_input() {
  case "$1" in
    still8k) [ -f "$dir/still8k.png" ] || ff -f lavfi -i "testsrc2=s=8000x8000" -frames:v 1 "$dir/still8k.png"
             echo "$dir/still8k.png" ;;
    720|1080) local w=$(( $1 * 16 / 9 ))
              [ -f "$dir/bg$1.mp4" ] || ff -f lavfi -i "testsrc2=s=${w}x$1:r=30" -t 2 -c:v libx264 -preset veryfast "$dir/bg$1.mp4"
              echo "$dir/bg$1.mp4" ;;
    2160) [ -f "$dir/bg2160.mp4" ] || ff -f lavfi -i "testsrc2=s=3840x2160:r=60" -t 2 -c:v libx264 -preset veryfast "$dir/bg2160.mp4"
          echo "$dir/bg2160.mp4" ;;
    *) echo "memory_estimate.sh: unknown source $1" >&2; exit 2 ;;
  esac
}
[ -f "$dir/logo.png" ] || ff -f lavfi -i "color=red@0.5:s=400x200,format=rgba" -frames:v 1 "$dir/logo.png"

# A canvas job of N copies of the logo, each with the layer's own keys:
# make_job NAME WIDTH HEIGHT N LAYER-KEYS.
make_job() {
  local clips="" i
  for ((i = 0; i < $4; i++)); do
    clips+="${clips:+, }{\"url\": \"$dir/logo.png\", $5}"
  done
  printf '{"background": {"canvas": {"width": %s, "height": %s}}, "output": {"fps": 25, "duration": 400}, "clips": [%s]}\n' \
    "$2" "$3" "$clips" >"$dir/$1.json"
  echo "$dir/$1.json"
}
keyed='"keyframes": [{"time": 0, "width": 64}, {"time": 200, "width": 8192}]'
layer_job() {
  case "$1" in
    keyed8) make_job keyed8 1920 1080 8 "$keyed" ;;
    turned1) make_job turned1 1920 1080 1 "\"angle\": 30, $keyed" ;;
    turned4) make_job turned4 7680 4320 4 "\"angle\": 45, $keyed" ;;
    tiled16) make_job tiled16 7680 4320 16 '"tile": {"spacing": [300, 200]}, "angle": 20' ;;
    static8k) make_job static8k 7680 4320 4 '"width": 4096' ;;
    *) return 1 ;;
  esac
}

# Bytes of "1.5 GiB" / "300 MiB" / "12 KiB".
bytes() { awk -v n="$1" -v u="$2" 'BEGIN { m = u == "GiB" ? 1073741824 : u == "MiB" ? 1048576 : 1024; printf "%.0f", n * m }'; }

printf "%-14s %12s %12s %7s\n" row estimate peak est/peak
for row in $rows; do
  src=${row%%-*}
  out=${row#*-}
  if job=$(layer_job "$src"); then
    args=(render "$job" -q)
  else
    input=$(make_input "$src")
    args=(watermark "$input" --image "$dir/logo.png" -q)
  fi
  case "$out" in
    png) args+=(-o "$dir/out.png") ;;
    y4m) args+=(-o "$dir/out.y4m") ;;
    ffv1) args+=(--codec ffv1 -o "$dir/out.mkv") ;;
    null) args+=(--null) ;;
    h264) args+=(-o "$dir/out.mp4") ;;
    hevc) args+=(--codec hevc -o "$dir/out.mp4") ;;
    vp9) args+=(--codec vp9 -o "$dir/out.webm") ;;
    prores) args+=(--codec prores -o "$dir/out.mov") ;;
    mpeg4) args+=(--codec mpeg4 -o "$dir/out.mp4") ;;
    av1) args+=(--codec av1 -o "$dir/out.mkv") ;;
    *) echo "memory_estimate.sh: unknown output $out" >&2; exit 2 ;;
  esac
  refusal=$("$montarix" "${args[@]}" --memory-limit 1 2>&1 || true)
  read -r n u < <(sed -n 's/.*needs about \([0-9.]*\) \([KMG]iB\).*/\1 \2/p' <<<"$refusal" | head -1)
  [ -n "${n:-}" ] || { echo "$row: no estimate in: $refusal" >&2; continue; }
  estimate=$(bytes "$n" "$u")
  peak_kb=$(/usr/bin/time -f %M "$montarix" "${args[@]}" --memory-limit 1T 2>&1 >/dev/null | tail -1)
  peak=$(( peak_kb * 1024 ))
  awk -v r="$row" -v e="$estimate" -v p="$peak" \
    'BEGIN { printf "%-14s %8.0f MiB %8.0f MiB %7.2f\n", r, e / 1048576, p / 1048576, e / p }'
  rm -f "$dir"/out.*
done
