#!/usr/bin/env bash
# The real player on a private session bus, driven by a real MPRIS client
# (playerctl) and by the media keys of a bare X session: play, pause, seek,
# next, previous, volume, stop, raise and quit reach the player's own
# operations, the metadata and position read back, the read-out and the
# captured samples follow, and the screen saver's inhibit is held exactly
# while sound plays (also gone after kill -9).
# Usage: player_mpris_test.sh PLAYER
set -uo pipefail
if [ -z "${VELLORA_PRIVATE_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "dbus-run-session is missing (tools/install-deps.sh)"; exit 1; }
    VELLORA_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep --line-buffered -v 'Failed to set fd limit' >&2)
fi
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
[ -x "$player" ] || dt_fail "no player at $player"
command -v playerctl >/dev/null || dt_fail "playerctl is missing (tools/install-deps.sh)"
compgen -G "$(dirname "$player")/Глава 01/*.mp3" > /dev/null || { dt_log_line "SKIP: the disc has no sound"; exit 0; }
# Only the private session bus: no system bus (login1) is asked.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$(dt_work)/no-system-bus"

dt_start_x 1024x768
wav="$(dt_work)/captured.wav"
export VELLORA_AUDIO_SINK="wavenc ! filesink sync=true location=$wav"

dt_spawn saver /usr/bin/python3 "$VELLORA_SOURCE_DIR/tests/player_desktop/fake_screensaver.py"
dt_wait_log saver '^ready'
inhibits() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver \
        org.freedesktop.ScreenSaver.Inhibitors | grep -c ' :' 
}
wait_inhibits() {
    local i got
    for i in $(seq $((DT_TIMEOUT * 10))); do
        got=$(inhibits)
        [ "$got" = "$1" ] && return 0
        sleep 0.1
    done
    dt_fail "$2: $got inhibits held, expected $1"
}

P=""
pc() { playerctl -p "$P" "$@" 2>&1; }
wait_status() {
    local i got
    for i in $(seq $((DT_TIMEOUT * 10))); do
        got=$(pc status)
        [ "$got" = "$1" ] && return 0
        sleep 0.1
    done
    dt_fail "$2: status $got, expected $1"
}
wait_title() {
    local i got
    for i in $(seq $((DT_TIMEOUT * 10))); do
        got=$(pc metadata title)
        [ "$got" = "$1" ] && return 0
        sleep 0.1
    done
    dt_fail "$2: title '$got', expected '$1'"
}
readout() { convert "$(dt_shot readout)" -crop 45x15+401+374 +repage -format '%#' info:; }
# moving WHAT yes|no: whether the read-out and the captured sound go on over 1.5 s.
moving() {
    local r1 s1 r2 s2
    r1=$(readout) s1=$(stat -c %s "$wav" 2>/dev/null || echo 0)
    sleep 1.5
    r2=$(readout) s2=$(stat -c %s "$wav" 2>/dev/null || echo 0)
    local got=no
    [ "$r1" != "$r2" ] && [ "$s2" -gt "$s1" ] && got=yes
    [ "$got" = "$2" ] || dt_fail "$1: read-out $r1 -> $r2, samples $s1 -> $s2 bytes (moving: $got, expected $2)"
}
start() {
    player_start app "$player"
    wait_painted 10 20 "$(dt_pixel "$(dt_shot root)" 3 3)"
    local i
    for i in $(seq $((DT_TIMEOUT * 10))); do
        P=$(playerctl -l 2>/dev/null | grep '^vellora\.' | head -n 1)
        [ -n "$P" ] && break
        sleep 0.1
    done
    [ -n "$P" ] || dt_fail "the player is not on the session bus"
}

start
dt_expect_eq "bus name" "$P" "vellora.QZ-MP3-417"
dt_expect_eq "identity" "$(dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.$P \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:Identity |
    awk '{print $2}')" "Vellora"
dt_expect_eq "status at start" "$(pc status)" "Stopped"
dt_expect_eq "inhibits while stopped" "$(inhibits)" 0

