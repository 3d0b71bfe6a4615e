#!/usr/bin/env bash
# The player's window driven with the real pointer under Xvfb: the hand over
# a button, a pressed button and its action, dragging the window by its
# header, the tabs, the About dialog with its links and help button, the
# questionnaire, the small size and closing from it.
# Usage: pointer_desktop_test.sh PLAYER CURSOR_PROBE
set -uo pipefail
source "$(dirname "$0")/lib.sh"

player=$1
probe=$2
disc=$(dirname "$player")

# The shell hands documents and addresses to xdg-open: a stand-in records
# each call's arguments, one line per call.
opened="$(dt_work)/opened"
mkdir -p "$(dt_work)/bin"
cat >"$(dt_work)/bin/xdg-open" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" >>"$VELLORA_TEST_OPENED"
STUB
chmod +x "$(dt_work)/bin/xdg-open"
export PATH="$(dt_work)/bin:$PATH" VELLORA_TEST_OPENED="$opened"
: >"$opened"

# wait_opened N: waits until N calls were recorded; prints the last one.
wait_opened() {
    local i
    for i in $(seq $((DT_TIMEOUT * 20))); do
        [ "$(wc -l <"$opened")" -ge "$1" ] && { tail -n 1 "$opened"; return 0; }
        sleep 0.05
    done
    dt_fail "xdg-open was called $(wc -l <"$opened") times, expected $1"
}

# crop_sum PNG X Y W H: a signature of a rectangle of a screenshot.
crop_sum() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -format '%#' info:; }

# wait_until WHAT CMD...: runs CMD until it succeeds (at most DT_TIMEOUT
# seconds); fails with WHAT otherwise. The player answers input on its own
# time: a loaded machine can take seconds, so each step waits for what it
# shows instead of sleeping a fixed time.
wait_until() {
    local what=$1 deadline=$((SECONDS + DT_TIMEOUT))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || dt_fail "$what"
        sleep 0.1
    done
}

# The pointer shape now (through the probe) differs from / equals a shape.
shape_is() { [ "$("$probe")" = "$1" ]; }
shape_not() { local s x; s=$("$probe"); for x in "$@"; do [ "$s" != "$x" ] || return 1; done; }

# region_not NAME X Y W H SUM: a screenshot NAME whose rectangle differs from
# SUM; region_is the same for an equal one. Both keep the shot in $SHOT.
SHOT=""
region_not() { SHOT=$(dt_shot "$1"); [ "$(crop_sum "$SHOT" "$2" "$3" "$4" "$5")" != "$6" ]; }
region_is() { SHOT=$(dt_shot "$1"); [ "$(crop_sum "$SHOT" "$2" "$3" "$4" "$5")" = "$6" ]; }

# about_window: the visible About dialog (501 pixels wide; it has no title
# of its own to search by), or nothing.
about_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        read -r _x _y ww _h < <(dt_geometry "$w")
        [ "$ww" = 501 ] && { printf '%s\n' "$w"; return 0; }
    done
}

# Client coordinates of the window's elements (the layout minus the skin origin).
X0=0 Y0=0
at() { printf '%s %s\n' $((X0 + $1)) $((Y0 + $2)); }

dt_start_x
dt_spawn app "$player"

# No outside player is installed here: the player asks once; answer "no".
box=$(dt_wait_window '^Vellora$')
read -r bx by bw bh < <(dt_geometry "$box")
if [ "$bw" != 646 ]; then
    dt_shot question >/dev/null
    dt_click $((bx + bw - 52)) $((by + bh - 24))
