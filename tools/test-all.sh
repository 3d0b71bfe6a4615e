#!/usr/bin/env bash
# Installs what is missing, builds Vellora five ways and runs every test:
#
# - the presets, warnings as errors: the release build with its unit,
#   integration, desktop and packaging tests; the same tests under
#   AddressSanitizer + UndefinedBehaviorSanitizer; the fuzz targets for a
#   bounded time each;
# - a distributor's plain builds: CMake's own Release flags (-O3), and
#   Debian's dpkg-buildflags (hardening, -O2 -g, _FORTIFY_SOURCE) with a
#   read-only $HOME that must stay empty, whose .deb must pass lintian
#   without errors or warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --runtime --build --test
jobs=$(nproc)

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target vellora_fuzzers
ctest --preset fuzz -j "$jobs"

# CMake's Release flags as they are (-O3); warnings shown, not errors.
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORA_BUILD_DISC=OFF -DVELLORA_BUILD_BENCH=OFF
cmake --build build-plain -j "$jobs"

# Debian's flags, and nothing written outside the build tree: $HOME is an
# empty folder that the build may not change (checked afterwards as well,
# since root ignores its mode).
home=$(mktemp -d "${TMPDIR:-/tmp}/vellora-readonly-home.XXXXXX")
chmod 555 "$home"
trap 'chmod 755 "$home"; rm -rf "$home"' EXIT
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
deb_env=(env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR
         HOME="$home"
         CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
         CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
         LDFLAGS="$(dpkg-buildflags --get LDFLAGS)")
"${deb_env[@]}" cmake -S . -B build-debian -G Ninja -DCMAKE_BUILD_TYPE=None -DVELLORA_BUILD_BENCH=OFF
"${deb_env[@]}" cmake --build build-debian -j "$jobs"
if [ -n "$(ls -A "$home")" ]; then
  echo "test-all: the build wrote into \$HOME:" >&2
  find "$home" -mindepth 1 >&2
  exit 1
fi
(cd build-debian && "${deb_env[@]}" cpack -G DEB -B "$PWD/package")
lintian --allow-root --tag-display-limit 0 build-debian/package/*.deb | tee build-debian/package/lintian.log
if grep -qE '^(E|W): ' build-debian/package/lintian.log; then
  echo "test-all: lintian reports errors or warnings on the package" >&2
  exit 1
fi
