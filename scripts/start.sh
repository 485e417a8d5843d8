#!/usr/bin/env bash
# Installs what is needed, builds the release build and starts Tarnwick.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake --preset release -DTWK_BUILD_TESTS=OFF
cmake --build --preset release -j "$(nproc)" --target tarnwick
exec build/release/desktop/tarnwick
