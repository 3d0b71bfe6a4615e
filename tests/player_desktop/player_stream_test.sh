#!/usr/bin/env bash
# The player's sound stream on a private PulseAudio server with two null
# sinks: the stream names the player, its icon, the music role and the track
# being played, goes to the sink the listener chose as default, and carries
# the spoken book.
# Usage: player_stream_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
needs_disc_with_sound "$player"
command -v pulseaudio >/dev/null || dt_fail "pulseaudio is missing (tools/install-deps.sh)"
gst-inspect-1.0 pulsesink >/dev/null 2>&1 || dt_fail "GStreamer has no pulsesink (tools/install-deps.sh)"

pa="$(dt_work)/pulse"
mkdir -p "$pa"
export PULSE_RUNTIME_PATH="$pa" PULSE_SERVER="unix:$pa/native"
unset VELLORA_AUDIO_SINK
HOME="$pa" dt_spawn pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    -L "module-native-protocol-unix socket=$pa/native auth-anonymous=1" \
    -L "module-null-sink sink_name=speakers" -L "module-null-sink sink_name=headphones" -L module-stream-restore
for _ in $(seq $((DT_TIMEOUT * 10))); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || dt_fail "the private PulseAudio server did not start"
# The listener's choice: the second output.
pactl set-default-sink headphones

dt_start_x 1024x768
player_start app "$player"
wait_painted 10 20 "$(dt_pixel "$(dt_shot root)" 3 3)"
dt_double_click $((70 + 60)) $((147 + 8 + 17))   # the first track

inputs=""
for _ in $(seq $((DT_TIMEOUT * 10))); do
    inputs=$(pactl list sink-inputs 2>/dev/null)
    grep -q 'media.title = ' <<<"$inputs" && break
    sleep 0.1
done
prop() { sed -n "s/^[[:space:]]*$1 = \"\(.*\)\"$/\1/p" <<<"$inputs" | head -n 1; }
dt_expect_eq "application.name" "$(prop application.name)" "Vellora"
dt_expect_eq "application.icon_name" "$(prop application.icon_name)" "vellora"
dt_expect_eq "media.role" "$(prop media.role)" "music"
dt_expect_eq "media.title" "$(prop media.title)" "Сорокина Губа"
sink=$(sed -n 's/^[[:space:]]*Sink: \([0-9]*\)$/\1/p' <<<"$inputs" | head -n 1)
dt_expect_eq "the stream's output" "$(pactl list short sinks | awk -v s="$sink" '$1 == s {print $2}')" "headphones"

raw="$(dt_work)/monitor.raw"
timeout 2 parec -d headphones.monitor --format=s16le --rate=44100 --channels=1 >"$raw" 2>/dev/null
rms=$(sox -t raw -e signed -b 16 -r 44100 -c 1 "$raw" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
dt_log_line "the chosen output carries RMS ${rms}"
awk -v r="${rms:-0}" 'BEGIN { exit !(r >= 0.01) }' || dt_fail "the chosen output is silent (RMS ${rms})"

# The next track renames the stream.
dt_click $((430 + 17)) $((448 + 13))   # Next
for _ in $(seq $((DT_TIMEOUT * 10))); do
    inputs=$(pactl list sink-inputs 2>/dev/null)
    [ "$(prop media.title)" = "Поезд" ] && break
    sleep 0.1
done
dt_expect_eq "media.title after the next track" "$(prop media.title)" "Поезд"

dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
dt_done
