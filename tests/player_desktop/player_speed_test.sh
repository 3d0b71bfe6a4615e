#!/usr/bin/env bash
# The playback speed in the real player under Xvfb, on the disc's long track:
# 2x chosen from the control bar's menu (a right-click on Play, then the
# last item), the mark beside the read-out; paused and resumed at 2x, the
# read-out keeps ticking; 10 s of the book pass in about 5 s of wall time;
# the voice's main frequency in the sound captured at 2x is the one of the
# same stretch of the track at 1x (the pitch kept); the speed is remembered,
# and the next run shows it and plays at it. On a private session bus, the
# desktop's media controls report the rate.
# Usage: player_speed_test.sh PLAYER
set -uo pipefail
if [ -z "${VELLORA_PRIVATE_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "dbus-run-session is missing (tools/install-deps.sh)"; exit 1; }
    VELLORA_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep --line-buffered -v 'Failed to set fd limit' >&2)
fi
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
[ -x "$player" ] || dt_fail "no player at $player"
compgen -G "$(dirname "$player")/Глава 04/02 *.mp3" > /dev/null || { dt_log_line "SKIP: the disc has no long track"; exit 0; }

# Only the private session bus: no system bus (login1) is asked.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$(dt_work)/no-system-bus"
dt_start_x 1024x768
raw="$(dt_work)/captured.raw"
rate=8000
export VELLORA_AUDIO_SINK="audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=$rate ! filesink sync=true buffer-mode=unbuffered location=$raw"
journal="$VELLORA_HOME/journal-QZ-MP3-417"

root=$(dt_pixel "$(dt_shot root)" 3 3)
player_start app "$player"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
xdotool windowfocus --sync "$PLAYER_WID" 2>/dev/null

size() { stat -c %s "$raw" 2>/dev/null || echo 0; }
seconds_of() { echo "$1 / (2 * $rate)" | bc -l; }
journal_field() {
    tr '\0' '\n' < "$journal" | awk -v k="$1=" '
        /^VJ1 / { seq = $2 + 0 } index($0, k) == 1 && seq >= best { best = seq; v = substr($0, length(k) + 1) }
        END { print v }'
}
wait_state() {
    for _ in $(seq 100); do [ "$(journal_field state)" = "$1" ] && return 0; sleep 0.05; done
    dt_fail "the journal never said $1"
}
# Pixels of the white text in a crop of the window (W H X Y in client pixels).
white_in() {
    local shot
    shot=$(dt_shot "$1")
    convert "$shot" -crop "$2x$3+$((PLAYER_X + $4))+$((PLAYER_Y + $5))" +repage \
        -fuzz 20% -fill black +opaque white -fill white -opaque white -format '%[fx:int(mean*w*h)]' info:
}
readout() { dt_shot "$1" >/dev/null; convert "$(dt_work)/$1.png" -crop "50x22+$((PLAYER_X + 400))+$((PLAYER_Y + 372))" +repage "$(dt_work)/$1-readout.png"; echo "$(dt_work)/$1-readout.png"; }
mark() { white_in "$1" 40 15 295 395; }
# The media controls' Rate, as a desktop's client reads it.
mpris_rate() {
    local name
    name=$(playerctl -l 2>/dev/null | grep '^vellora\.' | head -n 1)
    [ -n "$name" ] || { echo none; return; }
    dbus-send --session --print-reply --dest="org.mpris.MediaPlayer2.$name" /org/mpris/MediaPlayer2 \
        org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Rate 2>/dev/null |
        awk '/double/ { print $3 }'
}

empty=$(mark no-mark)

# The first track, then the next ones up to the long one (22 minutes).
dt_key Down Down Return
for _ in $(seq 100); do [ "$(size)" -gt 4096 ] && break; sleep 0.1; done
[ "$(size)" -gt 4096 ] || dt_fail "Enter started no sound"
long() { case "$(journal_field path)" in *' 04\\02 '*) return 0 ;; esac; return 1; }
for _ in $(seq 12); do
    long && break
    xdotool key ctrl+Right
    sleep 0.6
done
long || dt_fail "not on the long track: $(journal_field path)"

sleep 2
# 2x from the menu over Play: its last item.
dt_click $((PLAYER_X + 285)) $((PLAYER_Y + 461)) 3
sleep 0.5
dt_shot menu >/dev/null
dt_key Up Return
sleep 0.5
marked=$(mark marked)
dt_log_line "white pixels of the mark: ${empty} at 1x, ${marked} at 2x"
[ "$marked" -gt $((empty + 10)) ] || dt_fail "no speed mark beside the read-out at 2x"
for _ in $(seq 20); do [ "$(mpris_rate)" = 2 ] && break; sleep 0.1; done
dt_expect_eq "the media controls' rate" "$(mpris_rate)" 2

