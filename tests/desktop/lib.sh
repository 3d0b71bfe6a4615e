# Helpers for desktop tests: a private X server, an optional window manager,
# windows found by name, screenshots, pixels, pointer and keys. Source it from
# a bash test script:
#
#   source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
#   dt_start_x            # Xvfb on a free display; DISPLAY is exported
#   dt_start_wm           # optional: openbox
#   dt_spawn app "$bin"   # runs in the background, output in $(dt_log app)
#   wid=$(dt_wait_window '^Vellora$')
#   ...
#   dt_done               # prints the verdict; the exit trap cleans up
#
# Every check that fails calls dt_fail, which prints the reason, keeps a
# screenshot and ends the script with status 1. The exit trap ends every
# process started here (the programs, openbox, Xvfb) and removes the work
# folder. Screenshots stay in ${VELLORA_BUILD_DIR}/desktop-shots/<test>/.

set -uo pipefail

DT_NAME=${DT_NAME:-$(basename "${BASH_SOURCE[1]:-desktop}" .sh)}
DT_WORK=$(mktemp -d "${TMPDIR:-/tmp}/vellora-desktop.XXXXXX")
DT_SHOTS="${VELLORA_BUILD_DIR:-$DT_WORK}/desktop-shots/$DT_NAME"
mkdir -p "$DT_SHOTS"
DT_XVFB_PID=""
DT_WM_PID=""
declare -A DT_PIDS=()
DT_TIMEOUT=${DT_TIMEOUT:-60}   # seconds any single wait may take before it fails (generous: a loaded machine)

dt_log_line() { printf '[%s] %s\n' "$DT_NAME" "$*" >&2; }

dt_cleanup() {
    local name pid
    for name in "${!DT_PIDS[@]}"; do
        pid=${DT_PIDS[$name]}
        kill -TERM "$pid" 2>/dev/null
    done
    for name in "${!DT_PIDS[@]}"; do
        pid=${DT_PIDS[$name]}
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ -n "$DT_WM_PID" ]; then kill -TERM "$DT_WM_PID" 2>/dev/null; wait "$DT_WM_PID" 2>/dev/null; fi
    if [ -n "$DT_XVFB_PID" ]; then kill -TERM "$DT_XVFB_PID" 2>/dev/null; wait "$DT_XVFB_PID" 2>/dev/null; fi
    rm -rf "$DT_WORK"
}
trap dt_cleanup EXIT
trap 'exit 130' INT TERM
# A check that fails inside $(...) runs in a subshell: it signals the script.
trap 'exit 1' USR1

