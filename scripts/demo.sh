#!/usr/bin/env bash
# Installs what is missing, builds and runs the program's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/instalar-dependencias.sh
bash scripts/compilar.sh release
SALIDA="${1:-out/recibos}"
mkdir -p "$SALIDA"
./build/release/src/koltra render --width 42 --out-dir "$SALIDA" tests/fixtures/paginas/*.html
echo "Recibos en $(cd "$SALIDA" && pwd)"
