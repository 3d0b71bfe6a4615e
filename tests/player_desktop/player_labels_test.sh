#!/usr/bin/env bash
# Bookmark rows of the real player under Xvfb: a row shows its place beside
# its label (two bookmarks of the same label at different places look alike
# up to the place), a label too long for the tree ends at the tree's edge,
# and the pointer resting on it brings up a tooltip that goes when it moves
# off. The labels are put into the registry file between two runs.
# Usage: player_labels_test.sh PLAYER
set -uo pipefail
source "$VELLORA_SOURCE_DIR/tests/desktop/lib.sh"
source "$VELLORA_SOURCE_DIR/tests/player_desktop/player_lib.sh"

player=$1
[ -x "$player" ] || dt_fail "no player at $player"
export VELLORA_AUDIO_SINK="fakesink sync=true"

close_player() {
    dt_term "$1" TERM
    dt_wait_exit "$1"
    dt_expect_eq "exit status of $1" "$DT_RC" 0
}
# crop PNG X Y W H OUT: a rectangle of a screenshot, in client coordinates.
crop() { convert "$1" -crop "${4}x${5}+$((PLAYER_X + $2))+$((PLAYER_Y + $3))" +repage "$6"; }
# differ A B: how many pixels of two pictures differ.
differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# ink PNG: the columns of a one-row picture that hold dark text pixels,
# as "first last" (nothing when there is none).
ink() {
    convert "$1" -colorspace Gray -threshold 50% -negate -scale "x1!" -threshold 1% txt:- |
        awk -F'[,:]' '/#FFFFFF|white/ { x = $1 + 0; if (first == "") first = x; last = x } END { if (first != "") print first, last }'
}

dt_start_x 1024x768
root=$(dt_pixel "$(dt_shot root)" 3 3)

# ---- 1. a first run writes the book's sections ------------------------------------------------
player_start first "$player"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
sleep 0.5
close_player first
[ -f "$REGISTRY" ] || dt_fail "the first run saved nothing"
# The place journal would restore the first run's place over the bookmark.
rm -f "$VELLORA_HOME"/journal-*

# Three bookmarks: two of one label at 12:34 and 0:05, one too long for the
# tree; the run "ended" on the long one, so the next start selects it and
# shows the folder open.
short="Глава 1 : Дорога"
long="Глава 2 : Поворот у старой мельницы, где дорога уходит за реку"
python3 - "$REGISTRY" "$short" "$long" <<'EOF' || dt_fail "could not edit the registry file"
import re, sys
path, short, long = sys.argv[1:]
lines = open(path, encoding="utf-8").read().split("\n")
values = {
    "_Bookmarks": [("Bookmark0", short), ("Bookmark0File", "a.mp3"), ("Bookmark0Pos", (12 * 60 + 34) * 25),
                   ("Bookmark1", short), ("Bookmark1File", "a.mp3"), ("Bookmark1Pos", 5 * 25),
                   ("Bookmark2", long), ("Bookmark2File", "b.mp3"), ("Bookmark2Pos", 99 * 25)],
    "_LastUsed": [("Chapter", "Закладки"), ("Track", long)],
}
out, section = [], None
def flush():
    for name, v in values.get(section, []):
        out.append(f'"{name}"=dword:{v:08x}' if isinstance(v, int) else f'"{name}"="{v}"')
for line in lines:
    if line.startswith("["):
        flush()
        section = next((s for s in values if line.rstrip("\r").endswith(s + "]")), None)
    elif section and any(line.startswith(f'"{n}"=') for n, _ in values[section]):
        continue
    out.append(line)
flush()
open(path, "w", encoding="utf-8").write("\n".join(out))
EOF

