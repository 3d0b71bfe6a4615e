#!/usr/bin/env bash
# The real player as a new listener uses it, through its own graph:
#
# 1. A fresh home: Play alone (nothing double-clicked) starts the selected
#    first track; the read-out advances and the captured samples are sound.
# 2. A bookmark added while it plays, chosen again at the next start and
#    played from, then listened to for ten seconds more: the start after that
#    resumes where the listener stopped (within a second), not at the
#    bookmark's own time.
# Usage: player_listener_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
needs_disc_with_sound "$player"

# Client places: the Play and Stop buttons, the bookmark ribbon, the tree's
# first row, the read-out.
play_x=$((268 + 17)) play_y=$((448 + 13))
stop_x=$((342 + 17)) stop_y=$((448 + 13))
ribbon_x=$((368 + 10)) ribbon_y=$((365 + 10))
row_x=$((70 + 60)) row_y=$((147 + 8))

click_client() { dt_click $((PLAYER_X + $1)) $((PLAYER_Y + $2)); }

# reg_number SECTION-SUFFIX NAME: a stored number of the book's sections
# ("_LastUsed", "_Bookmarks"), or nothing.
reg_number() {
    [ -f "$REGISTRY" ] || return 0
    local hex
    hex=$(awk -v section="$1" -v name="$2" '
        /^\[/ { inside = (index($0, section "]") > 0); next }
        inside && index($0, "\"" name "\"=dword:") == 1 { sub(/\r$/, ""); print substr($0, length(name) + 10) }
    ' "$REGISTRY")
    [ -n "$hex" ] && printf '%d\n' $((16#$hex))
}
# The stored playing position of the book in frames of 40 ms.
reg_position() { reg_number _LastUsed Position; }

# readout_advances NAME: the read-out changes within ten seconds.
readout_advances() {
    local before now
    before=$(dt_shot "$1-before")
    for _ in $(seq 1 40); do
        sleep 0.25
        now=$(dt_shot "$1-now")
        compare -metric AE -extract 45x15+$((PLAYER_X + 401))+$((PLAYER_Y + 374)) "$before" "$now" null: 2>/dev/null ||
            return 0
    done
    return 1
}

close_player() {
    dt_term "$1" TERM
    dt_wait_exit "$1"
    dt_expect_eq "exit status of $1" "$DT_RC" 0
}

now_ms() { date +%s%3N; }

dt_start_x 1024x768

# ---- 1. Play on a fresh home ------------------------------------------------------------
wav="$(dt_work)/captured.wav"
VELLORA_AUDIO_SINK="wavenc ! filesink sync=true location=$wav" player_start first "$player"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$(dt_pixel "$(dt_shot root)" 3 3)"
sleep 0.5
click_client "$play_x" "$play_y"
readout_advances first || dt_fail "Play on a fresh home: the read-out stands still"
# A bookmark about two seconds in: ten seconds on from it the second run
# stops with about four seconds of the 18 s track left, so the third run's resume
# cannot run into the next track on a slow machine.
sleep 0.5
click_client "$ribbon_x" "$ribbon_y"
sleep 0.5
click_client "$stop_x" "$stop_y"
sleep 0.5
close_player first
[ -s "$wav" ] || dt_fail "Play on a fresh home: no samples were captured"
bytes=$(stat -c %s "$wav")
rms=$(sox "$wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
dt_log_line "first Play: ${bytes} bytes of sound, RMS amplitude ${rms}"
[ "$bytes" -ge 176400 ] || dt_fail "Play on a fresh home: only ${bytes} bytes of sound"
awk -v r="$rms" 'BEGIN { exit !(r >= 0.01) }' || dt_fail "Play on a fresh home: the sound is silent (RMS ${rms})"
mark=$(reg_number _Bookmarks Bookmark0Pos)
[ -n "$mark" ] || dt_fail "no bookmark was saved"
dt_log_line "bookmark at frame ${mark}"

# ---- 2. from the bookmark, ten seconds on, closed, started again ------------------------
export VELLORA_AUDIO_SINK="fakesink sync=true"
player_start second "$player"
sleep 1
# The bookmark through the keyboard: the last row is the recent positions,
# above it the bookmarks (opened when selected), then its first bookmark.
click_client "$row_x" "$row_y"
dt_key End Up Right
sleep 0.3
dt_shot bookmark-selected >/dev/null
click_client "$play_x" "$play_y"
readout_advances second || dt_fail "the bookmark does not play"
started=$(now_ms)
sleep 10
close_player second
stopped=$(reg_position)
[ -n "$stopped" ] || dt_fail "no position was saved"
heard=$(( ($(now_ms) - started) / 40 ))
dt_log_line "stopped at frame ${stopped} after about ${heard} frames from the bookmark"
[ "$((stopped - mark))" -ge 240 ] || dt_fail "the saved position ${stopped} is not ten seconds past the bookmark's ${mark}"

player_start third "$player"
sleep 1
click_client "$play_x" "$play_y"
t0=$(now_ms)
readout_advances third || dt_fail "Play at the next start: the read-out stands still"
# The read-out showed the place before Play, so it changes only when the
# second turns; the place lies near the end of a short track: close soon.
sleep 0.3
# The place is saved when the signal arrives; the time the player takes
# to close afterwards is not listening.
t1=$(now_ms)
close_player third
resumed=$(reg_position)
elapsed=$(( (t1 - t0) / 40 ))
# The saved position is where it resumed plus what played since Play.
start=$(( resumed - elapsed ))
dt_log_line "the next start: saved ${resumed} after ${elapsed} frames, so it resumed near ${start} (stopped at ${stopped})"
diff=$(( start - stopped ))
[ "${diff#-}" -le 25 ] || dt_fail "resumed at about frame ${start}, not within a second of ${stopped}"
dt_done
