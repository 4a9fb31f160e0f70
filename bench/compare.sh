#!/usr/bin/env bash
# Whole-file throughput of montarix against the ffmpeg command-line tool doing
# the same job: a logo at the bottom right and a line of text at the top left
# of a 10 s 1080p or 2160p H.264+AAC clip, and a composition that adds a
# looping 320x180 video. Each row runs the two commands in turn, A then B,
# several times in one run, and prints the medians of wall time, cpu time
# (user+sys) and peak memory (maximum resident set) with the ratios
# montarix/ffmpeg: below 1 means montarix is faster or smaller.
#
#   bench/compare.sh [--quick] [--pairs N] [--cores "all 2 4"] [--rows "..."]
#                    [--crf N] [--preset P] [--dir DIR] [--keep] [--nice N]
#   MONTARIX=path/to/montarix bench/compare.sh
#
# Rows are CASE-SIZE-OUTPUT: CASE wm (logo and text), comp (the two plus the
# looping video) or pip (the two plus a 10 s 1080p video shown at 960x540,
# whose decoding the tool overlaps with composing), SIZE 1080 or 2160, OUTPUT null (decode and process only),
# y4m (raw frames on tmpfs) or h264 (libx264 at the same crf and preset on
# both sides, audio copied). Inputs are made once with ffmpeg in DIR (default
# a temporary folder on /dev/shm) and kept there with --dir or --keep; both
# sides write to /dev/shm or to nothing. --quick: three pairs and fewer rows
# on 2 and 4 cores. --nice -10 (as root) runs both sides ahead of other work
# on a busy machine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

pairs=5
quick=0
cores_list="all 2 4"
rows=""
crf=18
preset=fast
dir=""
keep=0
niceness=""

die() { echo "compare.sh: $*" >&2; exit 1; }
usage() { sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit "${1:-0}"; }

while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1 ;;
    --pairs) pairs=${2:?--pairs needs a number}; shift ;;
    --cores) cores_list=${2:?--cores needs a list}; shift ;;
    --rows) rows=${2:?--rows needs a list}; shift ;;
    --crf) crf=${2:?--crf needs a number}; shift ;;
    --preset) preset=${2:?--preset needs a name}; shift ;;
    --dir) dir=${2:?--dir needs a folder}; shift ;;
    --keep) keep=1 ;;
    --nice) niceness=${2:?--nice needs a number}; shift ;;
    -h|--help) usage ;;
    *) echo "compare.sh: unknown argument: $1" >&2; usage 2 >&2 ;;
  esac
  shift
done
[[ $pairs =~ ^[1-9][0-9]*$ ]] || die "--pairs must be a positive number, not '$pairs'"
[[ $crf =~ ^[0-9]+$ ]] || die "--crf must be a number, not '$crf'"
[[ -z $niceness || $niceness =~ ^-?[0-9]+$ ]] || die "--nice must be a number, not '$niceness'"

# --quick: three pairs, the 1080p watermark rows everywhere and the 2160p and
# composition rows on all cores only.
if [[ $quick == 1 ]]; then
  [[ $pairs == 5 ]] && pairs=3
fi
default_rows() {  # $1: cores
  if [[ $1 == all ]]; then
    echo "wm-1080-null wm-1080-y4m wm-1080-h264 wm-2160-null wm-2160-y4m wm-2160-h264 comp-1080-null comp-1080-h264 pip-1080-null"
  elif [[ $quick == 1 ]]; then
    echo "wm-1080-null wm-1080-y4m wm-1080-h264"
  else
    echo "wm-1080-null wm-1080-y4m wm-1080-h264 wm-2160-null comp-1080-null"
  fi
}

# --- tools -------------------------------------------------------------------

MONTARIX=${MONTARIX:-$repo/build-rel/tools/montarix/montarix}
for tool in ffmpeg ffprobe taskset fc-match awk; do
  command -v "$tool" >/dev/null || die "needs $tool (bash scripts/install-deps.sh installs the ffmpeg tools)"
done
[[ -x /usr/bin/time ]] || die "needs GNU time as /usr/bin/time (apt-get install time)"
[[ -x $MONTARIX ]] || die "no montarix binary at $MONTARIX; build it with
  cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF && cmake --build build-rel --target montarix_cli
