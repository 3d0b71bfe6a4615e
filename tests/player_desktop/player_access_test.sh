#!/usr/bin/env bash
# A screen reader's view of the real player: on a private session bus with
# the accessibility bus on, an AT-SPI client (accessible_client.py) reads and
# drives every control of the window.
# Usage: player_access_test.sh PLAYER
set -uo pipefail
if [ -z "${VELLORA_PRIVATE_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "dbus-run-session is missing (tools/install-deps.sh)"; exit 1; }
    VELLORA_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep --line-buffered -v 'Failed to set fd limit' >&2)
fi
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
[ -x "$player" ] || dt_fail "no player at $player"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || dt_fail "python3-pyatspi is missing (tools/install-deps.sh)"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$(dt_work)/no-system-bus"

dt_start_x 1024x768
# What a desktop does when a screen reader starts: the accessibility bus on.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null || dt_fail "no accessibility bus (at-spi2-core)"
player_start app "$player"
wait_painted 10 20 "$(dt_pixel "$(dt_shot root)" 3 3)"
timeout 120 /usr/bin/python3 "$VELLORA_SOURCE_DIR/tests/player_desktop/accessible_client.py" >"$(dt_work)/client.log" 2>&1
rc=$?
cat "$(dt_work)/client.log" >&2
dt_expect_eq "the accessibility client's verdict" "$rc" 0
dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
dt_done
