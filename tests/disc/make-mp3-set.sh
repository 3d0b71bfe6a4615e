#!/usr/bin/env bash
# Makes the set of MP3 files as publishers make them, with Debian's encoders:
# MPEG-1, MPEG-2 and MPEG-2.5 layer III from 8 to 48 kHz, mono and stereo,
# CBR, VBR with a Xing/Info header, with a VBRI header (written by add_vbri,
# since no Debian encoder writes one) and with none; ID3v2.3 and v2.4 tags
# with large cover pictures in front, ID3v1 at the end, a leading junk block.
#
#   make-mp3-set.sh OUT ADD_VBRI
#
# OUT/audio/<chapter>/<track>.mp3 is a small book of them; OUT/expected.txt
# lists "<chapter>/<track>\t<samples>\t<rate>" as ffmpeg decodes each file
# (an independent decoder: the reference for lengths and positions), and
# OUT/ref/<chapter>/<track>.raw holds those samples (mono S16LE).
# Every source is a rising tone (its frequency tells the time) so that a
# captured stretch shows where in the track it came from.
set -euo pipefail
out=$1 add_vbri=$2
for tool in lame ffmpeg sox convert; do
    command -v $tool > /dev/null || { echo "make-mp3-set: $tool is missing" >&2; exit 1; }
done
tmp="$out.tmp"
rm -rf "$tmp"
mkdir -p "$tmp/audio"
cd "$tmp"

# Sources: a sweep from 200 Hz to 3 kHz, 6 s, mono and stereo, 48 kHz.
sox -n -r 48000 -c 1 -b 16 mono.wav synth 6 sine 200-3000 gain -6
sox -n -r 48000 -c 2 -b 16 stereo.wav synth 6 sine 200-3000 sine 3000-200 gain -6
# A large cover: about 1.5 MB of noise that no codec shrinks.
convert -size 700x700 xc: +noise Random -depth 8 cover.png
convert -size 500x500 xc: +noise Random -quality 95 cover.jpg

q=(--quiet --noreplaygain)
mk() { mkdir -p "audio/$(dirname "$1")"; }

mk "01 MPEG-1/x"
lame "${q[@]}" -b 128 --resample 44.1 --id3v2-only --tt "Сорок четыре, стерео" --ta "Чтец" \
    --tl "Книга" --ti cover.jpg stereo.wav "audio/01 MPEG-1/01 cbr 44k stereo.mp3"
lame "${q[@]}" -V 4 -m m --resample 48 mono.wav "audio/01 MPEG-1/02 vbr xing 48k mono.mp3"
lame "${q[@]}" -V 5 -t --resample 32 stereo.wav "audio/01 MPEG-1/03 vbr bare 32k.mp3"
lame "${q[@]}" -V 5 -t --resample 44.1 stereo.wav vbr-bare-44.mp3
"$add_vbri" vbr-bare-44.mp3 "audio/01 MPEG-1/04 vbri 44k.mp3"
# ffmpeg's own encoder and muxer: ID3v2.4 with a PNG cover, an Info header.
ffmpeg -nostdin -loglevel error -y -i stereo.wav -i cover.png -map 0:a -map 1:v -c:a libmp3lame -b:a 96k -ar 44100 \
    -c:v copy -id3v2_version 4 -metadata title="Ффмпег, теги 2.4" -metadata:s:v comment="Cover (front)" \
    "audio/01 MPEG-1/05 ffmpeg id3v24 cover.mp3"

mk "02 MPEG-2/x"
lame "${q[@]}" -b 48 -m m --resample 22.05 mono.wav "audio/02 MPEG-2/01 cbr 22k mono.mp3"
lame "${q[@]}" -V 6 --resample 16 stereo.wav v24.mp3
ffmpeg -nostdin -loglevel error -y -i v24.mp3 -i cover.png -map 0:a -map 1:v -c copy -id3v2_version 4 \
    -metadata title="Шестнадцать, VBR" "audio/02 MPEG-2/02 vbr 16k id3v24 cover.mp3"
lame "${q[@]}" -V 6 -t -m m --resample 24 mono.wav "audio/02 MPEG-2/03 vbr bare 24k mono.mp3"
# sox's encoder (libmp3lame through sox), CBR 32 kbit/s.
sox mono.wav -r 22050 -C 32 "audio/02 MPEG-2/04 sox cbr 22k.mp3"

mk "03 MPEG-2.5/x"
lame "${q[@]}" -b 16 -m m --resample 8 --id3v1-only --tt "Eight kHz, ID3v1" \
    mono.wav "audio/03 MPEG-2.5/01 cbr 8k id3v1.mp3"
lame "${q[@]}" -V 7 --resample 11.025 stereo.wav "audio/03 MPEG-2.5/02 vbr xing 11k.mp3"
# A leading junk block: 4 KiB that is no MPEG frame, as some rippers leave.
lame "${q[@]}" -b 24 -t -m m --resample 12 mono.wav junk.mp3
{ head -c 4096 /dev/zero | tr '\0' 'J'; cat junk.mp3; } > "audio/03 MPEG-2.5/03 junk 12k.mp3"

# What an independent decoder makes of each file.
: > expected.txt
while IFS= read -r -d '' f; do
    rel=${f#audio/}
    rate=$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$f" < /dev/null)
    mkdir -p "ref/$(dirname "$rel")"
    ffmpeg -nostdin -loglevel error -i "$f" -map 0:a -f s16le -ac 1 "ref/${rel%.mp3}.raw"
    bytes=$(stat -c %s "ref/${rel%.mp3}.raw")
    printf '%s\t%s\t%s\n' "$rel" $((bytes / 2)) "$rate" >> expected.txt
done < <(find audio -name '*.mp3' -print0 | sort -z)
rm -f ./*.wav ./*.mp3
cd - > /dev/null
rm -rf "$out"
mv "$tmp" "$out"
