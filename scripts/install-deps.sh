#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# The package names are listed in scripts/packages/*.txt (one per line, # comments).
# The benchmarks' own lists (bench*.txt) are installed only with --bench.
# Used by the README's commands and by CI. Needs root or sudo.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

lists=()
for list in "$here"/packages/*.txt; do
  case "$(basename "$list")" in
    bench*.txt) [ "${1:-}" = "--bench" ] && lists+=("$list") ;;
    *) lists+=("$list") ;;
  esac
done
mapfile -t PACKAGES < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # One installer at a time on a shared machine.
  exec 8>/tmp/twk-apt.lock
  flock 8
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
