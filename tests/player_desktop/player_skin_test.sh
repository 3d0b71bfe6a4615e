#!/usr/bin/env bash
# The composed skin of the real player on the screen, compared with the
# decoded skin pictures: the background where nothing covers it, the pictures
# drawn by the first compose at their elements' places, the volume thumb at
# the restored volume; then the small size (only the control bar stays, the
# window does not move) and back to the full size.
# Usage: player_skin_test.sh PLAYER SKIN_DIR
#   SKIN_DIR holds the skin's TGA pictures by resource id (200.tga ...).
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
skin=$2
[ -x "$player" ] || dt_fail "no player at $player"
work=$(dt_work)

# The pictures as the player should show them: 24-bit, the TGA's fourth byte
# dropped (nothing uses it). ImageMagick 6 reads a TGA whose first row is the
# bottom one upside down and only records the orientation: -auto-orient.
for id in 200 207 231 240 263 264 265; do
    [ -f "$skin/$id.tga" ] || dt_fail "no picture $skin/$id.tga"
    convert "$skin/$id.tga" -auto-orient -alpha off "$work/$id.png" || dt_fail "cannot convert $id.tga"
done

# differing SHOT X Y W H REF [RX RY]: how many pixels of the screenshot's
# rectangle at client (X, Y) differ from the same-sized rectangle of REF at
# (RX, RY) (default 0, 0). The client origin is (X0, Y0) on the screen.
X0=0 Y0=0
differing() {
    local shot=$1 x=$2 y=$3 w=$4 h=$5 ref=$6 rx=${7:-0} ry=${8:-0}
    convert "$shot" -crop "${w}x${h}+$((X0 + x))+$((Y0 + y))" +repage -alpha off "$work/got.png"
    convert "$ref" -crop "${w}x${h}+${rx}+${ry}" +repage -alpha off "$work/want.png"
    compare -metric AE "$work/got.png" "$work/want.png" null: 2>&1 | cut -d' ' -f1
}
# expect_picture WHAT SHOT X Y W H REF [RX RY]: that rectangle shows REF exactly.
expect_picture() {
    local what=$1
    shift
    local n
    n=$(differing "$@")
    [ "$n" = 0 ] || {
        cp "$work/got.png" "$DT_SHOTS/got-${what// /-}.png"
        cp "$work/want.png" "$DT_SHOTS/want-${what// /-}.png"
        dt_fail "$what: $n pixels differ from the picture"
    }
}

dt_start_x 1024x768
root=$(dt_pixel "$(dt_shot root)" 0 0)
player_start app "$player"
read -r X0 Y0 W H < <(dt_geometry "$PLAYER_WID")
dt_expect_eq "window size" "$W $H" "646 486"
wait_painted $((X0 + 10)) $((Y0 + 20)) "$root"
# The author's text and the tree's bar come with the last steps of the
# start: wait for the text panel to be drawn (its place is plain background
# before).
for _ in $(seq $((DT_TIMEOUT * 5))); do
    full=$(dt_shot full)
    [ "$(differing "$full" 351 62 231 275 "$work/200.png" 351 62)" != 0 ] && break
    sleep 0.2
done

# No track is loaded: the position track shows the place Play begins at,
# the first track's start, with its thumb (231) at the left end once the
# track's length is known (a moment after the start).
for _ in $(seq $((DT_TIMEOUT * 5))); do
    [ "$(differing "$full" 186 416 25 10 "$work/231.png")" = 0 ] && break
    sleep 0.2
    full=$(dt_shot full)
done
expect_picture "position thumb (231) at the start" "$full" 186 416 25 10 "$work/231.png"
# The background where no element, child window or text covers it: the
# frame left and right, the strip under the tabs, the free travel of the
# volume track and of the position track.
for rect in "10 30 30 300" "602 60 30 380" "324 52 20 8" "269 430 80 10" "211 416 249 10" "60 330 200 8"; do
    read -r x y w h <<<"$rect"
    expect_picture "background at $x,$y" "$full" "$x" "$y" "$w" "$h" "$work/200.png" "$x" "$y"
