#!/usr/bin/env bash
# The disc played from folders whose names hold what a Linux file name may:
# quotes, $, backticks, ;, a line break, bytes that are no UTF-8 and letters
# that code page 1251 does not have. From each, the filter must be registered
# (the player's own graph then plays the first track: the captured sound is
# the book, not silence), the questionnaire must reach the document opener as
# the copy's own path, the outside player must play the track from there,
# and nothing may run what a name says (no marker file).
# Usage: player_paths_test.sh PLAYER WINAMP_CLIENT
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
client=$2
[ -x "$player" ] || dt_fail "no player at $player"
disc=$(cd "$(dirname "$player")" && pwd)
compgen -G "$disc/Глава 01/*.mp3" > /dev/null || { dt_log_line "SKIP: the disc has no sound"; exit 0; }

# Each name would create the marker if any part of the player or its helpers
# gave it to a shell.
names=(
    'a "quoted" disc'
    "it's \$HOME \$(touch vellora-marker)"
    'back`touch vellora-marker`tick'
    'semi;touch vellora-marker;colon & pipe|'
    $'line\nbreak\ttab'
    $'bytes \xff\xfe not UTF-8'
    '日本語 ☃ Ελληνικά'
    'back\slash\'
)

# Documents go to xdg-open: a stand-in records its one argument, NUL-ended.
mkdir -p "$(dt_work)/bin" "$(dt_work)/cwd"
cat >"$(dt_work)/bin/xdg-open" <<'STUB'
#!/bin/sh
printf '%s\0' "$1" >>"$VELLORA_TEST_OPENED"
STUB
chmod +x "$(dt_work)/bin/xdg-open"
export PATH="$(dt_work)/bin:/usr/bin:/bin"
unset VELLORA_SYSTEM_DIR
cd "$(dt_work)/cwd" || dt_fail "no working folder"

dt_start_x 1024x768
i=0
for name in "${names[@]}"; do
    i=$((i + 1))
    shown=$(printf '%q' "$name")
    parent="$(dt_work)/$name"
    copy="$parent/disc"
    mkdir -p "$copy" || dt_fail "cannot make $shown"
    # What playing the first track needs: the player, its helpers, the
    # filter, the documents and the first chapter.
    cp -a "$player" "$disc/orvoaudio.ax" "$disc/system" "$disc/Anketa.rtf" "$disc/HowToUse.htm" \
        "$disc/Глава 01" "$copy/" || dt_fail "cannot copy the disc into $shown"
    # A home of its own: a registration from an earlier copy must not help.
    export VELLORA_HOME="$(dt_work)/home-$i"
    mkdir -m 700 "$VELLORA_HOME"
    REGISTRY="$VELLORA_HOME/registry.reg"
    export VELLORA_TEST_OPENED="$(dt_work)/opened-$i"
    : >"$VELLORA_TEST_OPENED"
    wav="$(dt_work)/captured-$i.wav"
    export VELLORA_AUDIO_SINK="wavenc ! filesink sync=true location=$wav"

    player_start "app$i" "$copy/$(basename "$player")"
    wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$(dt_pixel "$(dt_shot root)" 3 3)"
    # The first track of the first chapter, then Play.
    dt_move 1000 700
    dt_double_click $((PLAYER_X + 70 + 60)) $((PLAYER_Y + 147 + 8 + 17))
    sleep 0.5
    dt_click $((PLAYER_X + 268 + 17)) $((PLAYER_Y + 448 + 13))
    sleep 2.5
    dt_click $((PLAYER_X + 342 + 17)) $((PLAYER_Y + 448 + 13)) # Stop
    # The questionnaire in the disc root.
    dt_click $((PLAYER_X + 538)) $((PLAYER_Y + 392))
    for _ in $(seq $((DT_TIMEOUT * 20))); do
        [ -s "$VELLORA_TEST_OPENED" ] && break
        sleep 0.05
    done
    sleep 0.3
    dt_term "app$i" TERM
    dt_wait_exit "app$i"
    dt_expect_eq "exit status from $shown" "$DT_RC" 0

    rms=$(sox "$wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
    dt_log_line "$shown: RMS amplitude ${rms:-none}"
    awk -v r="${rms:-0}" 'BEGIN { exit !(r >= 0.01) }' || dt_fail "nothing was heard from $shown (RMS ${rms:-none})"
    cmp -s <(printf '%s\0' "$copy/Anketa.rtf") "$VELLORA_TEST_OPENED" ||
        dt_fail "the questionnaire from $shown opened $(printf '%q' "$(tr '\0' '|' <"$VELLORA_TEST_OPENED")")"

    # The same track through the outside player, installed in this home.
    export VELLORA_HOME="$(dt_work)/home-$i-outside"
    mkdir -m 700 "$VELLORA_HOME"
    mkdir -p "$VELLORA_HOME/drive_c/Program Files/Winamp"
    cp "$disc/wa/"* "$VELLORA_HOME/drive_c/Program Files/Winamp/"
    player_start "outside$i" "$copy/$(basename "$player")"
    dt_move 1000 700
    dt_double_click $((PLAYER_X + 70 + 60)) $((PLAYER_Y + 147 + 8 + 17))
    position=""
    for _ in $(seq 100); do
        position=$("$client" position 2>/dev/null) && [ "${position:--1}" -gt 0 ] && break
        sleep 0.1
    done
    dt_log_line "$shown: the outside player is at ${position:-none} ms"
    [ "${position:--1}" -gt 0 ] || dt_fail "the outside player did not play from $shown"
    dt_term "outside$i" TERM
    dt_wait_exit "outside$i"
    dt_expect_eq "exit status with the outside player from $shown" "$DT_RC" 0
    for _ in $(seq 50); do [ "$("$client" exists)" = 0 ] && break; sleep 0.1; done
done

markers=$(find "$(dt_work)" "$HOME" /tmp -maxdepth 3 -name vellora-marker 2>/dev/null | head -5)
dt_expect_eq "marker files" "$markers" ""
dt_done
