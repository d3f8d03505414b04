#!/usr/bin/env bash
# Configures (once) and builds the project into build/. Incremental.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${DURORIDO_BUILD_DIR:-$top/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
