#!/usr/bin/env bash
# Makes a disc folder self-contained: it carries every shared library its
# programs need beyond what every Linux desktop has, the Qt platform plugin,
# the GStreamer plugins and their scanner, and its fonts, all found relative
# to the disc ($ORIGIN run paths; the player points GStreamer, Qt and
# fontconfig at them when it starts), with the packages' licence notices.
#
#   tools/bundle-disc.sh DISC-FOLDER
#
# Not carried, because every desktop has them and a carried copy would
# clash with the desktop's own (graphics drivers, the C library):
#   the C library and the loader (glibc: libc, libm, libpthread, libdl, librt,
#   libresolv), libstdc++ and libgcc_s (the player needs GCC 12's, which is
#   Debian 12's and what any desktop since 2023 has), the X11 client
#   libraries (libX11, libX11-xcb, libxcb, libXau, libXdmcp, libXext,
#   libXrender), OpenGL through libglvnd (libGL, libGLX, libGLdispatch,
#   libEGL, libOpenGL), fontconfig and FreeType with what they use
#   (libexpat, zlib, libpng16, libbrotli, libbz2).
# Everything else is carried: Qt 6, GLib, GStreamer and its plugins'
# libraries, libmpg123, ICU, HarfBuzz, the xcb helper libraries Qt's xcb
# plugin needs, the PulseAudio and ALSA client libraries, and so on; the
# list with each file's package is written to licenses/CARRIED.txt.
set -euo pipefail
disc=$(realpath "$1")
lib="$disc/lib"
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
sys="/usr/lib/$arch"
command -v patchelf > /dev/null || { echo "bundle-disc: patchelf is missing (tools/install-deps.sh installs it)" >&2; exit 1; }

# What every desktop has (by library name, without the version suffix).
baseline='^(ld-linux.*|libc|libm|libpthread|libdl|librt|libresolv|libutil|libmvec|libstdc\+\+|libgcc_s|libX11|libX11-xcb|libxcb|libXau|libXdmcp|libXext|libXrender|libGL|libGLX|libGLdispatch|libEGL|libOpenGL|libfontconfig|libfreetype|libexpat|libz|libpng16|libbrotlicommon|libbrotlidec|libbz2)\.so'

rm -rf "$lib" "$disc/fonts" "$disc/licenses" "$disc/qt.conf"
mkdir -p "$lib/gstreamer-1.0" "$lib/gstreamer1.0" "$lib/qt6/plugins/platforms" "$lib/qt6/plugins/xcbglintegrations" \
    "$disc/fonts" "$disc/licenses"

# The plugins the disc's programs use: the own graph (file source, MP3
# parser and decoder, conversion, volume, the automatic sink and the real
# sinks behind it; another rate is the player's own time stretch), the
# outside player's playbin and its helpers, and the WAV and fake sinks the
# tests capture with.
gst_plugins=(coreelements typefindfunctions audioparsers mpg123 audioconvert audioresample volume autodetect
             pulseaudio alsa playback id3demux apetag wavenc wavparse app)
for p in "${gst_plugins[@]}"; do
    cp -L "$sys/gstreamer-1.0/libgst$p.so" "$lib/gstreamer-1.0/"
done
cp -L "$sys/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner" "$lib/gstreamer1.0/"
cp -L "$sys/qt6/plugins/platforms/libqxcb.so" "$lib/qt6/plugins/platforms/"
cp -L "$sys/qt6/plugins/xcbglintegrations/libqxcb-glx-integration.so" "$lib/qt6/plugins/xcbglintegrations/"

