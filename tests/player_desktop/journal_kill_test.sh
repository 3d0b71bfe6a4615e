#!/usr/bin/env bash
# The place survives kill -9. The real player plays its own graph under
# Xvfb into a clock-synchronised capture file, and is killed with SIGKILL at a
# random moment while it plays; the next start must restore a place within
# 2 s of where the sound was (the captured samples tell), keep the registry
# file readable, and lose no bookmark, recent position or window place.
# Several chains run side by side, each with its own X server and home.
# Usage: journal_kill_test.sh PLAYER [CYCLES] [CHAINS]
set -uo pipefail
player=$1
cycles=${2:-200}
chains=${3:-6}

if [ -z "${JK_CHAIN:-}" ]; then
    # The parent: start the chains, wait for all, report.
    source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
    [ -x "$player" ] || dt_fail "no player at $player"
    compgen -G "$(dirname "$player")/Глава 01/*.mp3" > /dev/null || { dt_log_line "SKIP: the disc has no sound"; exit 0; }
    per=$(( (cycles + chains - 1) / chains ))
    pids=()
    for c in $(seq 1 "$chains"); do
        # A home and a runtime folder of its own: one player per book and user
        # would otherwise hand every other chain's start to the first player.
        mkdir -p "$VELLORA_HOME/chain$c/run"
        chmod 700 "$VELLORA_HOME/chain$c/run"
        JK_CHAIN=$c VELLORA_HOME="$VELLORA_HOME/chain$c" XDG_RUNTIME_DIR="$VELLORA_HOME/chain$c/run" \
            DT_NAME="journal_kill_$c" \
            bash "$0" "$player" "$per" 1 >"$DT_WORK/chain$c.log" 2>&1 &
        pids+=($!)
    done
    failed=0
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || failed=1
    done
    for c in $(seq 1 "$chains"); do
        grep -E 'FAIL|PASS|cycles' "$DT_WORK/chain$c.log" >&2
    done
    if [ "$failed" = 1 ]; then
        for c in $(seq 1 "$chains"); do tail -n 40 "$DT_WORK/chain$c.log" >&2; done
        dt_fail "a chain failed"
    fi
    dt_log_line "$((per * chains)) kills in $chains chains"
    dt_done
fi

source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"
dt_start_x 1024x768
wav="$(dt_work)/captured.raw"
# Raw 16-bit stereo samples (the disc is encoded at 44.1 kHz) straight into a synchronised, unbuffered file
# sink: a muxer (wavenc) would also keep what the decoder produces before a
# resumed place, and a buffered sink would hold back its last 64 KB.
export VELLORA_AUDIO_SINK="audioconvert ! audio/x-raw,format=S16LE,channels=2 ! filesink sync=true buffer-mode=unbuffered location=$wav"

