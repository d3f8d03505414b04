#!/usr/bin/env bash
# Configures and builds the project into build/. Incremental.
#   build.sh        everything: program, libraries, tools, tests, benchmarks
#   build.sh run    only what running needs: the program, its libraries and
#                   the terminal emulator (no tests, no sanitizer variants)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${DURORIDO_BUILD_DIR:-$top/build}"
if [ "${1:-}" = run ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target DURorido durorido-terminal
else
  # A folder first set up by the run command gets its tests now.
  if [ ! -f "$build/CMakeCache.txt" ] || grep -q '^BUILD_TESTING:BOOL=OFF' "$build/CMakeCache.txt"; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)"
fi
