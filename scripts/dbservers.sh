#!/usr/bin/env bash
# Throwaway database servers for the tests: PostgreSQL, MariaDB and
# Firebird 3 on 127.0.0.1, on free non-default ports, with password logins
# (user durorido, database loja) and their data in a temporary folder, plus
# ODBC data sources for the first two.
#
#   source scripts/dbservers.sh; dbservers_start; ...; dbservers_stop
#
# dbservers_start exports DURORIDO_TEST_* variables that the tests read, and
# ODBCSYSINI/ODBCINI so that unixODBC finds the temporary data sources.
# By hand, once started:
#   isql-fb -user durorido -password "$DURORIDO_TEST_FB_PASSWORD" "127.0.0.1/$DURORIDO_TEST_FB_PORT:loja"
#   isql -v durorido_pg durorido "$DURORIDO_TEST_PG_PASSWORD"
# Firebird also serves loja1252, a database whose default character set is
# WIN1252.
set -euo pipefail

# Prints N distinct free ports, one a line. One call for all of them:
# starting Python costs the better part of a second on a busy machine.
_free_ports() {
  python3 -c '
import socket, sys
socks = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in socks:
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1])
' "$1"
}

dbservers_start() {
  DB_ROOT="$(mktemp -d /tmp/durorido-db.XXXXXX)"
  chmod 755 "$DB_ROOT"
  export DURORIDO_TEST_DB_ROOT="$DB_ROOT"
  local password="senha-de-teste"
  local ports pgport myport fbport
  ports="$(_free_ports 3)"
  { read -r pgport; read -r myport; read -r fbport; } <<<"$ports"

  # PostgreSQL: initdb and pg_ctl refuse to run as root.
  local pgbin
  pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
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

  _fb_start "$fbport" "$password"

  # ODBC: data sources for the two servers above, in files of our own so
  # that the system's odbc.ini stays untouched. No passwords here: the
  # client gives them when it connects.
  local odbclib
  odbclib="$(dirname "$(ls /usr/lib/*/odbc/psqlodbcw.so | head -n 1)")"
  mkdir -p "$DB_ROOT/odbc"
  cat > "$DB_ROOT/odbc/odbcinst.ini" <<EOF
[PostgreSQL Unicode]
Driver = $odbclib/psqlodbcw.so

[MariaDB]
Driver = $odbclib/libmaodbc.so
EOF
  cat > "$DB_ROOT/odbc/odbc.ini" <<EOF
[durorido_pg]
Driver = PostgreSQL Unicode
Servername = 127.0.0.1
Port = $pgport
Database = loja
# Rows in batches through a cursor, as a shop's large table needs: by
# default the driver holds the whole result in memory.
UseDeclareFetch = 1
Fetch = 1000

[durorido_my]
Driver = MariaDB
Server = 127.0.0.1
Port = $myport
Database = loja
Charset = utf8mb4
EOF
  export ODBCSYSINI="$DB_ROOT/odbc"
  export ODBCINI="$DB_ROOT/odbc/odbc.ini"
  export DURORIDO_TEST_ODBC_PG_DSN=durorido_pg
  export DURORIDO_TEST_ODBC_MY_DSN=durorido_my
  export DURORIDO_REQUIRE_DATABASES=1
}

# Firebird 3 reads its configuration from the folder named by FIREBIRD, so
# ours is a folder of its own that links to the installed one for everything
# but the two files we write. Everything runs as the firebird user, like the
# system service would.
_fb_start() {
  local port="$1" password="$2"
  local fb="$DB_ROOT/fb"
  local home
  home="$(ls -d /usr/lib/*/firebird/3.0 | head -n 1)"
  mkdir -p "$fb/root/intl" "$fb/lock" "$fb/tmp"
  local f
  for f in "$home"/*; do
    case "${f##*/}" in firebird.conf | databases.conf | intl) ;; *) ln -s "$f" "$fb/root/" ;; esac
  done
  for f in "$home"/intl/*; do
    ln -s "$f" "$fb/root/intl/"
  done
  # The character sets module must be a real file under our folder: through
  # a link the server loads it but then says every character set from it
  # (WIN1252 among them) "is not installed".
  rm "$fb/root/intl/libfbintl.so"
  cp "$home/intl/libfbintl.so" "$fb/root/intl/"

  # WireCrypt Enabled rather than the server's default Required: a client
  # that does not encrypt is still let in.
  cat > "$fb/root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
ServerMode = Super
SecurityDatabase = $fb/security3.fdb
AuthServer = Srp
UserManager = Srp
WireCrypt = Enabled
DatabaseAccess = Restrict $fb
UdfAccess = None
TempDirectories = $fb/tmp
EOF
  cat > "$fb/root/databases.conf" <<EOF
loja = $fb/loja.fdb
loja1252 = $fb/loja1252.fdb
EOF
  chown -hR firebird:firebird "$fb"

  # The server reads its environment from here only, so that nothing of the
  # caller's (ISC_USER, ISC_PASSWORD, another FIREBIRD) leaks in.
  local fbenv=(FIREBIRD="$fb/root" FIREBIRD_LOCK="$fb/lock" FIREBIRD_TMP="$fb/tmp")

  # Security database, user and databases, opened directly (no server yet).
  # The user named when a database is created becomes its owner.
  (cd "$fb" && runuser -u firebird -- env -i "${fbenv[@]}" /usr/bin/isql-fb -q -b -user SYSDBA) >/dev/null <<EOF
CREATE DATABASE '$fb/security3.fdb';
CREATE USER durorido PASSWORD '$password' USING PLUGIN Srp;
COMMIT;
CREATE DATABASE 'loja' USER 'DURORIDO' DEFAULT CHARACTER SET UTF8;
COMMIT;
CREATE DATABASE 'loja1252' USER 'DURORIDO' DEFAULT CHARACTER SET WIN1252;
COMMIT;
EOF
  # Like fsync=off for the others: a throwaway database need not survive a
  # power cut.
  local db
  for db in loja loja1252; do
    (cd "$fb" && runuser -u firebird -- env -i "${fbenv[@]}" /usr/bin/gfix -user SYSDBA -write async "$db")
  done

  # Start and stop are scripts of their own so that a test can run them
  # mid-run by itself. The server stays in the foreground of its own
  # process, whose id start writes down. running() looks only at that
  # process, since after a crash the id may have gone to someone else; one
  # whose threads have all ended is not running, even before its new parent
  # reaps it.
  local preamble
  preamble="#!/usr/bin/env bash
$(printf 'fb=%q port=%q password=%q' "$fb" "$port" "$password")
fbenv=($(printf '%q ' "${fbenv[@]}"))"
  preamble+='
pid=$(cat "$fb/firebird.pid" 2>/dev/null)
running() {
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = firebird ] &&
    { [ "$(cut -d" " -f3 "/proc/$pid/stat" 2>/dev/null)" != Z ] ||
      [ "$(ls "/proc/$pid/task" 2>/dev/null | wc -l)" -gt 1 ]; }
}'
  # Start returns once durorido can log in over TCP, as any client would.
  {
    printf '%s\n' "$preamble"
    cat <<'EOF'
running && exit 0
cd "$fb" || exit 1
setpriv --reuid=firebird --regid=firebird --init-groups env -i "${fbenv[@]}" /usr/sbin/firebird \
  >>"$fb/stdout" 2>&1 </dev/null &
pid=$!
echo "$pid" > "$fb/firebird.pid"
# While the port is taken the server keeps retrying it, and a login against
# whatever holds it can hang, deaf to SIGTERM: hence the time limits.
deadline=$(($(date +%s) + 20))
until (echo 'SELECT 1 FROM RDB$DATABASE;' | env -u FIREBIRD timeout -k 1 5 /usr/bin/isql-fb -q \
    -user durorido -password "$password" "127.0.0.1/$port:loja") >/dev/null 2>&1; do
  if [ "$(date +%s)" -ge "$deadline" ] || ! running; then
    kill -9 "$pid" 2>/dev/null
    echo "Firebird de teste não respondeu na porta $port; veja $fb/stdout e /var/log/firebird" >&2
    exit 1
  fi
  sleep 0.1
done
EOF
  } > "$fb/start"
  # Now and then this server comes up deaf to SIGTERM (one thread short:
  # the one that handles it), so after 2 seconds it gets SIGKILL, as its own
  # guardian does after 3; with nothing in flight a throwaway database loses
  # nothing by it.
  {
    printf '%s\n' "$preamble"
    cat <<'EOF'
if running; then
  kill "$pid"
  for i in $(seq 1 100); do
    running || break
    [ "$i" -eq 20 ] && kill -9 "$pid"
    sleep 0.1
  done
fi
rm -f "$fb/firebird.pid"
EOF
  } > "$fb/stop"
  export DURORIDO_TEST_FB_PORT="$port"
  export DURORIDO_TEST_FB_PASSWORD="$password"
  export DURORIDO_TEST_FB_START="bash $fb/start"
  export DURORIDO_TEST_FB_STOP="bash $fb/stop"
  bash "$fb/start"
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
  if [ -f "$DB_ROOT/fb/stop" ]; then
    bash "$DB_ROOT/fb/stop" >/dev/null 2>&1 || true
  fi
  rm -rf "$DB_ROOT"
  DB_ROOT=
}
