#!/usr/bin/env bash
# The player's figures next to general media players, in one run, with the
# machine's load at each measurement and the ratio to the best peer:
#
#   - CPU seconds per SECONDS of playing (own graph; outside player, both
#     processes), peak RSS and PSS while playing, wake-ups per second
#   - the same for the own graph at 2x speed (the own time stretch keeping the pitch),
#     measured right after the 1x figure in the same run, and its ratio to 1x
#   - CPU and wake-ups while the window is open and nothing plays
#   - exec to the first presented frame (the player's own waits subtracted)
#   - track length of a 60-minute file (the multimedia length path)
#   - seek to 45:00 of a 60-minute file, to sound
#
# The peers are VLC (Qt interface), mpv (its own window) and Audacious (GTK
# interface), all under the same private Xvfb with their window open, playing
# the same file into a null output (VLC's and mpv's dummy outputs, SDL's dummy
# driver for Audacious); the player plays into "fakesink sync=true". A peer
# that is not installed is left out (tools/install-deps.sh --bench installs
# them). Prints figures; asserts nothing.
#
# Usage: run-figures.sh BUILD_DIR [--runs N] [--seconds S] [--only LIST]
#   BUILD_DIR  the build folder (its disc/ image, bench programs)
#   --runs     runs per figure, the median is shown (default 3)
#   --seconds  seconds of playing per run (default 60)
#   --only     comma-separated subset of: own,own2x,idle,outside,peers,startup,length
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run-figures.sh BUILD_DIR [--runs N] [--seconds S] [--only LIST]}" && pwd)
shift
runs=3
seconds=60
only="own,own2x,idle,outside,peers,startup,length"
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
wanted() { [[ ",$only," == *",$1,"* ]]; }

DT_NAME=figures
export VELLORA_SOURCE_DIR=$source_dir VELLORA_BUILD_DIR=$build
source "$source_dir/tests/desktop/lib.sh"
export VELLORA_HOME="$(dt_work)/home"
mkdir -p "$VELLORA_HOME"
export VELLORA_AUDIO_SINK="fakesink sync=true"
disc_src="$build/disc"
[ -x "$disc_src/vellora" ] || dt_fail "no disc image at $disc_src (build first)"
hz=$(getconf CLK_TCK)
results="$(dt_work)/results"
: >"$results"

load() { cut -d' ' -f1 /proc/loadavg; }
median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'; }
# Every thread's CPU ticks and context switches (each one a wake-up or a
# preemption) of the given processes.
cpu_ticks() { local t=0 p; for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done; echo $t; }
switches() {
    local p
    for p in "$@"; do cat /proc/"$p"/task/*/status 2>/dev/null; done |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n + 0}'
}
hwm_kib() { local t=0 p; for p in "$@"; do t=$((t + $(awk '/^VmHWM/ {print $2}' "/proc/$p/status"))); done; echo $t; }
pss_kib() { local t=0 p; for p in "$@"; do t=$((t + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup"))); done; echo $t; }
# record FIGURE WHO VALUE LOAD
record() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$results"; }

# measure_play NAME SECONDS PID...: CPU seconds, wake-ups per second, peak
# RSS and PSS (MiB) of the processes over the next SECONDS.
measure_play() {
    local name=$1 s=$2
    shift 2
    local l0 c0 w0 c1 w1
    l0=$(load)
    c0=$(cpu_ticks "$@")
    w0=$(switches "$@")
    sleep "$s"
    c1=$(cpu_ticks "$@")
    w1=$(switches "$@")
    awk -v a="$c0" -v b="$c1" -v hz="$hz" -v s="$s" -v f="$seconds" 'BEGIN {printf "%.3f\n", (b - a) / hz * f / s}' >>"$(dt_work)/$name.cpu"
    awk -v a="$w0" -v b="$w1" -v s="$s" 'BEGIN {printf "%.1f\n", (b - a) / s}' >>"$(dt_work)/$name.wake"
    awk -v k="$(hwm_kib "$@")" 'BEGIN {printf "%.1f\n", k / 1024}' >>"$(dt_work)/$name.rss"
    awk -v k="$(pss_kib "$@")" 'BEGIN {printf "%.1f\n", k / 1024}' >>"$(dt_work)/$name.pss"
    echo "$l0" >>"$(dt_work)/$name.load"
}
# summary NAME WHO FIGURE-PREFIX: the medians of measure_play's runs.
summary() {
    local name=$1 who=$2 l
    l=$(median <"$(dt_work)/$name.load")
    record "$3 CPU s per ${seconds} s playing" "$who" "$(median <"$(dt_work)/$name.cpu")" "$l"
    record "$3 wake-ups per s playing" "$who" "$(median <"$(dt_work)/$name.wake")" "$l"
    record "$3 peak RSS playing (MiB)" "$who" "$(median <"$(dt_work)/$name.rss")" "$l"
    record "$3 PSS playing (MiB)" "$who" "$(median <"$(dt_work)/$name.pss")" "$l"
}

dt_start_x
xdpyinfo >/dev/null 2>&1 || true

# The disc in a folder of its own, its first track replaced by a tone of
# the book's kind (64 kb/s mono) that lasts the measurements (1x, then 2x).
disc="$(dt_work)/disc"
cp -r "$disc_src" "$disc"
track=$(ls "$disc"/*/*.mp3 | head -n 1)
sox -n -r 44100 -c 1 -b 16 -t wav "$(dt_work)/tone.wav" synth $((3 * seconds + 30)) sine 440 &&
    lame --quiet -b 64 "$(dt_work)/tone.wav" "$track" || dt_fail "sox and lame are needed"
