#!/usr/bin/env bash
# The main job: builds everything and says where the artifacts are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh
echo
echo "Artifacts in build/bin:"
ls -l build/bin
