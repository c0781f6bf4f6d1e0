#!/usr/bin/env bash
# Builds the Debian package in Release: build/release/brackenfold_<version>_<arch>.deb.
# Install it with: sudo apt install ./build/release/brackenfold_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
cpack --preset release
ls build/release/brackenfold_*.deb