cp "$track" "$(dt_work)/tone.mp3"
wa_folder="$VELLORA_HOME/drive_c/Program Files/Winamp"

# main_window: waits for the player's main window, answering the install
# question with "No" when it comes. Prints the window id.
main_window() {
    local w i
    for i in $(seq 100); do
        w=$(xdotool search --onlyvisible --name '^Vellora$' 2>/dev/null | head -n 1)
        if [ -n "$w" ]; then
            read -r _ _ W H < <(dt_geometry "$w")
            if [ "$W" -gt 300 ] && [ "$H" -gt 300 ]; then echo "$w"; return 0; fi
            xdotool windowfocus --sync "$w" 2>/dev/null
            xdotool key Escape
        fi
        sleep 0.1
    done
    dt_fail "the player's window did not open"
}
# The first chapter's first track in the tree (rows of 17 pixels below the
# chapter, the tree's client area at 70,147).
play_first_track() {
    local x y w h
    read -r x y w h < <(dt_geometry "$1")
    dt_double_click $((x + 130)) $((y + 147 + 17 + 8))
}
stop_player() {
    dt_term "$1"
    dt_wait_exit "$1" 10 >/dev/null 2>&1 || true
}
winamp_pid() {
    local i p
    for i in $(seq 50); do
        p=$(pgrep -u "$(id -u)" -f "^$wa_folder/winamp" | head -n 1)
        [ -n "$p" ] && { echo "$p"; return 0; }
        sleep 0.1
    done
}

if wanted idle || wanted own || wanted own2x; then
    rm -rf "$VELLORA_HOME/drive_c/Program Files" "$VELLORA_HOME/registry.reg"
    for run in $(seq "$runs"); do
        dt_spawn own$run "$disc/vellora"
        w=$(main_window)
        pid=$(dt_pid own$run)
        sleep 2
        if wanted idle; then
            l=$(load)
            c0=$(cpu_ticks "$pid"); w0=$(switches "$pid")
            sleep 20
            c1=$(cpu_ticks "$pid"); w1=$(switches "$pid")
            awk -v a="$c0" -v b="$c1" -v hz="$hz" 'BEGIN {printf "%.3f\n", (b - a) / hz / 20 * 100}' >>"$(dt_work)/idle.cpu"
            awk -v a="$w0" -v b="$w1" 'BEGIN {printf "%.2f\n", (b - a) / 20}' >>"$(dt_work)/idle.wake"
            echo "$l" >>"$(dt_work)/idle.load"
        fi
        if wanted own || wanted own2x; then
            play_first_track "$w"
            sleep 2
            dt_shot own-playing >/dev/null
            wanted own && measure_play own "$seconds" "$pid"
        fi
        if wanted own2x; then
            # 1x -> 2x with the keys, and back before the end (the speed is
            # kept per book, and the next run starts at 1x again).
            xdotool key --delay 50 ctrl+Up ctrl+Up ctrl+Up ctrl+Up
            sleep 2
            dt_shot own2x-playing >/dev/null
            measure_play own2x "$seconds" "$pid"
            xdotool key --delay 50 ctrl+Down ctrl+Down ctrl+Down ctrl+Down
            sleep 1
        fi
        stop_player own$run
    done
    if wanted idle; then
        l=$(median <"$(dt_work)/idle.load")
        record "idle, window open: CPU % of a core" vellora "$(median <"$(dt_work)/idle.cpu")" "$l"
        record "idle, window open: wake-ups per s" vellora "$(median <"$(dt_work)/idle.wake")" "$l"
    fi
    wanted own && summary own vellora "own graph:"
    if wanted own2x; then
        summary own2x "vellora at 2x" "own graph at 2x:"
        if wanted own; then
            record "own graph at 2x: CPU ratio to 1x" "vellora at 2x" \
                "$(awk -v a="$(median <"$(dt_work)/own2x.cpu")" -v b="$(median <"$(dt_work)/own.cpu")" \
                    'BEGIN {if (b > 0) printf "%.2f\n", a / b; else print "-"}')" "$(median <"$(dt_work)/own2x.load")"
        fi
    fi
