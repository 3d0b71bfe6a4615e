#!/usr/bin/env bash
# The real player's window keeps answering while things go wrong around it.
# A window-manager ping (_NET_WM_PING, one every 10 ms) times its event loop
# while: a missing, an empty and a text track are played; every track of the
# disc is missing; the outside player is stopped (SIGSTOP) while it plays; a
# peer accepts the player's requests and never answers; a client holds
# partial requests at the outside player. The worst round trip must stay
# within 250 ms beyond the waits the player makes on purpose in that case:
# 80 ms to let a back-end settle before a track starts, and the outside
# player's polling during a hand-over (measured as the same hand-over
# undisturbed).
# Usage: player_responsive_test.sh PLAYER PING_PROBE WINAMP_CLIENT
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
probe=$2
client=$3
disc=$(cd "$(dirname "$player")" && pwd)
[ -x "$player" ] || dt_fail "no player at $player"
compgen -G "$disc/Глава 01/*.mp3" > /dev/null || { dt_log_line "SKIP: the disc has no sound"; exit 0; }
export VELLORA_AUDIO_SINK="fakesink sync=true"
windows="$XDG_RUNTIME_DIR/vellora/windows"
first=$(cd "$disc/Глава 01" && ls -- *.mp3 | head -n 1)

# Client coordinates: the first track of the book, the previous and next buttons.
track1="$((70 + 60)) $((147 + 8 + 17))"
prev="197 458"
next="447 458"
at() { printf '%s %s\n' $((PLAYER_X + $1)) $((PLAYER_Y + $2)); }
# double_click_track: the pointer comes from outside the window first, as a
# listener's does, so that the press is not the first event the tree sees
# with the pointer already in place.
double_click_track() {
    dt_move 1000 700
    dt_double_click $(at $track1)
}

# A copy of the disc that the case may spoil; the tracks as links.
copy_disc() {
    local to="$(dt_work)/$1"
    mkdir -p "$to"
    cp -a "$player" "$disc/orvoaudio.ax" "$disc/system" "$disc/Anketa.rtf" "$disc/HowToUse.htm" "$to/"
    local ch
    for ch in "$disc"/Глава*; do cp -as "$ch" "$to/"; done
    printf '%s\n' "$to"
}

# ping_start SECONDS: a probe of the main window in the background.
PING_OUT=""
PING_PID=""
ping_start() {
    PING_OUT="$(dt_work)/ping-$RANDOM"
    "$probe" "$PLAYER_WID" "$1" >"$PING_OUT" 2>&1 &
    PING_PID=$!
}
# ping_wait: waits for the probe; WORST is its worst round trip in ms.
WORST=""
ping_wait() {
    wait "$PING_PID"
    local line
    line=$(cat "$PING_OUT")
    dt_log_line "    $line"
    WORST=$(awk '{print $4}' <<<"$line")
}

# dismiss_boxes: answers any message box of the player (not its main window).
dismiss_boxes() {
    local w ww
    for w in $(player_windows); do
        read -r _ _ ww _ < <(dt_geometry "$w")
        [ "$ww" = 646 ] && continue
        xdotool windowfocus --sync "$w" 2>/dev/null
        xdotool key Return
    done
}

FAILED=""
# verdict CASE WORST LIMIT
verdict() {
    local name=$1 worst=$2 limit=$3
    RESULTS+="$(printf '%-14s worst %5s ms (limit %s)' "$name" "$worst" "$limit")"$'\n'
    [ -n "$worst" ] && [ "$worst" -le "$limit" ] && return 0
    FAILED+=" $name"
}
RESULTS=""

# stop_player NAME: ends the player (and whatever outside player it drives).
stop_player() {
    dismiss_boxes
    dt_term "$1" TERM
    local pid
    pid=$(dt_pid "$1")
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { dt_log_line "$1 still busy after 10 s: killed"; kill -KILL "$pid"; }
    dt_wait_exit "$1"
}

winamp_pid() {
    local s
    for s in "$windows"/Winamp%20v1.x@*.sock; do
        [ -S "$s" ] || continue
        s=${s##*@}
        printf '%s\n' "${s%%.*}"
        return 0
    done
}

# fresh_home: a home of its own for each case, so that no case starts where
# the one before stopped.
fresh_home() {
    export VELLORA_HOME="$(dt_work)/home-$n"
    mkdir -m 700 "$VELLORA_HOME"
}

dt_start_x 1024x768
n=0

# ---- the own graph: a track that plays, tracks that cannot ---------------------
for case in playing missing empty text all-missing; do
    n=$((n + 1))
    fresh_home
    copy=$(copy_disc "disc-$case")
    track="$copy/Глава 01/$first"
    case $case in
        missing) rm -f "$track" ;;
        empty) rm -f "$track"; : >"$track" ;;
        text) rm -f "$track"; printf 'not a sound file\n%.0s' $(seq 200) >"$track" ;;
        all-missing) find "$copy" -name '*.mp3' -delete ;;
    esac
    player_start "app$n" "$copy/$(basename "$player")"
    sleep 0.5
    seconds=4
    [ "$case" = all-missing ] && seconds=8
    dt_log_line "$case: the first track double-clicked"
    ping_start "$seconds"
    sleep 0.3
    double_click_track
    sleep 1
    dt_shot "$case" >/dev/null
    ping_wait
    verdict "$case" "$WORST" $((250 + 80))
    stop_player "app$n"
