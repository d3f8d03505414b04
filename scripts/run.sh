#!/usr/bin/env bash
# Sets up, builds and starts the server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
build="${DURORIDO_BUILD_DIR:-$top/build}"

if [ ! -x "$build/app/DURorido" ]; then
  echo "O servidor DURorido ainda não foi construído (not built yet): só as bibliotecas e os testes existem por enquanto."
  exit 0
fi
exec "$build/app/DURorido"
