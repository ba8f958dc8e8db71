#!/usr/bin/env bash
# Builds and runs every test: formatting and static checks, the unit and
# end-to-end tests with sanitizers, the same against the optimised build, and
# the Windows program (cross-built) with its unit and end-to-end tests under
# Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh windows

cmake --preset test
scripts/lint.sh
cmake --build --preset test
ctest --preset test -j "$jobs"

cmake --preset release-test
cmake --build --preset release-test
ctest --preset release-test -j "$jobs"

if [[ -x scripts/test_windows.sh ]]; then
    scripts/test_windows.sh
fi
echo "All tests passed."
