"""What every window test shares: a virtual screen of its own, the real window
of `twk_host_tool window --automation ...` started through WebKitWebDriver with
an environment built for that start alone, waits for conditions, pixel reads,
the base test cases, the helpers that several tests walk the views with, and
those that read and move the results table (its band, its paint, the thumb, the
wheel through real X input).

A window test is run as <test>.py <twk_host_tool> <WebKitWebDriver>; it imports
this module (never another test) and ends with `window_harness.main()`.
"""
import atexit
import ctypes
import json
import os
import secrets
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.webdriver import WebDriver as RemoteWebDriver
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.service import Service

TOOL = sys.argv[1] if len(sys.argv) > 1 else ""
DRIVER = sys.argv[2] if len(sys.argv) > 2 else "/usr/bin/WebKitWebDriver"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "journeys")
LIGHT = (250, 250, 251)
DARK = (14, 14, 16)
# How long any one wait may take: only a guard against a hang. Every wait is
# for the condition itself, so on a loaded machine a test is slower, never
# wrong; a fault costs this long to report.
PATIENCE = 120

# What a started program takes from this process's environment, when it is
# there: where programs are found, and what the test's registration sets for
# GTK (settings kept in memory, no accessibility bus). Nothing else: no
# TWK_* setting of one test reaches the next, and no session bus, Wayland
# display or locale of whoever runs the tests changes what the window does.
INHERITED = ("PATH", "GSETTINGS_BACKEND", "NO_AT_BRIDGE")

# The screen that own_display started: DISPLAY and XAUTHORITY.
SCREEN = {}

# Resolves once every animation and transition of the page that ends has
# ended, and the frame after it has been drawn (endless ones are left out).
SETTLE = """
const done = arguments[arguments.length - 1];
const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
Promise.all(ending.map((a) => a.finished.catch(() => {})))
  .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
"""


def page_functions(name):
    """The functions of tests/browser/`name`, a file of plain functions that the
    browser tests import, as a script that declares them inside the page."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser", name)
    with open(path, encoding="utf-8") as f:
        return f.read().replace("export function", "function")


def decode_png(data, most_rows=None):
    """Pixels of an 8-bit RGB or RGBA PNG as (width, height, channels, rows);
    only the top `most_rows` rows when given (each row is decoded from the
    one above it, so the rows below cost time for nothing)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height if most_rows is None else min(height, most_rows)):
        ftype, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 0xFF
            elif ftype == 2:
                line[x] = (line[x] + b) & 0xFF
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def end_with_parent():
    """In a child before it starts: it is sent SIGTERM when this process ends,
    however that happens (a test killed at its time limit included)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def own_display():
    """A virtual screen (Xvfb) for this process and what it starts, gone when
    the process ends. Xvfb picks a free display number itself and says which
    once it takes connections, so tests started side by side, here or by
    anyone else on the machine, never race for a number. The programs a test
    starts are given the screen in their environment (SCREEN); this process
    reaches it through its own (Xlib's real input in a test reads it there)."""
    folder = tempfile.mkdtemp(prefix="twk-display-")
    auth = os.path.join(folder, "Xauthority")
    cookie = secrets.token_hex(16)
    open(auth, "wb").close()
    # The server takes every cookie of the file, whatever display it names.
    subprocess.run(["xauth", "-f", auth, "add", ":0", "MIT-MAGIC-COOKIE-1", cookie], check=True)
    ready, told = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(told), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-auth", auth],
        pass_fds=(told,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
    os.close(told)

    def stop():
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)

    atexit.register(stop)
    number = b""
    while not number.endswith(b"\n"):
        more = os.read(ready, 16)
        if not more:
            raise RuntimeError("Xvfb ended before it took connections")
        number += more
    os.close(ready)
    display = ":" + number.decode().strip()
    subprocess.run(["xauth", "-f", auth, "add", display, "MIT-MAGIC-COOKIE-1", cookie], check=True)
    SCREEN.update(DISPLAY=display, XAUTHORITY=auth)
    os.environ.update(SCREEN)


def main():
    """Runs the tests of the calling module on a screen of its own."""
    own_display()
    unittest.main(module="__main__", argv=[sys.argv[0]])


def tool_env(home):
    """The whole environment of a program a test starts: the allow-listed
    variables of this process (INHERITED), the test's screen, a fixed UTF-8
    locale, and a home of the test's own, where everything the window or the
    engine keeps goes."""
    env = {name: os.environ[name] for name in INHERITED if name in os.environ}
    env.update(SCREEN)
    env["LANG"] = "C.UTF-8"
    env["HOME"] = home
    for var, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache"),
                     ("XDG_DATA_HOME", ".local/share")):
        env[var] = os.path.join(home, sub)
    return env


