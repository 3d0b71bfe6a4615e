#!/usr/bin/env bash
# The disc maker on a small book made of the real-world MP3 set:
# - the disc has the player, its helpers, the documents and every track as
#   a byte copy; names come from the description, else the ID3v2 title,
#   else the file name; no file on the disc names a folder of this machine;
# - every track's length is the independent decoder's to one frame (40 ms);
# - the ISO image keeps the Cyrillic names (Rock Ridge and Joliet), the exec
#   bits and the symbolic links;
# - a second run after one changed text repaints the skin and copies and
#   measures no track;
# - a name outside code page 1251 is refused with the file's name.
# Usage: make_disc_test.sh MP3-SET MAKEBOOK BUILD-DIR
set -uo pipefail
set_dir=$1 makebook=$2 build=$3
src=$VELLORA_SOURCE_DIR
work=$(mktemp -d "${TMPDIR:-/tmp}/vellora-make-disc.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
log() { echo "[make_disc_test] $*" >&2; }

texts="$src/tools/skinart/texts"
mkdir -p "$work/texts"
cp "$texts"/*.txt "$work/texts/"
desc="$work/Книга.txt"
cat > "$desc" <<EOF
# A book of every kind of MP3 file.
@code QZ-TEST-MP3
@title Все виды файлов
@author Испытатель
@reader Диктор
@publisher Квиллон
@year 2027
@author-text texts/author.txt
@announcement-text texts/announcement.txt
@advertising-text texts/advertising.txt
@contact-mail test@quillon-audio.example
@maker-mail info@quillon-audio.example
@maker-site https://quillon-audio.example/test/
@help $src/disc/docs/HowToUse.utf8.htm
@questionnaire $src/disc/docs/Anketa.utf8.rtf
@chapter 01 MPEG-1 | Первая версия
@track 02 vbr xing 48k mono.mp3 | Сорок восемь, моно
EOF
disc="$work/Диск книги"
iso="$work/book.iso"
tools="$src/tools"
run() { bash "$tools/make-disc" --build "$build" --iso "$iso" "$desc" "$set_dir/audio" "$disc" > "$work/run.log" 2>&1; }
run || { cat "$work/run.log" >&2; fail "make-disc failed"; }
grep -q "make-disc: \[12/12\]" "$work/run.log" || fail "no progress per track"

# The disc's files.
for f in vellora orvoaudio.ax system/regsvr32 wa/winamp wa/winamp.ini HowToUse.htm Anketa.rtf; do
    [ -e "$disc/$f" ] || fail "the disc lacks $f"
done
[ -x "$disc/vellora" ] || fail "the player is not executable"
while IFS=$'\t' read -r rel _ _; do
    cmp -s "$set_dir/audio/$rel" "$disc/$rel" || fail "$rel is not a byte copy"
done < "$set_dir/expected.txt"
if grep -rlaF -e "$src" -e "$build" "$disc"; then fail "a file of the disc names a build folder"; fi
strings -a "$disc/vellora" | grep -F "test@quillon-audio.example" > /dev/null || fail "the About link is not the book's"

# Names: the description, else the ID3v2 title, else the file name.
toc=$(iconv -f cp1251 -t utf-8 "$build/res-gen/toc/299.txt" | tr -d '\r')
for name in "QZ-TEST-MP3" "Первая версия" "Сорок восемь, моно" "Сорок четыре, стерео" "Ффмпег, теги 2.4" \
            "Шестнадцать, VBR" "01 cbr 8k id3v1" "03 junk 12k" "03 MPEG-2.5\\03 junk 12k.mp3"; do
    grep -qxF -- "$name" <<<"$toc" || fail "the table of contents lacks \"$name\""
done

# Lengths to one frame of the independent decoder.
while IFS=$'\t' read -r rel samples rate; do
    got=$(awk -F'\t' -v r="$rel" '$1 == r { print $2 }' "$build/res-gen/book/lengths.txt")
    [ -n "$got" ] || fail "no length for $rel"
    want=$((samples * 1000 / rate))
    diff=$((got > want ? got - want : want - got))
    log "$rel: $got ms, decoded $want ms"
    [ "$diff" -le 40 ] || fail "$rel: length $got ms, decoded $want ms"
done < "$set_dir/expected.txt"

# The image: Rock Ridge brings back names, modes and links; Joliet has the
# Cyrillic names too.
[ -s "$iso" ] || fail "no ISO image"
[ "$(stat -c %s "$iso")" -lt $((700 * 1048576)) ] || fail "the image is larger than a CD"
out="$work/from-iso"
xorriso -osirrox on -indev "$iso" -extract / "$out" > /dev/null 2>&1 || fail "cannot read the image back"
diff -r "$disc" "$out" > /dev/null || fail "the image's files differ from the disc"
(cd "$disc" && find . -printf '%m %y %P %l\n' | sort) > "$work/modes.disc"
(cd "$out" && find . -printf '%m %y %P %l\n' | sort) > "$work/modes.iso"
cmp -s "$work/modes.disc" "$work/modes.iso" || { diff "$work/modes.disc" "$work/modes.iso" >&2; fail "modes or links differ"; }
xorriso -rockridge off -indev "$iso" -ls / 2>/dev/null | grep -q "01 MPEG-1" || fail "the image has no Joliet names"
find "$disc" -type l | grep -q . || fail "the disc has no symbolic link to check"

# A changed text: the skin is painted again, no track is measured or copied.
sed -i "s/Петрозаводске/Петербурге/" "$work/texts/author.txt"
run || { cat "$work/run.log" >&2; fail "the second make-disc failed"; }
grep -q "Painting the skin pictures" "$work/run.log" || fail "the changed text was not painted"
if grep -E "measured|copied" "$work/run.log"; then fail "a track was measured or copied again"; fi

# A title outside code page 1251 is refused, naming its file.
mkdir -p "$work/bad/01"
ffmpeg -nostdin -loglevel error -i "$set_dir/audio/01 MPEG-1/02 vbr xing 48k mono.mp3" -c copy \
    -metadata title="标题" "$work/bad/01/01 bad.mp3" || fail "cannot make the bad file"
grep -v -e '^@chapter' -e '^@track' "$desc" > "$work/bad.txt"
if "$makebook" --book "$work/bad.txt" --audio "$work/bad" --gen "$work/gen" --disc "$work/bad-disc" 2> "$work/bad.log"; then
    fail "a title outside code page 1251 was accepted"
fi
grep -qF "$work/bad/01/01 bad.mp3" "$work/bad.log" || { cat "$work/bad.log" >&2; fail "the message does not name the file"; }
log "refused: $(cat "$work/bad.log")"
log PASS
