#!/usr/bin/env bash
# Builds the host tools and both Windows stubs into build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/host -j"$(nproc)"
