#!/usr/bin/env bash
# The size of the two stubs, section by section. The i686 stub must stay
# within 48 KiB (the aim is 32 KiB); exits 1 when it does not.
#   bench/stub_size.sh [BIN_DIR]      (default build/bin)
# Last line: stub_x86_bytes=N stub_x64_bytes=M
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
limit=$((48 * 1024))
aim=$((32 * 1024))

for arch in x86 x64; do
  exe=$bin/vsfx-stub-$arch.exe
  [[ -f $exe ]] || { echo "missing: $exe (build the stubs first)" >&2; exit 2; }
  objdump=i686-w64-mingw32-objdump
  [[ $arch == x64 ]] && objdump=x86_64-w64-mingw32-objdump
  echo "== vsfx-stub-$arch.exe: $(stat -c %s "$exe") bytes"
  if command -v "$objdump" >/dev/null; then
    "$objdump" -h "$exe" | while read -r idx name size _; do
      if [[ $idx =~ ^[0-9]+$ ]]; then printf '   %-10s %6d bytes\n' "$name" $((16#$size)); fi
    done
  fi
done

x86=$(stat -c %s "$bin/vsfx-stub-x86.exe")
x64=$(stat -c %s "$bin/vsfx-stub-x64.exe")
status=0
if ((x86 > limit)); then
  echo "the i686 stub is over the limit of $limit bytes" >&2
  status=1
elif ((x86 > aim)); then
  echo "note: the i686 stub is above the aim of $aim bytes"
fi
echo "stub_x86_bytes=$x86 stub_x64_bytes=$x64"
exit $status
