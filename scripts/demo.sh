#!/usr/bin/env bash
# Installs what is missing, builds and runs the demonstration: a print queue,
# two virtual printers and the real agent on this machine's loopback. The
# receipts end up as .bin (printer bytes) and .png (their preview) files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/instalar-dependencias.sh
bash scripts/compilar.sh release
SALIDA="${1:-out/demo}"
./build/release/src/koltra demo --out "$SALIDA"
echo "Vistas previas: $(cd "$SALIDA" && pwd)/cocina/*.png y $(cd "$SALIDA" && pwd)/caja/*.png"