# The first track of the first chapter (the tree's second row).
dt_double_click $((70 + 60)) $((147 + 8 + 17))
wait_status Playing "after the double-click"
wait_title "Сорокина Губа" "first track"
dt_expect_eq "album is the chapter" "$(pc metadata album)" "Пролог"
dt_expect_eq "artist is the author" "$(pc metadata artist)" "Ефим Ладогин"
length=$(pc metadata mpris:length)
[ "${length:-0}" -gt 10000000 ] || dt_fail "track length $length µs"
art=$(pc metadata mpris:artUrl)
art=${art#file://}
dt_expect_eq "art is the book plate" "$(identify -format '%m %wx%h' "$art" 2>&1)" "PNG 254x110"
wait_inhibits 1 "while playing"
moving "playing" yes

dbus-monitor --session "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" \
    >"$(dt_work)/seeked.log" 2>&1 &
monitor=$!
# seen N: the monitor has printed at least N Seeked signals (within 10 s).
seen() {
    local i
    for i in $(seq 100); do
        [ "$(grep -c 'member=Seeked' "$(dt_work)/seeked.log")" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
# It hears the signals once it is a monitor (the bus then takes its name back).
for i in $(seq 100); do grep -q NameLost "$(dt_work)/seeked.log" && break; sleep 0.1; done
cases=(
    # command                  status   read-out and samples move  inhibits
    "pause                     Paused   no                          0"
    "play                      Playing  yes                         1"
    "play-pause                Paused   no                          0"
    "play-pause                Playing  yes                         1"
)
for row in "${cases[@]}"; do
    read -r command status moves held <<<"$row"
    pc "$command" >/dev/null
    wait_status "$status" "$command"
    wait_inhibits "$held" "after $command"
    sleep 0.5   # the last buffers reach the capture
    moving "after $command" "$moves"
done

# A seek is told as a jump of more than a second: the target lies 5 s from
# wherever the track has got to on a slow machine.
to=$(awk -v p="$(pc position)" 'BEGIN { printf "%d", p < 9 ? p + 5 : p - 5 }')
pc position "$to" >/dev/null
sleep 0.5
pos=$(pc position)
awk -v p="$pos" -v t="$to" 'BEGIN { exit !(p >= t && p < t + 2) }' || dt_fail "position after seeking to $to s: $pos"
pc position 3- >/dev/null
sleep 0.5
pos=$(pc position)
awk -v p="$pos" -v t="$to" 'BEGIN { exit !(p >= t - 3 && p < t) }' || dt_fail "position after 3 s back from $to s: $pos"
seen 2 || { kill "$monitor" 2>/dev/null; dt_fail "no Seeked signal after the seeks"; }
kill "$monitor" 2>/dev/null; wait "$monitor" 2>/dev/null

pc next >/dev/null
wait_title "Поезд" "next"
dt_expect_eq "album after next" "$(pc metadata album)" "Глава 1. Дорога на север"
wait_status Playing "after next"
pc previous >/dev/null
wait_title "Сорокина Губа" "previous"
pc volume 0.5 >/dev/null
sleep 0.3
dt_expect_eq "volume" "$(pc volume)" "0.500000"

# A media key of a bare X session (no desktop daemon holds it).
xdotool key XF86AudioPause
wait_status Paused "XF86AudioPause"
xdotool key XF86AudioPlay
wait_status Playing "XF86AudioPlay"

pc stop >/dev/null
wait_status Stopped "stop"
wait_inhibits 0 "after stop"

# Raise brings the small size back to the full window.
sleep 0.5
full=$(dt_shot full)
dt_click $((323 + 6)) $((361 + 5))
sleep 0.5
small=$(dt_shot small)
[ "$(compare -metric AE "$full" "$small" null: 2>&1 | cut -d' ' -f1)" != 0 ] || dt_fail "the size switch changed nothing"
dbus-send --session --print-reply --dest="org.mpris.MediaPlayer2.$P" /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Raise \
    >/dev/null || dt_fail "Raise failed"
sleep 0.5
dt_move 900 700
raised=$(dt_shot raised)
# The tree's selection turns grey when the click took its focus: the tree's
# rectangle is left out.
untree() { convert "$1" -fill black -draw "rectangle 60,115 310,352" "$2"; }
untree "$full" "$(dt_work)/full.png"
untree "$raised" "$(dt_work)/raised.png"
diff=$(compare -metric AE "$(dt_work)/full.png" "$(dt_work)/raised.png" null: 2>&1 | cut -d' ' -f1)
dt_expect_eq "pixels that differ from the full window after Raise" "$diff" 0

# Quit ends the player as its close button does.
dbus-send --session --print-reply --dest="org.mpris.MediaPlayer2.$P" /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit \
    >/dev/null || dt_fail "Quit failed"
dt_wait_exit app
dt_expect_eq "exit status after Quit" "$DT_RC" 0
[ -z "$(playerctl -l 2>/dev/null | grep '^vellora\.')" ] || dt_fail "the bus name stayed after Quit"

# A player killed while it plays leaves no inhibit behind.
start
pc play >/dev/null
wait_status Playing "play at the next start"
wait_inhibits 1 "playing at the next start"
dt_term app KILL
dt_wait_exit app
wait_inhibits 0 "after kill -9"
dt_done
