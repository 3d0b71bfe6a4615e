#!/usr/bin/env bash
# Waits (at most 10 s) until no outside-player stand-in of this session is
# alive, so that the next start-up run launches a fresh one instead of
# meeting the previous run's on its way out. Zombies count as gone.
for _ in $(seq 200); do
    alive=0
    for pid in $(pgrep -s 0 -x winamp); do
        state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
        [ -n "$state" ] && [ "$state" != Z ] && alive=1
    done
    [ "$alive" = 0 ] && exit 0
    sleep 0.05
done
echo "startup: an outside player of the previous run is still running" >&2
exit 1
