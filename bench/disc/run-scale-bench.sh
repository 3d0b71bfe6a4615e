#!/usr/bin/env bash
# A long book beside the sample book: 40 chapters of 15 tracks (600 tracks,
# 30 hours by the lengths its description gives; the files themselves are
# half a second of silence), made with tools/make-disc, then both discs'
# players started under Xvfb: start-up to the first frame with the tree
# filled, and the tree scrolled from its top to its bottom and a search
# through the tree (the chapter of the last track opened by keys).
# Prints the figures side by side; asserts nothing about speed.
# Usage: run-scale-bench.sh HARNESS SAMPLE-PLAYER BUILD-DIR [RUNS]
set -uo pipefail
DT_NAME=scale-bench
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
source "$src/tests/desktop/lib.sh"
source "$src/tests/player_desktop/player_lib.sh"
harness=$1 sample=$2 build=$3 runs=${4:-5}

work=$(dt_work)
book="$work/book" audio="$work/book/audio"
mkdir -p "$audio"
sox -n -r 22050 -c 1 -b 16 "$work/silence.wav" trim 0 0.5
lame --quiet -b 32 "$work/silence.wav" "$work/silence.mp3"
desc="$book/Долгая книга.txt"
{
    echo "@code QZ-LONG-600"
    echo "@title Долгая книга"
    echo "@author Испытатель"
    echo "@reader Диктор"
    echo "@publisher Квиллон"
    echo "@contact-mail test@quillon-audio.example"
    echo "@maker-mail info@quillon-audio.example"
    echo "@maker-site https://quillon-audio.example/"
    for k in author announcement advertising; do echo "@$k-text $src/tools/skinart/texts/$k.txt"; done
    echo "@help $src/disc/docs/HowToUse.utf8.htm"
    echo "@questionnaire $src/disc/docs/Anketa.utf8.rtf"
    for c in $(seq -w 1 40); do
        mkdir -p "$audio/Глава $c"
        echo "@chapter Глава $c | Глава $((10#$c)). Долгий путь, часть $((10#$c))"
        for t in $(seq -w 1 15); do
            cp "$work/silence.mp3" "$audio/Глава $c/$t.mp3"
            echo "@track $t.mp3 | Трек $((10#$t)) главы $((10#$c)) | length=180"
        done
    done
} > "$desc"
long="$build/disc"
t0=$(date +%s.%N)
bash "$src/tools/make-disc" --no-bundle --build "$build" "$desc" "$audio" "$long" > "$work/make-disc.log" 2>&1 ||
    { tail -20 "$work/make-disc.log" >&2; dt_fail "make-disc failed on the long book"; }
t1=$(date +%s.%N)
dt_log_line "make-disc on 600 tracks: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s; $(grep -c 'make-disc: \[' "$work/make-disc.log") tracks reported"

dt_start_x
xdpyinfo > /dev/null 2>&1 || true

# Start-up to the first frame (the tree is filled before it).
label() { [ "$1" = "$sample" ] && echo "sample book (34 tracks)" || echo "long book (600 tracks)"; }
for player in "$sample" "$long/vellora"; do
    disc=$(dirname "$player")
    folder="${VELLORA_HOME:?}/drive_c/Program Files/Winamp"
    mkdir -p "$folder" && cp "$disc/wa/"* "$folder/"
    "$harness" --runs "$runs" --between "$src/bench/startup/standins-gone.sh" "$player" |
        tail -1 | sed "s|^startup [^ ]* |$(label "$player"): |" >> "$work/startup.txt" || dt_fail "start-up benchmark failed"
    rm -rf "${VELLORA_HOME:?}/drive_c"
done

# Scrolling and searching: the tree's down button held through the whole
# tree, then the last chapter opened with End and Right, each timed until
# the tree's picture stops changing (screenshots 100 ms apart, so the
# figures are coarse: a pause the eye would see, not a frame count).
settle() {  # waits until two screenshots 100 ms apart of the tree agree
    local a b
    a=$(dt_shot settle-a)
    for _ in $(seq 100); do
        sleep 0.1
        b=$(dt_shot settle-b)
        compare -metric AE -extract 230x180+$((PLAYER_X + 68))+$((PLAYER_Y + 145)) "$a" "$b" null: 2> /dev/null && return 0
        cp "$b" "$a"
    done
}
for player in "$sample" "$long/vellora"; do
    name=$(label "$player")
    player_start app "$player"
    wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$(dt_pixel "$(dt_shot root)" 3 3)"
    settle
    s0=$(date +%s%N)
    xdotool mousemove --sync $((PLAYER_X + 297)) $((PLAYER_Y + 328)) mousedown 1
    for _ in $(seq 30); do sleep 0.1; done
    xdotool mouseup 1
    settle
    s1=$(date +%s%N)
    dt_click $((PLAYER_X + 130)) $((PLAYER_Y + 155))
    k0=$(date +%s%N)
    xdotool key --delay 0 End Right
    settle
    k1=$(date +%s%N)
    printf '%s: 3 s of the held scroll button, settled %d ms after; End and Right settled in %d ms\n' "$name" \
        $(((s1 - s0) / 1000000 - 3000)) $(((k1 - k0) / 1000000)) >> "$work/ops.txt"
    dt_shot "tree-${name%% *}" > /dev/null
    dt_term app TERM
    dt_wait_exit app
done
echo "== start-up (exec to the first frame, tree filled)"
cat "$work/startup.txt"
echo "== the tree"
cat "$work/ops.txt"
dt_done