fi
main=""
for _ in $(seq $((DT_TIMEOUT * 10))); do
    for w in $(xdotool search --onlyvisible --name '^Vellora$' 2>/dev/null); do
        read -r _x _y ww _h < <(dt_geometry "$w")
        [ "$ww" = 646 ] && main=$w
    done
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || dt_fail "the main window did not appear"
read -r X0 Y0 W H < <(dt_geometry "$main")
dt_expect_eq "window size" "$W $H" "646 486"
# The first picture once the window has drawn itself: two shots half a
# second apart that show the same window.
window_settled() {
    local a b
    a=$(crop_sum "$(dt_shot start)" "$X0" "$Y0" "$W" "$H")
    sleep 0.5
    start=$(dt_shot start)
    b=$(crop_sum "$start" "$X0" "$Y0" "$W" "$H")
    # (a window not drawn yet is all black)
    [ "$a" = "$b" ] && [ "$(convert "$start" -crop "${W}x${H}+${X0}+${Y0}" +repage -format '%[fx:mean>0.02]' info:)" = 1 ]
}
start=""
wait_until "the window does not settle" window_settled

# Hover: the hand over a button, the move pointer over a header area, the
# plain arrow elsewhere.
dt_move $(at 176 69); sleep 0.2; arrow=$("$probe")
dt_move $(at 285 461); wait_until "no hand over the play button" shape_not "$arrow"; hand=$("$probe")
dt_move $(at 22 243); wait_until "no move pointer over the header" shape_not "$arrow" "$hand"
dt_move $(at 176 69); wait_until "no arrow again off the buttons" shape_is "$arrow"

# Play: pressed while held, then playing (thumb shown, button kept
# pressed). A fresh profile has no track yet: start the first one from the
# tree and stop it, so that play has a track to start again.
play_area() { printf '%s %s 35 26\n' $((X0 + 268)) $((Y0 + 448)); }
play_before=$(crop_sum "$start" $(play_area))
has_tracks=0
find "$disc" -name '*.mp3' | grep -q . && has_tracks=1
dt_double_click $(at 166 172)
if [ "$has_tracks" = 1 ]; then
    wait_until "the track from the tree does not play" region_not from-tree $(play_area) "$play_before"
else
    sleep 1
fi
dt_click $(at 359 461)
wait_until "stop does not release play" region_is stopped $(play_area) "$play_before"
start=$SHOT
dt_move $(at 285 461)
xdotool mousedown 1
wait_until "play shows no pressed picture" region_not play-held $(play_area) "$play_before"
xdotool mouseup 1
if [ "$has_tracks" = 1 ]; then
    # Playing shows the position thumb.
    wait_until "no position thumb after play" region_not playing $((X0 + 186)) $((Y0 + 416)) 274 10 \
        "$(crop_sum "$start" $((X0 + 186)) $((Y0 + 416)) 274 10)"
else
    sleep 1.5
fi
playing=$(dt_shot playing)
[ "$(crop_sum "$playing" $((X0 + 268)) $((Y0 + 448)) 35 26)" != "$play_before" ] || dt_fail "play does not stay pressed while playing"
if find "$disc" -name '*.mp3' | grep -q .; then
    # The disc has its sound: the thumb is shown and the read-out moves on.
    [ "$(crop_sum "$playing" $((X0 + 186)) $((Y0 + 416)) 274 10)" != "$(crop_sum "$start" $((X0 + 186)) $((Y0 + 416)) 274 10)" ] \
        || dt_fail "no position thumb after play"
    wait_until "the time read-out does not move while playing" region_not playing-later $((X0 + 401)) $((Y0 + 374)) 45 15 \
        "$(crop_sum "$playing" $((X0 + 401)) $((Y0 + 374)) 45 15)"
fi
dt_click $(at 359 461)  # stop

# Tabs: each shows its own text picture.
# Each click waits until the text area changed from the tab before (the
# author's text is the one shown at the start).
declare -A text=()
text_area() { printf '%s %s 220 275\n' $((X0 + 351)) $((Y0 + 62)); }
previous=$(crop_sum "$start" $(text_area))
for tab in "Anons 472 22" "Adv 573 30" "Author 371 22"; do
    read -r name tx ty <<<"$tab"
    dt_click $(at "$tx" "$ty")
    wait_until "the $name tab does not change the text" region_not "tab-$name" $(text_area) "$previous"
    sleep 0.3   # a text drawn in steps: the last step
    text[$name]=$(crop_sum "$(dt_shot "tab-$name")" $(text_area))
    previous=${text[$name]}
