#!/usr/bin/env bash
# The real player on a disc that make-disc made from the real-world MP3 set
# (every kind of file once), under Xvfb, through its own graph: started on
# the first track it plays the whole book to its end, one track after the
# other; the read-out and the position thumb follow while it plays, the
# track caption names every track in turn, and the sound it hands to the
# (clock-synchronised) capture is every track to its end: the captured
# length is the sum of the tracks' lengths within 200 ms a track.
# Usage: play_book_test.sh MP3-SET BUILD-DIR
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"
set_dir=$1 build=$2
src=$VELLORA_SOURCE_DIR
work=$(dt_work)

desc="$work/book.txt"
{
    echo "@code QZ-TEST-PLAY"
    echo "@title Все виды файлов"
    echo "@author Испытатель"
    echo "@publisher Квиллон"
    echo "@contact-mail test@quillon-audio.example"
    echo "@maker-mail info@quillon-audio.example"
    echo "@maker-site https://quillon-audio.example/"
    for k in author announcement advertising; do echo "@$k-text $src/tools/skinart/texts/$k.txt"; done
    echo "@help $src/disc/docs/HowToUse.utf8.htm"
    echo "@questionnaire $src/disc/docs/Anketa.utf8.rtf"
} > "$desc"
disc="$work/disc"
bash "$src/tools/make-disc" --no-bundle --build "$build" "$desc" "$set_dir/audio" "$disc" > "$work/make-disc.log" 2>&1 ||
    { tail -30 "$work/make-disc.log" >&2; dt_fail "make-disc failed"; }
tracks=$(wc -l < "$set_dir/expected.txt")
total_ms=$(awk -F'\t' '{ s += $2 } END { print s }' "$build/res-gen/book/lengths.txt")
dt_log_line "$tracks tracks, $total_ms ms in all"

dt_start_x 1024x768
raw="$work/capture.raw"
# Every track's graph appends to one capture, mono 48 kHz, in step with the
# clock as a sound card would take it.
export VELLORA_AUDIO_SINK="audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=48000 ! filesink append=true sync=true location=$raw"
player_start app "$disc/vellora"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$(dt_pixel "$(dt_shot root)" 3 3)"
# The first chapter is open at the start: its first track is the second row.
dt_double_click $((PLAYER_X + 130)) $((PLAYER_Y + 147 + 8 + 17))
sleep 0.5
dt_click $((PLAYER_X + 268 + 17)) $((PLAYER_Y + 448 + 13))

# Read-out and thumb: how often each changed from one look to the next
# (every track starts them again, so their states repeat).
declare -A captions=()
readout_moves=0 thumb_moves=0 last_readout="" last_thumb=""
last_size=-1 still=0
limit=$(( (total_ms / 1000 + 30) * 2 ))
for _ in $(seq "$limit"); do
    sleep 0.5
    shot=$(dt_shot now)
    readout=$(convert "$shot" -crop 45x15+$((PLAYER_X + 401))+$((PLAYER_Y + 374)) +repage rgb:- | md5sum | cut -c1-12)
    thumb=$(convert "$shot" -crop 274x10+$((PLAYER_X + 186))+$((PLAYER_Y + 416)) +repage rgb:- | md5sum | cut -c1-12)
    [ -n "$last_readout" ] && [ "$readout" != "$last_readout" ] && readout_moves=$((readout_moves + 1))
    [ -n "$last_thumb" ] && [ "$thumb" != "$last_thumb" ] && thumb_moves=$((thumb_moves + 1))
    last_readout=$readout last_thumb=$thumb
    captions[$(convert "$shot" -crop 250x15+$((PLAYER_X + 200))+$((PLAYER_Y + 395)) +repage rgb:- | md5sum | cut -c1-12)]=1
    size=$(stat -c %s "$raw" 2>/dev/null || echo 0)
    if [ "$size" = "$last_size" ]; then
        still=$((still + 1))
        [ $still -ge 6 ] && break   # 3 s without sound: the book has ended
    else
        still=0
    fi
    last_size=$size
done
dt_shot end > /dev/null
dt_term app TERM
dt_wait_exit app

played_ms=$(( $(stat -c %s "$raw") / 96 ))
dt_log_line "played $played_ms ms of $total_ms ms; the read-out moved $readout_moves times, the thumb $thumb_moves times; ${#captions[@]} captions"
[ "${#captions[@]}" -ge "$tracks" ] || dt_fail "the caption named ${#captions[@]} tracks, the book has $tracks"
# About once a second each (the looks are half a second apart and slow
# when the machine is busy, so half of that is enough).
[ "$readout_moves" -ge $((total_ms / 2000)) ] || dt_fail "the read-out did not follow ($readout_moves moves)"
[ "$thumb_moves" -ge $((total_ms / 2000)) ] || dt_fail "the thumb did not follow ($thumb_moves moves)"
diff=$((played_ms > total_ms ? played_ms - total_ms : total_ms - played_ms))
[ "$diff" -le $((200 * tracks)) ] || dt_fail "played $played_ms ms, the tracks are $total_ms ms long"
dt_done