or name one with MONTARIX=path"
MONTARIX=$(cd "$(dirname "$MONTARIX")" && pwd)/$(basename "$MONTARIX")
# (grep reads all of it: with pipefail, grep -q ending early would fail the pipe)
grep ' drawtext ' <<<"$(ffmpeg -hide_banner -filters 2>/dev/null)" >/dev/null || die "this ffmpeg has no drawtext filter"
grep ' libx264 ' <<<"$(ffmpeg -hide_banner -encoders 2>/dev/null)" >/dev/null || die "this ffmpeg has no libx264 encoder"

font_file=$(fc-match -f '%{file}' 'DejaVu Sans')
font_family=$(fc-match -f '%{family[0]}' 'DejaVu Sans')
[[ -r $font_file ]] || die "fc-match found no font file"
font_size=48
label="Sample watermark"  # no ':' or quote: the same text on both command lines as written

# What this montarix build can do: the one-line command, --null, encoder
# settings (each command's own help tells).
render_help=$("$MONTARIX" render --help 2>&1 || true)
has_opt() { grep -q -- "$2" <<<"$1"; }  # help text, option
has_watermark=0
wm_help=$("$MONTARIX" watermark --help 2>&1 || true)
if has_opt "$wm_help" --image; then has_watermark=1; else wm_help=""; fi
cores_online=$(nproc)

# --- inputs --------------------------------------------------------------------

own_dir=0
if [[ -z $dir ]]; then
  dir=$(mktemp -d /dev/shm/montarix-compare.XXXXXX)
  own_dir=1
else
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
fi
out=$(mktemp -d /dev/shm/montarix-compare-out.XXXXXX)
cleanup() {
  rm -rf "$out"
  if [[ -n ${autogroup_nice:-} ]]; then echo "$autogroup_nice" >/proc/self/autogroup 2>/dev/null || true; fi
  if [[ $own_dir == 1 && $keep == 0 ]]; then rm -rf "$dir"; fi
}
trap cleanup EXIT

# With autogroup scheduling, nice orders only the processes of one session; the
# session's own nice value orders it against other sessions (sched(7)).
autogroup_nice=""
if [[ -n $niceness && -w /proc/self/autogroup ]]; then
  previous=$(sed -n 's/.* nice //p' /proc/self/autogroup)
  if echo "$niceness" >/proc/self/autogroup 2>/dev/null; then autogroup_nice=$previous; fi
fi

make_input() {  # $1: file, rest: ffmpeg arguments that write it
  local file=$1; shift
  [[ -s $dir/$file ]] && return 0
  echo "making $file" >&2
  ffmpeg -hide_banner -loglevel error -nostdin -y "$@" "$dir/.$file.tmp.${file##*.}" || die "ffmpeg could not make $file"
  mv "$dir/.$file.tmp.${file##*.}" "$dir/$file"
}
for size in 1920x1080 3840x2160; do
  make_input "bg${size#*x}.mp4" -f lavfi -i "testsrc2=size=$size:rate=30" -f lavfi -i sine=frequency=440 -t 10 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac
done
make_input logo.png -f lavfi -i testsrc2=size=400x200 -frames:v 1 \
  -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='clip(255*(1.15-hypot(X-200,2*(Y-100))/200),0,255)'"
make_input loop.mp4 -f lavfi -i testsrc=size=320x180:rate=30 -t 3 -c:v libx264 -pix_fmt yuv420p
make_input clip1080.mp4 -f lavfi -i testsrc=size=1920x1080:rate=30 -t 10 -c:v libx264 -pix_fmt yuv420p

