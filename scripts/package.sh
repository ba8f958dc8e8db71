#!/usr/bin/env bash
# Builds the Windows program (the windows preset) and packs the release ZIP
# for players: modfix.exe, FixTexture.zip, README.txt and the shortcuts
# "Restore backups.cmd" and "Dry run.cmd" side by side. Prints the path of
# the ZIP. scripts/test_package.sh checks what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows >&2
cmake --preset windows >&2
cmake --build --preset windows >&2
packed=$(cd build/windows && cpack -C Release)
printf '%s\n' "$packed" >&2
zip=$(printf '%s\n' "$packed" | sed -n 's/^CPack: - package: \(.*\.zip\) generated\.$/\1/p')
if [[ -z "$zip" || ! -f "$zip" ]]; then
    echo "cpack made no ZIP" >&2
    exit 1
fi
echo "$zip"
