#!/usr/bin/env bash
# Screenshots of every view and both dialogs, in the light and the dark theme,
# at the window's opening size (1024x720) and its smallest (720x560), taken in
# headless Chromium from the real application behind the test executable's pipe
# (files dropped on it, checked against a name server on loopback):
#   bash scripts/screenshots.sh [FOLDER [STOP...]]    (default build/screenshots)
# Files are named STOP-THEME-WIDTHxHEIGHT.png; the stops are listed in
# tests/browser/tour.mjs. The README's pictures are docs/results-light.png and
# docs/results-dark.png: results-light-1024x720.png and results-dark-1024x720.png.
# PNGs are optimised with optipng when it is installed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out="$(realpath -m "${1:-build/screenshots}")"
shift || true

bash scripts/install-deps.sh --test
export GSETTINGS_BACKEND=memory
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)" --target twk_host_tool
[ -d tests/browser/node_modules ] || npm ci --prefix tests/browser --no-audit --no-fund

TWK_HOST_TOOL="$PWD/build/debug/tests/host_tool/twk_host_tool" \
  node tests/browser/screenshots.mjs "$out" "$@"
if command -v optipng >/dev/null; then
  optipng -quiet -o2 "$out"/*.png
fi
echo "Screenshots in $out"