# Job files, for builds without the one-line command and for the composition.
# Builds without --fps make 25 fps unless the job names the rate; newer ones
# follow the background's own timing, as the one-line command does.
output_line=""
has_opt "$render_help" --fps || output_line='"output": {"fps": 30},'
font_url=${font_family// /%20}
text_url="text:label?size=$font_size&font=$font_url&color=FFFFFF"
# A job file: a clip ($3, a JSON object) with the logo and the text over bg$2.mp4.
composition() {
  cat >"$dir/$1.json" <<EOF
{
  "background": {"video": "bg$2.mp4"},
  $output_line
  "clips": [
    $3,
    {"url": "logo.png", "hAnchor": "right", "vAnchor": "bottom", "x": -20, "y": -20},
    {"url": "$text_url", "html": "$label", "x": 20, "y": 20}
  ]
}
EOF
}
for h in 1080 2160; do
  cat >"$dir/wm-$h.json" <<EOF
{
  "background": {"video": "bg$h.mp4"},
  $output_line
  "watermarks": [
    {"url": "logo.png", "hAnchor": "right", "vAnchor": "bottom", "x": -20, "y": -20},
    {"url": "$text_url", "html": "$label", "x": 20, "y": 20}
  ]
}
EOF
  composition "comp-$h" "$h" '{"url": "loop.mp4", "loop": true, "hAnchor": "right", "x": -20, "y": 20}'
  composition "pip-$h" "$h" \
    '{"url": "clip1080.mp4", "hAnchor": "right", "x": -20, "y": 20, "width": 960, "height": 540}'
done

# --- the two commands of a row --------------------------------------------------

# Sets mx_cmd and ff_cmd (arrays) for row $1, or returns 1 with why_na set.
build_row() {
  local row=$1 case size output
  IFS=- read -r case size output <<<"$row"
  [[ $case == wm || $case == comp || $case == pip ]] && [[ $size == 1080 || $size == 2160 ]] &&
    [[ $output == null || $output == y4m || $output == h264 ]] || die "unknown row '$row' (CASE-SIZE-OUTPUT)"
  local bg=$dir/bg$size.mp4
  local text="drawtext=fontfile=$font_file:text='$label':fontsize=$font_size:fontcolor=white:x=20:y=20"
  local graph inputs=(-i "$bg")
  if [[ $case == wm ]]; then
    inputs+=(-i "$dir/logo.png")
    graph="[0:v][1:v]overlay=W-w-20:H-h-20,$text[v]"
  elif [[ $case == comp ]]; then
    inputs+=(-stream_loop -1 -i "$dir/loop.mp4" -i "$dir/logo.png")
    graph="[0:v][1:v]overlay=W-w-20:20:shortest=1[a];[a][2:v]overlay=W-w-20:H-h-20,$text[v]"
  else
    inputs+=(-i "$dir/clip1080.mp4" -i "$dir/logo.png")
    graph="[1:v]scale=960:540[c];[0:v][c]overlay=W-w-20:20[a];[a][2:v]overlay=W-w-20:H-h-20,$text[v]"
  fi
  ff_cmd=(ffmpeg -hide_banner -nostdin -nostats -loglevel error -y "${inputs[@]}" -filter_complex "$graph" -map '[v]')

  local help=$render_help
  if [[ $case == wm && $has_watermark == 1 ]]; then
    help=$wm_help
    mx_cmd=("$MONTARIX" watermark "$bg" --image "$dir/logo.png" --anchor bottom-right --offset 20,20
      --text "<span font_desc='$font_family ${font_size}px' foreground='#FFFFFF'>$label</span>"
      --anchor top-left --offset 20,20)
  else
    mx_cmd=("$MONTARIX" render "$dir/$case-$size.json")
  fi
  if has_opt "$help" --quiet; then mx_cmd+=(--quiet); fi

  case $output in
    null)
      if ! has_opt "$help" --null; then why_na="no --null"; return 1; fi
      mx_cmd+=(--null)
      ff_cmd+=(-f null -)
      ;;
    y4m)
      mx_cmd+=(-o "$out/m.y4m")
      ff_cmd+=(-f yuv4mpegpipe "$out/f.y4m")
      ;;
    h264)
      mx_cmd+=(-o "$out/m.mp4" --codec h264)
      local has_crf=0
      if has_opt "$help" --crf && has_opt "$help" --preset; then
        has_crf=1
        mx_cmd+=(--crf "$crf" --preset "$preset")
      elif [[ $crf != 18 || $preset != fast ]]; then
        why_na="no --crf/--preset (fixed crf 18, preset fast)"; return 1
      fi
      local keyint=250  # libx264's own default
      if has_opt "$help" --keyint; then mx_cmd+=(--keyint $keyint); elif [[ $has_crf == 0 ]]; then keyint=50; fi
      ff_cmd+=(-map '0:a?' -c:v libx264 -crf "$crf" -preset "$preset" -g $keyint -c:a copy "$out/f.mp4")
      ;;
  esac
  return 0
}

# --- timing ---------------------------------------------------------------------

