#!/usr/bin/env bash
# Builds all three targets and runs every test: the suite, the end-to-end run
# tests under Valgrind, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets' seeds and regression inputs,
# and a short run of each fuzz target.
#
# A failed build stops the script. A failed test step does not: the later
# steps still run, the last line counts every test of every step as
# "N passed, N failed, N skipped" (a test that did not run, for whatever
# reason, is skipped, never passed), and the script then exits 1.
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

failed_steps=()

# The README's other command, the main job, as a newcomer runs it: it must
# end well too. It counts as one test.
echo "== the main job: scripts/demo.sh"
if scripts/demo.sh 2>&1 | tee build/demo.log; then
  echo "step demo: passed" >>"$summary"
else
  echo "step demo: failed" >>"$summary"
  failed_steps+=(demo)
fi

echo "== tests"
ctest --test-dir build/host --output-on-failure -j"$jobs" 2>&1 | tee -a "$summary" || failed_steps+=(tests)

echo "== end-to-end runs under Valgrind memcheck"
# vsfx create and vsfx run as the run tests start them; the helper programs
# they call (sh, zip, bsdtar, the tests' shell scripts) are not traced. Every process
# leaves its own log. A memcheck error makes that process exit with 99: a
# vsfx run then fails the test that started it, and the test binary fails.
# Absolute: a test may start a process in a folder of its own.
vg=$PWD/build/host/valgrind
vg_out=build/host/valgrind-run-tests.out
rm -rf "$vg" && mkdir -p "$vg"
vg_status=0
valgrind --tool=memcheck --error-exitcode=99 --trace-children=yes \
  --trace-children-skip='*/sh,*/bash,*/dash,*/mv,*/zip,*/bsdtar,*.sh' \
  --leak-check=full --errors-for-leak-kinds=definite --log-file="$vg/%p.log" \
  build/host/tests/vsfx_tests --gtest_filter='RunTest.*' >"$vg_out" 2>&1 || vg_status=$?
grep -E '^\[ +(PASSED|FAILED|SKIPPED) ' "$vg_out" || true
# A run that ended without its closing counts (a crash) is one failure.
if ((vg_status)) && ! grep -qE '^\[  FAILED  \] [0-9]+ tests?,' "$vg_out"; then
  echo "[  FAILED  ] 1 test, listed below:" >>"$vg_out"
fi
# Errors are also looked for in the logs. A forked child that goes on to run
# an untraced program (zip, a script) leaves a log of the six header lines
# alone and no summary.
bad=$(for f in "$vg"/*.log; do
  if grep -q 'ERROR SUMMARY:' "$f"; then
    grep -q 'ERROR SUMMARY: 0 errors' "$f" || echo "$f"
  elif (($(wc -l <"$f") > 6)); then
    echo "$f"
  fi
done)
if ((vg_status)) || [[ -n $bad ]]; then
  # The whole output, so that the failing tests' messages show.
  cat "$vg_out"
  if [[ -n $bad ]]; then cat $bad; fi
  echo "memcheck step failed (exit status $vg_status)"
  failed_steps+=(valgrind)
else
  echo "$(ls "$vg" | wc -l) processes, no memcheck errors"
fi

echo "== tests under ASan+UBSan"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSFX_SANITIZE=ON \
  -DVSFX_STUBS=OFF -DVSFX_BIN_DIR="$PWD/build/asan/bin" >/dev/null
cmake --build build/asan -j"$jobs"
# The creator and runner tests take the stubs from beside vsfx; without them
# they would skip here.
cp build/bin/vsfx-stub-x86.exe build/bin/vsfx-stub-x64.exe build/asan/bin/
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE nosan 2>&1 | tee -a "$summary" ||
  failed_steps+=(sanitizers)

echo "== fuzz smoke"
scripts/fuzz.sh smoke || failed_steps+=(fuzz)

echo
if ((${#failed_steps[@]})); then echo "failed steps: ${failed_steps[*]}"; fi
awk -f scripts/test_counts.awk kind=ctest "$summary" kind=gtest "$vg_out"
((${#failed_steps[@]} == 0))
