#!/usr/bin/env bash
# The montarixwatermark element against gdkpixbufoverlay ! textoverlay doing
# the same work in a GStreamer pipeline: a 400x200 logo 20 px in from the
# bottom right and "Sample watermark" in DejaVu Sans 48 px 20 px in from the
# top left, over 1080p I420 at 30 fps, on one core.
#
# Each round runs three pipelines in turn, pinned to core 0, each for one
# frame and for all the frames: the source into fakesink alone (the
# baseline), with montarixwatermark, and with the pair. A filter's cost per
# frame is its pipeline's median CPU time over all the frames less that over
# one (the start-up: registry, plug-ins, fonts, the job), less the same for
# the baseline, over the frames but one; its start-up is its one-frame run
# less the baseline's. The ratio is montarix over the pair (below 1: montarix
# is cheaper).
#
#   bench/gst_compare.sh [--build DIR] [--frames N] [--rounds N] [--dir DIR]
#
# DIR defaults to build-rel (cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release
# -DBUILD_TESTING=OFF && cmake --build build-rel --target gstmontarix).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-rel
frames=1800
rounds=5
dir=""
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "gst_compare.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

die() { echo "gst_compare.sh: $*" >&2; exit 1; }
for tool in gst-launch-1.0 gst-inspect-1.0 ffmpeg taskset /usr/bin/python3 awk; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
[[ -f $build/gst/libgstmontarix.so ]] || die "$build/gst/libgstmontarix.so is missing (see the first comment)"
export GST_PLUGIN_PATH=$PWD/$build/gst
for element in montarixwatermark gdkpixbufoverlay textoverlay; do
  gst-inspect-1.0 "$element" >/dev/null 2>&1 ||
    die "no $element element (gdkpixbufoverlay: gstreamer1.0-plugins-good; textoverlay: gstreamer1.0-x)"
done

if [[ -z $dir ]]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=400x200 -frames:v 1 \
  -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='clip(255*(1.15-hypot(X-200,2*(Y-100))/200),0,255)'" \
  "$dir/logo.png"
label="Sample watermark"
cat >"$dir/wm.json" <<EOF
{
  "watermarks": [
    {"url": "$dir/logo.png", "hAnchor": "right", "vAnchor": "bottom", "x": -20, "y": -20},
    {"url": "text:label?size=48&font=DejaVu%20Sans&color=FFFFFF", "html": "$label", "x": 20, "y": 20}
  ]
}
EOF

source=(videotestsrc num-buffers="$frames" pattern=black
  ! video/x-raw,format=I420,width=1920,height=1080,framerate=30/1)
sink=(! fakesink sync=false)
base=("${source[@]}" "${sink[@]}")
montarix=("${source[@]}" ! montarixwatermark job="$dir/wm.json" "${sink[@]}")
# textoverlay's own extras (outline, shadow, resizing to the picture) off:
# the same white text as the job's.
pair=("${source[@]}" ! gdkpixbufoverlay location="$dir/logo.png" offset-x=-20 offset-y=-20
  ! textoverlay text="\"$label\"" font-desc="\"DejaVu Sans 48px\"" valignment=top halignment=left
  xpad=20 ypad=20 auto-resize=false draw-outline=false draw-shadow=false color=0xffffffff "${sink[@]}")

# Appends "wall cpu" (seconds, to the microsecond: GNU time's hundredths
# are too coarse for a filter this cheap) of one pinned run to file $1.
timed() {
  local stats=$1; shift
  if ! /usr/bin/python3 - "$@" >>"$stats" 2>"$dir/stderr" <<'PY'; then
import resource, subprocess, sys, time
start = time.perf_counter()
done = subprocess.run(["taskset", "-c", "0", "gst-launch-1.0", "-q"] + sys.argv[1:], stdout=subprocess.DEVNULL)
wall = time.perf_counter() - start
use = resource.getrusage(resource.RUSAGE_CHILDREN)
if done.returncode != 0:
    sys.exit(1)
print("%.6f %.6f" % (wall, use.ru_utime + use.ru_stime))
PY
    echo "gst_compare.sh: this pipeline failed: $*" >&2
    tail -n 20 "$dir/stderr" >&2
    exit 1
  fi
}
median() {  # column $1 of file $2
  awk -v c="$1" '{ print $c }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //');" \
  "GStreamer $(gst-launch-1.0 --version | awk 'NR == 2 { print $2 }'); $frames frames, $rounds rounds, core 0" >&2
# One frame through each first: the registry and the font caches are warm
# before anything is timed.
warm() { gst-launch-1.0 -q "${@/num-buffers=$frames/num-buffers=1}" >/dev/null 2>&1 || die "this pipeline does not run: $*"; }
warm "${base[@]}"; warm "${montarix[@]}"; warm "${pair[@]}"
for name in base montarix pair; do : >"$dir/$name.n"; : >"$dir/$name.1"; done
for ((i = 0; i < rounds; i++)); do
  timed "$dir/base.n" "${base[@]}"
  timed "$dir/montarix.n" "${montarix[@]}"
  timed "$dir/pair.n" "${pair[@]}"
  timed "$dir/base.1" "${base[@]/num-buffers=$frames/num-buffers=1}"
  timed "$dir/montarix.1" "${montarix[@]/num-buffers=$frames/num-buffers=1}"
  timed "$dir/pair.1" "${pair[@]/num-buffers=$frames/num-buffers=1}"
done

row() {  # name
  echo "$1 $(median 2 "$dir/$1.n") $(median 2 "$dir/$1.1") $(median 1 "$dir/$1.n")"
}
{ row base; row montarix; row pair; } | awk -v n="$frames" '
  { label[NR] = $1; all[NR] = $2; first[NR] = $3; wall[NR] = $4 }
  END {
    names["base"] = "source ! fakesink"; names["montarix"] = "montarixwatermark"
    names["pair"] = "gdkpixbufoverlay ! textoverlay"
    printf "| pipeline | median cpu s, %d frames | median wall s | median cpu s, 1 frame | start-up ms | cost per frame ms |\n", n
    printf "|---|---|---|---|---|---|\n"
    base = all[1] - first[1]
    for (i = 1; i <= 3; i++) {
      if (i == 1) { printf "| %s | %.3f | %.3f | %.3f | - | - |\n", names[label[i]], all[i], wall[i], first[i]; continue }
      cost[i] = 1000 * ((all[i] - first[i]) - base) / (n - 1)
      printf "| %s | %.3f | %.3f | %.3f | %.0f | %.3f |\n", names[label[i]], all[i], wall[i], first[i],
        1000 * (first[i] - first[1]), cost[i]
    }
    if (cost[3] > 0) printf "\nratio montarix / pair, cost per frame: %.2f\n", cost[2] / cost[3]
  }'
