#!/usr/bin/env bash
# Sets up, builds and starts the server on its ready sample: a folder with a
# TXT product file of a few hundred products, its ro_roz.ini and a
# DURorido.ini pointing to it, prepared on the first run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
# Only what running needs: the test command builds the rest.
bash "$top/scripts/setup.sh" run
bash "$top/scripts/build.sh" run
build="${DURORIDO_BUILD_DIR:-$top/build}"
shop="${DURORIDO_SHOP_DIR:-$build/loja}"
port="${DURORIDO_PORT:-250}"

mkdir -p "$shop"
# The program keeps DURorido.ini beside its executable: run a copy there.
cp -u "$build/app/DURorido" "$shop/DURorido"
if [ ! -f "$shop/produtos.txt" ]; then
  cp "$top/app/sample/produtos.txt" "$shop/produtos.txt"
fi
if [ ! -f "$shop/ro_roz.ini" ]; then
  # Barcodes of 13 digits padded with zeros on the left: a 12-digit UPC scan
  # finds its EAN-13 line.
  printf "13'0'\r\n'\r\n'\r\n%s\r\n" "$shop/produtos.txt" > "$shop/ro_roz.ini"
fi
if [ ! -f "$shop/DURorido.ini" ]; then
  printf '[SERVER]\r\nPorta=%s\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nQuatroLinhas=0\r\nMGreet1=  Passe o Produto\r\nMGreet2=\r\nMGreet3=\r\nMGreet4=\r\n\r\n[BANCO TXT]\r\nHabilitado=1\r\nBDPath=%s\r\n' \
    "$port" "$shop/produtos.txt" > "$shop/DURorido.ini"
  chmod 600 "$shop/DURorido.ini"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop: the server runs all the same, without a window or tray.
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
configured_port="$(sed -n 's/^Porta=\([0-9]*\).*/\1/p' "$shop/DURorido.ini" | head -n 1)"
cat <<EOT
DURorido: iniciando o servidor na porta ${configured_port:-?}, produtos em $shop/produtos.txt
Para conectar um terminal de teste, em outro terminal:
  $build/tools/terminal/durorido-terminal 127.0.0.1 ${configured_port:-250}
e digite um codigo de barras (por exemplo $(head -n 1 "$shop/produtos.txt" | cut -d';' -f1)) seguido de Enter.
EOT
cd "$shop"
exec ./DURorido
