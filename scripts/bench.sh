#!/usr/bin/env bash
# Builds the release build and runs every benchmark in bench/, printing their figures.
# Benchmarks talk to loopback only. Pass a name (e.g. dns_phase) to run one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target benchmarks
for b in build/release/bench/bench_*; do
  name="$(basename "$b")"; name="${name#bench_}"
  if [ "$#" -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $name =="
  "$b"
done