# ---- 2. the rows ------------------------------------------------------------------------------------
player_start second "$player"
wait_painted $((PLAYER_X + 10)) $((PLAYER_Y + 20)) "$root"
# The pointer away from the tree (on the side panel's text).
dt_move $((PLAYER_X + 450)) $((PLAYER_Y + 200))
# The tree (client 70,147, 207 x 177) shows ten rows of 17 pixels; the
# selected long bookmark is the last whole one, the other two above it.
row_top() { printf '%s\n' $((147 + 17 * $1)); }
w="$(dt_work)"
for _ in $(seq $((DT_TIMEOUT * 4))); do
    rows=$(dt_shot rows)
    crop "$rows" 126 "$(row_top 9)" 151 17 "$w/row9.png"
    [ -n "$(ink "$w/row9.png")" ] && break
    sleep 0.25
done
sleep 0.5
rows=$(dt_shot rows)
# Labels of bookmarks start right of their icon (level 1: x 126 in the client).
crop "$rows" 126 "$(row_top 7)" 151 17 "$w/row7.png"
crop "$rows" 126 "$(row_top 8)" 151 17 "$w/row8.png"
crop "$rows" 126 "$(row_top 9)" 151 17 "$w/row9.png"
crop "$rows" 126 "$(row_top 7)" 60 17 "$w/row7-start.png"
crop "$rows" 126 "$(row_top 8)" 60 17 "$w/row8-start.png"
dt_expect_eq "the same label starts alike" "$(differ "$w/row7-start.png" "$w/row8-start.png")" 0
[ "$(differ "$w/row7.png" "$w/row8.png")" -gt 20 ] || dt_fail "12:34 and 00:05 show alike: the rows show no place"
read -r first7 last7 < <(ink "$w/row7.png")
read -r first9 last9 < <(ink "$w/row9.png")
dt_log_line "ink of the bookmark rows: ${first7:-?}-${last7:-?} and, cut, ${first9:-?}-${last9:-?} of 151"
# "Глава 1 : Дорога — 12:34" runs well past the label alone (about 85 pixels).
[ -n "${last7:-}" ] && [ "$last7" -ge 100 ] || dt_fail "the short bookmark's row ends at ${last7:-nothing}: no place shown"
# The long one fills the row up to the tree's edge, and no further.
[ -n "${last9:-}" ] && [ "$last9" -ge 130 ] && [ "$last9" -le 149 ] ||
    dt_fail "the long bookmark's text ends at ${last9:-nothing}, not at the tree's edge"

# ---- 3. the tooltip ----------------------------------------------------------------------------------
# The pointer rests on the long row; the tooltip shows below it.
tx=$((PLAYER_X + 180)) ty=$((PLAYER_Y + $(row_top 9) + 8))
crop "$rows" 100 "$(row_top 9)" 300 60 "$w/below-before.png"
dt_move "$tx" "$ty"
shown=""
for _ in $(seq 30); do
    sleep 0.1
    crop "$(dt_shot tip)" 100 "$(row_top 9)" 300 60 "$w/below-now.png"
    [ "$(differ "$w/below-before.png" "$w/below-now.png")" -gt 200 ] && { shown=1; break; }
done
[ -n "$shown" ] || dt_fail "no tooltip appeared on the resting pointer"
cp "$DT_SHOTS/tip.png" "$DT_SHOTS/tooltip.png"
# Moving off the tree takes it away.
dt_move $((PLAYER_X + 450)) $((PLAYER_Y + 200))
gone=""
for _ in $(seq 30); do
    sleep 0.1
    crop "$(dt_shot tip-gone)" 100 "$(row_top 9)" 300 60 "$w/below-now.png"
    [ "$(differ "$w/below-before.png" "$w/below-now.png")" -lt 50 ] && { gone=1; break; }
done
[ -n "$gone" ] || dt_fail "the tooltip stayed after the pointer left the row"

# A look at the recent positions (their clock beside the bookmarks' note):
# End selects and opens the last folder, Down its newest position.
xdotool windowfocus --sync "$PLAYER_WID" 2>/dev/null
dt_key End Down
sleep 0.5
dt_shot recent-open >/dev/null

close_player second
# The labels stay as they were written: no place in them.
grep -q "\"Bookmark0\"=\"$short\"" "$REGISTRY" || dt_fail "the saved label of the first bookmark changed"
grep -q "\"Bookmark2\"=\"$long\"" "$REGISTRY" || dt_fail "the saved label of the long bookmark changed"
dt_done
