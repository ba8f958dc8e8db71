#!/usr/bin/env bash
# Cross-builds the Windows program (the windows preset) and tests it under
# Wine: its unit tests, then the end-to-end suite (a Linux program, from the
# test preset) driving modfix.exe. scripts/test.sh calls it; it runs alone too.
#
# Wine gets a prefix of its own in build/windows/wine-prefix, created on the
# first run, and one persistent wineserver for the whole suite, stopped at the
# end. Nothing opens a window, nothing asks a question, and nothing of the
# user's own Wine set-up is used or changed.
#
# Environment: JOBS               parallel build jobs (default: the CPUs, nproc)
#              MODFIX_E2E_SHARDS  parallel end-to-end runs (default: JOBS, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
exec </dev/null

scripts/setup.sh windows

cmake --preset windows
jobs=${JOBS:-$(nproc)}
cmake --build --preset windows -j "$jobs"

if [[ ! -f build/test/CMakeCache.txt ]]; then
    cmake --preset test
fi
cmake --build --preset test -j "$jobs" --target modfix_e2e_tests
e2e_tests="$root/build/test/tests/modfix_e2e_tests"

# Debian's wine64 package keeps the 64-bit loader out of PATH; the wine package
# adds "wine", which starts it.
wine=$(command -v wine || true)
if [[ -z "$wine" && -x /usr/lib/wine/wine64 ]]; then
    wine=/usr/lib/wine/wine64
fi
wineserver=$(command -v wineserver || true)
if [[ -z "$wineserver" && -x /usr/lib/wine/wineserver64 ]]; then
    wineserver=/usr/lib/wine/wineserver64
fi
if [[ -z "$wine" || -z "$wineserver" ]]; then
    echo "Wine is missing: run scripts/setup.sh windows" >&2
    exit 1
fi

export WINEPREFIX="$root/build/windows/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no menu entries or file associations.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# Wine names Unix files in the locale's character set: UTF-8, so that
# non-ASCII file names come through.
export LC_ALL=C.UTF-8

started=$(date +%s)
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null || true  # one left over from an interrupted run
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wineserver" -p
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "Creating the Wine prefix build/windows/wine-prefix"
fi
# Starts (creating the prefix first, when new) the background programs of
# Wine, which stay until the server stops. Started from a test instead, they
# would inherit its output pipe and keep ctest waiting for the end of it.
"$wine" wineboot >/dev/null 2>&1

echo "The release ZIP"
scripts/test_package.sh

echo "Unit tests of modfix.exe under Wine"
ctest --preset windows

echo "End-to-end tests of modfix.exe under Wine"
export MODFIX_E2E_PROGRAM="$root/build/windows/modfix.exe"
export MODFIX_E2E_HOLD_FILE="$root/build/windows/tests/hold_file.exe"
export MODFIX_E2E_RUNNER="$wine"
shards=${MODFIX_E2E_SHARDS:-$((jobs < 8 ? jobs : 8))}
logs=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$logs"' EXIT
pids=()
for ((shard = 0; shard < shards; ++shard)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard GTEST_COLOR=no \
        "$e2e_tests" >"$logs/$shard.log" 2>&1 &
    pids+=($!)
done
failed=0
for ((shard = 0; shard < shards; ++shard)); do
    if ! wait "${pids[$shard]}"; then
        failed=1
        echo "--- end-to-end shard $((shard + 1)) of $shards failed:"
        cat "$logs/$shard.log"
    fi
done
count() { cat "$logs"/*.log | grep -cE "^\[ +$1 +\] .* \([0-9]+ ms\)$" || true; }
echo "End-to-end under Wine ($shards shards): $(count OK) passed, $(count FAILED) failed, $(count SKIPPED) skipped"
echo "Windows tests took $(($(date +%s) - started)) s"
if ((failed)); then
    echo "Windows end-to-end tests failed" >&2
    exit 1
fi
