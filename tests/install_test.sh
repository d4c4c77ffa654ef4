#!/usr/bin/env bash
# cmake --install and cpack -G DEB put vsfx and both stubs where vsfx finds
# them: a self-extractor made by the installed vsfx without --stub carries
# the installed i686 stub, byte for byte as one made with it named. Both
# install the manual page, the bash completion, the copyright and the
# changelog; the package's vsfx is stripped, and lintian finds no error in
# the package (exit 77, skipped, when lintian is not installed).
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
  "$root/bin/vsfx" create -o "$named" --texts "$root/share/vsfx/texts/fr.txt" "$work/in" ||
    { echo "the installed texts are refused"; return 1; }
}

installed=(bin/vsfx share/vsfx/vsfx-stub-x86.exe share/vsfx/vsfx-stub-x64.exe share/man/man1/vsfx.1.gz
           share/bash-completion/completions/vsfx share/doc/vsfx/copyright share/doc/vsfx/changelog.gz
           share/vsfx/texts/en.txt share/vsfx/texts/de.txt share/vsfx/texts/zh-CN.txt)
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in "${installed[@]}"; do
  check "cmake --install puts $f" test -f "$work/prefix/$f"
done
check "man finds the installed page" test "$(MANPATH="$work/prefix/share/man" man -w vsfx)" = \
  "$work/prefix/share/man/man1/vsfx.1.gz"
check "the installed vsfx finds the installed stub" made_by "$work/prefix"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
listing=$(dpkg-deb -c "$deb")
for f in "${installed[@]}"; do
  check "the package holds ./usr/$f" grep -q " ./usr/$f\$" <<<"$listing"
done
check "the package depends on libdeflate" grep -q 'libdeflate' <<<"$(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$work/root"
check "the packaged vsfx finds the packaged stub" made_by "$work/root/usr"
stripped() { [[ $(readelf -S "$1") != *.symtab* ]]; }
check "the packaged vsfx is stripped" stripped "$work/root/usr/bin/vsfx"
check "the changelog's latest entry is this version" \
  grep -q "^vsfx ($(dpkg-deb -f "$deb" Version)) " <(gzip -dc "$work/root/usr/share/doc/vsfx/changelog.gz")

linted=1
if command -v lintian >/dev/null; then
  lint=$(lintian --allow-root "$deb" 2>&1 || true)
  [[ -z $lint ]] || echo "$lint"
  no_errors() { ! grep -q '^E: ' <<<"$lint"; }
  check "lintian finds no error in the package" no_errors
else
  echo "lintian is not installed (scripts/deps.sh test): the package was not linted"
  linted=0
fi

if ((failed)); then exit 1; fi
if ((!linted)); then exit 77; fi
echo "install and package: ok"
