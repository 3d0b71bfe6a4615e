#!/usr/bin/env bash
# Installs what is missing, builds Vellora four ways and runs every test:
#
# - the presets, warnings as errors: the release build (CMake's own Release
#   flags, -O3) with its unit, integration, desktop and packaging tests; the
#   same tests under AddressSanitizer + UndefinedBehaviorSanitizer; the fuzz
#   targets for a bounded time each;
# - a distributor's build: Debian's dpkg-buildflags (hardening, -O2 -g,
#   _FORTIFY_SOURCE), CMake's default generator, warnings not errors, no
#   tests, and a read-only $HOME that must stay empty; its .deb must pass
#   lintian without errors or warnings.
#
# The sanitizer, fuzz and distributor builds compile beside the release
# tests at idle priority: they take only the processor time the tests leave
# (the desktop tests wait on real time a good part of theirs), and the
# tests show on every run that they hold with a build beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --runtime --build --test
jobs=$(nproc)
start=$SECONDS
phase() { printf 'test-all: == %s (%dm%02ds)\n' "$*" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)); }

home=$(mktemp -d "${TMPDIR:-/tmp}/vellora-readonly-home.XXXXXX")
chmod 555 "$home"
side=""
cleanup() {
  if [ -n "$side" ]; then kill -- -"$side" 2>/dev/null || true; wait "$side" 2>/dev/null || true; fi
  chmod 755 "$home"; rm -rf "$home"
}
trap cleanup EXIT

# The builds beside the tests. Debian's flags, and nothing written outside
# the build tree: $HOME is an empty folder that the build may not change
# (checked afterwards as well, since root ignores its mode).
side_builds() {
  set -euo pipefail
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake --preset asan
  cmake --build --preset asan -j "$jobs"
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs" --target vellora_fuzzers
  local deb_env=(env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR
                 HOME="$home"
                 CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
                 CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
                 LDFLAGS="$(dpkg-buildflags --get LDFLAGS)")
  # A tree left by an older run with another generator is made anew.
  if [ -f build-debian/CMakeCache.txt ] &&
     ! grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' build-debian/CMakeCache.txt; then
    rm -rf build-debian
  fi
  "${deb_env[@]}" cmake -S . -B build-debian -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DVELLORA_BUILD_BENCH=OFF
  "${deb_env[@]}" cmake --build build-debian -j "$jobs"
  (cd build-debian && "${deb_env[@]}" cpack -G DEB -B "$PWD/package")
}

phase "release build"
cmake --preset default
cmake --build --preset default -j "$jobs"

phase "release tests; the other builds beside them (build-side.log)"
export -f side_builds
export jobs home
# A process group of their own (job control on for this one start) so that
# they can be stopped as one; not a new session, which the kernel may
# schedule as a group of its own beside the tests (autogroup).
set -m
chrt --idle 0 bash -c side_builds > build-side.log 2>&1 &
side=$!
set +m
ctest --preset default -j "$jobs"

phase "waiting for the builds beside"
if ! wait "$side"; then
  side=""
  tail -50 build-side.log >&2
  echo "test-all: a build beside the tests failed (build-side.log)" >&2
  exit 1
fi
side=""

phase "sanitizer tests"
ctest --preset asan -j "$jobs"

phase "fuzz targets"
ctest --preset fuzz -j "$jobs"

phase "the distributor's build"
if [ -n "$(ls -A "$home")" ]; then
  echo "test-all: the build wrote into \$HOME:" >&2
  find "$home" -mindepth 1 >&2
  exit 1
fi
lintian --allow-root --tag-display-limit 0 build-debian/package/*.deb | tee build-debian/package/lintian.log
if grep -qE '^(E|W): ' build-debian/package/lintian.log; then
  echo "test-all: lintian reports errors or warnings on the package" >&2
  exit 1
fi
phase "all passed"
