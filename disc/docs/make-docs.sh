#!/bin/sh
# Regenerates the disc's documents, which are stored in code page 1251, from
# their UTF-8 sources here. Run after editing a source; commit both.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
iconv -f utf-8 -t cp1251 "$here/HowToUse.utf8.htm" > "$here/../HowToUse.htm"
# RTF carries its upper-half bytes as \'xx escapes, so the file is plain ASCII.
iconv -f utf-8 -t cp1251 "$here/Anketa.utf8.rtf" |
  perl -pe 's/([\x80-\xff])/sprintf("\\\x27%02x", ord($1))/ge' > "$here/../Anketa.rtf"
