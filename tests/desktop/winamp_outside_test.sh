#!/usr/bin/env bash
# The real player on the disc with the outside player.
#
#   winamp_outside_test.sh DISC CLIENT
#
# 1. The stand-in installed in C:\Program Files\Winamp with settings of the
#    user's own: no install question; the stand-in runs hidden with the disc's
#    settings in place; Play sounds through it (its position advances), Stop
#    stops it; closing the player ends the stand-in and puts the user's
#    settings back byte for byte.
# 2. No outside player: the install question appears; "Нет" leaves the
#    player on its own graph, and Play plays the book.
# Steps that need the book's tracks are left out (and said so) when the
# disc was built without its sound.
disc=$1
client=$2
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"

[ -x "$disc/vellora" ] || dt_fail "no player at $disc/vellora"
[ -x "$disc/wa/winamp" ] || dt_fail "no outside player at $disc/wa/winamp"
has_tracks=0
compgen -G "$disc/*/*.mp3" >/dev/null && has_tracks=1

home=$VELLORA_HOME
folder="$home/drive_c/Program Files/Winamp"

# Client coordinates of the first track in the tree (the book opens with its
# first chapter expanded) and of the transport buttons (the window's top-left
# is its client origin: the window has no frame).
track_x=160 track_y=172
play_x=$((268 + 17)) play_y=$((448 + 13))
stop_x=$((342 + 17)) stop_y=$((448 + 13))

# Visible windows named Vellora: the main window or a message box.
vellora_windows() { xdotool search --onlyvisible --name '^Vellora$' 2>/dev/null; }

# dt_wait_for CMD...: waits until the command succeeds.
dt_wait_for() {
    local what=$1 i
    shift
    for i in $(seq $((DT_TIMEOUT * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    dt_fail "$what"
}
winamp_exists() { [ "$("$client" exists)" = 1 ]; }
winamp_gone() { [ "$("$client" exists)" = 0 ]; }
position() { "$client" position; }

click_client() {
    local x y w h
    read -r x y w h < <(dt_geometry "$1")
    dt_click $((x + $2)) $((y + $3))
}
double_click_client() {
    local x y w h
    read -r x y w h < <(dt_geometry "$1")
    dt_double_click $((x + $2)) $((y + $3))
}
# expect_playing: the outside player's position is past 0 and advances.
expect_playing() {
    dt_wait_for "the outside player does not play" bash -c "p=\$('$client' position); [ \"\$p\" -gt 0 ]"
    local p1 p2
    p1=$(position)
    sleep 1
    p2=$(position)
    [ "$p2" -gt "$p1" ] || dt_fail "position does not advance: $p1 then $p2"
}

dt_start_x

# ---- 1. with the outside player --------------------------------------------------------
mkdir -p "$folder"
cp "$disc/wa/"* "$folder/"
printf '[Winamp]\r\nvolume=17\r\n; the listener'"'"'s own settings\r\n' >"$folder/winamp.ini"
cp "$folder/winamp.ini" "$(dt_work)/user.ini"

dt_spawn app "$disc/vellora"
main=$(dt_wait_window '^Vellora$')
read -r _ _ width height < <(dt_geometry "$main")
[ "$width" -gt 300 ] && [ "$height" -gt 300 ] || dt_fail "the first window is ${width}x${height}: a question, not the player"
sleep 1
dt_expect_eq "windows named Vellora" "$(vellora_windows | wc -l)" 1
winamp_exists || dt_fail "the outside player is not running"
dt_expect_eq "outside player visible" "$("$client" visible)" 0
cmp -s "$folder/winamp.ini" "$disc/wa/winamp.ini" || dt_fail "the disc's settings are not in place"
cmp -s "$folder/WINAMP_backup.ini" "$(dt_work)/user.ini" || dt_fail "the user's settings are not in the backup"
dt_shot outside-player-running >/dev/null

if [ "$has_tracks" = 1 ]; then
    # A first start has no current track: the tree's double-click starts one,
    # Stop stops it, Play starts it again.
    double_click_client "$main" "$track_x" "$track_y"
    expect_playing
    dt_shot outside-player-playing >/dev/null
    click_client "$main" "$stop_x" "$stop_y"
    dt_wait_for "the outside player does not stop" bash -c "[ \"\$('$client' position)\" = -1 ]"
    click_client "$main" "$play_x" "$play_y"
    expect_playing
else
    dt_log_line "the disc has no tracks: Play and Stop through the outside player left out"
fi

dt_term app
dt_wait_exit app
dt_wait_for "the outside player still runs after the player closed" winamp_gone
cmp -s "$folder/winamp.ini" "$(dt_work)/user.ini" || dt_fail "the user's settings were not put back byte for byte"

# ---- 2. without an outside player ------------------------------------------------------
rm -rf "$home/drive_c/Program Files"
rm -f "$home/registry.reg"
VELLORA_DEBUG=1 dt_spawn app2 "$disc/vellora"
question=$(dt_wait_window '^Vellora$')
read -r _ _ width height < <(dt_geometry "$question")
[ "$width" -lt 300 ] || [ "$height" -lt 300 ] || dt_fail "no question: a ${width}x${height} window came first"
dt_shot install-question >/dev/null
xdotool windowactivate --sync "$question" 2>/dev/null || xdotool windowfocus --sync "$question"
dt_key Escape  # the "Нет" button
dt_wait_for "the player did not come up after the answer" bash -c \
    "for w in \$(xdotool search --onlyvisible --name '^Vellora$'); do eval \"\$(xdotool getwindowgeometry --shell \$w)\"; [ \$WIDTH -gt 300 ] && exit 0; done; exit 1"
main=$(vellora_windows | head -n 1)
winamp_gone || dt_fail "an outside player appeared"
if [ "$has_tracks" = 1 ]; then
    double_click_client "$main" "$track_x" "$track_y"
    dt_wait_log app2 'orvo audio'  # the graph's own filters, written while it is built
    dt_shot own-graph-playing >/dev/null
    grep -q 'Winamp closed' "$(dt_log app2)" && dt_fail "the player still tried the outside player"
else
    dt_log_line "the disc has no tracks: playback through the own graph left out"
fi
dt_term app2
dt_wait_exit app2
dt_done
