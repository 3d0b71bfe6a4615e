#!/usr/bin/env bash
# The real player driven from the keyboard under Xvfb: Down and Enter start
# the first track, Space pauses and resumes (the captured sound stops and
# flows again), Right and Left skip 5 s (the position journal, which notes
# every seek, shows the place), + and - move the volume slider's thumb on
# the screen, and so does the wheel over it; the wheel scrolls the tree and
# its skinned bar; Ctrl+2 shows the second tab.
# Usage: player_keys_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
needs_disc_with_sound "$player"

dt_start_x 1024x768
raw="$(dt_work)/captured.raw"
export VELLORA_AUDIO_SINK="audioconvert ! audio/x-raw,format=S16LE,channels=2 ! filesink sync=true buffer-mode=unbuffered location=$raw"
journal="$VELLORA_HOME/journal-QZ-MP3-417"

root=$(dt_pixel "$(dt_shot root)" 3 3)
player_start app "$player"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
xdotool windowfocus --sync "$PLAYER_WID" 2>/dev/null

size() { stat -c %s "$raw" 2>/dev/null || echo 0; }
# The newest record's field of the journal.
journal_field() {
    tr '\0' '\n' < "$journal" | awk -v k="$1=" '
        /^VJ1 / { seq = $2 + 0 } index($0, k) == 1 && seq >= best { best = seq; v = substr($0, length(k) + 1) }
        END { print v }'
}
wait_journal() {  # FIELD VALUE
    for _ in $(seq 60); do [ "$(journal_field "$1")" = "$2" ] && return 0; sleep 0.1; done
    dt_fail "the journal's $1 is '$(journal_field "$1")', expected '$2'"
}

# The tree takes the keyboard: Down selects (and so opens) the next chapter,
# Down again its first track, Enter plays it.
dt_key Down Down Return
for _ in $(seq 100); do [ "$(size)" -gt 8192 ] && break; sleep 0.1; done
[ "$(size)" -gt 8192 ] || dt_fail "Enter started no sound"
wait_journal state playing

dt_key space
wait_journal state paused
a=$(size); sleep 1; b=$(size)
dt_expect_eq "no sound flows while paused" "$b" "$a"
dt_key space
wait_journal state playing
sleep 1
[ "$(size)" -gt "$b" ] || dt_fail "Space did not resume the sound"

# Escape: the keyboard leaves the tree (there Left and Right walk the
# tree); then Right: 5 s on (125 frames); Left: 5 s back.
dt_key Escape
before=$(journal_field position)
dt_key Right
for _ in $(seq 30); do p=$(journal_field position); [ "$p" -ge $((before + 120)) ] && break; sleep 0.1; done
p=$(journal_field position)
[ "$p" -ge $((before + 120)) ] && [ "$p" -le $((before + 175)) ] || dt_fail "Right went from $before to $p frames"
dt_key Left
for _ in $(seq 30); do q=$(journal_field position); [ "$q" -le $((p - 80)) ] && break; sleep 0.1; done
q=$(journal_field position)
[ "$q" -le $((p - 80)) ] || dt_fail "Left went from $p to $q frames"

# The volume thumb moves left on minus and back on plus.
vol_before=$(dt_shot volume-100)
dt_key minus minus minus minus
sleep 0.5
vol_low=$(dt_shot volume-80)
compare -metric AE -extract 110x12+$((PLAYER_X + 266))+$((PLAYER_Y + 429)) "$vol_before" "$vol_low" null: 2>/dev/null &&
    dt_fail "minus did not move the volume thumb"
dt_key plus plus plus plus
sleep 0.5
vol_back=$(dt_shot volume-back)
compare -metric AE -extract 110x12+$((PLAYER_X + 266))+$((PLAYER_Y + 429)) "$vol_before" "$vol_back" null: 2>/dev/null ||
    dt_fail "plus did not bring the volume thumb back"

# The wheel (buttons 4 and 5): over the volume slider it moves the thumb,
# over the tree it scrolls the rows and the skinned bar's thumb.
xdotool mousemove $((PLAYER_X + 300)) $((PLAYER_Y + 434)) click 5 click 5 click 5 click 5
sleep 0.5
wheel_low=$(dt_shot wheel-volume-80)
compare -metric AE -extract 110x12+$((PLAYER_X + 266))+$((PLAYER_Y + 429)) "$vol_low" "$wheel_low" null: 2>/dev/null ||
    dt_fail "four notches down over the slider did not set the volume to 80"
xdotool click 4 click 4 click 4 click 4
tree_before=$(dt_shot wheel-tree-before)
xdotool mousemove $((PLAYER_X + 150)) $((PLAYER_Y + 240)) click 5 click 5
sleep 0.5
tree_after=$(dt_shot wheel-tree-after)
compare -metric AE -extract 250x240+$((PLAYER_X + 55))+$((PLAYER_Y + 110)) "$tree_before" "$tree_after" null: 2>/dev/null &&
    dt_fail "the wheel did not scroll the tree"
compare -metric AE -extract 12x200+$((PLAYER_X + 290))+$((PLAYER_Y + 128)) "$tree_before" "$tree_after" null: 2>/dev/null &&
    dt_fail "the tree's skinned bar did not follow the wheel"

# Ctrl+2: the second tab's text replaces the first one's.
tab1=$(dt_shot tab-1)
dt_key ctrl+2
sleep 0.5
tab2=$(dt_shot tab-2)
compare -metric AE "$tab1" "$tab2" null: 2>/dev/null && dt_fail "Ctrl+2 changed nothing on the screen"

dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
dt_done
