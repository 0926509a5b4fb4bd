#!/usr/bin/env bash
# Installs what is missing, builds from nothing and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/instalar-dependencias.sh
PRESET="${KOLTRA_PRESET:-ci}"
bash scripts/compilar.sh "$PRESET"
ctest --preset "$PRESET" -j "$(nproc)" --timeout 300
