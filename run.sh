#!/usr/bin/env bash
# Sets up, builds the program in Release and starts it. The built program alone is
# build/bin/tarvel-quorbs.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (set DISPLAY or WAYLAND_DISPLAY, or run under xvfb-run)" >&2
  exit 1
fi
./scripts/setup
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Once configured, the build itself configures again when a CMake file changes.
if [ ! -f build/build.ninja ]; then
  echo "run.sh: configuring the Release build in build/"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEL_TESTS=OFF >/dev/null
fi
cmake --build build -j "$(nproc)" --target tarvel-quorbs quorbs | { grep -v '^ninja: no work to do' || true; }
exec build/bin/tarvel-quorbs
