#!/usr/bin/python3
"""Cancel in the real window at the end of a long hand-over: a million
addresses, the mailbox check on, the journeys' dnsmasq and mail server on
loopback. Cancel is pressed through real X input at a sweep of moments around
the end of the hand-over (while the processing view copies the list to the
run, and after the run has started, before its first lookups); whatever the
name server and the mail server receive after the press is counted.

The press is the moment the button's release is sent. From there it travels
through the window into the page and back into the app: a run that started
its port-25 test before the app had the press is no fault. So what arrives
after the release is counted against the app's answer to the press (the page
shows the preview again): nothing may arrive after it.

Run: window_cancel.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
import ctypes
import json
import os
import select
import socket
import struct
import subprocess
import threading
import time

import window_harness as harness

ADDRESSES = 1_000_000

# The kernel's receive time of each datagram (CLOCK_REALTIME), and the
# resolution of the time TCP_INFO gives a connection (one tick of a 250 Hz
# kernel clock, the coarsest there is).
SO_TIMESTAMPNS = 35
TCP_TICK_NS = 4_000_000

X11 = ctypes.CDLL("libX11.so.6")
X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
XTST = ctypes.CDLL("libXtst.so.6")
XTST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
XTST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# Notes, in the page's clock (CLOCK_REALTIME, in ms), when the preview view
# comes back after the processing view was shown: the app's answer to Cancel.
WATCH_ANSWER = """
window.twkAnswer = null;
let processing = false;
const at = () => performance.timeOrigin + performance.now();
new MutationObserver(() => {
  if (document.querySelector('.processing-view')) processing = true;
  else if (processing && window.twkAnswer === null && document.querySelector('.preview-view')) window.twkAnswer = at();
}).observe(document.body, { childList: true, subtree: true });
"""

CENTRE = """
const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
if (!b) return null;
const r = b.getBoundingClientRect();
return [r.left + r.width / 2, r.top + r.height / 2];
"""


class Mouse:
    """The pointer through the X test extension: real input, as a person's."""

    def __init__(self):
        self.display = X11.XOpenDisplay(None)

    def close(self):
        X11.XCloseDisplay(self.display)

    def move(self, point):
        XTST.XTestFakeMotionEvent(self.display, -1, point[0], point[1], 0)
        X11.XSync(self.display, 0)

    def click(self):
        """Presses and releases the left button; gives when the release was sent."""
        XTST.XTestFakeButtonEvent(self.display, 1, True, 0)
        X11.XSync(self.display, 0)
        released = time.time_ns()
        XTST.XTestFakeButtonEvent(self.display, 1, False, 0)
        X11.XSync(self.display, 0)
        return released


class DnsCounter:
    """A UDP relay in front of the name server that notes each question with
    the kernel's receive time."""

    def __init__(self, upstream):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.upstream.connect(upstream)
        self.address = "127.0.0.1:%d" % self.sock.getsockname()[1]
        self.times, self.clients, self.lock = [], {}, threading.Lock()
        self.stop_r, self.stop_w = socket.socketpair()
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    def relay(self):
        while True:
            ready, _, _ = select.select([self.sock, self.upstream, self.stop_r], [], [])
            if self.stop_r in ready:
                return
            if self.sock in ready:
                data, ancillary, _, client = self.sock.recvmsg(4096, 256)
                stamp = time.time_ns()
                for level, kind, payload in ancillary:
                    if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                        sec, nsec = struct.unpack("qq", payload[:16])
                        stamp = sec * 10**9 + nsec
                with self.lock:
                    self.times.append(stamp)
                self.clients[data[:2]] = client
                self.upstream.send(data)
            if self.upstream in ready:
                data = self.upstream.recv(4096)
                if data[:2] in self.clients:
                    self.sock.sendto(data, self.clients[data[:2]])

    def arrivals(self):
        with self.lock:
            return list(self.times)

    def forget(self):
        with self.lock:
            self.times.clear()

    def close(self):
        self.stop_w.send(b"x")
        self.thread.join()


