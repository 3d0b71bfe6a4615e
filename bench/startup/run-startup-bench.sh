#!/usr/bin/env bash
# Start-up of a whole program under a private Xvfb: exec to first frame.
# Usage: run-startup-bench.sh HARNESS PROGRAM [RUNS]
# HARNESS is vellora_startup_bench; PROGRAM the demo or the player
# (build/disc/vellora). Prints the figures; asserts nothing about speed.
set -uo pipefail
DT_NAME=startup-bench
source "$(dirname "$0")/../../tests/desktop/lib.sh"
harness=$1
program=$2
runs=${3:-10}
dt_start_x
# Let the server settle so the first run is not charged for it.
xdpyinfo >/dev/null 2>&1 || true
"$harness" --runs "$runs" "$program" || dt_fail "the benchmark did not complete"
dt_done
