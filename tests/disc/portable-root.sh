#!/usr/bin/env bash
# Prints the folder of a minimal Debian 12 root (debootstrap --variant=minbase)
# with only the libraries every Linux desktop has, making it first if the
# cache lacks it. Exit status 3: the package registry cannot be reached.
#
#   portable-root.sh [CACHE-DIR]        (default /var/cache/vellora-test)
set -euo pipefail
cache=${1:-/var/cache/vellora-test}
# What every desktop has: the C and C++ run-times, the X11 client
# libraries, OpenGL, fontconfig and FreeType (fontconfig-config brings the
# system's font configuration). Nothing of Qt, GLib or GStreamer.
desktop=(libstdc++6 libgcc-s1 libx11-6 libx11-xcb1 libxcb1 libxau6 libxdmcp6 libxext6 libxrender1
         libgl1 libegl1 libopengl0 libfontconfig1 fontconfig-config libfreetype6
         libexpat1 zlib1g libpng16-16 libbrotli1 libbz2-1.0)
mirror=${VELLORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
key=$(printf '%s\n' bookworm minbase "${desktop[@]}" | sha256sum | cut -c1-12)
root="$cache/bookworm-desktop-$key"
if [ ! -f "$root/.complete" ]; then
    command -v debootstrap > /dev/null || { echo "portable-root: debootstrap is missing" >&2; exit 1; }
    if ! timeout 20 bash -c "exec 3<>/dev/tcp/$(echo "$mirror" | sed -E 's|^[a-z]+://([^/:]+).*|\1|')/80" 2>/dev/null; then
        echo "portable-root: the package registry $mirror cannot be reached" >&2
        exit 3
    fi
    rm -rf "$root.part"
    mkdir -p "$cache"
    include=$(IFS=,; echo "${desktop[*]}")
    debootstrap --variant=minbase --include="$include" bookworm "$root.part" "$mirror" > "$cache/debootstrap.log" 2>&1 || {
        tail -20 "$cache/debootstrap.log" >&2
        grep -qiE "couldn't download|failed to download|temporary failure|could not resolve" "$cache/debootstrap.log" && exit 3
        exit 1
    }
    # Not a desktop's: no sound server runs inside; no apt cache is needed.
    rm -rf "$root.part/var/cache/apt/archives/"*.deb
    touch "$root.part/.complete"
    rm -rf "$root"
    mv "$root.part" "$root"
fi
printf '%s\n' "$root"
