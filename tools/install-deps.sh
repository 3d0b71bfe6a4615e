#!/usr/bin/env bash
# Installs the Debian 12 packages Vellora needs, in named groups:
#
#   --runtime        what the player needs to run beyond its libraries: the
#                    GStreamer plugins its graph uses, an audio sink, Qt's
#                    window plugins and translations, fonts, xdg-open
#   --build          compilers and headers; the default build also compiles
#                    the tests and benchmarks and speaks the sample disc
#   --test           what running every test needs: X without a screen and
#                    its tools, sox, clang for the fuzz targets, the
#                    validators of the desktop entry, metadata and package
#   --extra-plugins  packages a typical desktop adds (more GStreamer plugins,
#                    a sound server); the tests must hold with them installed
#   --bench          the media players the figures benchmark measures next to
#                    the player (bench/figures/run-figures.sh); tests never need them
#   --all            runtime, build and test (the default without a flag)
#
# Safe to run again: only what is missing is installed. apt waits for the
# dpkg lock, so several copies may run at once.
set -euo pipefail

RUNTIME=(
  # plugins-good: MP3 parsing, decoding and tags, and the automatic sink
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio gstreamer1.0-alsa
  qt6-qpa-plugins qt6-translations-l10n
  fonts-liberation2 fonts-dejavu-core
  xdg-utils
)
BUILD=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libxcb1-dev libxcb-shm0-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libmpg123-dev
  libfreetype-dev libfontconfig-dev libpng-dev
  libcairo2-dev libpango1.0-dev fonts-urw-base35
  libgtest-dev libgmock-dev libbenchmark-dev
  espeak-ng lame patchelf
)
TEST=(
  clang libclang-rt-14-dev
  xvfb xdotool wmctrl x11-utils imagemagick openbox libxfixes-dev
  sox gstreamer1.0-tools
  desktop-file-utils appstream lintian man-db
  libsox-fmt-mp3 ffmpeg xorriso debootstrap
  dbus dbus-daemon dbus-bin playerctl python3-gi gir1.2-glib-2.0 at-spi2-core python3-pyatspi
  pulseaudio pulseaudio-utils
)
EXTRA_PLUGINS=(
  gstreamer1.0-libav gstreamer1.0-plugins-bad pulseaudio
)
BENCH=(
  vlc mpv audacious gstreamer1.0-plugins-base-apps util-linux time
)

usage() {
  sed -n '2,/^$/s/^# \{0,1\}//p' "$0"
  exit "$1"
}

PKGS=()
[ $# -eq 0 ] && set -- --all
for arg in "$@"; do
  case "$arg" in
    --runtime) PKGS+=("${RUNTIME[@]}") ;;
    --build) PKGS+=("${BUILD[@]}") ;;
    --test) PKGS+=("${TEST[@]}") ;;
    --extra-plugins) PKGS+=("${EXTRA_PLUGINS[@]}") ;;
    --bench) PKGS+=("${BENCH[@]}") ;;
    --all) PKGS+=("${RUNTIME[@]}" "${BUILD[@]}" "${TEST[@]}") ;;
    -h|--help) usage 0 ;;
    *) echo "install-deps.sh: unknown option '$arg'" >&2; usage 2 >&2 ;;
  esac
done

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends \
    "${missing[@]}"
fi