fi

if wanted outside; then
    for run in $(seq "$runs"); do
        rm -f "$VELLORA_HOME/registry.reg"
        mkdir -p "$wa_folder"
        cp "${VELLORA_BENCH_WINAMP:-$disc/wa/winamp}" "$wa_folder/winamp"
        cp "$disc/wa/winamp.ini" "$wa_folder/"
        dt_spawn outside$run "$disc/vellora"
        w=$(main_window)
        pid=$(dt_pid outside$run)
        sleep 2
        play_first_track "$w"
        sleep 2
        wpid=$(winamp_pid)
        [ -n "$wpid" ] || dt_fail "the outside player is not running: $(ps -u "$(id -u)" -o pid,args | grep -i winamp | grep -v grep)"
        client="$build/tests/winampside/vellora_winamp_client"
        p0=$([ -x "$client" ] && "$client" position)
        measure_play outside-winamp "$seconds" "$wpid" &
        alone=$!
        measure_play outside "$seconds" "$pid" "$wpid"
        wait "$alone"
        p1=$([ -x "$client" ] && "$client" position)
        [ -z "$p0" ] || [ "${p1:-0}" -gt "$p0" ] || dt_fail "the outside player does not play: position $p0, then $p1"
        stop_player outside$run
        for i in $(seq 50); do kill -0 "$wpid" 2>/dev/null || break; sleep 0.1; done
    done
    summary outside "vellora + outside player" "outside player:"
    summary outside-winamp "outside player alone" "outside player:"
    rm -rf "$VELLORA_HOME/drive_c/Program Files"
fi

if wanted peers; then
    tone="$(dt_work)/tone.mp3"
    peer() {
        local who=$1 name=${1%% *}
        shift
        command -v "$1" >/dev/null || { dt_log_line "$who is not installed: left out"; return 0; }
        for run in $(seq "$runs"); do
            HOME="${peer_home:-$(dt_work)/peer-home}" dt_spawn "$name$run" "$@"
            sleep 4
            dt_running "$name$run" || { dt_log_line "$name ended: $(tail -n 3 "$(dt_log "$name$run")")"; return 0; }
            measure_play "$name" "$seconds" "$(dt_pid "$name$run")"
            stop_player "$name$run"
        done
        summary "$name" "$who" "own graph:"
    }
    mkdir -p "$(dt_work)/peer-home"
    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
        # VLC refuses to run as root: it runs as nobody, on a copy it can read.
        shared=$(mktemp -d /tmp/vellora-figures-vlc.XXXXXX)
        chmod 755 "$shared"
        cp "$tone" "$shared/tone.mp3"
        mkdir -p "$shared/home" && chmod 777 "$shared/home"
        peer_home="$shared/home" peer vlc setpriv --reuid=nobody --regid=nogroup --clear-groups \
            vlc --intf qt --no-qt-privacy-ask --aout adummy --no-video "$shared/tone.mp3"
        rm -rf "$shared"
        unset peer_home
    else
        peer vlc vlc --intf qt --no-qt-privacy-ask --aout adummy --no-video "$tone"
    fi
    peer mpv mpv --force-window=yes --ao=null --no-config "$tone"
    if command -v audacious >/dev/null; then
        # A first start writes the plugin list; then SDL (its dummy driver)
        # is made the only output.
        HOME="$(dt_work)/peer-home" SDL_AUDIODRIVER=dummy timeout 5 audacious --headless --quit-after-play \
            /dev/null >/dev/null 2>&1
        reg="$(dt_work)/peer-home/.config/audacious/plugin-registry"
        if [ -f "$reg" ]; then
            awk '/^[a-z]+ \// {kind = $1; path = $2}
                 /^enabled / && kind == "output" {print "enabled " (path ~ /sdlout/ ? 1 : 0); next} {print}' \
                "$reg" >"$reg.new" && mv "$reg.new" "$reg"
        fi
        SDL_AUDIODRIVER=dummy peer audacious audacious "$tone"
    fi
    if command -v gst-launch-1.0 >/dev/null; then
        peer "playbin (no window)" gst-launch-1.0 -q playbin "uri=file://$tone" "audio-sink=fakesink sync=true" video-sink=fakesink
    fi
