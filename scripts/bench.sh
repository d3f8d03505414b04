#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks: all of them, or those named
# (lookup, link).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
build="${DURORIDO_BUILD_DIR:-$top/build}"

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(lookup link)
for name in "${names[@]}"; do
  echo "== $name"
  "$build/bench/${name}_bench"
done
