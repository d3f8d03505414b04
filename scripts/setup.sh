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
  libmariadb-dev libsqlite3-dev firebird-dev unixodbc-dev
)
test_packages=(
  libgtest-dev
  postgresql postgresql-client
  mariadb-server mariadb-client sqlite3
  firebird3.0-server firebird3.0-utils
  unixodbc odbc-postgresql odbc-mariadb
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
  # The database servers' packages would start system-wide servers that the
  # tests do not use (they run their own), and a start that fails where no
  # init system runs would fail the installation: while apt runs, services
  # are not started. A policy the machine already has is left as it is.
  policy=/usr/sbin/policy-rc.d
  own_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    own_policy=1
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  if [ -n "$own_policy" ]; then
    rm -f "$policy"
    trap - EXIT
  fi
fi

# The tests run a Firebird server of their own (scripts/dbservers.sh). When
# this script has just installed the Firebird server for them, the
# system-wide one that the package sets up to start with the machine is of
# no use and would only hold port 3050. A Firebird that was there before
# (a shop's own database server) is never touched.
if [[ " ${missing[*]:-} " == *" firebird3.0-server "* ]]; then
  echo "Desligando o Firebird do sistema recém-instalado (os testes sobem o seu próprio)."
  invoke-rc.d firebird3.0 stop >/dev/null 2>&1 || true
  update-rc.d firebird3.0 disable >/dev/null 2>&1 || true
fi