done

# ---- the outside player ------------------------------------------------------
install_winamp() {
    local folder="$VELLORA_HOME/drive_c/Program Files/Winamp"
    mkdir -p "$folder"
    cp "$disc/wa/"* "$folder/"
}

# wait_winamp_playing: until the outside player's position is past 0.
wait_winamp_playing() {
    local p=""
    for _ in $(seq 100); do
        p=$("$client" position 2>/dev/null) && [ "${p:--1}" -gt 0 ] && return 0
        sleep 0.1
    done
    dt_fail "the outside player does not play ($1; position ${p:-none})"
}

# Stopped while it plays: the read-out ticks keep asking for its position,
# then the next track is asked for.
n=$((n + 1))
fresh_home
install_winamp
player_start "app$n" "$player"
sleep 0.5
double_click_track
wait_winamp_playing "first track"
wpid=$(winamp_pid)
[ -n "$wpid" ] || dt_fail "no outside player's window"
dt_log_line "stopped: the outside player ($wpid) stopped while it plays; the next track after 5 s"
kill -STOP "$wpid"
ping_start 8
sleep 5                       # past its misses: it counts as gone
dt_click $(at $next)          # "Winamp closed!", the own graph from then on
sleep 1.5
dt_shot stopped >/dev/null
dismiss_boxes
ping_wait
verdict stopped "$WORST" $((250 + 80))
kill -CONT "$wpid"
stop_player "app$n"
for _ in $(seq 50); do kill -0 "$wpid" 2>/dev/null || break; sleep 0.1; done
kill -TERM "$wpid" 2>/dev/null

# Partial requests held at the outside player while the next track is
# handed over. The hand-over polls the outside player on purpose (300 ms
# for the add process, 100 ms for the playlist, 50 ms for the start): the
# same hand-over without the held requests is the measure.
n=$((n + 1))
fresh_home
install_winamp
player_start "app$n" "$player"
sleep 0.5
double_click_track
wait_winamp_playing "first track"
dt_log_line "partial: the next track handed over, first as it is"
ping_start 3
sleep 0.5
dt_click $(at $next)
ping_wait
plain=$WORST
wait_winamp_playing "next track"
sock=$(ls -d "$windows"/Winamp%20v1.x@*.sock | head -n 1)
dt_log_line "partial: ... then while five connections hold half a request"
python3 - "$sock" 5 <<'PY' &
import socket, sys, time
held = []
for i in range(5):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    s.send(b"VLWF\x01\x00\x01\x00" + b"\x00" * (4 + i))  # a header cut short
    held.append(s)
time.sleep(float(sys.argv[2]))
PY
holder=$!
sleep 0.3
ping_start 3
sleep 0.5
dt_click $(at $prev)
ping_wait
verdict partial "$WORST" $((plain + 250))
wait_winamp_playing "previous track while requests are held"
wait "$holder"
stop_player "app$n"

# A peer that takes every request and never answers, where the outside
# player's window would be.
n=$((n + 1))
fresh_home
mkdir -p "$windows" && chmod 700 "$XDG_RUNTIME_DIR/vellora" "$windows"
python3 - "$windows" <<'PY' &
import os, socket, sys, time
path = os.path.join(sys.argv[1], "Winamp%%20v1.x@%d.0.sock" % os.getpid())
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
s.listen(64)
held = []
try:
    while True:
        c, _ = s.accept()
        held.append(c)   # never answered
finally:
    os.unlink(path)
PY
peer=$!
for _ in $(seq 50); do compgen -G "$windows/Winamp*.sock" >/dev/null && break; sleep 0.1; done
dt_log_line "silent: a peer that accepts and never answers; a track double-clicked"
player_start "app$n" "$player"
ping_start 6
sleep 0.5
double_click_track
sleep 2
dt_shot silent >/dev/null
dismiss_boxes
ping_wait
verdict silent "$WORST" $((250 + 80))
stop_player "app$n"
kill "$peer" 2>/dev/null
wait "$peer" 2>/dev/null

printf '%s' "$RESULTS" >&2
[ -z "$FAILED" ] || dt_fail "the window did not answer in time in:$FAILED"
dt_done
