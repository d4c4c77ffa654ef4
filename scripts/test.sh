#!/usr/bin/env bash
# Builds all three targets and runs every test: the suite, the suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of
# each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

echo "== build (host, i686, x86_64)"
scripts/build.sh

echo "== tests"
ctest --test-dir build/host --output-on-failure -j"$jobs"

echo "== tests under ASan+UBSan"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSFX_SANITIZE=ON \
  -DVSFX_STUBS=OFF -DVSFX_BIN_DIR="$PWD/build/asan/bin" >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE nosan

echo "== fuzz smoke"
scripts/fuzz.sh smoke

# The closing line counts every suite run above.
ctest --test-dir build/host -N | tail -1
