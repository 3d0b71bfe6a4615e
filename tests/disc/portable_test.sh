#!/usr/bin/env bash
# The disc on a desktop that has none of the build's packages: a minimal
# Debian 12 root (debootstrap --variant=minbase, plus only the libraries
# every desktop has, see portable-root.sh; cached between runs), the sample
# book's disc made by tools/make-disc, its ISO image loop-mounted read-only
# in the root (or, where the machine allows no loop device, the image's
# files bind-mounted read-only), and the player started inside with chroot
# against the host's Xvfb: the window appears, a track plays into a WAV
# sink, GStreamer's registry goes to the user's cache, and nothing under
# the disc changes.
# Skipped, saying so, only when the package registry cannot be reached.
# Usage: portable_test.sh BUILD-DIR
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"
build=$1
src=$VELLORA_SOURCE_DIR

[ "$(id -u)" = 0 ] || { dt_log_line "SKIP: chroot and mount need root"; exit 0; }
compgen -G "$VELLORA_BUILD_DIR/book-audio/Глава 01/*.mp3" > /dev/null ||
    { dt_log_line "SKIP: the sample book has no sound in this build"; exit 0; }
root=$(bash "$src/tests/disc/portable-root.sh" "${VELLORA_TEST_ROOT_CACHE:-/var/cache/vellora-test}")
case $? in
    0) ;;
    3) dt_log_line "SKIP: the package registry cannot be reached, so no minimal Debian root can be made"; exit 0 ;;
    *) dt_fail "the minimal Debian root could not be made" ;;
esac
dt_log_line "minimal root: $root"

work=$(dt_work)
disc="$work/disc" iso="$work/disc.iso"
bash "$src/tools/make-disc" --build "$build" --iso "$iso" "$src/disc/book/book.txt" \
    "$VELLORA_BUILD_DIR/book-audio" "$disc" > "$work/make-disc.log" 2>&1 ||
    { tail -30 "$work/make-disc.log" >&2; dt_fail "make-disc failed"; }
dt_log_line "$(grep 'bundle-disc:' "$work/make-disc.log")"

# The mounts, undone whatever happens.
mounts=()
unmount_all() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null; done
    mounts=()
}
trap 'unmount_all; dt_cleanup' EXIT
mnt() { mount "$@" && mounts+=("${!#}"); }

media="$root/media/disc"
mkdir -p "$media" "$root/proc" "$root/dev" "$root/tmp/.X11-unix"
if mnt -o loop,ro "$iso" "$media" 2>/dev/null; then
    dt_log_line "the image is loop-mounted read-only"
else
    copy="$work/iso-files"
    xorriso -osirrox on -indev "$iso" -extract / "$copy" > /dev/null 2>&1 || dt_fail "cannot read the image"
    mnt --bind "$copy" "$media" || dt_fail "cannot bind the disc into the root"
    mount -o remount,bind,ro "$media" || dt_fail "cannot make the disc read-only"
    dt_log_line "no loop device here: the image's files are bind-mounted read-only"
fi
touch "$media/probe" 2>/dev/null && dt_fail "the disc is writable"
mnt -t proc proc "$root/proc" || dt_fail "cannot mount /proc in the root"
mnt --bind /dev "$root/dev" || dt_fail "cannot bind /dev into the root"

dt_start_x 1024x768
mnt --bind /tmp/.X11-unix "$root/tmp/.X11-unix" || dt_fail "cannot bind the X socket into the root"
before=$(cd "$media" && find . -printf '%p %s %T@ %m\n' | sort | sha256sum)

# The listener inside: a fresh home, nothing from the host's environment.
rm -rf "$root/home/listener" "$root/tmp/captured.wav" "$root/tmp/run"
mkdir -p "$root/home/listener" "$root/tmp/run"
chmod 700 "$root/tmp/run"
{
    printf '#!/bin/sh\nexec chroot "%s" /usr/bin/env -i HOME=/home/listener XDG_RUNTIME_DIR=/tmp/run' "$root"
    printf ' DISPLAY="%s" QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 LANG=C.UTF-8' "$DISPLAY"
    printf ' "VELLORA_AUDIO_SINK=wavenc ! filesink sync=true location=/tmp/captured.wav" /media/disc/vellora\n'
} > "$work/player-in-root"
chmod +x "$work/player-in-root"
player_start app "$work/player-in-root"
wait_painted 10 20 "$(dt_pixel "$(dt_shot root)" 3 3)"
dt_shot window >/dev/null
# The first track of the first chapter (the tree's second row), then Play.
dt_double_click $((PLAYER_X + 70 + 60)) $((PLAYER_Y + 147 + 8 + 17))
sleep 1
dt_click $((PLAYER_X + 268 + 17)) $((PLAYER_Y + 448 + 13))
sleep 4
dt_click $((PLAYER_X + 342 + 17)) $((PLAYER_Y + 448 + 13))   # Stop: the capture is complete
sleep 0.5
dt_term app TERM
dt_wait_exit app
dt_log_line "player output: $(head -c 600 "$(dt_log app)")"

wav="$root/tmp/captured.wav"
[ -s "$wav" ] || dt_fail "no sound was captured inside the root"
rms=$(sox "$wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
dt_log_line "captured $(stat -c %s "$wav") bytes, RMS amplitude $rms"
awk -v r="$rms" 'BEGIN { exit !(r >= 0.01) }' || dt_fail "the captured sound is silent (RMS $rms)"
compgen -G "$root/home/listener/.cache/vellora/gstreamer-*.bin" > /dev/null ||
    dt_fail "no private GStreamer registry in the listener's cache"
after=$(cd "$media" && find . -printf '%p %s %T@ %m\n' | sort | sha256sum)
dt_expect_eq "the disc is unchanged" "$after" "$before"
dt_done
