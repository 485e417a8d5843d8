#!/usr/bin/env bash
# Installs what is needed, builds the release build and starts Tarnwick.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake --preset release -DTWK_BUILD_TESTS=OFF
cmake --build --preset release -j "$(nproc)" --target tarnwick

app="$PWD/build/release/desktop/tarnwick"

# Tarnwick is a window: without a graphical session GTK stops with a bare
# "cannot open display". Say what is wrong and that the build is done.
no_session() {
  {
    echo "Tarnwick is built and ready at $app,"
    echo "but it needs a graphical session (X11 or Wayland) to start${1:+: $1}."
    echo "Run bash scripts/start.sh again, or $app, from a desktop session."
  } >&2
  exit 1
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  no_session "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"
fi

# A display is named but may not open: GTK's message on stderr tells.
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
status=0
{ "$app" 2>&1 1>&3 3>&- | tee "$errors" >&2 3>&-; } 3>&1 || status=$?
if [ "$status" -ne 0 ] && grep -q 'cannot open display' "$errors"; then
  no_session "the display ${DISPLAY:-${WAYLAND_DISPLAY:-}} cannot be opened"
fi
exit "$status"
