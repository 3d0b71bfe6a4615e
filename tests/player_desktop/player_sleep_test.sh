#!/usr/bin/env bash
# The sleep timer in the real player under Xvfb: armed from the control
# bar's menu (a right-click on Play, then the keys), with a timer minute of
# 800 ms (VELLORA_SLEEP_MINUTE_MS, a test-only setting), "15 minutes" are
# 12 s. The read-out's neighbour shows the minutes left; the captured sound
# is full at first, fades in the last 10 s, and stops; the player is paused
# (the journal says so) 10 s before the place, and the mark is gone.
# Usage: player_sleep_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
needs_disc_with_sound "$player"

dt_start_x 1024x768
raw="$(dt_work)/captured.raw"
rate=8000
export VELLORA_AUDIO_SINK="audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=$rate ! filesink sync=true buffer-mode=unbuffered location=$raw"
export VELLORA_SLEEP_MINUTE_MS=800
journal="$VELLORA_HOME/journal-QZ-MP3-417"

root=$(dt_pixel "$(dt_shot root)" 3 3)
player_start app "$player"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
xdotool windowfocus --sync "$PLAYER_WID" 2>/dev/null

size() { stat -c %s "$raw" 2>/dev/null || echo 0; }
journal_field() {
    tr '\0' '\n' < "$journal" | awk -v k="$1=" '
        /^VJ1 / { seq = $2 + 0 } index($0, k) == 1 && seq >= best { best = seq; v = substr($0, length(k) + 1) }
        END { print v }'
}
# The mark's cell in the read-out's panel (client 200,395 - 290,410).
mark_shot() {
    local shot
    shot=$(dt_shot "$1")
    convert "$shot" -crop 90x15+$((PLAYER_X + 200))+$((PLAYER_Y + 395)) +repage "$(dt_work)/$1-mark.png"
    printf '%s\n' "$(dt_work)/$1-mark.png"
}
# Pixels of the white text in a crop.
white_pixels() { convert "$1" -fuzz 20% -fill black +opaque white -fill white -opaque white -format '%[fx:int(mean*w*h)]' info:; }

empty=$(white_pixels "$(mark_shot empty)")

dt_key Down Down Return
for _ in $(seq 100); do [ "$(size)" -gt 4096 ] && break; sleep 0.1; done
[ "$(size)" -gt 4096 ] || dt_fail "Enter started no sound"
started=$(date +%s.%N)

# The menu over Play: the rewind setting, then off, 15, 30 ... ; 15 it is.
dt_click $((PLAYER_X + 285)) $((PLAYER_Y + 461)) 3
sleep 0.5
dt_shot menu >/dev/null
dt_key Down Down Down Return
sleep 0.7
armed=$(white_pixels "$(mark_shot armed)")
dt_log_line "white pixels beside the read-out: ${empty} before, ${armed} armed"
[ "$armed" -gt $((empty + 20)) ] || dt_fail "no mark beside the read-out while armed"

# Asleep: the journal's state turns to paused within 12 s and a margin.
for _ in $(seq 200); do [ "$(journal_field state)" = paused ] && break; sleep 0.1; done
dt_expect_eq "paused by the timer" "$(journal_field state)" paused
asleep=$(date +%s.%N)
a=$(size); sleep 1; b=$(size)
dt_expect_eq "no sound flows after it" "$b" "$a"
after=$(white_pixels "$(mark_shot after)")
dt_expect_eq "the mark is gone" "$after" "$empty"
position=$(journal_field position)
dt_log_line "asleep $(echo "$asleep - $started" | bc) s after the start, at frame ${position}"
# 12 s of listening (the timer was armed about 1 s in), 10 s back: 2-5 s.
[ "$position" -ge 40 ] && [ "$position" -le 130 ] || dt_fail "paused at frame $position, not 10 s before the place"

# The sound: full at first, fading in the last 10 s, near silence at the end.
seconds=$(echo "$b / (2 * $rate)" | bc -l)
rms() { sox -t raw -r $rate -e signed -b 16 -c 1 "$raw" -n trim "$1" "$2" stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
early=$(rms 0.3 1.2)
middle=$(rms "$(echo "$seconds - 6" | bc -l)" 1)
late=$(rms "$(echo "$seconds - 1.2" | bc -l)" 1)
dt_log_line "captured ${seconds} s; RMS early ${early}, 6 s before the pause ${middle}, in its last second ${late}"
awk -v e="$early" -v m="$middle" -v l="$late" 'BEGIN { exit !(e >= 0.01 && m < e && l < 0.2 * e) }' \
    || dt_fail "the sound did not fade out (RMS ${early} / ${middle} / ${late})"

dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
dt_done
