#!/usr/bin/env bash
# Runs 32-bit Windows programs on this 64-bit-only machine: Debian's i386
# Wine, unpacked into a folder of its own, under QEMU's user-mode emulator.
# Nothing on the machine changes: the packages are downloaded through private
# apt configurations and unpacked (no maintainer scripts), and the emulator is
# registered for i386 programs in a binfmt_misc instance that belongs to a
# user namespace of each run alone.
#
#   scripts/pe32.sh prepare          downloads and unpacks once (needs the
#                                    network), prints the prepared folder
#   scripts/pe32.sh path             prints the prepared folder, or fails
#   scripts/pe32.sh wine [--bind DIR]... [--cd DIR] -- ARGS...
#                                    runs Wine's loader with ARGS
#   scripts/pe32.sh wineserver [--bind DIR]... -- ARGS...
#                                    runs the i386 wineserver with ARGS
#
# The prepared folder is build/pe32/<key> (VSFX_PE32_DIR overrides build/pe32),
# keyed by the versions of the emulator and of Wine; build/pe32/current names
# the one in use. Inside a run the folder is the root; /proc, /dev, /tmp and
# every --bind folder appear at their own paths, so Z:\tmp\... and Z:\<bind>\...
# name the same files inside and out. The environment passed in is a clean
# one: PATH, HOME, and the variables that Wine, X and the C library read
# (WINE*, DISPLAY, TZ, LANG, LC_*, LOCPATH).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
base=${VSFX_PE32_DIR:-$here/build/pe32}
archive=http://deb.debian.org/debian
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# The i386 packages Wine needs at run time that wine32 does not pull in
# without recommends: the X client and font libraries it loads by name, TLS,
# Wine's own fonts, the time zones (TZ), the C.UTF-8 locale (without a UTF-8
# locale Wine cannot name a file beyond ASCII on the Linux side), and a shell
# for the wineserver script.
extra_i386=(libx11-6 libxext6 libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1
            libxfixes3 libfreetype6 libfontconfig1 fonts-wine libgnutls30 tzdata libc-bin dash)
# Raised whenever what prepare makes changes, so older folders are made anew.
recipe=3

die() { echo "pe32: $*" >&2; exit 1; }

