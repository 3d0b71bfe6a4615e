#!/usr/bin/env bash
# The real player's window from start to end under Xvfb: its size, title and
# polygon shape, and the three ordinary ways out (SIGTERM, Alt+F4 without a
# window manager, the window manager's close request under openbox). Each
# ends the process with status 0 and saves the window's place, and the next
# start opens there; a saved place off the desktop comes back pulled in.
# Usage: player_window_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
[ -x "$player" ] || dt_fail "no player at $player"

dt_start_x 1024x768
root=$(dt_pixel "$(dt_shot root)" 3 3)

# expect_window X Y: the main window stands at (X, Y), is 646 x 486, and its
# region leaves the corner (3, 3) to the root window while (10, 20) is its own.
expect_window() {
    wait_place "$PLAYER_WID" "$1 $2"
    read -r _ _ w h < <(dt_geometry "$PLAYER_WID")
    dt_expect_eq "window size" "$w $h" "646 486"
    dt_expect_eq "window title" "$(xdotool getwindowname "$PLAYER_WID")" "Vellora"
    wait_painted $(($1 + 10)) $(($2 + 20)) "$root"
    local shot
    shot=$(dt_shot "$3")
    dt_expect_eq "client (3,3) outside the region" "$(dt_pixel "$shot" $(($1 + 3)) $(($2 + 3)))" "$root"
}

# closed HOW X Y: the player has ended with status 0, no window of it is left,
# and the registry holds the place (X, Y).
closed() {
    dt_wait_exit app
    dt_expect_eq "exit status after $1" "$DT_RC" 0
    dt_wait_no_window '^Vellora$'
    dt_expect_eq "place saved after $1" "$(reg_place)" "$2 $3"
}

# 1. A fresh profile: the window opens at (0, 0). Dragged by its header to
#    (150, 100) and ended with SIGTERM, it saves that place.
player_start app "$player"
expect_window 0 0 first-start
drag_header "$PLAYER_WID" 150 100
dt_term app TERM
closed SIGTERM 150 100

# 2. The next start opens there. A place written into the profile before the
#    start is used as well: (100, 50). Moved by (40, 30) and closed with
#    Alt+F4 (no window manager: a key press the window handles itself after a
#    click on a plain part of its frame has given it the focus).
player_start app "$player"
expect_window 150 100 reopened
dt_term app TERM
closed SIGTERM 150 100
reg_set_place 100 50
player_start app "$player"
expect_window 100 50 saved-place
drag_header "$PLAYER_WID" 40 30
dt_click $((140 + 20)) $((80 + 240))   # "LeftField": part of the frame, no action
dt_key alt+F4
closed Alt+F4 140 80

# 3. A place off the desktop is pulled in: a negative coordinate to 0, one
#    beyond the bottom edge to half the desktop's height. Under openbox the
#    window manager's close request ends the player the same way.
dt_start_wm
reg_set_place -20 5000
player_start app "$player"
expect_window 0 384 pulled-in
dt_wm_close "$PLAYER_WID"
closed "the window manager's close" 0 384
dt_done
