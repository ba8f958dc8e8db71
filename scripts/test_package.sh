#!/usr/bin/env bash
# Packs the release ZIP (scripts/package.sh) and checks what players get:
# exactly modfix.exe, FixTexture.zip, README.txt and the two shortcuts, no
# folder around them; the shortcuts run modfix.exe beside them with their
# option and the dropped folders; the text files have CR LF line breaks;
# README.txt holds its troubleshooting section and the quick starts.
# scripts/test_windows.sh calls it; it runs alone too.
set -euo pipefail
cd "$(dirname "$0")/.."

zip=$(scripts/package.sh 2>/dev/null)
python3 - "$zip" <<'PY'
import sys
import zipfile

failures = []
with zipfile.ZipFile(sys.argv[1]) as package:
    names = sorted(package.namelist())
    expected = sorted(["modfix.exe", "FixTexture.zip", "README.txt", "Restore backups.cmd", "Dry run.cmd"])
    if names != expected:
        failures.append(f"the ZIP holds {names}, not {expected}")
    else:
        for name in ["README.txt", "Restore backups.cmd", "Dry run.cmd"]:
            text = package.read(name)
            if text.replace(b"\r\n", b"").count(b"\n") or text.replace(b"\r\n", b"").count(b"\r"):
                failures.append(f"{name}: a line break that is not CR LF")
        for name, option in [("Restore backups.cmd", "--restore"), ("Dry run.cmd", "--dry-run")]:
            lines = package.read(name).decode("ascii").split("\r\n")
            if f'"%~dp0modfix.exe" {option} %*' not in lines:
                failures.append(f"{name}: no line that runs modfix.exe with {option} and the dropped folders")
        readme = package.read("README.txt").decode("utf-8")
        for needed in [
            "If something went wrong",
            "is read-only. Clear Read-only in the file's Properties and run",
            "is in use by another program. Close the game and any program that",
            "Invalid blend file length: the file is damaged or is not a blend buffer.",
            "has changed since its backup {backup name} was made.",
            "a NUL or ESC byte",
            "Another modfix run is working on",
            "modfix-log.txt",
            "Restore backups.cmd",
            "Dry run.cmd",
            "快速入门",
            "クイックスタート",
            "빠른 시작",
        ]:
            if needed not in readme:
                failures.append(f"README.txt: no {needed!r}")
for failure in failures:
    print("package:", failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("package: the release ZIP holds what players need")
PY
