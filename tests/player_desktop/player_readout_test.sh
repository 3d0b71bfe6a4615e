#!/usr/bin/env bash
# The read-out in the real player under Xvfb. A first run plays the first
# track and pauses; the paused read-out and position bar are the place the
# run ends at. The next start shows exactly that picture before Play. A
# click on the read-out shows the time left (a minus before the digits); the
# run after that still shows it, and a click brings the elapsed time back.
# Usage: player_readout_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
needs_disc_with_sound "$player"

dt_start_x 1024x768
raw="$(dt_work)/captured.raw"
export VELLORA_AUDIO_SINK="filesink sync=true buffer-mode=unbuffered location=$raw"
size() { stat -c %s "$raw" 2>/dev/null || echo 0; }

root=$(dt_pixel "$(dt_shot root)" 3 3)
# The pointer waits away from the read-out (a click there is the test's),
# each time at a new point: a move to where it stands waits for nothing.
aside=0
away() {
    aside=$((aside + 1))
    dt_move $((PLAYER_X + 600 + aside)) $((PLAYER_Y + 300))
}
start() {
    player_start "$1" "$player"
    wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
    xdotool windowfocus --sync "$PLAYER_WID" 2>/dev/null
    away
}
stop() {
    dt_term "$1" TERM
    dt_wait_exit "$1"
    dt_expect_eq "$1: exit status" "$DT_RC" 0
}
# crop NAME: the read-out with its minus's margin (client 392,374 55x20) and
# the position bar (client 186,416 274x10) of a new screenshot, as text.
crop() {
    local shot
    shot=$(dt_shot "$1")
    convert "$shot" -crop 55x20+$((PLAYER_X + 392))+$((PLAYER_Y + 374)) +repage "$(dt_work)/$1-readout.png"
    convert "$shot" -crop 274x10+$((PLAYER_X + 186))+$((PLAYER_Y + 416)) +repage "$(dt_work)/$1-bar.png"
    printf '%s %s\n' "$(convert "$(dt_work)/$1-readout.png" txt:- | md5sum | cut -c1-12)" \
        "$(convert "$(dt_work)/$1-bar.png" txt:- | md5sum | cut -c1-12)"
}
# Light pixels in the minus's margin (client 392,374 9x20): the text is white
# on a dark field, smoothed at its edges.
minus_pixels() {
    convert "$(dt_work)/$1-readout.png" -crop 9x20+0+0 +repage -colorspace gray -threshold 30% \
        -format '%[fx:int(mean*w*h)]' info:
}
click_readout() {
    dt_click $((PLAYER_X + 423)) $((PLAYER_Y + 381))
    away
    sleep 0.5
}

# 1. Play the first track for a few seconds, pause, look, end the run.
start first
blank=$(crop first-blank)
dt_key Down Down Return
for _ in $(seq 100); do [ "$(size)" -gt 400000 ] && break; sleep 0.1; done
[ "$(size)" -gt 400000 ] || dt_fail "Enter started no sound"
dt_key Escape space
sleep 1.2
paused=$(crop first-paused)
stop first
[ "$paused" != "$blank" ] || dt_fail "the paused read-out looks like the one of a first start"

# 2. The next start shows the place before Play: the same read-out and thumb.
start second
sleep 1
before=$(crop second-before-play)
dt_log_line "read-out and bar: paused ${paused}, next start ${before}"
dt_expect_eq "the next start shows the saved place" "$before" "$paused"
[ "$(minus_pixels second-before-play)" -eq 0 ] || dt_fail "a minus before the elapsed time"

# 3. A click shows the time left; it stays so across a run.
click_readout
left=$(crop second-left)
[ "${left% *}" != "${before% *}" ] || dt_fail "a click on the read-out changed nothing"
[ "${left#* }" = "${before#* }" ] || dt_fail "a click on the read-out moved the thumb"
[ "$(minus_pixels second-left)" -ge 4 ] || dt_fail "no minus before the time left"
read -r x y _ _ < <(dt_geometry "$PLAYER_WID")
dt_expect_eq "the window stays where it is" "$x $y" "$PLAYER_X $PLAYER_Y"
stop second

start third
sleep 1
again=$(crop third-before-play)
dt_expect_eq "the next run shows the time left" "$again" "$left"
click_readout
back=$(crop third-elapsed)
dt_expect_eq "a second click brings the elapsed time back" "$back" "$before"
stop third
dt_done
