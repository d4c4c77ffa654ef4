#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one.
#   scripts/fuzz.sh smoke          a short run of every target (the test suite)
#   scripts/fuzz.sh TARGET SECONDS one target for a long run (see fuzz/README.md)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVSFX_FUZZ=ON -DVSFX_TESTS=OFF -DVSFX_STUBS=OFF \
  -DVSFX_BIN_DIR="$PWD/build/fuzz/bin" >/dev/null
cmake --build build/fuzz -j"$(nproc)"
shopt -s nullglob
run() {
  local target=$1 seconds=$2 corpus="build/fuzz/corpus/$1"
  mkdir -p "$corpus"
  local seeds=()
  [[ -d fuzz/corpus/$target ]] && seeds+=("fuzz/corpus/$target")
  [[ -d fuzz/regressions/$target ]] && seeds+=("fuzz/regressions/$target")
  echo "-- fuzz $target for ${seconds}s"
  "build/fuzz/bin/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -4
  test "${PIPESTATUS[0]}" -eq 0
}
if [[ "${1:-smoke}" == smoke ]]; then
  for bin in build/fuzz/bin/fuzz-*; do run "${bin##*/fuzz-}" "${FUZZ_SMOKE_SECONDS:-20}"; done
else
  run "$1" "${2:-3600}"
fi