fi

if wanted startup && [ -x "$build/bench/startup/vellora_startup_bench" ]; then
    mkdir -p "$wa_folder"
    cp "$disc/wa/"* "$wa_folder/"
    l=$(load)
    out=$("$build/bench/startup/vellora_startup_bench" --runs $((runs * 3)) \
        --between "$source_dir/bench/startup/standins-gone.sh" "$disc/vellora" | tail -n 1)
    echo "$out" >&2
    record "exec to first frame, waits subtracted (ms wall)" vellora \
        "$(sed -n 's/.*wall less waits \([0-9.]*\) ms.*/\1/p' <<<"$out")" "$l"
    record "exec to first frame (ms CPU)" vellora "$(sed -n 's/.*cpu \([0-9.]*\) ms.*/\1/p' <<<"$out")" "$l"
    rm -rf "$VELLORA_HOME/drive_c/Program Files"
fi

if wanted length && [ -x "$build/bench/sound/bench_sound" ]; then
    export VELLORA_SOUND_BENCH_DIR="${VELLORA_SOUND_BENCH_DIR:-$(dt_work)/sound}"
    l=$(load)
    "$build/bench/sound/bench_sound" --benchmark_filter='TrackLength|^SeekToSound/' 2>/dev/null >"$(dt_work)/sound.txt"
    counter() { grep "^$1/$2.mp3/" "$(dt_work)/sound.txt" | sed -n "s/.*$3=\([0-9.]*\).*/\1/p"; }
    for f in cbr64 cbr64-noheader cbr cbr-noheader vbr vbr-noheader; do
        record "track length, 60 min $f (ms, median)" vellora "$(counter TrackLength "$f" median_ms)" "$l"
        v=$(counter SeekToSound "$f" seek_to_sound_ms)
        [ -n "$v" ] && record "seek to 45:00, $f, to sound (ms, mean; first $(counter SeekToSound "$f" first_seek_ms))" \
            vellora "$v" "$l"
        if command -v gst-discoverer-1.0 >/dev/null; then
            for run in $(seq 5); do
                s=$(date +%s%N)
                gst-discoverer-1.0 "$VELLORA_SOUND_BENCH_DIR/$f.mp3" >/dev/null 2>&1
                echo $((($(date +%s%N) - s) / 1000)) | awk '{printf "%.1f\n", $1 / 1000}'
            done | median >"$(dt_work)/disc.$f"
            record "track length, 60 min $f (ms, median)" gst-discoverer "$(cat "$(dt_work)/disc.$f")" "$l"
        fi
    done
fi

# The table: each figure with every measurement, and ours against the best
# (lowest) peer.
echo
printf '%-52s %-26s %10s %6s\n' figure who value load
awk -F'\t' '{printf "%-52s %-26s %10s %6s\n", $1, $2, $3, $4}' "$results"
echo
echo "ratios (ours / best GUI peer; below 1 is better than every GUI peer):"
awk -F'\t' '
    {figure = $1; sub(/^(own graph|outside player): /, "", figure)}
    $2 ~ /^vellora/ {ours[$1] = $3; base[$1] = figure; order[++n] = $1}
    $2 !~ /^vellora/ && $2 !~ /^outside player/ && $2 !~ /no window/ && $3 != "" && $3 != "-" {
        if (!(figure in best) || $3 + 0 < best[figure] + 0) {best[figure] = $3; who[figure] = $2}
    }
    END {
        for (i = 1; i <= n; i++) {
            f = order[i]; b = base[f]
            if ((b in best) && best[b] + 0 > 0)
                printf "  %-52s %8s vs %8s (%s): %.2f\n", f, ours[f], best[b], who[b], ours[f] / best[b]
        }
    }' "$results"
dt_done
