#!/usr/bin/env bash
# The start command sets up only what building and running the application
# need: its package list holds no test tool but every package the application
# uses at run time, and the application configures without the test libraries.
# With no graphical session it says so, and that the build is ready, in place
# of GTK's bare "cannot open display".
# Arguments: the source folder, and the tarnwick executable (when built).
set -euo pipefail
top="$1"
app="${2:-}"

start="$(bash "$top/scripts/install-deps.sh" --list)"
tests="$(bash "$top/scripts/install-deps.sh" --test --list)"
for package in googletest libgtest-dev libgmock-dev libbenchmark-dev clang llvm chromium nodejs npm xvfb \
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
# Packages are installed without recommends, so what the application runs at
# run time is listed itself: xdg-open for web pages, the system's certificates
# for the update check's HTTPS.
for package in xdg-utils ca-certificates; do
  if ! grep -qx "$package" <<<"$start"; then
    echo "FAIL: the start command does not install $package, which running needs" >&2
    exit 1
  fi
done
# Everything the start command installs, the test command installs too.
missing="$(comm -23 <(sort <<<"$start") <(sort <<<"$tests"))"
if [ -n "$missing" ]; then
  echo "FAIL: the test command leaves out $missing" >&2
  exit 1
fi

# The start command with no graphical session, in a copy of the tree whose
# install and build steps are stand-ins (the build itself is the release
# build's, checked below): the real start script and, when given, the real
# application.
tree="$(mktemp -d)"
build="$(mktemp -d)"
trap 'rm -rf "$tree" "$build"' EXIT
mkdir -p "$tree/scripts" "$tree/bin" "$tree/build/release/desktop" "$tree/home"
cp "$top/scripts/start.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/install-deps.sh"
printf '#!/bin/sh\necho "$*" >>"%s/built"\n' "$tree" >"$tree/bin/cmake"
chmod +x "$tree/bin/cmake"
sessions=("no display")
if [ -n "$app" ]; then
  ln -s "$app" "$tree/build/release/desktop/tarnwick"
  # A Wayland display named but absent, and no X display: GTK itself fails.
  sessions+=("WAYLAND_DISPLAY=$tree/no-such-display")
fi
for session in "${sessions[@]}"; do
  named=()
  if [ "$session" != "no display" ]; then named=("$session"); fi
  rm -f "$tree/built"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tree/home" XDG_RUNTIME_DIR="$tree/home" PATH="$tree/bin:$PATH" \
    "${named[@]}" bash "$tree/scripts/start.sh" >"$tree/out" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    cat "$tree/out" >&2
    echo "FAIL: start with $session exits 0" >&2
    exit 1
  fi
  if ! grep -q -- '--build --preset release' "$tree/built" 2>/dev/null; then
    echo "FAIL: start with $session ends before it builds" >&2
    exit 1
  fi
  for said in "ready at $tree/build/release/desktop/tarnwick" "needs a graphical session"; do
    if ! grep -qF "$said" "$tree/out"; then
      cat "$tree/out" >&2
      echo "FAIL: start with $session does not say \"$said\"" >&2
      exit 1
    fi
  done
done

# Configuring as the start command does succeeds with GoogleTest and Google
# Benchmark out of reach, and still builds the application.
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
# The include checks run before the libraries build, and pass there too: the
# unit tests, which this build leaves out, are not checked against a test
# support it does not have.
mapfile -t checks < <(sed -n 's/^\([a-z_]*_layering\): .*/\1/p' <<<"$targets")
if [ "${#checks[@]}" -eq 0 ] || ! ninja -C "$build" "${checks[@]}" >"$build/checks.log" 2>&1; then
  cat "$build/checks.log" >&2
  echo "FAIL: the include checks of the build without the tests do not pass" >&2
  exit 1
fi
echo "ok"
