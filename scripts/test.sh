#!/usr/bin/env bash
# Builds and runs every test: formatting, static checks and the include
# direction of the floors, the unit and end-to-end tests with sanitizers, the
# same against the optimised build, the unit tests that start threads under
# ThreadSanitizer, the benchmarks and the fuzz targets (their
# corpora replayed), and the Windows program (cross-built) with its unit and
# end-to-end tests under Wine.
#
# Environment: JOBS  parallel build and test jobs (default: the CPUs, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-$(nproc)}
jobs=$JOBS

scripts/setup.sh windows

cmake --preset test
scripts/lint.sh
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

cmake --preset release-test
cmake --build --preset release-test -j "$jobs"
ctest --preset release-test -j "$jobs"

# The unit tests whose code starts threads, under ThreadSanitizer: a data
# race fails them. Without address randomisation, which some kernels make too
# wide for the sanitizer's memory layout.
cmake --preset threads
cmake --build --preset threads -j "$jobs" --target modfix_unit_tests
TSAN_OPTIONS="halt_on_error=1" setarch "$(uname -m)" -R build/threads/tests/modfix_unit_tests \
    --gtest_filter='FolderWalk.*:IniFixPassThreads.*:WorkPool.*:NativeFile.Anchored*'

# The benchmarks and the fuzz targets must keep building; each fuzz corpus is
# replayed once (every input run, no fuzzing).
cmake --preset bench
cmake --build --preset bench -j "$jobs"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target zip_member_fuzz ini_text_fuzz
build/fuzz/fuzz/zip_member_fuzz fuzz/corpus/*
build/fuzz/fuzz/ini_text_fuzz fuzz/ini_corpus/*

scripts/test_windows.sh
echo "All tests passed."