# Every ELF file of the disc, and the libraries they need, until none is
# missing (ldd gives the whole closure of each file).
elves() {
    find "$disc" -type f \( -name '*.so*' -o -name '*.ax' -o -perm -u+x \) -print0 |
        while IFS= read -r -d '' f; do
            [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && printf '%s\n' "$f"
        done
}
declare -A carried=()
# The libraries the player opens itself when the sound first needs them
# (by these names; they are not among its NEEDED entries).
for soname in libglib-2.0.so.0 libgobject-2.0.so.0 libgstreamer-1.0.so.0 libgstbase-1.0.so.0 libmpg123.so.0; do
    cp -L "$sys/$soname" "$lib/$soname"
    carried[$soname]=$sys/$soname
done
while IFS= read -r f; do
    while read -r name path; do
        [ -n "$path" ] && [ -f "$path" ] || continue
        [[ $name =~ $baseline ]] && continue
        [ -n "${carried[$name]:-}" ] && continue
        cp -L "$path" "$lib/$name"
        carried[$name]=$path
    done < <(ldd "$f" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
done < <(elves)

# Run paths relative to each file's own folder.
rel_rpath() {  # FILE -> $ORIGIN/<path to lib>
    local dir up
    dir=$(dirname "$1")
    up=$(realpath --relative-to="$dir" "$lib")
    [ "$up" = . ] && echo '$ORIGIN' || echo "\$ORIGIN/$up"
}
while IFS= read -r f; do
    chmod u+w "$f"
    patchelf --set-rpath "$(rel_rpath "$f")" "$f"
done < <(elves)

# Fonts: the families the player and Qt ask for, found through a private
# configuration that first reads the system's (and with it the user's own).
for family in "DejaVu Sans" "DejaVu Sans:bold" "Liberation Sans" "Liberation Sans:bold" "Liberation Serif" \
              "Liberation Serif:bold"; do
    f=$(fc-match -f '%{file}' "$family")
    [ -f "$f" ] && cp -L "$f" "$disc/fonts/"
done
cat > "$disc/fonts/fonts.conf" <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- The disc's fonts, after the system's configuration (which reads the
     user's own); caches go to the user's cache folder, never to the disc. -->
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir prefix="relative">.</dir>
  <cachedir prefix="xdg">fontconfig</cachedir>
</fontconfig>
EOF

# Licence notices: the copyright file of every package a carried file
# comes from, and the list of what is carried.
{
    echo "Files this disc carries from Debian 12 packages, and the package each comes from."
    echo "Each package's licence notice is the file <package>.copyright in this folder."
    echo
} > "$disc/licenses/CARRIED.txt"
declare -A pkgs=()
while IFS= read -r -d '' f; do
    rel=${f#"$disc"/}
    case $rel in
        lib/gstreamer-1.0/*) src="$sys/gstreamer-1.0/$(basename "$f")" ;;
        lib/gstreamer1.0/*) src="$sys/gstreamer1.0/gstreamer-1.0/$(basename "$f")" ;;
        lib/qt6/plugins/*) src="$sys/qt6/plugins/${rel#lib/qt6/plugins/}" ;;
        lib/*) src=${carried[$(basename "$f")]:-} ;;
        fonts/*) src=$(find /usr/share/fonts -name "$(basename "$f")" | head -1) ;;
        *) continue ;;
    esac
    [ -n "$src" ] || continue
    pkg=$(dpkg -S "$(realpath "$src")" 2>/dev/null | head -1 | cut -d: -f1 || true)
    [ -n "$pkg" ] || pkg=$(dpkg -S "$src" 2>/dev/null | head -1 | cut -d: -f1 || true)
    printf '%s\t%s\n' "$rel" "${pkg:-unknown}" >> "$disc/licenses/CARRIED.txt"
    [ -n "$pkg" ] && pkgs[$pkg]=1
done < <(find "$disc/lib" "$disc/fonts" -type f ! -name fonts.conf -print0 | sort -z)
for p in "${!pkgs[@]}"; do
    [ -f "/usr/share/doc/$p/copyright" ] && cp "/usr/share/doc/$p/copyright" "$disc/licenses/$p.copyright"
done

size=$(du -sm "$lib" | cut -f1)
echo "bundle-disc: ${#carried[@]} libraries, ${#gst_plugins[@]} GStreamer plugins, $(ls "$disc/fonts" | grep -c -v fonts.conf) fonts, ${#pkgs[@]} licence notices; lib/ is ${size} MB" >&2
