#!/usr/bin/env bash
# The installed player: `cmake --install` into a prefix, the desktop entry,
# metadata and man page through their validators, the tree moved to another
# prefix, --help and --version without a display, then the player started
# under Xvfb from the desktop entry's Exec line, playing the first track into
# a capture file; last the .deb from CPack through lintian.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

build=$1
work=$(dt_work)
staged="$work/staged/usr"
cmake --install "$build" --prefix "$staged" > "$work/install.log" 2>&1 || dt_fail "cmake --install failed: $(tail -5 "$work/install.log")"

# Relocatable: everything works from another prefix.
prefix="$work/elsewhere/opt/books"
mkdir -p "$(dirname "$prefix")"
mv "$staged" "$prefix"

desktop=$(ls "$prefix"/share/applications/*.desktop 2>/dev/null | head -n 1)
[ -f "$desktop" ] || dt_fail "no desktop entry installed"
id=$(basename "$desktop" .desktop)
for f in "bin/vellora" "share/metainfo/$id.metainfo.xml" "share/man/man1/vellora.1.gz" \
         "share/icons/hicolor/48x48/apps/$id.png" "share/icons/hicolor/256x256/apps/$id.png"; do
    [ -e "$prefix/$f" ] || dt_fail "$f is not installed"
done
link=$(readlink "$prefix/bin/vellora")
case "$link" in /*) dt_fail "bin/vellora points to the absolute path $link" ;; esac
book=$(dirname "$(readlink -f "$prefix/bin/vellora")")
compgen -G "$book/Глава 01/*.mp3" > /dev/null || dt_fail "no tracks beside the installed player ($book)"
[ -x "$book/orvoaudio.ax" ] || dt_fail "no audio filter beside the installed player"
# The sound's libraries are opened when the sound needs them, not linked.
readelf -d "$(readlink -f "$prefix/bin/vellora")" | grep -E 'NEEDED.*\[(libgst|libgobject|libmpg123)' \
    && dt_fail "the installed player links the sound's libraries"

desktop-file-validate "$desktop" || dt_fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" > "$work/appstream.log" 2>&1 \
    || dt_fail "appstreamcli rejects the metadata: $(cat "$work/appstream.log")"
grep -q '^W:\|^E:' "$work/appstream.log" && dt_fail "appstreamcli warns: $(cat "$work/appstream.log")"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/vellora.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || dt_fail "the man page has warnings: $man_warnings"

# --help and --version need no display; an unknown option is a usage error.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/vellora" --help); rc=$?
dt_expect_eq "--help exit status" "$rc" 0
case "$out" in "Usage: vellora "*) ;; *) dt_fail "--help printed: $out" ;; esac
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/vellora" --version); rc=$?
dt_expect_eq "--version exit status" "$rc" 0
case "$out" in "vellora "[0-9]*) ;; *) dt_fail "--version printed: $out" ;; esac
env -u DISPLAY "$prefix/bin/vellora" --no-such-option 2> "$work/usage.err"; rc=$?
dt_expect_eq "unknown option exit status" "$rc" 2
grep -q "unknown option '--no-such-option'" "$work/usage.err" || dt_fail "no message for an unknown option"

# Started as the menu would: the Exec line, found on PATH.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
case "$exec_line" in *%*) dt_fail "Exec line with field codes: $exec_line" ;; esac
dt_start_x 1024x768
wav="$work/captured.wav"
export VELLORA_AUDIO_SINK="wavenc ! filesink sync=true location=$wav"
export PATH="$prefix/bin:$PATH"
# shellcheck disable=SC2086  # the Exec line is split into words as the menu does
player_start app $exec_line
wait_painted 10 20 "$(dt_pixel "$(dt_shot root)" 3 3)"
classes=$(xprop -id "$PLAYER_WID" WM_CLASS | sed 's/.*= //; s/"//g; s/, / /')
case " $classes " in *" $wm_class "*) ;; *) dt_fail "StartupWMClass $wm_class is not the window's class ($classes)" ;; esac

# The first track of the first chapter, Play, a few seconds, Stop.
dt_double_click $((70 + 60)) $((147 + 8 + 17))
sleep 1
dt_click $((268 + 17)) $((448 + 13))
sleep 4
dt_click $((342 + 17)) $((448 + 13))
sleep 0.5
dt_term app TERM
dt_wait_exit app
dt_expect_eq "exit status" "$DT_RC" 0
[ -s "$wav" ] || dt_fail "the installed player played nothing"
bytes=$(stat -c %s "$wav")
rms=$(sox "$wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
dt_log_line "installed player: ${bytes} bytes of sound, RMS amplitude ${rms}"
[ "$bytes" -ge 176400 ] || dt_fail "only ${bytes} bytes of sound were captured"
awk -v r="$rms" 'BEGIN { exit !(r >= 0.01) }' || dt_fail "the captured sound is silent (RMS ${rms})"

# The Debian package: built from the same rules, no lintian error or warning.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1 \
    || dt_fail "cpack failed: $(tail -5 "$work/cpack.log")"
deb=$(ls "$work"/deb/*.deb 2>/dev/null | head -n 1)
[ -f "$deb" ] || dt_fail "cpack made no .deb"
dpkg-deb -c "$deb" > "$work/deb-contents.txt"
grep -q "/usr/share/applications/$id.desktop" "$work/deb-contents.txt" || dt_fail "the .deb lacks the desktop entry"
# ... so the package names them itself: dpkg-shlibdeps does not see them.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libgstreamer1.0-0 libglib2.0-0 libmpg123-0 gstreamer1.0-plugins-good; do
    tr ',|' '\n\n' <<< "$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$p" \
        || dt_fail "the .deb does not depend on $p: $depends"
done
lintian --allow-root --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1
grep -E '^(E|W): ' "$work/lintian.log" && dt_fail "lintian reports errors or warnings"
dt_log_line "lintian: $(grep -c '^[IPN]: ' "$work/lintian.log") notes, no errors or warnings"
dt_done