class ConnectionCounter:
    """A TCP relay in front of the mail server that notes each connection: the
    earliest moment it can have been made (TCP_INFO tells how long ago, in the
    kernel's ticks) and when the relay took it."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.times, self.lock = [], threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            now = time.time_ns()
            info = conn.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 104)
            since_ms = struct.unpack_from("I", info, 56)[0]  # tcpi_last_ack_recv: the handshake's end
            with self.lock:
                self.times.append((now - since_ms * 1_000_000 - TCP_TICK_NS, now))
            threading.Thread(target=self.pipe, args=(conn,), daemon=True).start()

    def pipe(self, conn):
        try:
            upstream = socket.create_connection(("127.0.0.1", self.upstream_port))
        except OSError:
            conn.close()
            return

        def copy(a, b):
            try:
                while data := a.recv(65536):
                    b.sendall(data)
            except OSError:
                pass
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        threading.Thread(target=copy, args=(upstream, conn), daemon=True).start()
        copy(conn, upstream)

    def arrivals(self):
        """The earliest moment of each connection."""
        with self.lock:
            return [earliest for earliest, _ in self.times]

    def first_taken(self):
        with self.lock:
            return self.times[0][1] if self.times else None

    def forget(self):
        with self.lock:
            self.times.clear()

    def close(self):
        self.sock.close()


def cpu_ticks(pid):
    """User and system time of the process so far, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class CancelAtTheEndOfTheHandOverTest(harness.WindowCase):
    def setUp(self):
        super().setUp()
        self.peers = subprocess.Popen([harness.TOOL, "journey-peers", "--smtp"], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, env=harness.tool_env(self.home.name))
        line = self.peers.stdout.readline()
        if not line:
            self.peers.wait()
            self.fail("journey-peers did not start its servers")
        peers = json.loads(line)
        host, port = peers["dns"].rsplit(":", 1)
        self.dns = DnsCounter((host, int(port)))
        self.smtp = ConnectionCounter(peers["smtp"])
        self.mouse = Mouse()

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.mouse.close()
            self.smtp.close()
            self.dns.close()
            self.peers.stdin.close()
            self.peers.wait(timeout=harness.PATIENCE)

    def point(self, label):
        at = self.driver.execute_script(CENTRE, label)
        self.assertIsNotNone(at, "no button " + label)
        origin = self.driver.get_window_position()
        return int(origin["x"] + at[0]), int(origin["y"] + at[1])

    def until_shown(self, selector):
        """Waits until the page shows `selector`, asking as often as it can
        answer (a WebDriverWait asks twice a second)."""
        deadline = time.monotonic() + harness.PATIENCE
        while not self.driver.execute_script("return " + harness.has(selector)):
            self.assertLess(time.monotonic(), deadline, "the page never showed " + selector)

    def quiet(self):
        """Waits until the app has no work left: its process uses (almost) no
        CPU for two spells of a quarter second in a row. A run left behind
        keeps a worker busy until it has done what it set out to do."""
        calm, before = 0, cpu_ticks(self.app)
        deadline = time.monotonic() + harness.PATIENCE
        while calm < 2:
            self.assertLess(time.monotonic(), deadline, "the app never went quiet")
            time.sleep(0.25)
            now = cpu_ticks(self.app)
            calm = calm + 1 if now - before <= 2 else 0
            before = now

    def check(self, cancel_at):
        """Presses Check, then Cancel at the moment that cancel_at(seen) gives
        (seen: when the processing view showed; it may wait for what the peers
        see). Gives what arrived after the release and after the app's answer,
        and when the view showed, the run started and its first lookup came."""
        d = self.driver
        d.execute_script(WATCH_ANSWER)
        self.mouse.move(self.check_point)
        self.mouse.click()
        self.mouse.move(self.cancel_point)
        self.until_shown(".processing-view")
        seen = time.time_ns()
        moment = cancel_at(seen)
        if moment - time.time_ns() > 2_000_000:
            time.sleep((moment - time.time_ns() - 2_000_000) / 1e9)
        while time.time_ns() < moment:
            pass
        released = self.mouse.click()
        harness.wait(d, lambda drv: drv.execute_script("return window.twkAnswer") is not None)
        answer = int(d.execute_script("return window.twkAnswer") * 1_000_000)
        self.quiet()
        queries, connections = self.dns.arrivals(), self.smtp.arrivals()
        started = self.smtp.first_taken()
        self.dns.forget()
        self.smtp.forget()

        def after(moment):
            return (sum(t > moment for t in queries), sum(t > moment for t in connections))

        return {
            "after the press": after(released),
            "after the answer": after(answer),
            # ms from the press to the run's first connection (negative: before it)
            "run started": None if started is None else round((started - released) / 1e6, 1),
            "times": (seen, started, queries[0] if queries else None),
        }

    def wait_for(self, what, arrived):
        deadline = time.monotonic() + harness.PATIENCE
        while not arrived():
            self.assertLess(time.monotonic(), deadline, "the run never " + what)
            time.sleep(0.0005)

    def run_start(self):
        """Waits for the run's port-25 test to reach the mail server; gives
        when the relay took its first connection."""
        self.wait_for("reached the mail server", lambda: self.smtp.first_taken() is not None)
        return self.smtp.first_taken()

    def first_lookup(self):
        self.wait_for("looked a domain up", self.dns.arrivals)
        return time.time_ns()

    def test_nothing_arrives_after_cancel_wherever_it_falls_around_the_end_of_the_hand_over(self):
        csv = os.path.join(self.home.name, "million.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write("email\n")
            # A domain of its own for nearly every address: the run's planning
            # is long and its first batch of lookups goes to ten domains.
            f.writelines("u%d@good.test\n" % i if i % 1000 == 0 else "u%d@d%d.nowhere.test\n" % (i, i)
                         for i in range(ADDRESSES))
        self.write_settings('{"theme":"light","workerCount":null,"smtpCheck":true}')
        self.driver = d = harness.start_window(self.home.name, "app", env={
            "TWK_TEST_DNS": self.dns.address, "TWK_TEST_SMTP_PORT": str(self.smtp.port),
            "TWK_TEST_UPDATE": "none"})
        self.app = int(subprocess.check_output(["pgrep", "-P", str(d.service.process.pid), "-x",
                                                "twk_host_tool"]).split()[0])
        harness.until(d, harness.has(".idle-view"))
        harness.drop(d, self.home.name, csv)
        label = "Check 1,000,000 rows"
        harness.wait(d, lambda drv: drv.execute_script(CENTRE, label) is not None)
        self.check_point = self.point(label)

        # Where Cancel shows, and, here and now, how long the run plans before
        # its first lookups (Cancel once they came) and how long the processing
        # view hands the list over before the run starts (Cancel once it has).
        self.cancel_point = self.check_point
        self.mouse.move(self.check_point)
        self.mouse.click()
        self.until_shown(".processing-view")
        self.cancel_point = self.point("Cancel")
        self.mouse.move(self.cancel_point)
        self.mouse.click()  # a Cancel at the view's first moment
        harness.until(d, harness.has(".preview-view"))
        self.quiet()
        self.dns.forget()
        self.smtp.forget()
        _, started, looked_up = self.check(lambda seen: self.first_lookup())["times"]
        planning = looked_up - started
        seen, started, _ = self.check(lambda seen: self.run_start())["times"]
        hand_over = max(started - seen, 0)

        # While the list is handed over, across its end, and after the run has
        # started, up to halfway to its first lookups.
        moments = [("hand-over %+.0f%%" % (100 * f - 100), lambda seen, f=f: seen + int(f * hand_over))
                   for f in (0, 0.25, 0.5, 0.75, 1.0, 1.25)]
        moments += [("run start %+.0f%% of the planning" % (100 * f),
                     lambda seen, f=f: self.run_start() + int(f * planning)) for f in (0, 0.125, 0.25, 0.5)]
        seen = {name: self.check(cancel_at) for name, cancel_at in moments}
        for got in seen.values():
            del got["times"]
        faults = {name: got for name, got in seen.items() if got["after the answer"] != (0, 0)}
        self.assertEqual(faults, {}, "queries and connections after Cancel (hand-over %.0f ms, planning %.0f ms): %s"
                         % (hand_over / 1e6, planning / 1e6, seen))
        # The sweep reached past the run's start.
        self.assertTrue(any(got["run started"] is not None and got["run started"] < 0 for got in seen.values()),
                        seen)


if __name__ == "__main__":
    harness.main()