# apt_for NAME ARCH SUITES... sets the array apt_opts for a private apt
# configuration in $base/apt-NAME: its own lists, cache and an empty status,
# so nothing installed on the machine counts and nothing of the machine's apt
# state is touched.
apt_for() {
  local name=$1 arch=$2 dir=$base/apt-$1
  shift 2
  mkdir -p "$dir/lists/partial" "$dir/archives/partial"
  : >"$dir/status"
  : >"$dir/sources.list"
  local suite
  for suite in "$@"; do
    echo "deb [signed-by=$keyring] $archive $suite main" >>"$dir/sources.list"
  done
  apt_opts=(-o "Dir::State=$dir" -o "Dir::State::Lists=$dir/lists" -o "Dir::State::status=$dir/status"
            -o "Dir::Cache=$dir" -o "Dir::Cache::Archives=$dir/archives"
            -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
            -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
            -o "Dir::Etc::Preferences=/dev/null" -o "Dir::Etc::PreferencesParts=/dev/null"
            -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
            -o "APT::Install-Recommends=0" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
  apt-get "${apt_opts[@]}" -qq update
}

candidate() {  # candidate VERSION of a package under the current apt_opts
  apt-cache "${apt_opts[@]}" policy "$1" | awk '/Candidate:/ { print $2 }'
}

host_wine_version() {
  dpkg-query -W -f='${Version}' wine64 2>/dev/null || die "wine64 is not installed (scripts/deps.sh test)"
}

prepared() {  # the folder in use, when it is ready and matches the host's Wine
  local dir
  dir=$(readlink -f "$base/current" 2>/dev/null) || return 1
  [[ -f $dir/.ready && $dir == *_r$recipe && $(cat "$dir/.wine-version") == "$(host_wine_version)" ]] ||
    return 1
  echo "$dir"
}

prepare() {
  local dir
  if dir=$(prepared); then echo "$dir"; return; fi
  local wine_version qemu_version key
  wine_version=$(host_wine_version)
  # The emulator: QEMU 10 from Debian's next release (QEMU 7.2 of this one
  # reports page faults to Wine's i386 fault handler with trap number -1,
  # and Wine cannot start).
  apt_for qemu amd64 trixie
  qemu_version=$(candidate qemu-user)
  [[ -n $qemu_version && $qemu_version != "(none)" ]] || die "qemu-user not found in trixie"
  key="qemu-${qemu_version}_wine-${wine_version}_r${recipe}"
  key=${key//[^A-Za-z0-9._+-]/_}
  dir=$base/$key
  if [[ ! -f $dir/.ready ]]; then
    echo "pe32: preparing $key (once; about 210 MB to download)" >&2
    rm -rf "$dir" && mkdir -p "$dir/qemu" "$dir/root"
    (cd "$base/apt-qemu/archives" && apt-get "${apt_opts[@]}" -qq download "qemu-user=$qemu_version")
    # Of the emulators in the package, only the i386 one is kept.
    dpkg-deb -x "$base"/apt-qemu/archives/qemu-user_*.deb "$dir/qemu"
    mv "$dir/qemu/usr/bin/qemu-i386" "$dir/qemu-i386"
    rm -rf "$dir/qemu"
    # Wine of the host's version, its i386 build with what it loads.
    apt_for i386 i386 bookworm bookworm-updates
    rm -f "$base"/apt-i386/archives/*.deb
    apt-get "${apt_opts[@]}" -qq -y -d install "wine32=$wine_version" "libwine=$wine_version" \
      "${extra_i386[@]}" >/dev/null
    local deb
    for deb in "$base"/apt-i386/archives/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
    finish_root "$dir/root"
    echo "$wine_version" >"$dir/.wine-version"
    touch "$dir/.ready"
    rm -f "$base"/apt-*/archives/*.deb
  fi
  # Folders of other versions take room for nothing.
  local other
  for other in "$base"/qemu-*; do
    [[ $other == "$dir" ]] || rm -rf "$other"
  done
  ln -sfn "$key" "$base/current"
  echo "$dir"
}

# What the packages' maintainer scripts and a normal system would have done.
finish_root() {
  local root=$1
  # libwine's post-install step: zlib from the MinGW package, marked as one
  # of Wine's builtin DLLs (user32 needs it).
  local zlib=$root/usr/i686-w64-mingw32/lib/zlib1.dll out
  out=$(echo "$root"/usr/lib/i386-linux-gnu/wine/i386-windows)/zlib1.dll
  [[ -f $zlib ]] || die "zlib1.dll missing from the i386 packages"
  {
    head -c 64 "$zlib"
    printf 'Wine builtin DLL'
    head -c 16 /dev/zero
    tail -c +97 "$zlib"
  } >"$out"
  [[ -e $root/bin/sh ]] || ln -s dash "$root/bin/sh"
  mkdir -p "$root/etc" "$root/tmp" "$root/proc" "$root/dev" "$root/root"
  echo 'root:x:0:0:root:/root:/bin/sh' >"$root/etc/passwd"
  echo 'root:x:0:' >"$root/etc/group"
}

# run PROGRAM [--bind DIR]... [--cd DIR] -- ARGS...: PROGRAM inside the root.
run() {
  local program=$1 dir binds=() cwd=$PWD
  shift
  dir=$(prepared) || die "not prepared: run scripts/pe32.sh prepare"
  while (($#)); do
    case $1 in
      --bind) binds+=("$(readlink -f "$2")"); shift 2 ;;
      --cd) cwd=$2; shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  # --kill-child: when the runner is killed, the program goes too.
  exec unshare --user --map-root-user --mount --fork --kill-child -- \
    "$0" _inside "$dir" "$program" "$cwd" "${#binds[@]}" "${binds[@]}" "$@"
}

# In the new user and mount namespaces, as their root.
inside() {
  local dir=$1 program=$2 cwd=$3 count=$4
  shift 4
  local binds=("${@:1:count}")
  shift "$count"
  local root=$dir/root
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  # i386 ELF executables and shared objects (e_type 2 and 3, e_machine 3).
  # Flag F opens the emulator now, from outside the root.
  printf '%s' ':i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$dir/qemu-i386"':F' \
    >/proc/sys/fs/binfmt_misc/register
  local d
  for d in /proc /dev /tmp "${binds[@]}"; do
    [[ $d == /tmp/* ]] && continue
    mkdir -p "$root$d"
    mount --rbind "$d" "$root$d"
  done
  local env=(PATH=/usr/bin:/bin HOME=/root)
  local name
  while IFS= read -r name; do
    case $name in
      WINE*|DISPLAY|TZ|LANG|LANGUAGE|LC_*|LOCPATH) env+=("$name=${!name}") ;;
    esac
  done < <(compgen -e)
  local loader
  case $program in
    wine) loader=/usr/lib/wine/wine ;;
    wineserver) loader=/usr/lib/wine/wineserver32 ;;
  esac
  exec env -i "${env[@]}" "$(command -v chroot)" "$root" /bin/sh -c 'cd "$1" 2>/dev/null || cd /; shift; exec "$@"' \
    sh "$cwd" "$loader" "$@"
}

case ${1:-} in
  prepare) prepare ;;
  path) prepared || die "not prepared: run scripts/pe32.sh prepare" ;;
  wine|wineserver) run "$@" ;;
  _inside) shift; inside "$@" ;;
  *) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
esac
