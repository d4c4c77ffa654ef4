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

# The same sample on the x64 stub under 64-bit Wine, in automatic mode: the
# dialog comes up, unzips and closes by itself. (The 32-bit product stub cannot
# run on this machine; the x64 one is built from the same source.)
wine64=$(dpkg -L wine64 2>/dev/null | grep '/wine64$' | head -1 || true)
if [[ -n "$wine64" && -x "$wine64" ]]; then
  echo
  echo "== under Wine: $demo/sample-x64.exe in automatic mode"
  wine_out="$PWD/$demo/wine-out"
  build/bin/vsfx create -o "$demo/sample-x64.exe" --stub build/bin/vsfx-stub-x64.exe --auto \
    --folder "Z:${wine_out//\//\\}" examples/sample
  export WINEPREFIX="$PWD/$demo/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  run_wine=("$wine64")
  if [[ -z "${DISPLAY:-}" ]]; then
    if command -v xvfb-run >/dev/null; then
      run_wine=(xvfb-run -a "$wine64")
    else
      run_wine=()
      echo "no X display and no xvfb-run: the Wine run is left out"
    fi
  fi
  if ((${#run_wine[@]})); then
    "${run_wine[@]}" "$demo/sample-x64.exe" >/dev/null 2>&1 || true
    if diff -r examples/sample "$wine_out" >/dev/null; then
      echo "all files match examples/sample byte for byte (extracted by the stub under Wine)"
    else
      echo "MISMATCH between examples/sample and $wine_out" >&2
      exit 1
    fi
  fi
  echo
  echo "To see the dialog (on a machine with an X display):"
  echo "  build/bin/vsfx create -o $demo/dialog.exe --stub build/bin/vsfx-stub-x64.exe examples/sample"
  echo "  WINEPREFIX=$WINEPREFIX $wine64 $demo/dialog.exe"
  echo "Screenshots the Wine tests took are in docs/ (see README.md)."
fi
