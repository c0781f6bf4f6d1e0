#!/usr/bin/env bash
# Installs what is missing, builds and starts the window. Without a display
# (neither DISPLAY nor WAYLAND_DISPLAY set) the window runs on a virtual X
# server through xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target brackenfold
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the window under xvfb-run (nothing will be visible)."
  exec xvfb-run -a build/default/brackenfold
fi
exec build/default/brackenfold
