#!/usr/bin/env bash
# Whole-file time of the logo job on 1080p H.264 sources, 10-bit against
# 8-bit, and montarix against the ffmpeg command-line tool's 10-bit overlay
# (overlay=format=yuv420p10), each pair run in turn on the same cores,
# decode and compose only (montarix --null, ffmpeg -f null). Prints the
# median wall times of the pairs and their ratios.
#
#   bench/deep_file_compare.sh [--pairs N] [--cores LIST] [--seconds S]
#   MONTARIX=path/to/montarix bench/deep_file_compare.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
MONTARIX=${MONTARIX:-$here/../build/tools/montarix/montarix}
pairs=5
cores=0-3
seconds=10
while [[ $# -gt 0 ]]; do
  case $1 in
    --pairs) pairs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "deep_file_compare.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -x $MONTARIX ]] || { echo "deep_file_compare.sh: no montarix at $MONTARIX" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/deep-compare.XXXXXX)
trap 'rm -rf "$dir"' EXIT
ff() { ffmpeg -nostdin -v error -y "$@"; }
for depth in 8 10; do
  fmt=$([[ $depth == 8 ]] && echo yuv420p || echo yuv420p10le)
  ff -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" -pix_fmt "$fmt" -c:v libx264 -preset fast \
    -crf 18 -threads 4 "$dir/src$depth.mp4"
done
ff -f lavfi -i "color=c=0x404040:size=400x200,format=rgba" -frames:v 1 "$dir/logo.png"

# Wall seconds of one run of the command.
wall() {
  local start end
  start=$(date +%s.%N)
  taskset -c "$cores" "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mx() {
  wall "$MONTARIX" -q watermark "$dir/src$1.mp4" --image "$dir/logo.png" --opacity 0.5 --anchor bottom-right \
    --offset 20,20 --null
}
ffov() {
  wall ffmpeg -nostdin -v error -i "$dir/src10.mp4" -i "$dir/logo.png" -filter_complex \
    "[1]format=rgba,colorchannelmixer=aa=0.5[l];[0][l]overlay=W-w-20:H-h-20:format=yuv420p10" -f null -
}
: >"$dir/mx8"; : >"$dir/mx10"; : >"$dir/ff10"
for ((i = 0; i < pairs; ++i)); do
  mx 8 >>"$dir/mx8"
  mx 10 >>"$dir/mx10"
  ffov >>"$dir/ff10"
done
m8=$(median <"$dir/mx8"); m10=$(median <"$dir/mx10"); f10=$(median <"$dir/ff10")
frames=$((seconds * 25))
printf 'logo job, %d frames of 1080p, cores %s, medians of %d runs:\n' "$frames" "$cores" "$pairs"
printf '  montarix  8-bit  %6.2f s  (%5.2f ms a frame)\n' "$m8" "$(echo "$m8 * 1000 / $frames" | bc -l)"
printf '  montarix 10-bit  %6.2f s  (%5.2f ms a frame)\n' "$m10" "$(echo "$m10 * 1000 / $frames" | bc -l)"
printf '  ffmpeg   10-bit  %6.2f s  (%5.2f ms a frame)\n' "$f10" "$(echo "$f10 * 1000 / $frames" | bc -l)"
printf '  10-bit / 8-bit %.2f, montarix / ffmpeg at 10 bits %.2f\n' "$(echo "$m10 / $m8" | bc -l)" \
  "$(echo "$m10 / $f10" | bc -l)"
