#!/usr/bin/env bash
# Sets up, builds and runs every test suite. Window suites run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup

jobs=$(nproc)
# Let ccache share objects between checkouts in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
werror=OFF
[ -n "${CI:-}" ] && werror=ON

# Benchmarks are built on request (TARVEL_BENCH=ON ./test.sh), not in every run: the cold build must
# stay within the CI budget on two cores.
cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_WERROR=$werror -DTARVEL_BENCH=${TARVEL_BENCH:-OFF} >/dev/null
cmake --build build-debug -j "$jobs"

status=0
ctest --test-dir build-debug -LE window -j "$jobs" --output-on-failure || status=1
# Window tests share one X server; they run one at a time so focus stays put.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --test-dir build-debug -L window --output-on-failure || status=1
# The program under weston: headless (no seat) and nested in an X server (with a seat).
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" tests/wayland/window_test.sh build-debug || status=1

# The headless libraries again under AddressSanitizer and UBSan.
if [ "${TARVEL_SKIP_SANITIZE:-}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_WERROR=$werror \
    -DTARVEL_SANITIZE=address,undefined -DTARVEL_HEADLESS_ONLY=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-asan -L unit -j "$jobs" --output-on-failure || status=1
fi
# The fuzz targets, built by clang with the few libraries they read through, each
# run a few seconds over its seeds and regression inputs. A longer run is
# `fuzz/run.sh build-fuzz 600` after this.
if [ "${TARVEL_SKIP_FUZZ:-}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_FUZZ=ON \
    -DTARVEL_HEADLESS_ONLY=ON -DTARVEL_TESTS=OFF -DTARVEL_SANITIZE=address,undefined >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz
  fuzz/run.sh build-fuzz 3 || status=1
fi
exit $status
