#!/usr/bin/env bash
# Builds everything and runs every test: a plain build, then the plug-in and
# host tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# the thread tests under ThreadSanitizer. Each build replays the fuzz corpora.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMONTARIX_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE python
# The Python module's tests with their output, pytest's result line included.
ctest --test-dir build --output-on-failure -V -L python

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMONTARIX_SANITIZE=ON -DMONTARIX_BUILD_BENCH=OFF -DMONTARIX_WERROR=ON
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# Processors on threads, and the host's sources that decode ahead on threads
# of their own, under ThreadSanitizer: only those tests are built and run
# there. FFmpeg, GLib, Pango and Cairo are not instrumented; the
# suppressions name each of them.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMONTARIX_TSAN=ON -DMONTARIX_BUILD_BENCH=OFF -DMONTARIX_WERROR=ON
cmake --build build-tsan -j"$jobs" --target threads_test host_core_test
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L threads --output-on-failure -j"$jobs"
