#!/usr/bin/env bash
# The player playing 60 s of audio next to a bare GStreamer pipeline on a
# file of the same kind: CPU seconds and peak RSS of each. Prints figures;
# asserts nothing about speed.
# Usage: run-play60-bench.sh PLAY60_PROGRAM [SECONDS]
set -uo pipefail
# CPU and peak RSS of a command: GNU time when it is there, else the
# shell's own account of its children (CPU only).
measure() {
    local format=$1
    shift
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "$format" "$@"
    else
        "$@"
        echo "  (no /usr/bin/time: children's user and system CPU follow; no RSS)"
        times | tail -n 1
    fi
}
program=$1
seconds=${2:-60}
work=$(mktemp -d "${VELLORA_TEST_TMP:-/tmp}/play60.XXXXXX")
trap 'rm -rf "$work"' EXIT
sink=${VELLORA_AUDIO_SINK:-fakesink sync=true}

echo "== the player (controller, skin, graph) on the fake host"
measure "  whole process: %U s user + %S s system, peak RSS %M KiB" "$program" "$seconds" || echo "  (the player did not play)"

echo "== gst-launch-1.0 playbin on a file of the same kind, audio-sink=\"$sink\""
sox -n -r 44100 -c 2 -b 16 -t wav "$work/tone.wav" synth "$seconds" sine 440 &&
  lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3" || { echo "  no sox or lame"; exit 0; }
measure "  whole process: %U s user + %S s system, peak RSS %M KiB" \
  gst-launch-1.0 -q playbin "uri=file://$work/tone.mp3" "audio-sink=$sink" video-sink=fakesink >/dev/null
exit 0
