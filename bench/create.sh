#!/usr/bin/env bash
# Parallel compression in vsfx create: the wall time of `--jobs 2` against
# `--jobs 1` on the compilers payload of bench/extract.sh (the files of
# gcc-mingw-w64-x86-64-win32 as a tree), at the default level.
#
# The two take turns within each round, in a rotating order, each writing a
# fresh file; the median wall time of ROUNDS rounds counts. Only runs that
# were verified count: exit status 0, and every output byte for byte the
# same as the first run's (the output does not depend on the thread count).
# The load average before and after is printed: the figure means something
# only on a machine that has its two cores to spare.
#
#   bench/create.sh [BIN_DIR]     (default build/bin; ROUNDS=5, WORK=build/bench-extract)
#
# Last line: create_jobs2_vs_jobs1=R, the median of --jobs 2 over that of
# --jobs 1; the target is R at most 0.65.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/payload.sh
benchSetUp "$@"

name=gcc-mingw-w64-x86-64-win32
payload "$name"
files=$(find "$work/$name" -type f | wc -l)
bytes=$(du -sb "$work/$name" | cut -f1)
echo "== $name: $files files, $bytes bytes; $(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A times=()
reference=$work/create-reference.exe
rm -f "$reference"
timed() {
  local jobs=$1 out=$work/create-out.exe t0 t1 status=0
  rm -f "$out"
  t0=$(now)
  "$vsfx" create -o "$out" --jobs "$jobs" "$work/$name" || status=$?
  t1=$(now)
  if ((status)); then
    echo "vsfx create --jobs $jobs failed (exit status $status): no figures" >&2
    exit 1
  fi
  if [[ ! -f $reference ]]; then
    mv "$out" "$reference"
  elif ! cmp -s "$reference" "$out"; then
    echo "vsfx create --jobs $jobs made another file: no figures" >&2
    exit 1
  fi
  times[$jobs]+="$((t1 - t0)) "
}

all_jobs=(1 2)
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < ${#all_jobs[@]}; k++)); do
    timed "${all_jobs[$(((k + r) % ${#all_jobs[@]}))]}"
  done
done
echo "   archive $(stat -c %s "$reference") bytes"
rm -f "$reference" "$work/create-out.exe"

declare -A med=()
for jobs in "${all_jobs[@]}"; do
  med[$jobs]=$(tr ' ' '\n' <<<"${times[$jobs]}" | grep . | median)
  printf '   --jobs %s median %7.3f s   (%s)\n' "$jobs" "$(awk -v t="${med[$jobs]}" 'BEGIN {print t/1e6}')" \
    "$(tr ' ' '\n' <<<"${times[$jobs]}" | grep . | awk '{printf "%.3f ", $1/1e6}')"
done
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "create_jobs2_vs_jobs1=$(awk -v a="${med[2]}" -v b="${med[1]}" 'BEGIN {printf "%.2f", a/b}')"
