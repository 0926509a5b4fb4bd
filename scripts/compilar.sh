#!/usr/bin/env bash
# Configures and builds one CMake preset (default: release).
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET="${1:-release}"
cmake --preset "$PRESET" -DKOLTRA_CURL="$(bash scripts/curl-linux.sh)" >/dev/null
cmake --build --preset "$PRESET" -j "${KOLTRA_JOBS:-$(nproc)}"
