#!/usr/bin/env bash
# Puts the compressor part of libdeflate's source, the version the host's
# libdeflate-dev has, into build/third_party/libdeflate-VERSION, so that
# vsfx.exe (the creator for Windows) compresses exactly as vsfx does on the
# host: the same files give the same self-extractor, byte for byte.
#
# The source comes from Debian's own source package, through a private apt
# configuration (its own lists and cache), so the machine's apt setup stays
# as it is. Only the compressor's files are unpacked.
#   scripts/libdeflate_source.sh [DEST_PARENT]
set -euo pipefail
cd "$(dirname "$0")/.."
parent=${1:-build/third_party}
version=$(dpkg-query -W -f='${Version}' libdeflate-dev 2>/dev/null) ||
  { echo "libdeflate-dev is not installed" >&2; exit 1; }
upstream=${version%-*}
upstream=${upstream#*:}
dest=$parent/libdeflate-$upstream
if [[ -f $dest/lib/deflate_compress.c ]]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{sources,state/lists/partial,cache/archives/partial,download}
# The machine's Debian sources, asked for source packages.
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] && sed 's/^Types: deb$/Types: deb-src/' "$f" >"$work/sources/$(basename "$f")"
done
if [[ -f /etc/apt/sources.list ]]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/sources/main.list"
fi
cat >"$work/apt.conf" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$work/sources";
Dir::State "$work/state";
Dir::Cache "$work/cache";
APT::Sandbox::User "root";
CONF
export APT_CONFIG=$work/apt.conf
apt-get update -qq >/dev/null
(cd "$work/download" && apt-get source --download-only -qq "libdeflate=$version" >/dev/null)

mkdir -p "$dest"
tar -xzf "$work"/download/libdeflate_"$upstream".orig.tar.gz -C "$dest" --strip-components=1 \
  --wildcards --exclude='*decompress*' \
  "libdeflate-$upstream/COPYING" "libdeflate-$upstream/libdeflate.h" \
  "libdeflate-$upstream/common_defs.h" "libdeflate-$upstream/lib/*"
test -f "$dest/lib/deflate_compress.c"
echo "libdeflate $upstream source in $dest"