# reg_value SECTION NAME: the value's text (a dword as decimal), or nothing.
reg_value() {
    [ -f "$REGISTRY" ] || return 0
    local v
    v=$(awk -v sec="$1" -v name="\"$2\"" '
        /^\[/ { sub(/\r$/, ""); n = split($0, parts, "\\\\"); s = parts[n]; sub(/\]$/, "", s); inside = (s == sec); next }
        inside {
            sub(/\r$/, "")
            eq = index($0, "=")
            if (substr($0, 1, eq - 1) != name) next
            v = substr($0, eq + 1)
            if (v !~ /^dword:/) { sub(/^"/, "", v); sub(/"$/, "", v) }
            print v; exit
        }' "$REGISTRY")
    case $v in
        dword:*) v=$((16#${v#dword:})); [ "$v" -ge 2147483648 ] && v=$((v - 4294967296)); printf '%s\n' "$v" ;;
        *) printf '%s\n' "$v" ;;
    esac
}

LAST=QZ-MP3-417_LastUsed
LISTS=QZ-MP3-417_Bookmarks
play_x() { echo $((PLAYER_X + 268 + 17)); }
play_y() { echo $((PLAYER_Y + 448 + 13)); }

# Frames (25 a second) of sound in the capture file: 16-bit stereo, 44.1 kHz.
captured_frames() {
    [ -s "$wav" ] || { echo 0; return; }
    echo $(( $(stat -c %s "$wav") * 25 / 176400 ))
}

# One clean run first: a window place and a bookmark that the kills must keep.
rm -f "$wav"
root=$(dt_pixel "$(dt_shot root)" 3 3)
player_start app "$player"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
# The first track of the first chapter (the tree's second row) plays a moment.
dt_double_click $((PLAYER_X + 70 + 60)) $((PLAYER_Y + 147 + 8 + 17))
for _ in $(seq 100); do [ -s "$wav" ] && break; sleep 0.05; done
sleep 0.5
dt_term app TERM
dt_wait_exit app
[ -n "$(reg_place)" ] || dt_fail "the clean run saved no window place"
place=$(reg_place)
new=$(awk -v sec="\\$LISTS]" '
    /^\[/ { inside = index($0, sec) == length($0) - length(sec) + 1 }
    inside && /^"Bookmark0(File|Pos)?"=/ { next }
    { print }
    /^\[/ && inside {
        print "\"Bookmark0\"=\"Закладка для проверки\""
        print "\"Bookmark0File\"=\"x.mp3\""
        print "\"Bookmark0Pos\"=dword:0000004d"
    }' "$REGISTRY") || dt_fail "cannot rewrite the registry file"
printf '%s\n' "$new" > "$REGISTRY"
[ "$(reg_value "$LISTS" Bookmark0Pos)" = 77 ] || dt_fail "the test's bookmark was not written"

prev_track="" prev_start=0 prev_frames=-1 prev_last0=""
worst=0
for cycle in $(seq 1 "$cycles"); do
    rm -f "$wav"
    player_start app "$player"
    # The restored place (recovery has reached the registry file before the window shows).
    track=$(reg_value "$LAST" Track)
    position=$(reg_value "$LAST" Position)
    position=${position:-0}
    if [ "$prev_frames" -ge 0 ]; then
        # Play at a run's first start begins 3 s (75 frames) before the
        # remembered place; the journal keeps where the sound really was.
        from=$((prev_start > 75 ? prev_start - 75 : 0))
        if [ "$track" = "$prev_track" ]; then expected=$((from + prev_frames)); else expected=$prev_frames; fi
        diff=$((position - expected))
        [ "${diff#-}" -gt "$worst" ] && worst=${diff#-}
        [ "${diff#-}" -le 50 ] || dt_fail "cycle $cycle: restored $position frames of '$track', the sound was at $expected (previous track '$prev_track' from $prev_start)"
        [ "$(reg_value "$LISTS" Last0Pos)" = "$position" ] || dt_fail "cycle $cycle: the newest recent position is not the restored place"
        [ "$(reg_value "$LISTS" Last1)" = "$prev_last0" ] || dt_fail "cycle $cycle: the recent positions were not pushed down"
    fi
    [ "$(reg_place)" = "$place" ] || dt_fail "cycle $cycle: the window place changed to $(reg_place)"
    [ "$(reg_value "$LISTS" Bookmark0)" = "Закладка для проверки" ] || { cat "$REGISTRY" >&2; dt_fail "cycle $cycle: the bookmark is gone"; }
    [ "$(reg_value "$LISTS" Bookmark0Pos)" = 77 ] || dt_fail "cycle $cycle: the bookmark's place changed"
    compgen -G "$REGISTRY.corrupt-*" > /dev/null && dt_fail "cycle $cycle: the registry file could not be read"
    grep -q '^journal: ' "$(dt_log app)" && dt_fail "cycle $cycle: the journal was not intact: $(grep '^journal: ' "$(dt_log app)")"

    prev_track=$track prev_start=$position prev_last0=$(reg_value "$LISTS" Last0)
    wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
    [ -n "${JK_VERBOSE:-}" ] && dt_log_line "cycle $cycle: started, Play"
    # The pointer still stands on Play from the last cycle, and a synced move
    # to where it already is waits for a motion that never comes.
    xdotool mousemove 0 0
    dt_click "$(play_x)" "$(play_y)"
    # Wait until sound flows, then kill at a random moment 0.2 - 1.7 s later.
    for _ in $(seq 600); do [ -s "$wav" ] && [ "$(stat -c %s "$wav")" -gt 4096 ] && break; sleep 0.05; done
    [ -s "$wav" ] || dt_fail "cycle $cycle: Play gave no sound"
    [ -n "${JK_VERBOSE:-}" ] && dt_log_line "cycle $cycle: sound"
    sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", 0.2 + 1.5 * r / 32768 }')"
    dt_term app KILL
    dt_wait_exit app
    prev_frames=$(captured_frames)
    [ -n "${JK_VERBOSE:-}" ] && dt_log_line "cycle $cycle: killed after $(stat -c %s "$wav") bytes, $prev_frames frames; journal: $(tr '\0' '\n' < "$VELLORA_HOME/journal-QZ-MP3-417" | grep -a 'position=\|state=' | tr '\n' ' ')"
done
dt_log_line "$cycles cycles, largest distance from the sound $worst frames"
dt_done
