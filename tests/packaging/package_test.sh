#!/usr/bin/env bash
# The Debian package as a shop would get it: built with cpack, unpacked into
# a temporary root (dpkg-deb -x), every binary's RUNPATH free of this build,
# the desktop entries and the unit valid, and the unpacked program serving a
# terminal over TCP from a data folder of its own (--pasta).
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source_dir="$2"
work="$(mktemp -d /tmp/durorido-package.XXXXXX)"
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FALHOU: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb="$(ls "$work"/out/durorido_*.deb)"
root="$work/root"
dpkg-deb -x "$deb" "$root"
# (Outputs are kept before grep -q looks at them: with pipefail, a grep that
# stops early would fail the pipeline.)
depends="$(dpkg-deb -f "$deb" Depends)"
grep -q libqt6widgets6 <<<"$depends" || fail "no Qt dependency declared"
# Each database's own client comes from the library's links.
for client in libpq5 libmariadb3 libsqlite3 libfbclient2 libodbc2; do
  grep -q "$client" <<<"$depends" || fail "no dependency on $client: $depends"
done

# No binary may look for its libraries in the build or source folder.
for f in $(find "$root" -type f); do
  if readelf -h "$f" >/dev/null 2>&1; then
    dyn="$(readelf -d "$f")"
    if grep -qF -e "$build" -e "$source_dir" <<<"$dyn"; then
      fail "$f names a build path: $(grep -E 'RPATH|RUNPATH' <<<"$dyn")"
    fi
  fi
done
dynamic="$(readelf -d "$root/usr/bin/DURorido")"
grep -qF 'Library runpath: [$ORIGIN/../lib/durorido]' <<<"$dynamic" ||
  fail "DURorido's RUNPATH is not \$ORIGIN/../lib/durorido"
# The database library needs no Qt: it reads databases in a process of any kind.
sq_libraries="$(env -u LD_LIBRARY_PATH ldd "$(find "$root" -name 'libSq_access.so*' -type f | head -n 1)")"
if grep -q libQt <<<"$sq_libraries"; then
  fail "libSq_access links Qt: $(grep libQt <<<"$sq_libraries")"
fi
libraries="$(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/DURorido")"
grep -qF "$root/usr/bin/../lib/durorido/libRo_roz.so" <<<"$libraries" ||
  fail "the unpacked program does not find its libraries beside it: $libraries"

desktop-file-validate "$root/usr/share/applications/br.com.durorido.DURorido.desktop"
desktop-file-validate "$root/etc/xdg/autostart/br.com.durorido.DURorido.desktop"
if command -v systemd-analyze >/dev/null; then
  # The unit as installed, pointed at the unpacked program.
  sed "s|/usr/bin/DURorido|$root/usr/bin/DURorido|" "$root/usr/lib/systemd/system/durorido.service" > "$work/durorido.service"
  systemd-analyze verify "$work/durorido.service"
fi

# The unpacked program with a data folder of its own.
data="$work/dados"
mkdir "$data"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
printf '7891000100103;Leite Integral 1L;R$ 4,99\r\n' > "$data/produtos.txt"
printf "13'0'\r\n'\r\n'\r\n%s\r\n" "$data/produtos.txt" > "$data/ro_roz.ini"
printf '[SERVER]\r\nPorta=%s\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nMGreet1=  Passe o Produto\r\n\r\n[BANCO TXT]\r\nBDPath=%s\r\n' \
  "$port" "$data/produtos.txt" > "$data/DURorido.ini"
(cd / && QT_QPA_PLATFORM=offscreen exec "$root/usr/bin/DURorido" --pasta "$data" 2>"$work/stderr") &
pid=$!
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
answer="$(python3 - "$port" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
def read(n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data
read(88)  # the greeting
s.sendall(b"7891000100103\r")
sys.stdout.write(read(43).decode("latin-1"))
PY
)"
expected="$(printf '\a\021%-20s\022%-20s' 'Leite Integral 1L' 'R$ 4,99')"
[ "$answer" = "$expected" ] || fail "answer: $(printf '%q' "$answer")"
grep -q "First_time" "$data/tq_sgbd_log" || fail "no activity log in the data folder"
[ ! -e "$root/usr/bin/tq_sgbd_log" ] || fail "a file was written beside the program"
echo "pacote: $(du -k "$deb" | cut -f1) KB; $depends"
