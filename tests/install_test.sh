#!/usr/bin/env bash
# cmake --install and cpack -G DEB put vsfx and both stubs where vsfx finds
# them: a self-extractor made by the installed vsfx without --stub carries
# the installed i686 stub, byte for byte as one made with it named.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # what, command...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    failed=1
  fi
}

mkdir -p "$work/in/docs"
printf 'installed\n' >"$work/in/readme.txt"
printf 'notes\n' >"$work/in/docs/notes.txt"

# A root holds bin/vsfx and share/vsfx/: vsfx there, run from elsewhere,
# makes a self-extractor on its own stub.
made_by() {  # root
  local root=$1 out=$work/made.exe named=$work/named.exe
  rm -f "$out" "$named"
  (cd / && "$root/bin/vsfx" create -o "$out" "$work/in") || return 1
  "$root/bin/vsfx" create -o "$named" --stub "$root/share/vsfx/vsfx-stub-x86.exe" "$work/in" || return 1
  cmp -s "$out" "$named" || { echo "the default stub is not the installed one"; return 1; }
  "$root/bin/vsfx" inspect "$out" >/dev/null || { echo "inspect fails on it"; return 1; }
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/vsfx share/vsfx/vsfx-stub-x86.exe share/vsfx/vsfx-stub-x64.exe; do
  check "cmake --install puts $f" test -f "$work/prefix/$f"
done
check "the installed vsfx finds the installed stub" made_by "$work/prefix"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/vsfx ./usr/share/vsfx/vsfx-stub-x86.exe ./usr/share/vsfx/vsfx-stub-x64.exe; do
  check "the package holds $f" grep -q " $f\$" <<<"$listing"
done
check "the package depends on libdeflate" grep -q 'libdeflate' <<<"$(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$work/root"
check "the packaged vsfx finds the packaged stub" made_by "$work/root/usr"

if ((failed)); then exit 1; fi
echo "install and package: ok"
