#!/usr/bin/env bash
# What every test sees through tests/run-with-home.sh: GStreamer's registry
# of the tests' own (in the build folder), holding exactly the plugins the player uses
# (whatever else the machine has installed), and home, XDG and runtime
# folders of its own.
# Usage: isolation_test.sh PLUGIN...
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=${VELLORA_TEST_TMP:?run through tests/run-with-home.sh}

for v in HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_RUNTIME_DIR VELLORA_HOME; do
    case "${!v}/" in "$tmp"/*) ;; *) fail "$v=${!v} is outside the test's folder $tmp" ;; esac
done
grep -qx 'autospawn = no' "${PULSE_CLIENTCONFIG:-/nonexistent}" || fail "a sound server may be spawned"

want=$(printf '%s\n' staticelements "$@" | sort -u)
got=$(gst-inspect-1.0 2>/dev/null | sed -n 's/^\([a-z0-9_]*\): .*/\1/p' | sort -u)
[ "$got" = "$want" ] || fail "GStreamer sees other plugins than the player's:
$(diff <(echo "$want") <(echo "$got"))"
case "$GST_REGISTRY_1_0" in "$VELLORA_BUILD_DIR"/*|"$tmp"/*) ;; *) fail "GStreamer's registry $GST_REGISTRY_1_0 is not the tests' own" ;; esac
[ -s "$GST_REGISTRY_1_0" ] || fail "no registry at $GST_REGISTRY_1_0"

# The same machine without the isolation, for the log: what was kept out.
all=$(env -u GST_PLUGIN_SYSTEM_PATH_1_0 GST_REGISTRY_1_0="$tmp/all.bin" gst-inspect-1.0 2>/dev/null \
    | sed -n 's/^\([a-z0-9_]*\): .*/\1/p' | sort -u)
echo "isolated: $(echo "$got" | wc -l) plugins; the machine has $(echo "$all" | wc -l)" \
     "($(comm -13 <(echo "$got") <(echo "$all") | grep -cE '^(libav|va|nvcodec|openh264|fdkaac)$') of libav/va/...)"
echo PASS
