#!/usr/bin/env bash
# Installs what is missing, builds Vellora three ways and runs every test:
# unit, integration and desktop tests (release build), the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the fuzz targets for a
# bounded time each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target vellora_fuzzers
ctest --preset fuzz -j "$jobs"