# Runs a command pinned to $1 cores ("all": unpinned) and appends
# "wall cpu KiB" to file $2.
timed() {
  local cores=$1 stats=$2; shift 2
  local pin=()
  [[ $cores == all ]] || pin=(taskset -c "0-$((cores - 1))")
  [[ -z $niceness ]] || pin=(nice -n "$niceness" "${pin[@]}")
  if ! /usr/bin/time -f '%e %U %S %M' -o "$out/time" "${pin[@]}" "$@" >/dev/null 2>"$out/stderr"; then
    echo "compare.sh: this command failed:" >&2
    printf ' %q' "$@" >&2; echo >&2
    tail -n 20 "$out/stderr" >&2
    exit 1
  fi
  # GNU time prints a "Command exited with non-zero status" line first on failure; the last line is ours.
  tail -n 1 "$out/time" | awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' >>"$stats"
}

median() {  # column $1 of file $2
  awk -v c="$1" '{ print $c }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "montarix: $MONTARIX ($(git -C "$(dirname "$MONTARIX")" describe --always --dirty 2>/dev/null || echo '?'))" >&2
echo "  one-line watermark: $([[ $has_watermark == 1 ]] && echo yes || echo 'no (job files)');" \
  "render --null: $(has_opt "$render_help" --null && echo yes || echo no);" \
  "render --crf/--preset: $(has_opt "$render_help" --crf && echo yes || echo 'no (fixed crf 18, preset fast, key frame every 50)')" >&2
echo "ffmpeg: $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3); inputs in $dir; font $font_file ${font_size}px" >&2
echo "machine: $cores_online cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), \
$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo); $pairs pairs per row, A then B${niceness:+, nice $niceness}" >&2

table="| cores | job | montarix wall s | ffmpeg wall s | wall ratio | montarix cpu s | ffmpeg cpu s | cpu ratio | montarix MiB | ffmpeg MiB | memory ratio |
|---|---|---|---|---|---|---|---|---|---|---|"
notes=""
for cores in $cores_list; do
  if [[ $cores != all ]] && { [[ ! $cores =~ ^[1-9][0-9]*$ ]] || (( cores > cores_online )); }; then
    die "--cores: '$cores' is not 'all' or a count of at most $cores_online"
  fi
  for row in ${rows:-$(default_rows "$cores")}; do
    why_na=""
    if ! build_row "$row"; then
      table+=$'\n'"| $cores | $row | n/a: $why_na | | | | | | | | |"
      continue
    fi
    : >"$out/mx.stats"; : >"$out/ff.stats"
    echo "[$cores cores] $row" >&2
    for ((i = 0; i < pairs; i++)); do
      rm -f "$out"/m.* "$out"/f.*
      timed "$cores" "$out/mx.stats" "${mx_cmd[@]}"
      timed "$cores" "$out/ff.stats" "${ff_cmd[@]}"
    done
    if [[ $row != *-null ]]; then
      # The last pair's files: the same frames, and for H.264 how far apart the sizes are.
      ext=${row##*-}; ext=${ext/h264/mp4}
      frames() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
      note="- $cores cores, $row: video frames montarix $(frames "$out/m.$ext"), ffmpeg $(frames "$out/f.$ext")"
      if [[ $ext == mp4 ]]; then
        mb=$(stat -c %s "$out/m.mp4"); fb=$(stat -c %s "$out/f.mp4")
        note+="; size ratio $(awk -v a="$mb" -v b="$fb" 'BEGIN { printf "%.4f", a / b }') ($mb / $fb bytes)"
        note+="; audio streams montarix $(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$out/m.mp4" | wc -l)"
        note+=", ffmpeg $(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$out/f.mp4" | wc -l)"
      fi
      notes+=$note$'\n'
    fi
    read -r mw mc mm < <(echo "$(median 1 "$out/mx.stats") $(median 2 "$out/mx.stats") $(median 3 "$out/mx.stats")")
    read -r fw fc fm < <(echo "$(median 1 "$out/ff.stats") $(median 2 "$out/ff.stats") $(median 3 "$out/ff.stats")")
    mmib=$(awk -v k="$mm" 'BEGIN { printf "%.0f", k / 1024 }')
    fmib=$(awk -v k="$fm" 'BEGIN { printf "%.0f", k / 1024 }')
    table+=$'\n'"| $cores | $row | $mw | $fw | $(ratio "$mw" "$fw") | $mc | $fc | $(ratio "$mc" "$fc") | $mmib | $fmib | $(ratio "$mm" "$fm") |"
  done
done
rm -f "$out"/m.* "$out"/f.*
[[ $own_dir == 1 && $keep == 1 ]] && echo "inputs kept in $dir (reuse them with --dir $dir)" >&2

echo
echo "$table"
if [[ -n $notes ]]; then echo; printf '%s' "$notes"; fi
