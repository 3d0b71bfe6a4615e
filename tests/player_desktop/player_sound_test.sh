#!/usr/bin/env bash
# The real player plays real sound: under Xvfb, its own graph's output goes
# through a clock-synchronised capture into a WAV file instead of a sound
# card. A double-click on the first track and then Play must make the
# read-out advance, and the captured samples must be the spoken book (a
# clearly audible level), not silence.
# With --moved the whole disc folder is first copied elsewhere and played
# from there, with no system folder given and no build folder on PATH: the
# player must find its registration tool and filter beside itself and the
# filter must be registered from the copy.
# Usage: player_sound_test.sh PLAYER [--moved]
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
moved=${2:-}
needs_disc_with_sound "$player"

dt_start_x 1024x768
if [ "$moved" = --moved ]; then
    copy="$(dt_work)/Другой диск"
    cp -a "$(dirname "$player")" "$copy" || dt_fail "cannot copy the disc"
    chmod -R a-w "$copy"
    player="$copy/$(basename "$player")"
    unset VELLORA_SYSTEM_DIR
    export PATH=/usr/bin:/bin
fi
wav="$(dt_work)/captured.wav"
# A file sink that synchronises on the pipeline clock, as a sound card would.
export VELLORA_AUDIO_SINK="wavenc ! filesink sync=true location=$wav"

player_start app "$player"
wait_painted 10 20 "$(dt_pixel "$(dt_shot root)" 3 3)"

# The first track of the first chapter (the tree's second row), then Play.
dt_double_click $((70 + 60)) $((147 + 8 + 17))
sleep 1
before=$(dt_shot readout-before)
dt_click $((268 + 17)) $((448 + 13))
# The read-out (client 401,374 - 446,389) changes while the track plays.
changed=no
for _ in $(seq 1 40); do
    sleep 0.25
    now=$(dt_shot readout-now)
    if ! compare -metric AE -extract 45x15+401+374 "$before" "$now" null: 2> /dev/null; then
        changed=yes
        break
    fi
done
dt_expect_eq "read-out advances while playing" "$changed" yes
sleep 3
dt_click $((342 + 17)) $((448 + 13))   # Stop: the capture file is complete
sleep 0.5
dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0

[ -s "$wav" ] || dt_fail "no samples were captured"
# The stream never ended, so the WAV header holds no length: count bytes
# (16-bit samples at 44.1 kHz; two seconds of mono are 176400 bytes).
bytes=$(stat -c %s "$wav")
rms=$(sox "$wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
dt_log_line "captured ${bytes} bytes of sound, RMS amplitude ${rms}"
[ "$bytes" -ge 176400 ] || dt_fail "only ${bytes} bytes of sound were captured"
awk -v r="$rms" 'BEGIN { exit !(r >= 0.01) }' || dt_fail "the captured sound is silent (RMS ${rms})"
if [ "$moved" = --moved ]; then
    # The filter's registration names the copy's file (a Windows path on Z:).
    want="Z:$(printf '%s' "$copy/orvoaudio.ax" | sed 's|/|\\\\|g')"
    got=$(iconv -f UTF-8 -t UTF-8 "$REGISTRY" | grep -F -A3 'InprocServer32]' | grep -F '@=' | head -1 | tr -d '\r')
    dt_log_line "registered: $got"
    dt_expect_eq "filter registered from the copy" "$got" "@=\"$want\""
    chmod -R u+w "$copy"
fi
dt_done