def run_tool(home, *args):
    """Runs one of the tool's helper modes (a drag, the typing into a dialog) to its end."""
    subprocess.run([TOOL, *args], check=True, timeout=PATIENCE + 60, env=tool_env(home))


def start_window(home, *mode_args, env=None):
    """The window under automation; `mode_args` go after "window --automation".
    `env` holds the test's own settings for this start (TWK_TEST_DNS, ...).
    WebKitWebDriver is given tool_env(home) with them and nothing else, and
    starts the window with that environment (adding only the port of its
    session and GTK_OVERLAY_SCROLLING)."""
    options = webdriver.WebKitGTKOptions()
    options.binary_location = TOOL
    options.add_argument("window")
    options.add_argument("--automation")
    for arg in mode_args:
        options.add_argument(arg)
    # The name the window reports to the automation session.
    options.set_capability("browserName", "tarnwick")
    # selenium's WebKitGTK driver builds its service without an environment
    # (so with this process's); the same driver is built here on a service
    # that has one.
    service = Service(DRIVER, env={**tool_env(home), **(env or {})})
    driver = webdriver.WebKitGTK.__new__(webdriver.WebKitGTK)
    driver.service = service
    try:
        service.start()
        RemoteWebDriver.__init__(driver, command_executor=service.service_url,
                                 desired_capabilities=options.to_capabilities(), keep_alive=False)
        driver._is_remote = False
    except BaseException:
        # The driver process (and the window it started) must not outlive a
        # session that failed to start.
        if getattr(service, "process", None) is not None:
            service.stop()
        raise
    return driver


def wait(driver, condition):
    """Waits (up to PATIENCE) until condition(driver) is true, and returns it."""
    return WebDriverWait(driver, PATIENCE).until(condition)


def until(driver, script):
    """Waits until the page's expression `script` is true."""
    wait(driver, lambda drv: drv.execute_script("return " + script))


def has(selector):
    """A page expression: an element matches `selector`."""
    return "document.querySelector(%s) !== null" % json.dumps(selector)


def settle(driver):
    """Waits until the page holds still: its transitions have run to their end."""
    driver.set_script_timeout(PATIENCE)
    driver.execute_async_script(SETTLE)


def corner_pixel(driver):
    """The bottom right pixel of the view: nothing but the background is there.

    A snapshot taken before the web view has painted its first frame is all
    black (no theme is), so such a snapshot is taken again."""
    deadline = time.monotonic() + PATIENCE
    while True:
        width, height, channels, rows = decode_png(driver.get_screenshot_as_png())
        assert width > 100 and height > 100, (width, height)
        x, y = width - 5, height - 5
        pixel = tuple(rows[y][x * channels:x * channels + 3])
        if pixel != (0, 0, 0) or time.monotonic() > deadline:
            return pixel
        time.sleep(0.2)


def drop(driver, home, *paths):
    """Drags the files from a window of their own onto the middle of the view, through real X input."""
    x, y = driver.execute_script(
        "const r = document.querySelector('.view').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2];")
    origin = driver.get_window_position()
    run_tool(home, "drag-source", *paths, str(int(origin["x"] + x)), str(int(origin["y"] + y)))


def click_text(driver, text):
    driver.find_element(By.XPATH, "//button[normalize-space()=%s]" % json.dumps(text)).click()


# How long the app waits for each answer of a name server: a day, far longer
# than any test may run, however slow the machine. A name server that never
# answers holds its check on the processing view for as long as the window is
# open; an answer that is on its way is never given up on.
HELD = str(24 * 3600 * 1000)

