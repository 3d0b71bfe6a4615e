#!/usr/bin/env bash
# Installs what is missing, builds Vellora with its sample disc and starts
# the player from the disc image.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --runtime --build
cmake --preset default
cmake --build --preset default -j "$(nproc)"
exec build/disc/vellora "$@"
