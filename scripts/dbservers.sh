#!/usr/bin/env bash
# Throwaway database servers for the tests: PostgreSQL and MariaDB on
# 127.0.0.1, on free non-default ports, with password logins and their data
# in a temporary folder.
#
#   source scripts/dbservers.sh; dbservers_start; ...; dbservers_stop
#
# dbservers_start exports DURORIDO_TEST_* variables that the tests read.
set -euo pipefail

_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

dbservers_start() {
  DB_ROOT="$(mktemp -d /tmp/durorido-db.XXXXXX)"
  chmod 755 "$DB_ROOT"
  export DURORIDO_TEST_DB_ROOT="$DB_ROOT"
  local password="senha-de-teste"

  # PostgreSQL: initdb and pg_ctl refuse to run as root.
  local pgbin
  pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
  local pgport
  pgport="$(_free_port)"
  mkdir -p "$DB_ROOT/pg"
  printf '%s\n' "$password" > "$DB_ROOT/pg/pwfile"
  chown -R postgres:postgres "$DB_ROOT/pg"
  runuser -u postgres -- "$pgbin/initdb" -D "$DB_ROOT/pg/data" -U durorido --pwfile="$DB_ROOT/pg/pwfile" \
    -A scram-sha-256 -E UTF8 --no-sync >/dev/null
  rm -f "$DB_ROOT/pg/pwfile"
  local pgopts="-p $pgport -k $DB_ROOT/pg -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  runuser -u postgres -- "$pgbin/pg_ctl" -D "$DB_ROOT/pg/data" -o "$pgopts" -l "$DB_ROOT/pg/log" -w start >/dev/null
  PGPASSWORD="$password" psql -q -h 127.0.0.1 -p "$pgport" -U durorido -d postgres -c 'CREATE DATABASE loja' >/dev/null
  export DURORIDO_TEST_PG_PORT="$pgport"
  export DURORIDO_TEST_PG_PASSWORD="$password"
  export DURORIDO_TEST_PG_STOP="runuser -u postgres -- $pgbin/pg_ctl -D $DB_ROOT/pg/data -m fast -w stop"
  export DURORIDO_TEST_PG_START="runuser -u postgres -- $pgbin/pg_ctl -D $DB_ROOT/pg/data -o '$pgopts' -l $DB_ROOT/pg/log -w start"

  # MariaDB.
  local myport
  myport="$(_free_port)"
  mkdir -p "$DB_ROOT/my"
  chown -R mysql:mysql "$DB_ROOT/my"
  mariadb-install-db --user=mysql --datadir="$DB_ROOT/my/data" --auth-root-authentication-method=socket \
    --skip-test-db >/dev/null 2>&1
  runuser -u mysql -- mariadbd --no-defaults --datadir="$DB_ROOT/my/data" --port="$myport" \
    --bind-address=127.0.0.1 --socket="$DB_ROOT/my/mysqld.sock" --pid-file="$DB_ROOT/my/mysqld.pid" \
    --skip-log-bin --innodb-flush-log-at-trx-commit=0 --innodb-buffer-pool-size=64M \
    --log-error="$DB_ROOT/my/log" >"$DB_ROOT/my/stdout" 2>&1 &
  for _ in $(seq 1 100); do
    [ -S "$DB_ROOT/my/mysqld.sock" ] && mariadb --socket="$DB_ROOT/my/mysqld.sock" -u root -e 'SELECT 1' >/dev/null 2>&1 && break
    sleep 0.1
  done
  mariadb --socket="$DB_ROOT/my/mysqld.sock" -u root -e "
    CREATE DATABASE loja CHARACTER SET utf8mb4;
    CREATE USER 'durorido'@'127.0.0.1' IDENTIFIED BY '$password';
    GRANT ALL ON loja.* TO 'durorido'@'127.0.0.1';"
  export DURORIDO_TEST_MYSQL_PORT="$myport"
  export DURORIDO_TEST_MYSQL_PASSWORD="$password"
  export DURORIDO_REQUIRE_DATABASES=1
}

dbservers_stop() {
  [ -n "${DB_ROOT:-}" ] || return 0
  if [ -f "$DB_ROOT/pg/data/postmaster.pid" ]; then
    eval "$DURORIDO_TEST_PG_STOP" >/dev/null 2>&1 || true
  fi
  if [ -f "$DB_ROOT/my/mysqld.pid" ]; then
    kill "$(cat "$DB_ROOT/my/mysqld.pid")" 2>/dev/null || true
    for _ in $(seq 1 100); do [ -f "$DB_ROOT/my/mysqld.pid" ] || break; sleep 0.1; done
  fi
  rm -rf "$DB_ROOT"
  DB_ROOT=
}
