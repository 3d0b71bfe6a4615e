#!/usr/bin/env bash
# Start-up of a whole program under a private Xvfb: exec to first frame.
# Usage: run-startup-bench.sh HARNESS PROGRAM [RUNS]
# HARNESS is vellora_startup_bench; PROGRAM the demo or the player
# (build/disc/vellora). Prints the figures; asserts nothing about speed.
#
# The player on its disc finds the outside player's stand-in (wa/winamp)
# installed in the per-user drive C: and starts it, so no install question
# blocks the start; its deliberate waits are reported by the program and
# subtracted by the harness.
set -uo pipefail
DT_NAME=startup-bench
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/desktop/lib.sh"
harness=$1
program=$2
runs=${3:-10}
between=()
disc=$(dirname "$program")
if [ -x "$disc/wa/winamp" ]; then
    folder="${VELLORA_HOME:?}/drive_c/Program Files/Winamp"
    mkdir -p "$folder"
    cp "$disc/wa/"* "$folder/" || dt_fail "cannot install the outside player's stand-in"
    between=(--between "$here/standins-gone.sh")
fi
dt_start_x
# Let the server settle so the first run is not charged for it.
xdpyinfo >/dev/null 2>&1 || true
"$harness" --runs "$runs" "${between[@]}" "$program" || dt_fail "the benchmark did not complete"
dt_done
