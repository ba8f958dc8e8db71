#!/usr/bin/env bash
# Checks the formatting of every C++ file (clang-format) and the program's
# sources against .clang-tidy. Needs build/test/compile_commands.json, which
# `cmake --preset test` writes.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpp_files < <(git ls-files --cached --others --exclude-standard -- \
    'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
echo "clang-format: ${#cpp_files[@]} files"
clang-format --dry-run --Werror "${cpp_files[@]}"

mapfile -t tidy_files < <(git ls-files --cached --others --exclude-standard -- 'src/*.cpp')
echo "clang-tidy: ${#tidy_files[@]} files"
printf '%s\n' "${tidy_files[@]}" \
    | xargs -P "$(nproc)" -n 4 clang-tidy --quiet --extra-arg=-Wno-unknown-warning-option -p build/test 2>/dev/null
