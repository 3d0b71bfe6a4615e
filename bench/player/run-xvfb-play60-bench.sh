#!/usr/bin/env bash
# The real player under a private Xvfb playing the book's first track for
# SECONDS of audio: CPU seconds of the process while it plays and its peak
# RSS, next to gst-launch-1.0 playbin on the same file. Prints figures;
# asserts nothing about speed, but fails when the player does not play (the
# figures would be of a player showing an error).
# Usage: run-xvfb-play60-bench.sh PLAYER ORVOAUDIO_AX REGSVR32 TOC_TXT [SECONDS]
#   PLAYER is the player binary (build/disc/vellora or the build's own),
#   REGSVR32 the registration tool (the player runs it from system/ beside
#   itself to register the filter on the first start),
#   TOC_TXT the generated table of contents (cp1251) whose first track is made.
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
DT_NAME=xvfb-play60-bench
source "$(dirname "$0")/../../tests/desktop/lib.sh"
player=$1
filter=$2
regsvr=$3
toc=$4
seconds=${5:-60}
sink=${VELLORA_AUDIO_SINK:-fakesink sync=true}
export VELLORA_AUDIO_SINK="$sink"

disc="$(dt_work)/disc"
mkdir -p "$disc"
cp "$player" "$disc/vellora"
cp "$filter" "$disc/orvoaudio.ax"
mkdir -p "$disc/system"
cp "$regsvr" "$disc/system/regsvr32"
# The first track of the book, as a host path below the disc root.
rel=$(iconv -f CP1251 -t UTF-8 "$toc" | tr -d '\r' | grep -i '\.mp3$' | head -n 1 | tr '\\' '/')
[ -n "$rel" ] || dt_fail "no track in $toc"
track="$disc/$rel"
mkdir -p "$(dirname "$track")"
sox -n -r 44100 -c 2 -b 16 -t wav "$(dt_work)/tone.wav" synth $((seconds + 15)) sine 440 &&
  lame --quiet -b 128 "$(dt_work)/tone.wav" "$track" || dt_fail "sox and lame are needed"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

dt_start_x
dt_spawn player "$disc/vellora"
pid=$(dt_pid player)
# No outside player is installed: the start-up question is answered "No"
# (Escape), so the graph plays.
box=$(dt_wait_window '.')
xdotool windowfocus --sync "$box" 2>/dev/null
dt_key Escape
sleep 2
wid=$(dt_wait_window '^Vellora$')
read -r X Y W H < <(dt_geometry "$wid")
# The first start selects the first chapter's first track, one row below
# the chapter (rows of 17 pixels; the tree's client area starts at 70,147).
# The pointer comes from outside the window first, as a listener's does.
dt_move $((X + W + 100)) $((Y + H + 100))
dt_double_click $((X + 130)) $((Y + 147 + 17 + 8))
sleep 1
before=$(import -window root -crop 45x15+$((X + 401))+$((Y + 374)) png:- 2>/dev/null | md5sum)
t0=$(cpu_ticks "$pid")
sleep "$seconds"
t1=$(cpu_ticks "$pid")
after=$(import -window root -crop 45x15+$((X + 401))+$((Y + 374)) png:- 2>/dev/null | md5sum)
hwm=$(hwm_kib "$pid")
dt_running player || dt_fail "the player ended: $(tail -n 5 "$(dt_log player)")"
[ "$before" != "$after" ] ||
  dt_fail "the player did not play: its read-out did not change in $seconds s (screenshot $(dt_shot not-playing))"
played="yes"
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$seconds" -v m="$hwm" -v p="$played" 'BEGIN {
  cpu = (b - a) / hz
  printf "player under Xvfb: playing: %s\n", p
  printf "  CPU while playing %.2f s per %d s = %.2f %% of one core (target <= 0.5 s per 60 s, 0.8 %%)\n", cpu, s, cpu / s * 100
  printf "  peak RSS %.1f MiB (target <= 50 MiB)\n", m / 1024 }'
dt_term player
dt_wait_exit player 10 >/dev/null 2>&1 || true

echo "gst-launch-1.0 playbin on the same file, audio-sink=\"$sink\":"
cp "$track" "$(dt_work)/same.mp3"
measure "  %U s user + %S s system, peak RSS %M KiB (ended by timeout after $seconds s)" \
  timeout "$seconds" gst-launch-1.0 -q playbin "uri=file://$(dt_work)/same.mp3" "audio-sink=$sink" video-sink=fakesink
dt_done