# Records, per view, how far the view or the page reached past the window:
# on every change of the page (read at once, so that an entry transition is
# seen from its first frame) and on every frame.
WATCH_OVERFLOW = """
window.twkOverflow = {};
const note = () => {
  const seen = window.twkOverflow;
  const page = document.scrollingElement;
  seen.page = Math.max(seen.page || 0, page.scrollHeight - page.clientHeight);
  for (const v of document.querySelectorAll('.view')) {
    seen[v.className] = Math.max(seen[v.className] || 0, v.scrollHeight - v.clientHeight);
  }
};
new MutationObserver(note).observe(document.body, { childList: true, subtree: true, attributes: true });
(function frame() { note(); requestAnimationFrame(frame); })();
"""

# Reads and restarts the record.
TAKE_OVERFLOW = "const seen = window.twkOverflow; window.twkOverflow = {}; return seen;"


def open_watched(home, root, dns, update, dns_wait=None):
    """The window on `root`, with the name server at `dns` (each lookup waiting
    `dns_wait` ms, the tool's default when None) and the update that the check
    finds (or "none"), once its first view shows; from then on it records how
    far anything reached past the window (see overflow_faults)."""
    env = {"TWK_TEST_DNS": dns, "TWK_TEST_UPDATE": update}
    if dns_wait is not None:
        env["TWK_TEST_DNS_TIMEOUT_MS"] = dns_wait
    driver = start_window(home, root, env=env)
    until(driver, has(".view"))
    driver.execute_script(WATCH_OVERFLOW)
    return driver


def overflow_faults(driver, where):
    """Once the page holds still: what reached past the window (and so showed a
    scroll bar) since the record was last read."""
    settle(driver)
    over = driver.execute_script(TAKE_OVERFLOW)
    return [f"{where}: {part} reached {height}px past the window (a scroll bar shows)"
            for part, height in sorted(over.items()) if height > 0]


class WindowCase(unittest.TestCase):
    """A fresh home for each test and the window it starts, gone afterwards."""

    # The web engine's processes may still write their caches into the home while
    # they shut down, so removing it tolerates files that appear meanwhile.
    def setUp(self):
        self.home = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
        self.driver = None

    def tearDown(self):
        try:
            self.close_window()
        finally:
            self.home.cleanup()

    def close_window(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            finally:
                self.driver = None

    def fresh_home(self):
        """Closes the window and starts the test again on a new, empty home."""
        self.close_window()
        self.home.cleanup()
        self.home = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)

    def write_settings(self, text):
        folder = os.path.join(self.home.name, ".tarnwick")
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as f:
            f.write(text)


