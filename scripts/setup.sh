#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
#   scripts/setup.sh          what the Linux build and its tests need
#   scripts/setup.sh windows  also the MinGW-w64 cross compiler and Wine
set -euo pipefail

packages=(cmake ninja-build g++ zlib1g-dev googletest libbenchmark-dev clang-format clang-tidy clang libclang-rt-14-dev strace)
if [[ "${1:-}" == "windows" ]]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
