#!/usr/bin/env bash
# Installs the build into a prefix, moves the prefix elsewhere (the package
# must not depend on where it was installed), then builds and runs against
# it: a CMake consumer (find_package), the C++ example, a plain cc consumer
# (pkg-config) and the installed Python module.
#
# check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/staged" > "$work/install.log"
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
unset MONTARIX_PLUGIN MONTARIX_PLUGIN_DIR

# The render library exports its public API and nothing else (montarix::
# and montarix_ symbols, with montarix::Error's type info), and every shared
# library carries a versioned soname.
render=$(find "$prefix" -name 'libmontarix-render.so.*.*.*' | head -n 1)
strays=$(nm -D --defined-only -C "$render" | awk '{ $1 = ""; $2 = ""; print substr($0, 3) }' \
  | grep -Ev '^(montarix::|montarix_|typeinfo for montarix::|typeinfo name for montarix::|vtable for montarix::)' || true)
if [ -n "$strays" ]; then
  echo "libmontarix-render exports more than its API:" >&2
  echo "$strays" | head -n 20 >&2
  exit 1
fi
for lib in montarix-render quendra ostrel; do
  file=$(find "$prefix" -name "lib$lib.so.*.*.*" | head -n 1)
  soname=$(objdump -p "$file" | awk '$1 == "SONAME" { print $2 }')
  case $soname in
    lib$lib.so.[0-9]*) ;;
    *) echo "lib$lib has no versioned soname: '$soname'" >&2; exit 1 ;;
  esac
  test -e "$prefix/lib/$soname" || { echo "$soname is not installed beside $file" >&2; exit 1; }
done
echo "exports: $(nm -D --defined-only "$render" | wc -l) symbols, the public API only; sonames versioned"

ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0xC82814:s=16x8" -frames:v 1 -pix_fmt rgba "$work/logo.png"

# CMake: find_package(montarix 0.2 REQUIRED) from the prefix alone.
cmake -S "$here/consumers/cmake" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$work/cmake-consumer.log"
cmake --build "$work/cmake-consumer" >> "$work/cmake-consumer.log"
"$work/cmake-consumer/consumer" "$work/logo.png" "$prefix"

# The C++ example, as its comment says to build it.
cmake -S "$here/../../examples/cpp" -B "$work/example-cpp" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$work/example-cpp.log"
cmake --build "$work/example-cpp" >> "$work/example-cpp.log"
"$work/example-cpp/watermark_frames"

# cc with pkg-config, nothing else.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs montarix)
libdir=$(pkg-config --variable=libdir montarix)
cc -std=c99 -Wall -Wextra -Werror "$here/consumers/c/consumer.c" -o "$work/c-consumer" $flags -Wl,-rpath,"$libdir"
"$work/c-consumer" "$work/logo.png"

# The Python module, where the install put it, when the build has one.
module=$(find "$prefix" -name 'montarix.cpython-*.so' | head -n 1)
if [ -n "$module" ]; then
  test -e "$(dirname "$module")/montarix.pyi" || { echo "montarix.pyi is not installed beside the module" >&2; exit 1; }
  PYTHONPATH=$(dirname "$module") /usr/bin/python3 - "$work/logo.png" "$prefix" <<'PY'
import sys
import numpy as np
import montarix
assert montarix.__file__.startswith(sys.argv[2]), montarix.__file__
job = {"background": {"canvas": {"width": 64, "height": 48}}, "watermarks": [{"url": sys.argv[1], "x": 8, "y": 6}]}
frame = np.full((48, 64, 4), 100, np.uint8)
montarix.Compositor(job, 64, 48, "rgba").process(frame, 0)
assert abs(int(frame[6, 8, 0]) - 200) <= 2 and (frame[:6] == 100).all(), frame[6, 8]
print("python module: logo composed from", montarix.__file__)
PY
fi

# The GStreamer element, from the prefix's plug-in folder alone, when the
# build has it and GStreamer's tools are there.
plugin=$(find "$prefix" -name 'libgstmontarix.so' | head -n 1)
if [ -n "$plugin" ] && command -v gst-launch-1.0 >/dev/null; then
  export GST_PLUGIN_PATH=$(dirname "$plugin") GST_REGISTRY=$work/gst-registry.bin
  gst-launch-1.0 -q videotestsrc pattern=black num-buffers=1 ! video/x-raw,format=RGBA,width=64,height=48 \
    ! montarixwatermark image="$work/logo.png" anchor=top-left offset-x=8 offset-y=6 \
    ! filesink location="$work/gst.rgba"
  /usr/bin/python3 - "$work/gst.rgba" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert len(data) == 64 * 48 * 4, len(data)
at = lambda x, y: tuple(data[(y * 64 + x) * 4:(y * 64 + x) * 4 + 3])
assert abs(at(8, 6)[0] - 200) <= 2 and at(7, 6) == (0, 0, 0), (at(8, 6), at(7, 6))
print("gstreamer element: logo composed from", sys.argv[1])
PY
fi
