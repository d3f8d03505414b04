#!/usr/bin/env bash
# Sets up, builds and runs every test. No display is needed: Qt runs offscreen.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
build="${DURORIDO_BUILD_DIR:-$top/build}"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/durorido-xdg.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"

# Throwaway database servers for the database access tests, stopped
# whatever happens.
source "$top/scripts/dbservers.sh"
trap dbservers_stop EXIT
dbservers_start

cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