done
[ "${text[Anons]}" != "${text[Adv]}" ] && [ "${text[Adv]}" != "${text[Author]}" ] && [ "${text[Anons]}" != "${text[Author]}" ] \
    || dt_fail "the tabs do not show three different texts"
dt_expect_eq "author's text again" "${text[Author]}" "$(crop_sum "$start" $((X0 + 351)) $((Y0 + 62)) 220 275)"

# About: opens over the window; a link area asks the shell to open its
# address; the help button opens the help page; OK closes it.
dt_click $(at 302 366)
about=""
for _ in $(seq $((DT_TIMEOUT * 10))); do
    about=$(about_window)
    [ -n "$about" ] && break
    sleep 0.1
done
[ -n "$about" ] || dt_fail "the About dialog did not open"
read -r ax ay _aw _ah < <(dt_geometry "$about")
sleep 0.5
dt_shot about >/dev/null
dt_move $((ax + 250)) $((ay + 170)); dt_move $((ax + 251)) $((ay + 171))
wait_until "no hand over the maker's address" shape_is "$hand"
dt_move $((ax + 60)) $((ay + 60)); dt_move $((ax + 61)) $((ay + 61))
wait_until "no arrow beside the links" shape_is "$arrow"
dt_click $((ax + 250)) $((ay + 170))
dt_expect_eq "maker's address" "$(wait_opened 1)" "mailto:info@quillon-audio.example"
dt_click $((ax + 280)) $((ay + 200))
dt_expect_eq "maker's site" "$(wait_opened 2)" "https://quillon-audio.example/"
dt_click $((ax + 279)) $((ay + 349))
case "$(wait_opened 3)" in
    */HowToUse.htm) ;;
    *) dt_fail "help opened $(tail -n 1 "$opened")" ;;
esac
dt_click $((ax + 438)) $((ay + 349))
for _ in $(seq $((DT_TIMEOUT * 10))); do
    [ -z "$(about_window)" ] && break
    sleep 0.1
done
[ -z "$(about_window)" ] || dt_fail "OK did not close the About dialog"

# The questionnaire in the disc root.
dt_click $(at 538 392)
case "$(wait_opened 4)" in
    "$(cd "$disc" && pwd)/Anketa.rtf" | */Anketa.rtf) ;;
    *) dt_fail "the questionnaire opened $(tail -n 1 "$opened")" ;;
esac

# Dragging the header moves the window with the pointer.
xdotool mousemove --sync $(at 22 243) mousedown 1
xdotool mousemove --sync $(at 62 273); sleep 0.2
xdotool mousemove --sync $(at 122 303); sleep 0.2
xdotool mouseup 1
xdotool mousemove --sync $(at 123 304)
place_is() { read -r nx ny _w _h < <(dt_geometry "$main"); [ "$nx $ny" = "$1 $2" ]; }
wait_until "the window did not follow the drag to ($((X0 + 100)), $((Y0 + 60)))" place_is $((X0 + 100)) $((Y0 + 60))
X0=$nx Y0=$ny
dt_shot dragged >/dev/null

# The small size keeps only the control bar; its close button ends the player.
dt_click $(at 329 366)
root=$(dt_pixel "$(dt_shot dragged)" 5 5)
small_shown() { SHOT=$(dt_shot small); [ "$(dt_pixel "$SHOT" $((X0 + 150)) $((Y0 + 200)))" = "$root" ]; }
wait_until "the small size does not come" small_shown
sleep 0.3   # the whole change drawn
small=$(dt_shot small)
dt_expect_eq "tree area in the small size" "$(dt_pixel "$small" $((X0 + 150)) $((Y0 + 200)))" "$root"
dt_expect_eq "text area in the small size" "$(dt_pixel "$small" $((X0 + 450)) $((Y0 + 150)))" "$root"
[ "$(dt_pixel "$small" $((X0 + 285)) $((Y0 + 461)))" != "$root" ] || dt_fail "the control bar is gone too"
read -r sx sy _w _h < <(dt_geometry "$main")
dt_expect_eq "the small size does not move the window" "$sx $sy" "$X0 $Y0"
dt_click $(at 343 366)
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
dt_done
