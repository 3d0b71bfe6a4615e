#!/usr/bin/env bash
# One window per book: a second start of the same book, while the first
# plays at the small size, ends within a second with status 0 and brings
# the first window up at its full size; the first goes on playing.
# Usage: player_instance_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
needs_disc_with_sound "$player"

dt_start_x 1024x768
wav="$(dt_work)/captured.wav"
export VELLORA_AUDIO_SINK="wavenc ! filesink sync=true location=$wav"
player_start app "$player"
root=$(dt_pixel "$(dt_shot root)" 3 3)
wait_painted 10 20 "$root"
dt_double_click $((70 + 60)) $((147 + 8 + 17))   # the first track plays
sleep 1
# (20, 200) lies in the full window's shape and outside the small one's.
full=$(dt_screen_pixel 20 200)
[ "$full" != "$root" ] || dt_fail "the full window does not cover (20, 200)"
dt_click $((323 + 6)) $((361 + 5))   # the size switch
dt_wait_pixel 20 200 "$root"

started=$(date +%s%N)
timeout 10 "$player" >"$(dt_work)/second.log" 2>&1
rc=$?
ms=$(( ($(date +%s%N) - started) / 1000000 ))
dt_log_line "the second start ended after ${ms} ms: $(cat "$(dt_work)/second.log")"
dt_expect_eq "exit status of the second start" "$rc" 0
[ "$ms" -lt 1000 ] || dt_fail "the second start took ${ms} ms"
dt_wait_pixel 20 200 "$full"
[ "$(player_windows | wc -l)" = 1 ] || dt_fail "more than one window: $(player_windows)"

dt_running app || dt_fail "the first player ended"
s1=$(stat -c %s "$wav")
sleep 1.5
s2=$(stat -c %s "$wav")
[ "$s2" -gt "$s1" ] || dt_fail "the first player stopped playing ($s1 -> $s2 bytes)"

dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status of the first" "$DT_RC" 0
dt_done
