#!/usr/bin/env bash
# Writes an ISO 9660 image of a disc folder, with Rock Ridge (exec bits,
# symbolic links, long names as they are) and Joliet (Cyrillic names for
# systems without Rock Ridge), volume name the catalogue code.
#
#   tools/make-iso.sh DISC-FOLDER IMAGE.iso [VOLUME-NAME]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: make-iso.sh DISC-FOLDER IMAGE.iso [VOLUME-NAME]" >&2; exit 2; }
disc=$1 iso=$2
# Volume names are at most 32 characters of A-Z 0-9 _.
vol=$(printf '%s' "${3:-VELLORA}" | tr 'a-z' 'A-Z' | tr -c 'A-Z0-9_' '_' | cut -c1-32)
command -v xorriso > /dev/null || { echo "make-iso: xorriso is missing (tools/install-deps.sh installs it)" >&2; exit 1; }
tmp="$iso.part"
rm -f "$tmp"
# The names on the disc are UTF-8; so is what Joliet gets.
LC_ALL=C.UTF-8 xorriso -report_about WARNING -as mkisofs -input-charset utf-8 -output-charset utf-8 \
    -R -J -joliet-long -iso-level 3 -V "$vol" -o "$tmp" "$disc"
mv -f "$tmp" "$iso"
size=$(stat -c %s "$iso")
echo "make-iso: $iso, $((size / 1048576)) MiB" >&2
if [ "$size" -gt $((700 * 1048576)) ]; then
    echo "make-iso: the image is larger than a 700 MB CD" >&2
fi
