#!/usr/bin/env bash
# Builds all three targets and runs every test: the suite, the end-to-end run
# tests under Valgrind, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets' seeds and regression inputs,
# and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# The product's own stub (PE32) runs under an emulated i386 Wine, prepared
# once per machine from Debian's packages.
scripts/pe32.sh prepare >/dev/null
# Wine, Xvfb and the emulator are now here: a Wine test that finds them
# missing fails instead of skipping.
export VSFX_WINE_REQUIRED=1
jobs=$(nproc)
mkdir -p build
summary=build/test-summary.log
: >"$summary"

echo "== build (host, i686, x86_64)"
scripts/build.sh

echo "== tests"
ctest --test-dir build/host --output-on-failure -j"$jobs" 2>&1 | tee -a "$summary"

echo "== end-to-end runs under Valgrind memcheck"
# vsfx create and vsfx run as the run tests start them; the helper programs
# they call (sh, zip, the tests' shell scripts) are not traced. Every process
# leaves its own log.
vg=build/host/valgrind
rm -rf "$vg" && mkdir -p "$vg"
valgrind --tool=memcheck --trace-children=yes --trace-children-skip='*/sh,*/bash,*/dash,*/mv,*/zip,*.sh' \
  --leak-check=full --errors-for-leak-kinds=definite --log-file="$vg/%p.log" \
  build/host/tests/vsfx_tests --gtest_filter='RunTest.*' | grep -E '^\[ +(PASSED|FAILED|SKIPPED) '
# A forked child that goes on to run an untraced program (zip, a script)
# leaves a log of the six header lines alone and no summary.
bad=$(for f in "$vg"/*.log; do
  if grep -q 'ERROR SUMMARY:' "$f"; then
    grep -q 'ERROR SUMMARY: 0 errors' "$f" || echo "$f"
  elif (($(wc -l <"$f") > 6)); then
    echo "$f"
  fi
done)
if [[ -n $bad ]]; then cat $bad; exit 1; fi
echo "$(ls "$vg" | wc -l) processes, no memcheck errors"

echo "== tests under ASan+UBSan"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSFX_SANITIZE=ON \
  -DVSFX_STUBS=OFF -DVSFX_BIN_DIR="$PWD/build/asan/bin" >/dev/null
cmake --build build/asan -j"$jobs"
# The creator and runner tests take the stubs from beside vsfx; without them
# they would skip here.
cp build/bin/vsfx-stub-x86.exe build/bin/vsfx-stub-x64.exe build/asan/bin/
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE nosan 2>&1 | tee -a "$summary"

echo "== fuzz smoke"
scripts/fuzz.sh smoke

# One closing line for the two CTest runs above (the suite and the suite
# under the sanitizers); any failure has already stopped the script.
read -r passed failed < <(awk '/tests passed, [0-9]+ tests failed out of/ {
  f += $4; p += $NF - $4 } END { print p + 0, f + 0 }' "$summary")
echo
echo "$passed passed, $failed failed"
