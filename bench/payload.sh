# The benchmark payloads, for bench/extract.sh and bench/create.sh (sourced):
# the regular files of a Debian package at their installed paths, copied
# from the installed package, or unpacked from its .deb when not installed.
#   benchSetUp [BIN_DIR]   sets bin, vsfx, rounds (ROUNDS=5) and work
#                          (WORK=build/bench-extract, made absolute)
#   payload PACKAGE        makes $work/PACKAGE once
benchSetUp() {
  bin=${1:-build/bin}
  rounds=${ROUNDS:-5}
  work=${WORK:-build/bench-extract}
  vsfx=$bin/vsfx
  [[ -x $vsfx ]] || { echo "missing: $vsfx (build first)" >&2; exit 2; }
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
}

payload() {
  local pkg=$1 tree=$work/$1
  [[ -d $tree ]] && return
  rm -rf "$tree.tmp"
  mkdir -p "$tree.tmp"
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    dpkg -L "$pkg" | while read -r f; do
      if [[ -f $f && ! -L $f ]]; then
        mkdir -p "$tree.tmp$(dirname "$f")"
        cp -p "$f" "$tree.tmp$f"
      fi
    done
  else
    (cd "$work" && apt-get download "$pkg" >/dev/null)
    dpkg-deb -x "$work/${pkg}"_*.deb "$tree.tmp"
    find "$tree.tmp" -type l -delete
  fi
  mv "$tree.tmp" "$tree"
}

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
