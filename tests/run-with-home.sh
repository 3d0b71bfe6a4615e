#!/usr/bin/env bash
# Runs one test program in a private world, then ends every process the test
# left running (its whole process group):
#
#   run-with-home.sh [--gst-plugins DIR [--gst-registry FILE]] [--lsan FILE] PROGRAM [ARGS...]
#
# - a fresh per-user home (VELLORA_HOME), HOME and XDG folders, and runtime
#   folder (XDG_RUNTIME_DIR: the outside player's sockets), all removed after;
# - GStreamer with a registry of its own (FILE, shared by the tests of one
#   build, else one in the test's folder) and, with --gst-plugins, only the
#   plugins in DIR (links to the system's plugins the player uses), so what
#   else the machine has installed neither changes nor breaks a test;
# - no sound server is started on the test's behalf;
# - with --lsan, the leak checker's suppressions of FILE added to any the
#   test names itself in LSAN_OPTIONS.
set -u
gst_plugins=""
gst_registry=""
lsan_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --gst-plugins) gst_plugins=$2; shift 2 ;;
    --gst-registry) gst_registry=$2; shift 2 ;;
    --lsan) lsan_file=$2; shift 2 ;;
    *) break ;;
  esac
done

# Absolute, since programs under test may change their working folder.
[ -n "$gst_plugins" ] && gst_plugins=$(realpath -- "$gst_plugins")
[ -n "$gst_registry" ] && gst_registry=$(realpath -m -- "$gst_registry")
[ -n "$lsan_file" ] && lsan_file=$(realpath -- "$lsan_file")

base=$(mktemp -d "${TMPDIR:-/tmp}/vellora-test.XXXXXX")
mkdir -p "$base/home" "$base/run" "$base/user/.config" "$base/user/.cache" "$base/user/.local/share" \
  "$base/user/.local/state"
chmod 700 "$base/home" "$base/run" "$base/user"
export VELLORA_HOME="$base/home"
export XDG_RUNTIME_DIR="$base/run"
export HOME="$base/user"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state"
export VELLORA_AUDIO_SINK="${VELLORA_AUDIO_SINK:-fakesink sync=true}"
export QT_ENABLE_HIGHDPI_SCALING=0
export VELLORA_TEST_TMP="$base"

export GST_REGISTRY_1_0="${gst_registry:-$base/gst-registry.bin}"
if [ -n "$gst_plugins" ]; then
  export GST_PLUGIN_SYSTEM_PATH_1_0="$gst_plugins"
  export GST_PLUGIN_PATH_1_0=""
  unset GST_PLUGIN_FEATURE_RANK GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH
fi
printf 'autospawn = no\n' > "$base/pulse-client.conf"
export PULSE_CLIENTCONFIG="$base/pulse-client.conf"
unset PULSE_SERVER

if [ -n "$lsan_file" ]; then
  supp="$base/lsan.supp"
  cat "$lsan_file" > "$supp"
  kept=()
  IFS=: read -r -a opts <<< "${LSAN_OPTIONS:-}"
  for o in "${opts[@]}"; do
    case "$o" in
      suppressions=*) cat "${o#suppressions=}" >> "$supp" 2>/dev/null ;;
      "") ;;
      *) kept+=("$o") ;;
    esac
  done
  kept+=("suppressions=$supp")
  LSAN_OPTIONS=$(IFS=:; echo "${kept[*]}")
  export LSAN_OPTIONS
fi

setsid "$@" &
pid=$!
trap 'kill -TERM -- -$pid 2>/dev/null' TERM INT
wait $pid
rc=$?
kill -KILL -- -"$pid" 2>/dev/null
rm -rf "$base"
exit $rc
