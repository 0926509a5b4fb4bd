#!/usr/bin/env bash
# Installs what is missing, builds from nothing and runs every test.
#   scripts/pruebas.sh [MODE]
#     ci    (default) optimised build, warnings as errors, the whole suite
#     asan  the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#     tsan  the whole suite under ThreadSanitizer (no Qt targets: Qt is not instrumented)
#     fuzz  each fuzz target for KOLTRA_FUZZ_SECONDS (30) on its seed corpus
#     windows  the Windows leg: cross build and the core suites under Wine
#     todo  all of the above, in that order, fuzzing 10 s a target (what CI runs;
#           every suite already replays the corpora, longer runs are scripts/fuzz.sh's)
# KOLTRA_PRESET still picks the preset of the default mode.
set -euo pipefail
cd "$(dirname "$0")/.."
MODO="${1:-ci}"
RAIZ="$PWD"

bash scripts/instalar-dependencias.sh

suite() {
  local preset="$1"
  echo "== pruebas: $preset"
  bash scripts/compilar.sh "$preset"
  ctest --preset "$preset" -j "${KOLTRA_JOBS:-$(nproc)}" --timeout 600
}

con_asan() {
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  LSAN_OPTIONS="suppressions=$RAIZ/tests/lsan.supp" \
    "$@"
}

con_tsan() {
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$RAIZ/tests/tsan.supp" "$@"
}

case "$MODO" in
  ci) suite "${KOLTRA_PRESET:-ci}" ;;
  asan) con_asan suite asan ;;
  tsan) con_tsan suite tsan ;;
  fuzz) KOLTRA_FUZZ_JOBS="${KOLTRA_FUZZ_JOBS:-$(nproc)}" bash scripts/fuzz.sh "${KOLTRA_FUZZ_SECONDS:-30}" ;;
  todo)
    suite ci
    con_asan suite asan
    con_tsan suite tsan
    KOLTRA_FUZZ_JOBS="${KOLTRA_FUZZ_JOBS:-$(nproc)}" bash scripts/fuzz.sh "${KOLTRA_FUZZ_SECONDS:-10}"
    bash scripts/windows.sh ci
    ;;
  windows) bash scripts/windows.sh ci ;;
  *)
    echo "modo desconocido: $MODO (ci, asan, tsan, fuzz, windows o todo)" >&2
    exit 2
    ;;
esac
