#!/usr/bin/python3
"""Window smoke test: the real GTK window starts, renders the test interface,
answers a click made through WebKitGTK's automation, and a screenshot of it
shows the window's background colour.

Run: window_smoke.py <twk_host_tool> <WebKitWebDriver> (it starts a virtual
screen of its own, as every window test does through main()).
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
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

TOOL = sys.argv[1] if len(sys.argv) > 1 else ""
DRIVER = sys.argv[2] if len(sys.argv) > 2 else "/usr/bin/WebKitWebDriver"
LIGHT = (250, 250, 251)
DARK = (14, 14, 16)
# How long any one wait may take: only a guard against a hang. Every wait is
# for the condition itself, so on a loaded machine a test is slower, never
# wrong; a fault costs this long to report.
PATIENCE = 120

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
    anyone else on the machine, never race for a number."""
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
    os.environ["DISPLAY"] = display
    os.environ["XAUTHORITY"] = auth


def main():
    """Runs the tests of the calling module on a screen of its own."""
    own_display()
    unittest.main(module="__main__", argv=[sys.argv[0]])


def start_window(home, *mode_args):
    """The window under automation; `mode_args` go after "window --automation"."""
    options = webdriver.WebKitGTKOptions()
    options.binary_location = TOOL
    options.add_argument("window")
    options.add_argument("--automation")
    for arg in mode_args:
        options.add_argument(arg)
    # The name the window reports to the automation session.
    options.set_capability("browserName", "tarnwick")
    # Everything the window or the engine keeps goes under the test's own home.
    os.environ["HOME"] = home
    for var, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache"),
                     ("XDG_DATA_HOME", ".local/share")):
        os.environ[var] = os.path.join(home, sub)
    driver = webdriver.WebKitGTK.__new__(webdriver.WebKitGTK)
    try:
        driver.__init__(executable_path=DRIVER, options=options)
    except BaseException:
        # The driver process (and the window it started) must not outlive a
        # session that failed to start.
        service = getattr(driver, "service", None)
        if service is not None:
            service.stop()
        raise
    return driver


def wait(driver, condition):
    """Waits (up to PATIENCE) until condition(driver) is true, and returns it."""
    return WebDriverWait(driver, PATIENCE).until(condition)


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


class WindowCase(unittest.TestCase):
    """A fresh home for each test and the window it starts, gone afterwards."""

    # The web engine's processes may still write their caches into the home while
    # they shut down, so removing it tolerates files that appear meanwhile.
    def setUp(self):
        self.home = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
        self.driver = None

    def tearDown(self):
        try:
            if self.driver is not None:
                self.driver.quit()
        finally:
            self.driver = None
            self.home.cleanup()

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
        self.peers = subprocess.Popen([TOOL, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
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


class WindowSmokeTest(WindowCase):
    def test_starts_renders_answers_a_click_and_keeps_its_size_limits(self):
        self.driver = d = start_window(self.home.name)
        button = wait(d, lambda drv: drv.find_element(By.ID, "probe"))
        self.assertEqual(button.text, "Click me")
        button.click()
        wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 1")
        self.assertEqual(d.execute_script("return [innerWidth, innerHeight]"), [1024, 720])
        self.assertEqual(d.execute_script("return document.title"), "")
        # No settings file: the light background.
        self.assertEqual(corner_pixel(d), LIGHT)
        # The window cannot be made smaller than its lower limits.
        d.set_window_size(400, 300)
        wait(d, lambda drv: drv.execute_script("return innerWidth") < 1024)
        width, height = d.execute_script("return [innerWidth, innerHeight]")
        self.assertGreaterEqual(width, 720)
        self.assertGreaterEqual(height, 560)

    def test_stays_on_its_page_and_opens_no_window(self):
        self.driver = d = start_window(self.home.name)
        wait(d, lambda drv: drv.find_element(By.ID, "probe")).click()
        wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 1")
        page = d.current_url
        self.assertEqual(page, "tarnwick://app/")
        # What a dropped file or a stray link would do: each is refused before
        # any request is made (the addresses are loopback all the same).
        for script in [
            "location.href = 'file:///etc/hostname';",
            "location.href = 'http://127.0.0.1:9/';",
            "window.open('http://127.0.0.1:9/', '_blank');",
            "const a = document.createElement('a'); a.href = 'http://127.0.0.1:9/'; a.target = '_blank';"
            " document.body.appendChild(a); a.click();",
            "history.pushState({}, '', '#moved'); history.back();",
        ]:
            d.execute_script(script)
        # The page is still the one that was rendered (state kept, no reload).
        wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 1")
        self.assertTrue(d.current_url.startswith(page))
        self.assertEqual(len(d.window_handles), 1)

    def test_a_file_dragged_from_the_desktop_reaches_the_interface_and_never_opens(self):
        self.driver = d = start_window(self.home.name)
        zone = wait(d, lambda drv: drv.find_element(By.ID, "drop-zone"))
        dropped = os.path.join(self.home.name, "My List.csv")
        with open(dropped, "w", encoding="utf-8") as f:
            f.write("email\nuser@example.com\n")
        rect = d.execute_script(
            "const r = document.getElementById('drop-zone').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2];")
        origin = d.get_window_position()
        x, y = int(origin["x"] + rect[0]), int(origin["y"] + rect[1])
        subprocess.run([TOOL, "drag-source", dropped, str(x), str(y)], check=True, timeout=PATIENCE + 60)
        wait(d, lambda drv: zone.get_attribute("data-drag") == "drop:1")
        self.assertEqual([li.text for li in d.find_elements(By.CSS_SELECTOR, "#dropped li")], [dropped])
        self.assertEqual(d.current_url, "tarnwick://app/")
        self.assertEqual(d.find_element(By.ID, "probe").text, "Click me")

    def test_a_reload_shows_the_same_interface_state(self):
        self.driver = d = start_window(self.home.name)
        wait(d, lambda drv: drv.find_element(By.ID, "probe")).click()
        d.find_element(By.ID, "probe").click()
        wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 2")
        d.refresh()
        wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 2")
        d.find_element(By.ID, "probe").click()
        wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 3")

    def test_background_follows_the_stored_theme_exactly(self):
        cases = [
            ('{"theme":"dark","workerCount":null,"smtpCheck":true}', DARK),
            ('{"theme":"Dark","workerCount":null,"smtpCheck":true}', LIGHT),
            ("{not json", LIGHT),
        ]
        for text, colour in cases:
            with self.subTest(settings=text):
                if self.driver is not None:
                    self.driver.quit()
                    self.driver = None
                self.home.cleanup()
                self.home = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
                self.write_settings(text)
                self.driver = d = start_window(self.home.name)
                wait(d, lambda drv: drv.find_element(By.ID, "probe"))
                self.assertEqual(corner_pixel(d), colour)


if __name__ == "__main__":
    main()
