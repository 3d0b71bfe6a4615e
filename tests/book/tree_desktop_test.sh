#!/usr/bin/env bash
# The book tree of the real player under Xvfb: the sample book in the tree,
# the skinned vertical bar and its down button, a double-click that opens a
# chapter (and shows its name as the chapter caption), a double-click that
# starts a track, and the recent position shown by the next start.
# Usage: tree_desktop_test.sh PLAYER
set -uo pipefail
source "$(dirname "$0")/../desktop/lib.sh"

player=$1
# crop_sum PNG X Y W H: a signature of a rectangle of a screenshot.
crop_sum() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -format '%#' info:; }

X0=0 Y0=0
at() { printf '%s %s\n' $((X0 + $1)) $((Y0 + $2)); }
# Client rectangles: the tree, its skinned vertical bar, the chapter caption.
tree_sum() { crop_sum "$1" $((X0 + 70)) $((Y0 + 147)) 207 177; }
vbar_sum() { crop_sum "$1" $((X0 + 293)) $((Y0 + 131)) 8 194; }
caption_sum() { crop_sum "$1" $((X0 + 200)) $((Y0 + 370)) 150 25; }
track_caption_sum() { crop_sum "$1" $((X0 + 200)) $((Y0 + 395)) 250 15; }
# tree_diff PNG1 PNG2: how many pixels of the tree differ between two screenshots.
tree_diff() {
    local a b
    a="$(dt_work)/tree-a.png" b="$(dt_work)/tree-b.png"
    convert "$1" -crop "207x177+$((X0 + 70))+$((Y0 + 147))" +repage "$a"
    convert "$2" -crop "207x177+$((X0 + 70))+$((Y0 + 147))" +repage "$b"
    compare -metric AE "$a" "$b" null: 2>&1 | cut -d' ' -f1
}
# wait_change NAME SUM_FUNCTION OLD_SUM: screenshots until the sum differs
# from OLD_SUM (at most DT_TIMEOUT seconds); prints the screenshot's path.
wait_change() {
    local shot
    for _ in $(seq $((DT_TIMEOUT * 2))); do
        shot=$(dt_shot "$1")
        [ "$("$2" "$shot")" != "$3" ] && { printf '%s\n' "$shot"; return 0; }
        sleep 0.5
    done
    dt_fail "$1: nothing changed"
}
# (xdotool's mousemove --sync waits long for a move to where the pointer
# already is: repeated clicks alternate between two points of a button.)
# Rows of the tree are 17 pixels high; a row's label starts after the
# button column, the lines and the 16-pixel icon of its level.
row_y() { printf '%s\n' $((147 + 17 * $1 + 8)); }

# start_player NAME: starts the player, declines the outside player's
# installation, and sets X0 Y0 to the main window's corner.
start_player() {
    dt_spawn "$1" "$player"
    local box bx by bw bh main="" w ww
    box=$(dt_wait_window '^Vellora$')
    read -r bx by bw bh < <(dt_geometry "$box")
    if [ "$bw" != 646 ]; then
        dt_click $((bx + bw - 52)) $((by + bh - 24))
    fi
    for _ in $(seq $((DT_TIMEOUT * 10))); do
        for w in $(xdotool search --onlyvisible --name '^Vellora$' 2>/dev/null); do
            read -r _x _y ww _h < <(dt_geometry "$w")
            [ "$ww" = 646 ] && main=$w
        done
        [ -n "$main" ] && break
        sleep 0.1
    done
    [ -n "$main" ] || dt_fail "the main window did not appear"
    read -r X0 Y0 _w _h < <(dt_geometry "$main")
    sleep 0.8
}

dt_start_x
start_player first
first=$(dt_shot first-start)
# The tree's own background, where no row reaches (right of the labels).
dt_expect_eq "tree background" "$(dt_pixel "$first" $((X0 + 272)) $((Y0 + 150)))" FBFAF5
# Sixteen root rows never fit: the skinned bar is there from the start.
dt_click $(at 297 329); sleep 0.3
dt_click $(at 296 328); sleep 0.6
scrolled=$(dt_shot scrolled-down)
[ "$(tree_sum "$scrolled")" != "$(tree_sum "$first")" ] || dt_fail "the down button did not scroll the tree"
[ "$(vbar_sum "$scrolled")" != "$(vbar_sum "$first")" ] || dt_fail "the thumb did not move"
dt_click $(at 297 127); sleep 0.3
dt_click $(at 296 128); sleep 0.6
top=$(dt_shot scrolled-up)
dt_expect_eq "back at the top" "$(tree_sum "$top")" "$(tree_sum "$first")"

# The first start opened the first chapter at its first track. Close it
# with its button, then double-click the third chapter's label.
dt_click $(at 79 "$(row_y 0)"); sleep 0.6
closed=$(dt_shot chapter-closed)
dt_double_click $(at 130 "$(row_y 2)"); sleep 1
opened=$(dt_shot chapter-opened)
[ "$(tree_sum "$opened")" != "$(tree_sum "$closed")" ] || dt_fail "the chapter did not open"
[ "$(caption_sum "$opened")" != "$(caption_sum "$closed")" ] || dt_fail "no chapter caption"

# Its first track (the row below the chapter, one level in) starts: its
# name becomes the track caption.
dt_double_click $(at 150 "$(row_y 3)")
playing=$(wait_change track-started track_caption_sum "$(track_caption_sum "$opened")")
# Stopped, so that nothing moves on to the next track (without sound files a
# track ends at once): what the window shows before it closes is what it saves.
dt_click $(at 359 461); sleep 1
playing=$(dt_shot before-close)
dt_term first TERM   # a close request: the state is saved
dt_wait_exit first
dt_expect_eq "first run's exit status" "$DT_RC" 0
grep -q '"Last0"="[^"]' "$VELLORA_HOME/registry.reg" || dt_fail "no recent position saved: $(grep Last0 "$VELLORA_HOME/registry.reg")"
dt_log_line "saved: $(grep -a "\"Track\"\|\"Last0\"" "$VELLORA_HOME/registry.reg" | tr "\n" " ")"

start_player second
again=$(dt_shot second-start)
# The track is selected again in its opened chapter: the tree looks as it
# was (but for the selection's colour: the tree has no focus now), and the
# captions are back.
diff=$(tree_diff "$again" "$playing")
[ "$diff" -le $((17 * 207)) ] || dt_fail "the tree does not show the last track again ($diff pixels differ)"
[ "$(tree_diff "$again" "$first")" -gt $((17 * 207)) ] || dt_fail "the second start shows the tree of the first"
dt_expect_eq "the captions are back" "$(caption_sum "$again") $(track_caption_sum "$again")" \
    "$(caption_sum "$playing") $(track_caption_sum "$playing")"
# The recent folder, last row of the tree, holds that position: scroll to
# the end and open it.
for i in $(seq 12); do dt_click $(at $((296 + i % 2)) 329); sleep 0.15; done
sleep 0.5
bottom=$(dt_shot scrolled-to-end)
dt_click $(at 130 "$(row_y 9)"); sleep 0.8
recent=$(dt_shot recent-opened)
[ "$(tree_sum "$recent")" != "$(tree_sum "$bottom")" ] || dt_fail "the recent folder shows nothing"
dt_term second TERM
dt_wait_exit second
dt_done
