#!/usr/bin/env bash
# Runs one program (typically a GoogleTest binary that opens windows) on a
# private Xvfb, optionally with openbox, and returns its exit status.
# Usage: run-under-x.sh [--wm] PROGRAM [ARGS...]
set -uo pipefail
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi
DT_NAME=$(basename "$1")
source "$(dirname "$0")/lib.sh"
dt_start_x
[ "$wm" = 1 ] && dt_start_wm
"$@"
exit $?
