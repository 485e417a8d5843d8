#!/usr/bin/env bash
# The start command sets up only what building and running the application
# need: its package list holds no test tool, and the application configures
# without the test libraries. Argument: the source folder.
set -euo pipefail
top="$1"

start="$(bash "$top/scripts/install-deps.sh" --list)"
tests="$(bash "$top/scripts/install-deps.sh" --test --list)"
for package in googletest libgtest-dev libgmock-dev libbenchmark-dev clang chromium nodejs xvfb \
               webkit2gtk-driver python3-selenium python3-aiosmtpd dnsmasq-base libxtst-dev; do
  if grep -qx "$package" <<<"$start"; then
    echo "FAIL: the start command installs the test package $package" >&2
    exit 1
  fi
  if ! grep -qx "$package" <<<"$tests"; then
    echo "FAIL: the test command does not install $package" >&2
    exit 1
  fi
done
# Everything the start command installs, the test command installs too.
missing="$(comm -23 <(sort <<<"$start") <(sort <<<"$tests"))"
if [ -n "$missing" ]; then
  echo "FAIL: the test command leaves out $missing" >&2
  exit 1
fi

# Configuring as the start command does succeeds with GoogleTest and Google
# Benchmark out of reach, and still builds the application.
build="$(mktemp -d)"
trap 'rm -rf "$build"' EXIT
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWK_BUILD_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  echo "FAIL: the application does not configure without the test libraries" >&2
  exit 1
}
# The target list is read whole first: grep -q would stop reading early and,
# under pipefail, ninja's broken pipe would read as a missing target.
targets="$(ninja -C "$build" -t targets all)"
if ! grep -q '^tarnwick:' <<<"$targets"; then
  echo "FAIL: no tarnwick target without the tests" >&2
  exit 1
fi
echo "ok"
