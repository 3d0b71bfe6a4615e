#!/usr/bin/env bash
# The real player's window opens under a pointer that then stays where it
# is: the first thing the window sees of the pointer is the press itself.
# For each case the pointer is put in place before the player starts, the
# window opens under it, and the click or double-click comes without any
# move in between. Each must start the first track: the read-out advances
# and the captured samples flow. With and without a window manager.
# Usage: player_still_pointer_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
needs_disc_with_sound "$player"

# A fresh home opens the window at the top left of the screen; the client
# places of the first track of the book (the tree's second row) and of Play.
declare -A place=(
    [track]="$((70 + 60)) $((147 + 8 + 17))"
    [play]="$((268 + 17)) $((448 + 13))"
)
# CASE: what is clicked, how, and whether openbox manages the window.
cases=(
    "track double none"
    "play single none"
    "track double openbox"
    "play single openbox"
)

pointer() {
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell)"
    printf '%s %s\n' "$X" "$Y"
}

# readout_advances NAME: the read-out (client 401,374, 45 x 15) changes
# within ten seconds.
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

dt_start_x 1024x768
n=0
for c in "${cases[@]}"; do
    read -r what how wm <<<"$c"
    n=$((n + 1))
    name="$what-$how-$wm"
    if [ "$wm" = openbox ]; then dt_start_wm; else dt_stop_wm; fi
    export VELLORA_HOME="$(dt_work)/home-$n"
    mkdir -m 700 "$VELLORA_HOME"
    wav="$(dt_work)/captured-$n.wav"
    read -r x y <<<"${place[$what]}"
    dt_move "$x" "$y"
    VELLORA_AUDIO_SINK="wavenc ! filesink sync=true location=$wav" player_start "app$n" "$player"
    dt_expect_eq "$name: the window's place" "$PLAYER_X $PLAYER_Y" "0 0"
    wait_painted 10 20 "$(dt_pixel "$(dt_shot "$name-root")" 1023 767)"
    sleep 0.5
    dt_expect_eq "$name: the pointer has not moved" "$(pointer)" "$x $y"
    if [ "$how" = double ]; then
        xdotool click --repeat 2 --delay 80 1
    else
        xdotool click 1
    fi
    readout_advances "$name" || dt_fail "$name: the read-out stands still"
    sleep 1
    bytes=$(stat -c %s "$wav" 2>/dev/null || echo 0)
    dt_log_line "$name: the read-out advances, ${bytes} bytes of sound captured"
    [ "$bytes" -ge 44100 ] || dt_fail "$name: only ${bytes} bytes of sound were captured"
    dt_term "app$n" TERM
    dt_wait_exit "app$n"
    dt_expect_eq "$name: exit status" "$DT_RC" 0
done
dt_done
