#!/usr/bin/env bash
# The Qt host's demo window on a real X server: size, title, shape, a
# dirty-rectangle present, mouse input, and every way out ending through the
# Close path (window manager, Alt+F4 with and without one, SIGTERM).
# Usage: host_demo_test.sh DEMO_BINARY SHAPE_AT_MAP_BINARY
set -uo pipefail
source "$(dirname "$0")/lib.sh"

demo=$1
shape_at_map=$2
closed="$(dt_work)/closed"
export VELLORA_DEMO_X=40 VELLORA_DEMO_Y=30 VELLORA_DEMO_CLOSE_FILE="$closed"

start_demo() {
    rm -f "$closed"
    dt_spawn demo "$demo"
    wid=$(dt_wait_window '^Vellora$')
    dt_wait_log demo '^ready'
}

# expect_closed HOW: the demo ended normally and reported HOW.
expect_closed() {
    dt_wait_exit demo
    dt_expect_eq "exit status" "$DT_RC" 0
    dt_expect_eq "close path" "$(cat "$closed" 2>/dev/null)" "closed $1"
}

dt_start_x
root_shot=$(dt_shot root)

# The region is part of the window from the moment it maps.
dt_spawn shape "$shape_at_map" 646 486
dt_wait_log shape '^watching'
# The pause lets the watcher see the window created before it is shaped and
# mapped, so its answer is exact rather than "unknown".
VELLORA_DEMO_SETTLE_MS=300 start_demo
dt_wait_log shape '^mapped '
dt_expect_eq "shape at map" "$(grep '^mapped ' "$(dt_log shape)")" "mapped shaped"

read -r x y w h < <(dt_geometry "$wid")
dt_expect_eq "geometry" "$x $y $w $h" "40 30 646 486"
dt_wait_pixel $((x + 10)) $((y + 20)) 2E7DB8
shot=$(dt_shot demo-window)
# Outside the region (the cut top-left corner) the root window shows through.
dt_expect_eq "pixel (3,3)" "$(dt_pixel "$shot" $((x + 3)) $((y + 3)))" "$(dt_pixel "$root_shot" $((x + 3)) $((y + 3)))"
dt_expect_eq "pixel (10,3)" "$(dt_pixel "$shot" $((x + 10)) $((y + 3)))" 2E7DB8
dt_expect_eq "pixel (3,20)" "$(dt_pixel "$shot" $((x + 3)) $((y + 20)))" 2E7DB8

# A click arrives in client coordinates with MK_LBUTTON, and the demo's
# 8x8 present reaches the screen.
dt_click $((x + 100)) $((y + 120))
dt_wait_log demo '^LButtonDown x=100 y=120 flags=1 '
dt_wait_log demo '^LButtonUp x=100 y=120 flags=0 '
dt_wait_pixel $((x + 104)) $((y + 124)) FFE020
dt_expect_eq "pixel beside the square" "$(dt_pixel "$(dt_shot clicked)" $((x + 109)) $((y + 124)))" 2E7DB8
# A right click: down, up, then the context-menu request in screen coordinates.
dt_click $((x + 50)) $((y + 60)) 3
dt_wait_log demo "^ContextMenu x=$((x + 50)) y=$((y + 60)) "
grep -E '^(RButtonDown|RButtonUp|ContextMenu)' "$(dt_log demo)" | cut -d' ' -f1 | tr '\n' ' ' >"$(dt_work)/order"
dt_expect_eq "right-click order" "$(cat "$(dt_work)/order")" "RButtonDown RButtonUp ContextMenu "

# Keys arrive as virtual-key codes, with characters where the key has one.
# (Cyrillic characters are left to the unit test of the table: xdotool types
# them through a keymap it changes and changes back, which races the client.)
dt_move $((x + 300)) $((y + 300))
dt_key Home F2 KP_Add
dt_wait_log demo '^Char .* key=107 ch=43 '
for want in 'KeyDown .* key=36 ' 'KeyDown .* key=113 ' 'KeyDown .* key=107 '; do
    grep -Eq "^$want" "$(dt_log demo)" || dt_fail "no line /$want/ in the demo's log"
done

# Without a window manager Alt+F4 is a key press that the program treats as close.
dt_key alt+F4
expect_closed alt-f4

start_demo
dt_term demo TERM
expect_closed close-request

start_demo
dt_term demo INT
expect_closed close-request

# With a window manager: its close request, and Alt+F4 handled by it.
dt_start_wm
start_demo
dt_shot demo-under-openbox >/dev/null
dt_wm_close "$wid"
expect_closed close-request

start_demo
dt_move $((x + 200)) $((y + 200))
xdotool windowactivate --sync "$wid" 2>/dev/null
dt_key alt+F4
dt_wait_exit demo
dt_expect_eq "exit status" "$DT_RC" 0
dt_log_line "Alt+F4 under openbox: $(cat "$closed" 2>/dev/null)"
case "$(cat "$closed" 2>/dev/null)" in
    "closed close-request" | "closed alt-f4") ;;
    *) dt_fail "Alt+F4 under openbox did not close: $(cat "$closed" 2>/dev/null)" ;;
esac

dt_done
