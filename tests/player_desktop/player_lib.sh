# Shared steps of the player's desktop tests: starting the real player and
# getting past its install question, and reading or writing the saved window
# place in the per-user registry file. Source it after tests/desktop/lib.sh.

# Visible top-level windows named exactly "Vellora": the main window, or the
# install question while it is open.
player_windows() { xdotool search --onlyvisible --name '^Vellora$' 2>/dev/null; }

# player_start NAME PLAYER: starts the player and waits for its main window
# (646 x 486, or PLAYER_WIDTH wide). When no outside player is installed, the player first asks
# whether to install one; the answer is "no" (Escape on the focused box), so
# it plays through its own graph. Sets PLAYER_WID and PLAYER_X/Y.
PLAYER_WID=""
PLAYER_X="" PLAYER_Y=""
player_start() {
    local name=$1 player=$2 i w ww answered=""
    dt_spawn "$name" "$player"
    PLAYER_WID=""
    for i in $(seq $((DT_TIMEOUT * 10))); do
        dt_running "$name" || dt_fail "$name ended before its window appeared"
        for w in $(player_windows); do
            read -r _ _ ww _ < <(dt_geometry "$w")
            if [ "$ww" = "${PLAYER_WIDTH:-646}" ]; then
                PLAYER_WID=$w
            elif [ -z "$answered" ] || [ $((i - answered)) -ge 30 ]; then
                # Asked again after 3 s in case the first key press came
                # before the box took the focus.
                dt_shot "$name-question" >/dev/null
                xdotool windowfocus --sync "$w" 2>/dev/null
                xdotool key Escape
                answered=$i
            fi
        done
        [ -n "$PLAYER_WID" ] && break
        sleep 0.1
    done
    [ -n "$PLAYER_WID" ] || dt_fail "the main window of $name did not appear"
    read -r PLAYER_X PLAYER_Y _ _ < <(dt_geometry "$PLAYER_WID")
}

# wait_painted X Y ROOT: waits until the screen at (X, Y) no longer shows the
# root window's colour (the window has painted there).
wait_painted() {
    local i got=""
    for i in $(seq $((DT_TIMEOUT * 5))); do
        got=$(dt_screen_pixel "$1" "$2")
        [ "$got" != "$3" ] && return 0
        sleep 0.2
    done
    dt_fail "nothing was painted at ($1,$2)"
}

# wait_geometry WID "X Y": waits until the window stands at that place.
wait_place() {
    local i x y
    for i in $(seq $((DT_TIMEOUT * 10))); do
        read -r x y _ _ < <(dt_geometry "$1")
        [ "$x $y" = "$2" ] && return 0
        sleep 0.1
    done
    dt_fail "the window stands at ($x, $y), expected ($2)"
}

REGISTRY="$VELLORA_HOME/registry.reg"

# reg_place: the saved window place, "X Y" in decimal (signed), or nothing.
reg_place() {
    [ -f "$REGISTRY" ] || return 0
    local hex x y
    hex=$(awk '
        /^\[/ { inside = ($0 ~ /\\VelloraWnd\]\r?$/) ; next }
        inside && /^"X"=dword:/ { sub(/\r$/, ""); x = substr($0, 11) }
        inside && /^"Y"=dword:/ { sub(/\r$/, ""); y = substr($0, 11) }
        END { if (x != "" && y != "") print x, y }
    ' "$REGISTRY")
    [ -n "$hex" ] || return 0
    read -r x y <<<"$hex"
    x=$((16#$x)) y=$((16#$y))
    [ "$x" -ge 2147483648 ] && x=$((x - 4294967296))
    [ "$y" -ge 2147483648 ] && y=$((y - 4294967296))
    printf '%s %s\n' "$x" "$y"
}

# reg_set_place X Y: replaces the saved window place in the registry file (it
# must hold one already, from an earlier run). Negative values are stored as
# their 32-bit pattern, as the registry keeps a DWORD.
reg_set_place() {
    local x y
    x=$(printf '%08x' $(( $1 & 0xffffffff )))
    y=$(printf '%08x' $(( $2 & 0xffffffff )))
    [ -n "$(reg_place)" ] || dt_fail "no saved window place to replace"
    local new
    new=$(awk -v x="$x" -v y="$y" '
        /^\[/ { inside = ($0 ~ /\\VelloraWnd\]\r?$/) }
        inside && /^"X"=dword:/ { print "\"X\"=dword:" x; next }
        inside && /^"Y"=dword:/ { print "\"Y\"=dword:" y; next }
        { print }
    ' "$REGISTRY") || dt_fail "cannot rewrite the registry file"
    printf '%s\n' "$new" >"$REGISTRY"
    dt_expect_eq "saved place after the rewrite" "$(reg_place)" "$1 $2"
}

# drag_header WID DX DY: drags the window by its title strip (client 200, 5)
# and waits until it has followed the pointer.
drag_header() {
    local x y
    read -r x y _ _ < <(dt_geometry "$1")
    xdotool mousemove --sync $((x + 200)) $((y + 5)) mousedown 1
    xdotool mousemove --sync $((x + 200 + $2 / 2)) $((y + 5 + $3 / 2))
    xdotool mousemove --sync $((x + 200 + $2)) $((y + 5 + $3))
    wait_place "$1" "$((x + $2)) $((y + $3))"
    xdotool mouseup 1
}

# needs_disc_with_sound PLAYER: fails without the player, and ends the test
# as skipped when the disc beside it has no sound.
needs_disc_with_sound() {
    [ -x "$1" ] || dt_fail "no player at $1"
    compgen -G "$(dirname "$1")/Глава 01/*.mp3" > /dev/null || { dt_log_line "SKIP: the disc has no sound"; exit 0; }
}