# Paused and resumed at 2x: the fresh graph keeps the rate and the read-out ticks.
sleep 1
dt_key space
wait_state paused
p0=$(journal_field position)
t0=$(date +%s.%N)
dt_key space
wait_state playing
c0=$(size)
sleep 1.5
first=$(readout tick1); sleep 1; second=$(readout tick2)
[ "$(compare -metric AE "$first" "$second" null: 2>&1)" != 0 ] || dt_fail "the read-out stands still after the resume at 2x"
ticked=$(journal_field position)
[ "$ticked" -gt "$((p0 + 25))" ] || dt_fail "the journal's place stands at $ticked after the resume from $p0"
sleep 2.5
dt_key space
t1=$(date +%s.%N)
wait_state paused
c1=$(size)
p1=$(journal_field position)
book=$(echo "($p1 - $p0) * 0.04" | bc -l)
wall=$(echo "$t1 - $t0" | bc -l)
dt_log_line "2x: ${book} s of the book in ${wall} s (frames $p0 -> $p1)"
awk -v b="$book" -v w="$wall" 'BEGIN { exit !(b / w > 1.8 && b / w < 2.2) }' \
    || dt_fail "at 2x ${book} s of the book took ${wall} s"

# The pitch: the voice's main frequency heard at 2x within 5 % of the same
# stretch of the track at 1x.
track=$(compgen -G "$(dirname "$player")/Глава 04/02 *.mp3")
own="$(dt_work)/own.raw"
sox "$track" -t raw -r $rate -e signed -b 16 -c 1 "$own" trim "$(echo "$p0 * 0.04" | bc -l)" "$book" 2>/dev/null \
    || dt_fail "sox cannot read $track"
read -r f1 n1 < <(python3 "$VELLORA_SOURCE_DIR/tests/player_desktop/pitch.py" "$own" $rate 0 "$book")
read -r f2 n2 < <(python3 "$VELLORA_SOURCE_DIR/tests/player_desktop/pitch.py" "$raw" $rate "$(seconds_of "$c0")" "$(seconds_of $((c1 - c0)))")
dt_log_line "main frequency: ${f1} Hz in the track (${n1} frames), ${f2} Hz heard at 2x (${n2} frames)"
[ "$n1" -ge 10 ] && [ "$n2" -ge 10 ] || dt_fail "too little voice captured (${n1} / ${n2} frames)"
awk -v a="$f1" -v b="$f2" 'BEGIN { exit !(b > 0.95 * a && b < 1.05 * a) }' \
    || dt_fail "the pitch changed: ${f1} Hz at 1x, ${f2} Hz at 2x"

dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
grep -q '^"Speed"=dword:000000c8' "$REGISTRY" || dt_fail "the speed was not remembered"

# The next run: the mark at once, and Play at the remembered place goes on at 2x.
player_start again "$player"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
sleep 0.5
[ "$(mark again-mark)" -gt $((empty + 10)) ] || dt_fail "no speed mark after a new start"
dt_click $((PLAYER_X + 285)) $((PLAYER_Y + 461))
wait_state playing
sleep 0.5
dt_key space
wait_state paused
q0=$(journal_field position)
u0=$(date +%s.%N)
dt_key space
wait_state playing
sleep 1.5
first=$(readout again1); sleep 1; second=$(readout again2)
[ "$(compare -metric AE "$first" "$second" null: 2>&1)" != 0 ] || dt_fail "the read-out stands still after the new run's resume"
sleep 1.5
dt_key space
u1=$(date +%s.%N)
wait_state paused
q1=$(journal_field position)
dt_log_line "next run: $(echo "($q1 - $q0) * 0.04" | bc -l) s of the book in $(echo "$u1 - $u0" | bc -l) s"
awk -v b="$(echo "($q1 - $q0) * 0.04" | bc -l)" -v w="$(echo "$u1 - $u0" | bc -l)" 'BEGIN { exit !(b / w > 1.8 && b / w < 2.2) }' \
    || dt_fail "the next run does not play at 2x"
dt_term again TERM
dt_wait_exit again
dt_expect_eq "exit status" "$DT_RC" 0
dt_done
