#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, ASan + UBSan) and runs
# each for a number of seconds on its seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (default: 30 s, every target)
#   KOLTRA_FUZZ_JOBS=N runs N targets at once (default 1).
# New inputs go to build/fuzz/trabajo/<target>/, findings to
# build/fuzz/hallazgos/<target>/; the seed corpus in tests/fuzz/corpus/ is only read.
# Exits non-zero when any target finds a crash, a leak or a time-out.
set -euo pipefail
cd "$(dirname "$0")/.."
SEGUNDOS="${1:-30}"
shift || true
PARALELO="${KOLTRA_FUZZ_JOBS:-1}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${KOLTRA_JOBS:-$(nproc)}" >/dev/null

BIN=build/fuzz/tests/fuzz
if [ $# -gt 0 ]; then
  OBJETIVOS=("$@")
else
  OBJETIVOS=()
  for f in "$BIN"/fuzz_*; do
    [ -x "$f" ] && OBJETIVOS+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
fi

correr() {
  local nombre="$1"
  local semillas="tests/fuzz/corpus/$nombre"
  local trabajo="build/fuzz/trabajo/$nombre"
  local hallazgos="build/fuzz/hallazgos/$nombre"
  local registro="build/fuzz/registro/$nombre.log"
  mkdir -p "$trabajo" "$hallazgos" "$(dirname "$registro")"
  local opciones=(-max_total_time="$SEGUNDOS" -timeout=10 -rss_limit_mb=2048
                  -artifact_prefix="$hallazgos/" -print_final_stats=1)
  [ -f "tests/fuzz/$nombre.dict" ] && opciones+=(-dict="tests/fuzz/$nombre.dict")
  local rc=0
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" QT_QPA_PLATFORM=offscreen \
    "$BIN/fuzz_$nombre" "${opciones[@]}" "$trabajo" "$semillas" >"$registro" 2>&1 || rc=$?
  local ejecuciones
  ejecuciones=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$registro" | grep -o '[0-9]*$' || echo "?")
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $nombre: ok, $ejecuciones ejecuciones en ${SEGUNDOS}s"
  else
    echo "fuzz $nombre: FALLO (código $rc), $ejecuciones ejecuciones; ver $registro y $hallazgos/"
    grep -m 3 -E 'ERROR|SUMMARY|propiedad rota' "$registro" | sed 's/^/    /' || true
  fi
  return "$rc"
}

fallos=0
pids=()
nombres=()
for nombre in "${OBJETIVOS[@]}"; do
  if [ ! -d "tests/fuzz/corpus/$nombre" ]; then
    echo "fuzz $nombre: sin corpus en tests/fuzz/corpus/$nombre" >&2
    fallos=$((fallos + 1))
    continue
  fi
  correr "$nombre" &
  pids+=($!)
  nombres+=("$nombre")
  if [ "${#pids[@]}" -ge "$PARALELO" ]; then
    wait "${pids[0]}" || fallos=$((fallos + 1))
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || fallos=$((fallos + 1))
done
[ "$fallos" -eq 0 ]
