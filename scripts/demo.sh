#!/usr/bin/env bash
# Builds modfix and runs it on a fresh copy of the sample mods tree, so that
# the whole dialogue can be seen. The copy is left in demo/mods.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release

rm -rf demo
mkdir -p demo
cp -a tests/fixtures/sample_mods demo/mods
echo "Running modfix in demo/mods (a copy of tests/fixtures/sample_mods):"
cd demo/mods
../../build/release/modfix "$@"
echo
echo "Done. The changed files and their backups are in demo/mods."