done
# The pictures of the first compose, each whole at its element's place.
# The tree's scroll bar is shown afterwards; its up button (client 293, 123)
# covers the bottom row of 263 there.
expect_picture "BookNameBack (263)" "$full" 49 14 254 109 "$work/263.png"
expect_picture "BookNameBack (263), bottom row" "$full" 49 123 244 1 "$work/263.png" 0 109
expect_picture "BottomLeftBack (264)" "$full" 49 362 117 70 "$work/264.png"
expect_picture "BottomRightBack (265)" "$full" 480 357 117 70 "$work/265.png"
# The strip's top rows follow the window's uneven upper border: the region
# cuts them where the border dips (from client row 15 on, all of it shows).
expect_picture "author tab strip (207)" "$full" 324 15 286 36 "$work/207.png" 0 13
expect_picture "author tab strip (207), under the border's peak" "$full" 381 3 64 12 "$work/207.png" 57 1
dt_expect_eq "client (330,5) above the border" "$(dt_pixel "$full" $((X0 + 330)) $((Y0 + 5)))" "$root"
# A fresh profile restores the volume 100: the thumb at the track's right end.
expect_picture "volume thumb (240) at 100" "$full" 349 430 25 10 "$work/240.png"
dt_expect_eq "client (3,3) outside the region" "$(dt_pixel "$full" $((X0 + 3)) $((Y0 + 3)))" "$root"

# The small size: "SwitchSizeButton" (client 323, 361, 13 x 11).
dt_click $((X0 + 329)) $((Y0 + 366))
for _ in $(seq $((DT_TIMEOUT * 5))); do
    [ "$(dt_screen_pixel $((X0 + 300)) $((Y0 + 200)))" = "$root" ] && break
    sleep 0.2
done
dt_move $((X0 + 700)) $((Y0 + 600))   # off the window: no hover state in the shot
sleep 0.3
small=$(dt_shot small)
for spot in "300 200 tree" "500 400 questionnaire" "10 20 frame" "177 358 corner"; do
    read -r x y what <<<"$spot"
    dt_expect_eq "small size: $what ($x,$y) cut away" "$(dt_pixel "$small" $((X0 + x)) $((Y0 + y)))" "$root"
done
[ "$(dt_pixel "$small" $((X0 + 300)) $((Y0 + 450)))" != "$root" ] || dt_fail "small size: the transport buttons are cut away too"
# The control bar itself looks as in the full size.
expect_picture "small size: volume thumb" "$small" 349 430 25 10 "$work/240.png"
expect_picture "small size: position track" "$small" 211 416 249 10 "$work/200.png" 211 416
expect_picture "small size: position thumb" "$small" 186 416 25 10 "$work/231.png"
read -r sx sy sw sh < <(dt_geometry "$PLAYER_WID")
dt_expect_eq "small size: place and size" "$sx $sy $sw $sh" "$X0 $Y0 646 486"

# Again: the full size, at the same place.
dt_click $((X0 + 329)) $((Y0 + 366))
wait_painted $((X0 + 300)) $((Y0 + 200)) "$root"
dt_move $((X0 + 700)) $((Y0 + 600))
sleep 0.3
again=$(dt_shot full-again)
expect_picture "full again: BottomRightBack (265)" "$again" 480 357 117 70 "$work/265.png"
expect_picture "full again: BookNameBack (263)" "$again" 49 14 254 109 "$work/263.png"
expect_picture "full again: frame" "$again" 10 30 30 300 "$work/200.png" 10 30
read -r fx fy fw fh < <(dt_geometry "$PLAYER_WID")
dt_expect_eq "full again: place and size" "$fx $fy $fw $fh" "$X0 $Y0 646 486"
dt_expect_eq "full again: client (3,3) outside" "$(dt_pixel "$again" $((X0 + 3)) $((Y0 + 3)))" "$root"

dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
dt_done
