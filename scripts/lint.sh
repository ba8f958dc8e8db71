#!/usr/bin/env bash
# Checks the formatting of every C++ file (clang-format), the program's
# sources against .clang-tidy and the include direction of the floors. Needs
# build/test/compile_commands.json, which `cmake --preset test` writes.
#   scripts/lint.sh            every file
#   scripts/lint.sh --changed  only the files changed against HEAD (staged,
#                              unstaged or new), for a quick check while working
# Environment: JOBS  parallel clang-tidy runs (default: the CPUs, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

# The files of `git ls-files` that match the patterns given; with --changed
# only those that differ from HEAD or are new.
changed_only=0
if [[ "${1:-}" == "--changed" ]]; then
    changed_only=1
fi
files_matching() {
    if ((changed_only)); then
        { git diff --name-only --diff-filter=d HEAD -- "$@"; git ls-files --others --exclude-standard -- "$@"; } | sort -u
    else
        git ls-files --cached --others --exclude-standard -- "$@" | sort -u
    fi
}

mapfile -t cpp_files < <(files_matching \
    'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
echo "clang-format: ${#cpp_files[@]} files"
if ((${#cpp_files[@]} > 0)); then
    clang-format --dry-run --Werror "${cpp_files[@]}"
fi

# The Windows halves are checked by the MinGW-w64 build (warnings as errors).
mapfile -t tidy_files < <(files_matching 'src/*.cpp' ':!src/*/win32/*')
echo "clang-tidy: ${#tidy_files[@]} files"
if ((${#tidy_files[@]} > 0)); then
    printf '%s\n' "${tidy_files[@]}" \
        | xargs -P "$jobs" -n 4 clang-tidy --quiet --extra-arg=-Wno-unknown-warning-option -p build/test 2>/dev/null
fi

# Every test file is built: tests/CMakeLists.txt lists each one.
unlisted=0
while read -r file; do
    if ! grep -q "${file#tests/}" tests/CMakeLists.txt; then
        echo "$file: not listed in tests/CMakeLists.txt"
        unlisted=$((unlisted + 1))
    fi
done < <(git ls-files --cached --others --exclude-standard -- 'tests/*_test.cpp')
echo "test files: $unlisted not listed in tests/CMakeLists.txt"
((unlisted == 0))

# Include direction: a floor of src/ includes only its own headers and those
# of the floors below it (platform files belong to their floor); the pure
# fixes stand on the base alone.
declare -A below=(
    [base]=""
    [io]="base"
    [rules]="base io"
    [fixes]="base"
    [modes]="base io rules fixes"
    [app]="base io rules fixes modes"
)
wrong_way=0
while read -r file; do
    own=${file#src/}
    own=${own%%/*}
    while read -r included; do
        floor=${included%%/*}
        if [[ "$floor" != "$own" && " ${below[$own]-} " != *" $floor "* ]]; then
            echo "$file: includes \"$included\", which is not on its floor or below"
            wrong_way=$((wrong_way + 1))
        fi
    done < <(grep -oP '^#include "\K[^"]+' "$file")
done < <(files_matching 'src/*.cpp' 'src/*.h')
echo "include direction: $wrong_way includes against the floors"
((wrong_way == 0))
