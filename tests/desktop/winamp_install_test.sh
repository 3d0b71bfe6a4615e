#!/usr/bin/env bash
# Installing the outside player from the disc, as a new listener does it.
#
#   winamp_install_test.sh DISC CLIENT
#
# A fresh home without an outside player: the install question, "Да", then
# the folder chooser (in Russian, on the folder the later search looks in)
# accepted with its suggestion: the copy is made, the outside player starts
# hidden and no failure is reported. The next start asks nothing and plays
# through the outside player.
disc=$1
client=$2
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"

[ -x "$disc/vellora" ] || dt_fail "no player at $disc/vellora"
[ -x "$disc/wa/winamp" ] || dt_fail "no outside player at $disc/wa/winamp"
has_tracks=0
compgen -G "$disc/*/*.mp3" >/dev/null && has_tracks=1
unset VELLORA_LANG

folder="$VELLORA_HOME/drive_c/Program Files/Winamp"
track_x=160 track_y=172   # the first track in the tree (the first chapter opens at the start)

dt_wait_for() {
    local what=$1 i
    shift
    for i in $(seq $((DT_TIMEOUT * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    dt_fail "$what"
}
# answer WID WHAT CMD...: gives the window the focus and presses Return until
# CMD succeeds. A key press that comes before the window has the focus (the
# window manager still mapping it, a loaded machine) is lost: while the
# window is still shown 3 s later, the answer is given again.
answer() {
    local wid=$1 what=$2 i last=-100
    shift 2
    for i in $(seq $((DT_TIMEOUT * 10))); do
        "$@" && return 0
        if [ $((i - last)) -ge 30 ] && xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$wid"; then
            xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null
            dt_key Return
            last=$i
        fi
        sleep 0.1
    done
    dt_fail "$what"
}
chooser_window() { visible_window 'Выберите, куда установить WinAmp'; }
chooser_shown() { [ -n "$(chooser_window)" ]; }
winamp_exists() { [ "$("$client" exists)" = 1 ]; }
winamp_gone() { [ "$("$client" exists)" = 0 ]; }
# The visible window of that title, the first one found.
visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
# main_window: the visible player's window (646 pixels wide).
main_window() {
    local w width
    for w in $(xdotool search --onlyvisible --name '^Vellora$' 2>/dev/null); do
        read -r _ _ width _ < <(dt_geometry "$w")
        [ "$width" = 646 ] && { printf '%s\n' "$w"; return 0; }
    done
    return 1
}

dt_start_x
dt_start_wm
[ ! -e "$folder" ] || dt_fail "the home already holds $folder"

# ---- Yes, and OK on the suggested folder ------------------------------------------------
dt_spawn first "$disc/vellora"
question=$(dt_wait_window '^Vellora$')
read -r _ _ width height < <(dt_geometry "$question")
[ "$height" -lt 300 ] || dt_fail "no question: a ${width}x${height} window came first"
# "Да", the first button
answer "$question" "the folder chooser did not open after the answer" chooser_shown
chooser=$(chooser_window)
sleep 0.5
shot=$(dt_shot chooser)
[ -d "$folder" ] || dt_fail "the suggested folder $folder was not made"
# The chooser speaks Russian: its accept button and its folder field.
chooser_text=$(xdotool getwindowname "$chooser")
dt_log_line "chooser window: $chooser_text (screenshot $shot)"
# Return accepts the folder it opened on.
answer "$chooser" "the player did not come up after the installation" main_window
[ -x "$folder/winamp.exe" ] || [ -x "$folder/winamp" ] || dt_fail "nothing was copied into $folder"
winamp_exists || dt_fail "the installed outside player is not running"
dt_expect_eq "outside player visible" "$("$client" visible)" 0
[ -z "$(visible_window 'Vellora' | grep -v "$(main_window)")" ] || {
    dt_shot after-install >/dev/null
    dt_fail "a message box is open after the installation"
}
grep -q 'Winamp closed' "$(dt_log first)" && dt_fail "the installed outside player was given up"
dt_term first
dt_wait_exit first
dt_wait_for "the outside player still runs after the player closed" winamp_gone

# ---- the next start: no question, sound through the outside player ----------------------
dt_spawn second "$disc/vellora"
first_window=$(dt_wait_window '^Vellora$')
read -r _ _ width height < <(dt_geometry "$first_window")
[ "$width" = 646 ] || { dt_shot asked-again >/dev/null; dt_fail "the next start asked again (${width}x${height})"; }
winamp_exists || dt_fail "the next start did not start the installed outside player"
if [ "$has_tracks" = 1 ]; then
    read -r x y _ _ < <(dt_geometry "$first_window")
    dt_double_click $((x + track_x)) $((y + track_y))
    dt_wait_for "the outside player does not play" bash -c "p=\$('$client' position); [ \"\$p\" -gt 0 ]"
    p1=$("$client" position)
    sleep 1
    p2=$("$client" position)
    [ "$p2" -gt "$p1" ] || dt_fail "the outside player's position does not advance: $p1 then $p2"
    dt_shot playing-through-the-installed-player >/dev/null
else
    dt_log_line "the disc has no tracks: playback through the installed player left out"
fi
dt_term second
dt_wait_exit second
dt_wait_for "the outside player still runs after the player closed" winamp_gone
dt_done