class JourneyPeersCase(WindowCase):
    """A WindowCase with the journeys' name server on loopback (the tool's
    journey-peers, or the peers that peer_args names), its address at
    self.dns, gone after the test."""

    def peer_args(self):
        """The tool's mode that starts the name server, and its options."""
        return ["journey-peers"]

    def setUp(self):
        super().setUp()
        args = self.peer_args()
        self.peers = subprocess.Popen([TOOL, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      env=tool_env(self.home.name))
        line = self.peers.stdout.readline()
        if not line:
            self.peers.wait()
            self.fail(f"{args[0]} did not start its DNS server")
        self.dns = json.loads(line)["dns"]

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.peers.stdin.close()
            self.peers.wait(timeout=PATIENCE)


# --- the results table (the tool's "results" root) ---

# tests/browser/table_paint.mjs: the table's band, its stillness, the copy of
# its rows laid over it, and the comparison of two screenshots.
PAINT = page_functions("table_paint.mjs")

# Where the scroll thumb is grabbed at the top of its track (below the arrow
# button of a classic scroll bar; WebKitGTK's overlay bar has none), and the
# table's scroll range.
THUMB = """
const t = document.getElementById('results-table');
const r = t.getBoundingClientRect();
const width = t.offsetWidth - t.clientWidth - 2 * t.clientLeft;
return [Math.round(r.right - t.clientLeft - Math.max(width, 10) / 2), Math.round(r.top + t.clientTop + width + 10),
        t.scrollHeight - t.clientHeight];
"""

SCROLL_TOP = "return document.getElementById('results-table').scrollTop"

# Real X input through the X test extension, as the tool's drags make it.
X11 = ctypes.CDLL("libX11.so.6")
X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XFlush.argtypes = [ctypes.c_void_p]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
XTST = ctypes.CDLL("libXtst.so.6")
XTST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
XTST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def turn_wheel(driver, x, y, notches):
    """Turns the mouse wheel over (x, y) of the page, down by `notches` (up
    when negative), through real X input (the automation's wheel moves a page
    only once)."""
    origin = driver.get_window_position()
    display = X11.XOpenDisplay(None)
    try:
        XTST.XTestFakeMotionEvent(display, -1, origin["x"] + x, origin["y"] + y, 0)
        for _ in range(abs(notches)):
            button = 5 if notches > 0 else 4
            XTST.XTestFakeButtonEvent(display, button, True, 0)
            XTST.XTestFakeButtonEvent(display, button, False, 0)
        X11.XFlush(display)
    finally:
        X11.XCloseDisplay(display)


def in_page(driver, call, *args):
    """Awaits `call`, an expression of table_paint.mjs's functions, in the page."""
    driver.set_script_timeout(PATIENCE)
    result = driver.execute_async_script(
        PAINT + "const done = arguments[arguments.length - 1];"
        "Promise.resolve().then(() => %s).then((value) => done({ value }), (e) => done({ error: String(e) }));"
        % call, *args)
    if "error" in result:
        raise AssertionError("%s: %s" % (call, result["error"]))
    return result.get("value")


def table_still(driver):
    """Waits until the table holds still, its rows covering the band."""
    if not in_page(driver, "tableStill(%d)" % ((PATIENCE - 10) * 1000)):
        raise AssertionError("the table never held still with its rows in place")


def still_band(driver):
    """The table's band (tableBand) once it holds still."""
    table_still(driver)
    return in_page(driver, "tableBand()")


def moved_band(driver, top):
    """The table's band once it has left the scroll position `top` and holds still."""
    band = in_page(driver, "tableMoved(arguments[0], arguments[1])", top, (PATIENCE - 10) * 1000)
    if band is None:
        raise AssertionError("the table stayed at %s" % top)
    return band


def painted_band(driver, moved_from=None):
    """What the table paints once it holds still (and has left the scroll
    position `moved_from`): its band's state, and the screenshot compared
    with the same rows laid over it where every engine paints (taken again if
    the rows changed meanwhile)."""
    if moved_from is not None:
        until(driver, "document.getElementById('results-table').scrollTop !== %s" % moved_from["state"]["scrollTop"])
    while True:
        table_still(driver)
        state = in_page(driver, "tableBand()")
        shot = driver.get_screenshot_as_base64()
        in_page(driver, "showReference()")
        reference = driver.get_screenshot_as_base64()
        in_page(driver, "hideReference()")
        if in_page(driver, "tableBand()") == state:
            paint = in_page(driver, "comparePaint(arguments[0], arguments[1], arguments[2], devicePixelRatio)",
                            shot, reference, state)
            return {"state": state, "paint": paint}


def looked_at(driver, faults, name, scroll_height, moved_from=None):
    """What the table paints after the gesture `name` (painted_band); what is
    wrong with it (bandFaults, against the scroll range `scroll_height`) goes
    into `faults` under that name."""
    band = painted_band(driver, moved_from)
    found = in_page(driver, "bandFaults(arguments[0], arguments[1])", band, scroll_height)
    if found:
        faults[name] = found
    return band


def drag_thumb(driver, fraction):
    """Drags the scroll thumb from the top of its track until the scroll
    position is `fraction` of its range: a first step tells how far the
    position goes per pixel of the drag, two more correct the aim."""
    x, y, scroll_max = driver.execute_script(THUMB)

    def drag(*actions):
        chain = ActionChains(driver)
        for act in actions:
            act(chain.w3c_actions.pointer_action)
        chain.perform()
        table_still(driver)
        return driver.execute_script(SCROLL_TOP)

    by = 40
    per_pixel = drag(lambda p: p.move_to_location(x, y), lambda p: p.pointer_down(),
                     lambda p: p.move_to_location(x, y + by)) / by
    for _ in range(2 if per_pixel > 0 else 0):
        by += round((fraction * scroll_max - driver.execute_script(SCROLL_TOP)) / per_pixel)
        drag(lambda p: p.move_to_location(x, y + by))
    drag(lambda p: p.pointer_up())
