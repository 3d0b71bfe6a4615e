#!/usr/bin/env bash
# Runs one test program with a fresh per-user home and runtime folder, then
# ends every process the test left running (its whole process group).
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/vellora-test.XXXXXX")
mkdir -p "$base/home" "$base/run"
chmod 700 "$base/home" "$base/run"
export VELLORA_HOME="$base/home"
export XDG_RUNTIME_DIR="$base/run"
export VELLORA_AUDIO_SINK="${VELLORA_AUDIO_SINK:-fakesink sync=true}"
export QT_ENABLE_HIGHDPI_SCALING=0
export VELLORA_TEST_TMP="$base"
# Sanitizer builds: leaks inside system libraries are not ours (a test may
# name a file of its own).
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}"
setsid "$@" &
pid=$!
trap 'kill -TERM -- -$pid 2>/dev/null' TERM INT
wait $pid
rc=$?
kill -KILL -- -"$pid" 2>/dev/null
rm -rf "$base"
exit $rc
