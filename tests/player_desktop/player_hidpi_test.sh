#!/usr/bin/env bash
# The player on a 192-dpi screen (Xft.dpi): the window is twice its size,
# its picture is today's picture enlarged by nearest neighbour, pixel for
# pixel, and a click on the enlarged Play button plays (the read-out moves).
# Usage: player_hidpi_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
[ -x "$player" ] || dt_fail "no player at $player"
unset QT_SCALE_FACTOR
dt_start_x 2048x1536
root=$(dt_pixel "$(dt_shot root)" 3 3)
home=$VELLORA_HOME

# shot_of NAME DPI WIDTH HEIGHT: starts the player with a fresh home at that
# Xft.dpi; SHOT is its window's screenshot once the picture has settled.
SHOT=""
shot_of() {
    local name=$1 dpi=$2 w=$3 h=$4
    export VELLORA_HOME="$home/$name"
    mkdir -p "$VELLORA_HOME"
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
    PLAYER_WIDTH=$w player_start "$name" "$player"
    wait_painted $((10 * w / 646)) $((20 * w / 646)) "$root"
    local g
    g=$(dt_geometry "$PLAYER_WID" | awk '{print $3 "x" $4}')
    [ "$g" = "${w}x$h" ] || dt_fail "the window at $dpi dpi is $g, expected ${w}x$h"
    sleep 1.5
    SHOT="$(dt_work)/$name.png"
    convert "$(dt_shot "$name")" -crop "${w}x$h+$PLAYER_X+$PLAYER_Y" +repage "$SHOT"
}

shot_of normal 96 646 486
normal=$SHOT
dt_term normal TERM
dt_wait_exit normal
dt_expect_eq "exit status at 96 dpi" "$DT_RC" 0

shot_of big 192 1292 972
big=$SHOT
convert "$normal" -filter point -resize 200% "$(dt_work)/want.png"
diff=$(compare -metric AE "$(dt_work)/want.png" "$big" "$(dt_work)/diff.png" 2>&1 | cut -d' ' -f1)
[ "$diff" = 0 ] && cp "$big" "$DT_SHOTS/big-window.png"
dt_expect_eq "pixels that differ from the picture enlarged 2x" "$diff" 0

# Play at twice its place; the read-out (401,374 45x15) moves at twice its place too.
before=$(dt_shot before)
dt_click $((PLAYER_X + 2 * (268 + 17) + 1)) $((PLAYER_Y + 2 * (448 + 13) + 1))
moved=no
for _ in $(seq 1 40); do
    sleep 0.25
    if ! compare -metric AE -extract "90x30+$((PLAYER_X + 802))+$((PLAYER_Y + 748))" "$before" "$(dt_shot now)" null: \
        2>/dev/null; then
        moved=yes
        break
    fi
done
dt_expect_eq "the read-out moves after a click on the enlarged Play button" "$moved" yes
dt_term big TERM
dt_wait_exit big
dt_expect_eq "exit status at 192 dpi" "$DT_RC" 0
dt_done
