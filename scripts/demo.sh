#!/usr/bin/env bash
# The main job: builds everything, makes a self-extractor from the sample
# folder examples/sample, runs it here with `vsfx run ... -auto FOLDER`, and
# lists what came out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh
echo
echo "Artifacts in build/bin:"
ls -l build/bin

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
echo
echo "== vsfx create -o $demo/sample.exe examples/sample"
build/bin/vsfx create -o "$demo/sample.exe" --info "The sample folder of the Vornak Self-Extractor." \
  examples/sample
ls -l "$demo/sample.exe"

out="$PWD/$demo/out"
echo
echo "== vsfx run $demo/sample.exe -auto $out"
build/bin/vsfx run --status "$demo/sample.exe" -auto "$out" </dev/null

echo
echo "== extracted into $out"
(cd "$out" && find . -mindepth 1 | sort | while read -r f; do
  if [[ -d "$f" ]]; then
    printf '%-28s %s\n' "$f/" "(folder)"
  else
    printf '%-28s %6d bytes  %s\n' "$f" "$(stat -c %s "$f")" "$(date -r "$f" '+%Y-%m-%d %H:%M:%S')"
  fi
done)
if diff -r examples/sample "$out" >/dev/null; then
  echo "all files match examples/sample byte for byte"
else
  echo "MISMATCH between examples/sample and $out" >&2
  exit 1
fi