dt_fail() {
    dt_log_line "FAIL: $*"
    if [ -n "${DISPLAY:-}" ] && [ -n "$DT_XVFB_PID" ]; then
        local shot
        shot=$(dt_shot failure 2>/dev/null) && dt_log_line "screenshot: $shot"
        # What the server holds: each top-level window with its name, map
        # state and place.
        dt_log_line "--- top-level windows ---"
        local w
        for w in $(timeout 5 xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
            timeout 5 xwininfo -id "$w" 2>/dev/null |
                awk -v id="$w" '/xwininfo: Window id:/ {sub(/.*Window id: [^ ]+ /, ""); n = $0}
                                /Map State:/ {m = $3} /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
                                /Width:/ {wd = $2} /Height:/ {ht = $2}
                                END {printf "%s %s %s %sx%s+%s+%s\n", id, n, m, wd, ht, x, y}' >&2
        done
    fi
    local name
    for name in "${!DT_PIDS[@]}"; do
        local state=ended
        kill -0 "${DT_PIDS[$name]}" 2>/dev/null && state=running
        if [ -s "$DT_WORK/$name.log" ]; then
            dt_log_line "--- output of $name ($state; last lines) ---"
            tail -n 30 "$DT_WORK/$name.log" >&2
        else
            dt_log_line "--- $name ($state) wrote nothing ---"
        fi
    done
    [ "$BASHPID" != "$$" ] && kill -USR1 $$
    exit 1
}

dt_done() { dt_log_line "PASS"; exit 0; }

# dt_start_x [WIDTHxHEIGHT]: a private Xvfb on a free display (24-bit colour).
dt_start_x() {
    local size=${1:-1024x768}
    local dfile="$DT_WORK/display"
    : >"$dfile"
    # -displayfd: the server picks a free display and writes its number when ready.
    Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset 5>"$dfile" 2>"$DT_WORK/xvfb.log" &
    DT_XVFB_PID=$!
    local i
    for i in $(seq $((DT_TIMEOUT * 20))); do
        [ -s "$dfile" ] && grep -q '[0-9]' "$dfile" && break
        kill -0 "$DT_XVFB_PID" 2>/dev/null || dt_fail "Xvfb did not start: $(cat "$DT_WORK/xvfb.log")"
        sleep 0.05
    done
    [ -s "$dfile" ] || dt_fail "Xvfb gave no display"
    export DISPLAY=":$(tr -dc '0-9' <"$dfile")"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
    dt_log_line "Xvfb on $DISPLAY"
}

# dt_start_wm: openbox as window manager (it takes over the close request,
# Alt+F4 and minimising).
dt_start_wm() {
    command -v openbox >/dev/null || dt_fail "openbox is not installed (tools/install-deps.sh)"
    openbox --sm-disable >"$DT_WORK/openbox.log" 2>&1 &
    DT_WM_PID=$!
    local i
    for i in $(seq $((DT_TIMEOUT * 20))); do
        # openbox announces itself on the root window once it manages the screen.
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            export DT_WM=openbox   # tells programs under test that a window manager runs
            return 0
        fi
        kill -0 "$DT_WM_PID" 2>/dev/null || dt_fail "openbox ended: $(cat "$DT_WORK/openbox.log")"
        sleep 0.05
    done
    dt_fail "openbox did not take the screen"
}

# dt_stop_wm: ends openbox again.
dt_stop_wm() {
    [ -n "$DT_WM_PID" ] || return 0
    kill -TERM "$DT_WM_PID" 2>/dev/null
    wait "$DT_WM_PID" 2>/dev/null
    DT_WM_PID=""
    unset DT_WM
}

# dt_spawn NAME PROGRAM [ARGS...]: starts a program in the background; its
# stdout and stderr go to $(dt_log NAME), its pid is $(dt_pid NAME).
# Environment for the program can be given as usual: VAR=x dt_spawn ...
dt_spawn() {
    local name=$1
    shift
    "$@" >"$DT_WORK/$name.log" 2>&1 &
    DT_PIDS[$name]=$!
}

dt_pid() { printf '%s\n' "${DT_PIDS[$1]}"; }
dt_log() { printf '%s\n' "$DT_WORK/$1.log"; }
dt_work() { printf '%s\n' "$DT_WORK"; }

# dt_running NAME: true while the program runs.
dt_running() { kill -0 "${DT_PIDS[$1]}" 2>/dev/null; }

# dt_wait_exit NAME: waits for the program to end (at most DT_TIMEOUT seconds)
# and sets DT_RC to its exit status. Fails when it does not end. Call it
# directly, not inside $(...): only the script itself can wait for its children.
DT_RC=""
dt_wait_exit() {
    local name=$1 pid=${DT_PIDS[$1]} i
    for i in $(seq $((DT_TIMEOUT * 20))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            DT_RC=$?
            unset "DT_PIDS[$name]"
            return 0
        fi
        sleep 0.05
    done
    dt_fail "$name did not end"
}

# dt_term NAME [SIGNAL]: sends SIGTERM (or the given signal) to the program.
dt_term() { kill "-${2:-TERM}" "${DT_PIDS[$1]}" 2>/dev/null || dt_fail "$1 is not running"; }

# dt_wait_window REGEX: waits for a visible window whose name matches; prints its id.
# Polls a plain search instead of "search --sync": a search walks every window
# and gives up on an X error when one of them goes away meanwhile (a dialog
# closing, the window manager reparenting), which under load ends --sync early
# with nothing found. Each try is bounded; the whole wait takes DT_TIMEOUT.
dt_wait_window() {
    local wid="" deadline=$((SECONDS + DT_TIMEOUT))
    while :; do
        wid=$(timeout 5 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$wid" ] && break
        [ "$SECONDS" -lt "$deadline" ] || dt_fail "no window named /$1/ appeared"
        sleep 0.1
    done
    printf '%s\n' "$wid"
}

# dt_wait_no_window REGEX: waits until no visible window matches.
dt_wait_no_window() {
    local i
    for i in $(seq $((DT_TIMEOUT * 20))); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    dt_fail "window /$1/ is still there"
}

# dt_geometry WID: prints "X Y WIDTH HEIGHT" of the window on the screen.
dt_geometry() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1")"
    printf '%s %s %s %s\n' "$X" "$Y" "$WIDTH" "$HEIGHT"
}

# dt_shot NAME: screenshot of the whole screen; prints the PNG's path.
dt_shot() {
    local file="$DT_SHOTS/$1.png"
    import -window root "$file" 2>>"$DT_WORK/import.log" || dt_fail "screenshot failed: $(tail -n 3 "$DT_WORK/import.log")"
    printf '%s\n' "$file"
}

# dt_pixel PNG X Y: the pixel's colour as RRGGBB (upper-case hex).
dt_pixel() {
    convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}

# dt_screen_pixel X Y: takes a screenshot and prints that pixel (RRGGBB).
dt_screen_pixel() {
    local file="$DT_WORK/pixel.png"
    import -window root "$file" 2>/dev/null || dt_fail "screenshot failed"
    dt_pixel "$file" "$1" "$2"
}

# dt_wait_pixel X Y RRGGBB: waits until the screen shows that colour there.
dt_wait_pixel() {
    local i got=""
    for i in $(seq $((DT_TIMEOUT * 5))); do
        got=$(dt_screen_pixel "$1" "$2")
        [ "$got" = "$3" ] && return 0
        sleep 0.2
    done
    dt_fail "pixel ($1,$2) is $got, expected $3"
}

# Pointer and keys (screen coordinates; xdotool's key names, e.g. alt+F4).
dt_move() { xdotool mousemove --sync "$1" "$2"; }
dt_click() { xdotool mousemove --sync "$1" "$2" click "${3:-1}"; }
dt_double_click() { xdotool mousemove --sync "$1" "$2" click --repeat 2 --delay 80 "${3:-1}"; }
dt_drag() {
    xdotool mousemove --sync "$1" "$2" mousedown 1
    xdotool mousemove --sync "$3" "$4"
    xdotool mouseup 1
}
dt_key() { xdotool key --delay 30 "$@"; }
dt_type() { xdotool type --delay 30 "$1"; }

# dt_wm_close WID: the window manager's close request (needs dt_start_wm).
dt_wm_close() { wmctrl -i -c "$1" || dt_fail "wmctrl could not close $1"; }

# dt_wait_log NAME REGEX: waits until the program's output has a matching line.
dt_wait_log() {
    local i
    for i in $(seq $((DT_TIMEOUT * 20))); do
        grep -Eq -- "$2" "$DT_WORK/$1.log" 2>/dev/null && return 0
        sleep 0.05
    done
    dt_fail "$1 printed no line matching /$2/"
}

# dt_expect_eq WHAT GOT EXPECTED
dt_expect_eq() { [ "$2" = "$3" ] || dt_fail "$1: got '$2', expected '$3'"; }
