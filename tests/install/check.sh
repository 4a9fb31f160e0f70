#!/usr/bin/env bash
# Installs the build into a prefix, moves the prefix elsewhere (the package
# must not depend on where it was installed), then builds and runs the two
# consumer projects against it: a CMake one (find_package) and a plain cc
# one (pkg-config).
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

ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0xC82814:s=16x8" -frames:v 1 -pix_fmt rgba "$work/logo.png"

# CMake: find_package(montarix 0.2 REQUIRED) from the prefix alone.
cmake -S "$here/consumers/cmake" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$work/cmake-consumer.log"
cmake --build "$work/cmake-consumer" >> "$work/cmake-consumer.log"
"$work/cmake-consumer/consumer" "$work/logo.png" "$prefix"

# cc with pkg-config, nothing else.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs montarix)
libdir=$(pkg-config --variable=libdir montarix)
cc -std=c99 -Wall -Wextra -Werror "$here/consumers/c/consumer.c" -o "$work/c-consumer" $flags -Wl,-rpath,"$libdir"
"$work/c-consumer" "$work/logo.png"
