#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks: all of them, or those named
# (lookup, link, export, program, flood, reload, capacity).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
build="${DURORIDO_BUILD_DIR:-$top/build}"

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(lookup link export program flood reload capacity)
for name in "${names[@]}"; do
  if [ "$name" = export ] && [ -z "${DURORIDO_TEST_PG_PORT:-}" ]; then
    # The export benchmark reads from throwaway database servers.
    source "$top/scripts/dbservers.sh"
    trap dbservers_stop EXIT
    dbservers_start
  fi
  echo "== $name"
  "$build/bench/${name}_bench"
done
