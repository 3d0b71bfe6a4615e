#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time with a memory cap, starting from
# a copy of its seed corpus so that the source tree is never written.
set -u
bin=$1; seconds=$2; rss=$3; seeds=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vellora-fuzz.XXXXXX")
mkdir -p "$work/corpus"
[ -n "$seeds" ] && [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus/" 2>/dev/null
export VELLORA_HOME="$work/home"; mkdir -p "$VELLORA_HOME"
"$bin" -max_total_time="$seconds" -rss_limit_mb="$rss" -malloc_limit_mb="$rss" -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
rc=$?
if [ $rc -ne 0 ]; then
  echo "fuzzer failed; artefacts:"; ls -la "$work"
  for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -f "$f" ] && { echo "== $f"; od -c "$f" | head -20; }
  done
fi
rm -rf "$work"
exit $rc
