#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent:
# asks apt only for what is missing, and says nothing when all is there.
#   setup.sh        everything: build, tests, database servers, packaging
#   setup.sh run    only what building and running the server needs
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n
  libasio-dev
  libpq-dev
  libqt6sql6-sqlite libqt6sql6-mysql
)
test_packages=(
  libgtest-dev
  postgresql postgresql-client
  mariadb-server mariadb-client sqlite3
  python3
  clang libclang-rt-14-dev
  xvfb xauth
  desktop-file-utils dpkg-dev
)

packages=("${run_packages[@]}")
if [ "${1:-}" != run ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Faltam pacotes (${missing[*]}): rode como root ou instale-os." >&2
    exit 1
  fi
  echo "Instalando: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
