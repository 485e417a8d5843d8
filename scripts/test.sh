#!/usr/bin/env bash
# Installs what is needed, then builds and runs the whole test suite:
#  1. g++ debug build: every test (unit, integration, browser and window tests);
#  2. clang ASan+UBSan build: the unit and integration tests again, then a short run
#     of every fuzz target.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh --test

jobs="$(nproc)"
export GSETTINGS_BACKEND=memory

# The browser tests' npm packages (playwright-core), exactly as locked.
npm ci --prefix tests/browser --no-audit --no-fund

echo "== g++ debug build =="
cmake --preset debug
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

echo "== clang ASan+UBSan build =="
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== fuzz smoke runs =="
fuzz_seconds="${TWK_FUZZ_SECONDS:-15}"
shopt -s nullglob
for fuzzer in build/asan/fuzz/*_fuzz; do
  name="$(basename "$fuzzer")"
  corpus="$(mktemp -d)"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
  echo "-- $name (${fuzz_seconds}s)"
  # The library leaks in fuzz/lsan.supp are matched on full malloc stacks, which
  # slow a run down: only the XLS reader (libgsf) needs them.
  asan_options=detect_leaks=1
  if [ "$name" = xls_reader_fuzz ]; then asan_options+=:fast_unwind_on_malloc=0; fi
  ASAN_OPTIONS="$asan_options" LSAN_OPTIONS=suppressions=fuzz/lsan.supp \
    "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
  rm -rf "$corpus"
done
echo "All tests passed."
