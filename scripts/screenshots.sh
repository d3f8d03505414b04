#!/usr/bin/env bash
# Takes the screenshots in docs/ again: the real windows under Xvfb.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
build="${DURORIDO_BUILD_DIR:-$top/build}"
xvfb-run -a "$build/tools/screenshots/durorido-screenshots" "$top/docs" "$top/app/sample/produtos.txt"
