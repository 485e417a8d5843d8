#!/usr/bin/env bash
# Installs the Debian packages the project needs, listed in scripts/packages/*.txt
# (one per line, # comments):
#   (no option)  build*.txt: building and running the application (scripts/start.sh);
#   --test       and test*.txt: the test suite (scripts/test.sh, CI);
#   --bench      and test*.txt, bench*.txt: the benchmarks (they link the test support).
# After the option, --list prints the packages instead of installing them.
# Needs root or sudo to install.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

groups=(build)
list_only=false
for arg in "$@"; do
  case "$arg" in
    --test) groups+=(test) ;;
    --bench) groups+=(test bench) ;;
    --list) list_only=true ;;
    *) echo "usage: $0 [--test|--bench] [--list]" >&2; exit 2 ;;
  esac
done

lists=()
for group in "${groups[@]}"; do
  for list in "$here"/packages/"$group"*.txt; do lists+=("$list"); done
done
mapfile -t PACKAGES < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
if $list_only; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# What is installed, by name and by what each installed package provides: a
# nodejs from another source carries npm itself, and asking apt for Debian's npm
# beside it would replace that nodejs.
present="$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\n' 2>/dev/null |
  awk -F'\t' 'substr($1, 2, 1) == "i" {
    print $2
    n = split($3, provided, /, */)
    for (i = 1; i <= n; i++) { sub(/ .*/, "", provided[i]); if (provided[i] != "") print provided[i] }
  }')"
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$present" || missing+=("$p")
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
