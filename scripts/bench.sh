#!/usr/bin/env bash
# Builds the release build and runs every benchmark in bench/, printing their figures.
# Benchmarks talk to loopback only. Pass a name (e.g. dns_phase) to run one.
#
# check_run_dns needs a DNS server that keeps up with 10,000 domains: unbound is
# started on a free loopback port with a generated zone (d0.bench.test to
# d9999.bench.test, one MX each; nothing outside it is ever asked), its own rate
# is measured with dnsperf, and both are handed to the benchmark through
# TWK_BENCH_DNS_PORT and TWK_BENCH_SERVER_QPS. unbound is stopped afterwards.
# startup opens the real window, under xvfb-run; whole_run starts its own dnsmasq.
# postfix_limits starts private Postfix instances (as root) in a folder made here;
# whatever of them is still running when it ends is stopped.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# The postfix package (for postfix_limits) is told to write no configuration of
# its own, so the system's instance has none and is never started.
if ! dpkg-query -W -f='${Status}' postfix 2>/dev/null | grep -q 'ok installed'; then
  echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
fi
bash scripts/install-deps.sh --bench
cmake --preset release -DTWK_BUILD_TESTS=ON
cmake --build --preset release -j "$(nproc)" --target benchmarks

BENCH_DOMAINS=10000

# A loopback port free for both UDP and TCP.
free_port() {
  /usr/bin/python3 - <<'EOF'
import socket
while True:
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.bind(("127.0.0.1", 0))
    port = u.getsockname()[1]
    t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        t.bind(("127.0.0.1", port))
    except OSError:
        u.close(); t.close(); continue
    u.close(); t.close()
    print(port)
    break
EOF
}

# Runs "$@" with unbound answering the bench zone on loopback.
with_unbound() {
  local dir port pid qps i
  dir="$(mktemp -d)"
  port="$(free_port)"
  {
    cat <<EOF
server:
  interface: 127.0.0.1@$port
  do-ip6: no
  do-daemonize: no
  username: ""
  chroot: ""
  directory: "$dir"
  pidfile: ""
  use-syslog: no
  logfile: ""
  verbosity: 0
  num-threads: 1
  module-config: "iterator"
  access-control: 127.0.0.0/8 allow
  # Everything outside the bench zone is refused: nothing leaves loopback.
  local-zone: "." refuse
  local-zone: "bench.test." static
EOF
    for ((i = 0; i < BENCH_DOMAINS; i++)); do
      echo "  local-data: \"d$i.bench.test. MX 10 mx.d$i.bench.test.\""
    done
  } >"$dir/unbound.conf"
  for ((i = 0; i < BENCH_DOMAINS; i++)); do echo "d$i.bench.test MX"; done >"$dir/queries"

  /usr/sbin/unbound -d -c "$dir/unbound.conf" 2>"$dir/unbound.log" &
  pid=$!
  # shellcheck disable=SC2064
  trap "kill $pid 2>/dev/null || true; rm -rf '$dir'" EXIT
  for ((i = 0; i < 100; i++)); do
    if dnsperf -s 127.0.0.1 -p "$port" -d "$dir/queries" -n 1 -t 1 2>/dev/null | grep -q 'Queries completed: *[1-9]'; then
      break
    fi
    sleep 0.1
  done
  # The server's own rate: dnsperf's defaults (one client, 100 queries outstanding), 5 seconds.
  qps="$(dnsperf -s 127.0.0.1 -p "$port" -d "$dir/queries" -l 5 | awk '/Queries per second/ {print $4}')"
  echo "unbound on 127.0.0.1:$port, $BENCH_DOMAINS domains; dnsperf: $qps queries/s"
  TWK_BENCH_DNS_PORT="$port" TWK_BENCH_SERVER_QPS="$qps" "$@"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$dir"
  trap - EXIT
}

# Stops every Postfix instance under the folder whose master still runs (by
# its process id), then removes the folder.
stop_postfix_instances() {
  local root="$1" etc pid i
  for etc in "$root"/*/etc; do
    [ -f "$etc/main.cf" ] || continue
    pid="$(tr -d ' \n' <"${etc%/etc}/queue/pid/master.pid" 2>/dev/null || true)"
    if [ -z "$pid" ] || ! $SUDO kill -0 "$pid" 2>/dev/null; then continue; fi
    $SUDO /usr/sbin/postfix -c "$etc" stop >/dev/null 2>&1 || true
    for ((i = 0; i < 50; i++)); do $SUDO kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    $SUDO kill -9 "$pid" 2>/dev/null || true
  done
  $SUDO rm -rf "$root"
}

# Runs "$@" as root (Postfix's master runs as root) with a folder for its
# Postfix instances.
with_postfix_root() {
  local root
  root="$(mktemp -d)"
  # shellcheck disable=SC2064
  trap "stop_postfix_instances '$root'" EXIT
  $SUDO env TWK_BENCH_POSTFIX_ROOT="$root" TWK_BENCH_POSTFIX_TRACE="${TWK_BENCH_POSTFIX_TRACE:-}" "$@"
  stop_postfix_instances "$root"
  trap - EXIT
}

for b in build/release/bench/bench_*; do
  name="$(basename "$b")"; name="${name#bench_}"
  if [ "$#" -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $name =="
  case "$name" in
    check_run_dns) with_unbound "$b" ;;
    startup) xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$b" ;;
    postfix_limits) with_postfix_root "$b" ;;
    *) "$b" ;;
  esac
done
