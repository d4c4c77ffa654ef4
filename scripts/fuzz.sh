#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one.
#   scripts/fuzz.sh smoke          every seed and regression input once, then a
#                                  short run of every target (the test suite)
#   scripts/fuzz.sh replay         every seed and regression input once
#   scripts/fuzz.sh TARGET SECONDS one target for a long run (see fuzz/README.md)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVSFX_FUZZ=ON -DVSFX_TESTS=OFF -DVSFX_STUBS=OFF \
  -DVSFX_BIN_DIR="$PWD/build/fuzz/bin" >/dev/null
cmake --build build/fuzz -j"$(nproc)"
shopt -s nullglob
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Crash inputs land here, not in the source tree.
artifacts="$PWD/build/fuzz/artifacts"
mkdir -p "$artifacts"
targets() {
  local bins=(build/fuzz/bin/fuzz-*)
  ((${#bins[@]})) || { echo "no fuzz targets were built" >&2; return 1; }
  for bin in "${bins[@]}"; do local t=${bin##*/fuzz-}; echo "${t//-/_}"; done
}
replay() {
  local target=$1 files=(fuzz/corpus/$1/* fuzz/regressions/$1/*)
  # A target without inputs would pass having tried nothing.
  ((${#files[@]})) || { echo "-- replay $target: no inputs in fuzz/corpus/$target or fuzz/regressions/$target" >&2; return 1; }
  echo "-- replay $target (${#files[@]} inputs)"
  "build/fuzz/bin/fuzz-${target//_/-}" -runs=0 "${files[@]}" >"$artifacts/replay-$target.log" 2>&1 ||
    { tail -40 "$artifacts/replay-$target.log"; return 1; }
}
run() {
  local target=$1 seconds=$2 kind=$3 corpus="build/fuzz/corpus/$1"
  mkdir -p "$corpus"
  local seeds=()
  [[ -d fuzz/corpus/$target ]] && seeds+=("fuzz/corpus/$target")
  [[ -d fuzz/regressions/$target ]] && seeds+=("fuzz/regressions/$target")
  local log="$artifacts/fuzz-$target-$kind.log"
  echo "-- fuzz $target for ${seconds}s (log: $log)"
  local rc=0
  "build/fuzz/bin/fuzz-${target//_/-}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  # The last coverage line and the final statistics; the whole log on a finding.
  if ((rc)); then tail -60 "$log"; else grep -a -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1; grep -a '^stat::' "$log"; fi
  return "$rc"
}
all=$(targets)
case "${1:-smoke}" in
  smoke)
    for t in $all; do replay "$t"; done
    for t in $all; do run "$t" "${FUZZ_SMOKE_SECONDS:-20}" smoke; done ;;
  replay)
    for t in $all; do replay "$t"; done ;;
  *)
    run "$1" "${2:-3600}" long ;;
esac
