#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Vellora needs.
# Safe to run again: apt only installs what is missing.
#   --bench  also the media players the figures benchmark measures next to
#            the player (bench/figures/run-figures.sh); tests never need them.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-tools
  gstreamer1.0-pulseaudio gstreamer1.0-alsa
  libmpg123-dev libfreetype-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core fonts-urw-base35
  libcairo2-dev libpango1.0-dev libpng-dev
  espeak-ng lame sox libsox-fmt-mp3 ffmpeg xorriso debootstrap patchelf
  xvfb xdotool wmctrl x11-utils imagemagick openbox pulseaudio pulseaudio-utils xdg-utils libxfixes-dev
  dbus dbus-daemon dbus-bin playerctl python3-gi gir1.2-glib-2.0 at-spi2-core python3-pyatspi
)
if [ "${1:-}" = "--bench" ]; then
  PKGS+=(vlc mpv audacious gstreamer1.0-plugins-base-apps util-linux time)
fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
