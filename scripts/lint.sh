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

# The Windows halves are checked by the MinGW-w64 build (warnings as errors).
mapfile -t tidy_files < <(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' ':!src/*/win32/*' | sort -u)
echo "clang-tidy: ${#tidy_files[@]} files"
printf '%s\n' "${tidy_files[@]}" \
    | xargs -P "$(nproc)" -n 4 clang-tidy --quiet --extra-arg=-Wno-unknown-warning-option -p build/test 2>/dev/null

# Include direction: a floor of src/ includes only its own headers and those
# of the floors below it (platform files belong to their floor).
floors=(base io rules fixes modes app)
declare -A rank
for i in "${!floors[@]}"; do
    rank[${floors[$i]}]=$i
done
wrong_way=0
while read -r file; do
    own=${file#src/}
    own=${own%%/*}
    while read -r included; do
        floor=${included%%/*}
        if [[ -z "${rank[$floor]+x}" || ${rank[$floor]} -gt ${rank[$own]} ]]; then
            echo "$file: includes \"$included\", which is not on its floor or below"
            wrong_way=$((wrong_way + 1))
        fi
    done < <(grep -oP '^#include "\K[^"]+' "$file")
done < <(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' 'src/*.h' | sort -u)
echo "include direction: $wrong_way includes against the floors"
((wrong_way == 0))
