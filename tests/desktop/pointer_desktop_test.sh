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
sleep 0.5
start=$(dt_shot start)

# Hover: the hand over a button, the move pointer over a header area, the
# plain arrow elsewhere.
dt_move $(at 176 69); sleep 0.2; arrow=$("$probe")
dt_move $(at 285 461); sleep 0.2; hand=$("$probe")
dt_move $(at 22 243); sleep 0.2; move=$("$probe")
dt_move $(at 176 69); sleep 0.2; again=$("$probe")
[ "$hand" != "$arrow" ] || dt_fail "no hand over the play button ($hand)"
[ "$move" != "$arrow" ] && [ "$move" != "$hand" ] || dt_fail "no move pointer over the header ($move)"
dt_expect_eq "arrow again off the buttons" "$again" "$arrow"

# Play: pressed while held, then playing (thumb shown, button kept
# pressed). A fresh profile has no track yet: start the first one from the
# tree and stop it, so that play has a track to start again.
dt_double_click $(at 166 172); sleep 1
dt_click $(at 359 461); sleep 0.5
start=$(dt_shot stopped)
play_before=$(crop_sum "$start" $((X0 + 268)) $((Y0 + 448)) 35 26)
dt_move $(at 285 461)
xdotool mousedown 1; sleep 0.4
held=$(dt_shot play-held)
[ "$(crop_sum "$held" $((X0 + 268)) $((Y0 + 448)) 35 26)" != "$play_before" ] || dt_fail "play shows no pressed picture"
xdotool mouseup 1; sleep 1.5
playing=$(dt_shot playing)
[ "$(crop_sum "$playing" $((X0 + 268)) $((Y0 + 448)) 35 26)" != "$play_before" ] || dt_fail "play does not stay pressed while playing"
if find "$disc" -name '*.mp3' | grep -q .; then
    # The disc has its sound: the thumb is shown and the read-out moves on.
    [ "$(crop_sum "$playing" $((X0 + 186)) $((Y0 + 416)) 274 10)" != "$(crop_sum "$start" $((X0 + 186)) $((Y0 + 416)) 274 10)" ] \
        || dt_fail "no position thumb after play"
    sleep 1.5
    later=$(dt_shot playing-later)
    [ "$(crop_sum "$later" $((X0 + 401)) $((Y0 + 374)) 45 15)" != "$(crop_sum "$playing" $((X0 + 401)) $((Y0 + 374)) 45 15)" ] \
        || dt_fail "the time read-out does not move while playing"
fi
dt_click $(at 359 461)  # stop

# Tabs: each shows its own text picture.
declare -A text=()
for tab in "Anons 472 22" "Adv 573 30" "Author 371 22"; do
    read -r name tx ty <<<"$tab"
    dt_click $(at "$tx" "$ty"); sleep 0.5
    shot=$(dt_shot "tab-$name")
    text[$name]=$(crop_sum "$shot" $((X0 + 351)) $((Y0 + 62)) 220 275)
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
dt_move $((ax + 250)) $((ay + 170)); dt_move $((ax + 251)) $((ay + 171)); sleep 0.2
[ "$("$probe")" = "$hand" ] || dt_fail "no hand over the maker's address"
dt_move $((ax + 60)) $((ay + 60)); dt_move $((ax + 61)) $((ay + 61)); sleep 0.2
dt_expect_eq "arrow beside the links" "$("$probe")" "$arrow"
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
xdotool mousemove --sync $(at 123 304); sleep 0.3
read -r nx ny _w _h < <(dt_geometry "$main")
dt_expect_eq "window after the drag" "$nx $ny" "$((X0 + 100)) $((Y0 + 60))"
X0=$nx Y0=$ny
dt_shot dragged >/dev/null

# The small size keeps only the control bar; its close button ends the player.
dt_click $(at 329 366); sleep 0.6
small=$(dt_shot small)
root=$(dt_pixel "$small" 5 5)
dt_expect_eq "tree area in the small size" "$(dt_pixel "$small" $((X0 + 150)) $((Y0 + 200)))" "$root"
dt_expect_eq "text area in the small size" "$(dt_pixel "$small" $((X0 + 450)) $((Y0 + 150)))" "$root"
[ "$(dt_pixel "$small" $((X0 + 285)) $((Y0 + 461)))" != "$root" ] || dt_fail "the control bar is gone too"
read -r sx sy _w _h < <(dt_geometry "$main")
dt_expect_eq "the small size does not move the window" "$sx $sy" "$X0 $Y0"
dt_click $(at 343 366)
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
dt_done
