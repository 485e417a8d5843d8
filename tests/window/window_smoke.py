#!/usr/bin/python3
"""Window smoke test: the real GTK window starts, renders the test interface,
answers a click made through WebKitGTK's automation, and a screenshot of it
shows the window's background colour.

Run under xvfb-run: window_smoke.py <twk_host_tool> <WebKitWebDriver>
"""
import os
import struct
import sys
import tempfile
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

TOOL = sys.argv[1] if len(sys.argv) > 1 else ""
DRIVER = sys.argv[2] if len(sys.argv) > 2 else "/usr/bin/WebKitWebDriver"
LIGHT = (250, 250, 251)


def decode_png(data):
    """Pixels of an 8-bit RGB or RGBA PNG as (width, height, channels, rows)."""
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
    for _ in range(height):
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


class WindowSmokeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        os.environ["HOME"] = cls.home.name
        options = webdriver.WebKitGTKOptions()
        options.binary_location = TOOL
        options.add_argument("window")
        options.add_argument("--automation")
        # The name the window reports to the automation session.
        options.set_capability("browserName", "tarnwick")
        cls.driver = webdriver.WebKitGTK(executable_path=DRIVER, options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.home.cleanup()

    def test_renders_answers_a_click_and_shows_the_background(self):
        d = self.driver
        button = WebDriverWait(d, 30).until(lambda drv: drv.find_element(By.ID, "probe"))
        self.assertEqual(button.text, "Click me")
        button.click()
        WebDriverWait(d, 30).until(lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 1")

        width, height, channels, rows = decode_png(d.get_screenshot_as_png())
        self.assertGreater(width, 100)
        self.assertGreater(height, 100)
        # Bottom right corner: nothing but the window's background there.
        x, y = width - 5, height - 5
        pixel = tuple(rows[y][x * channels:x * channels + 3])
        self.assertEqual(pixel, LIGHT)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
