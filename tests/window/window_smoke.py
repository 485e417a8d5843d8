#!/usr/bin/python3
"""Window smoke test: the real GTK window starts, renders the test interface,
answers a click made through WebKitGTK's automation, and a screenshot of it
shows the window's background colour; and each start of the window has the
environment built for it (window_harness.start_window), nothing else.

Run: window_smoke.py <twk_host_tool> <WebKitWebDriver> (it starts a virtual
screen of its own, as every window test does through window_harness.main()).
"""
import os
import unittest.mock

from selenium.webdriver.common.by import By

import window_harness as harness

# What WebKitWebDriver adds to the environment of the browser it starts: the
# port of its session with the engine, and the overlay scroll bars.
ADDED_BY_THE_DRIVER = {"WEBKIT_INSPECTOR_SERVER", "GTK_OVERLAY_SCROLLING"}


def window_environment(driver):
    """The environment that the window was started with: that of the tool's
    process that WebKitWebDriver started as its child."""
    parent = driver.service.process.pid
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            if ppid != parent or not os.path.samefile(f"/proc/{pid}/exe", harness.TOOL):
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                raw = f.read()
        except OSError:  # a process that ended meanwhile
            continue
        return dict(item.decode().split("=", 1) for item in raw.split(b"\0") if item)
    raise AssertionError("WebKitWebDriver has no window process")


class WindowSmokeTest(harness.WindowCase):
    def test_starts_renders_answers_a_click_and_keeps_its_size_limits(self):
        self.driver = d = harness.start_window(self.home.name)
        button = harness.wait(d, lambda drv: drv.find_element(By.ID, "probe"))
        self.assertEqual(button.text, "Click me")
        button.click()
        harness.wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 1")
        self.assertEqual(d.execute_script("return [innerWidth, innerHeight]"), [1024, 720])
        self.assertEqual(d.execute_script("return document.title"), "")
        # No settings file: the light background.
        self.assertEqual(harness.corner_pixel(d), harness.LIGHT)
        # The window cannot be made smaller than its lower limits.
        d.set_window_size(400, 300)
        harness.wait(d, lambda drv: drv.execute_script("return innerWidth") < 1024)
        width, height = d.execute_script("return [innerWidth, innerHeight]")
        self.assertGreaterEqual(width, 720)
        self.assertGreaterEqual(height, 560)

    def test_stays_on_its_page_and_opens_no_window(self):
        self.driver = d = harness.start_window(self.home.name)
        harness.wait(d, lambda drv: drv.find_element(By.ID, "probe")).click()
        harness.wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 1")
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
        harness.wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 1")
        self.assertTrue(d.current_url.startswith(page))
        self.assertEqual(len(d.window_handles), 1)

    def test_a_file_dragged_from_the_desktop_reaches_the_interface_and_never_opens(self):
        self.driver = d = harness.start_window(self.home.name)
        zone = harness.wait(d, lambda drv: drv.find_element(By.ID, "drop-zone"))
        dropped = os.path.join(self.home.name, "My List.csv")
        with open(dropped, "w", encoding="utf-8") as f:
            f.write("email\nuser@example.com\n")
        rect = d.execute_script(
            "const r = document.getElementById('drop-zone').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2];")
        origin = d.get_window_position()
        x, y = int(origin["x"] + rect[0]), int(origin["y"] + rect[1])
        harness.run_tool(self.home.name, "drag-source", dropped, str(x), str(y))
        harness.wait(d, lambda drv: zone.get_attribute("data-drag") == "drop:1")
        self.assertEqual([li.text for li in d.find_elements(By.CSS_SELECTOR, "#dropped li")], [dropped])
        self.assertEqual(d.current_url, "tarnwick://app/")
        self.assertEqual(d.find_element(By.ID, "probe").text, "Click me")

    def test_a_reload_shows_the_same_interface_state(self):
        self.driver = d = harness.start_window(self.home.name)
        harness.wait(d, lambda drv: drv.find_element(By.ID, "probe")).click()
        d.find_element(By.ID, "probe").click()
        harness.wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 2")
        d.refresh()
        harness.wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 2")
        d.find_element(By.ID, "probe").click()
        harness.wait(d, lambda drv: drv.find_element(By.ID, "probe").text == "Clicked 3")

    def test_background_follows_the_stored_theme_exactly(self):
        cases = [
            ('{"theme":"dark","workerCount":null,"smtpCheck":true}', harness.DARK),
            ('{"theme":"Dark","workerCount":null,"smtpCheck":true}', harness.LIGHT),
            ("{not json", harness.LIGHT),
        ]
        for text, colour in cases:
            with self.subTest(settings=text):
                self.fresh_home()
                self.write_settings(text)
                self.driver = d = harness.start_window(self.home.name)
                harness.wait(d, lambda drv: drv.find_element(By.ID, "probe"))
                self.assertEqual(harness.corner_pixel(d), colour)

    def test_each_start_has_its_own_settings_and_nothing_of_this_process(self):
        # Settings in this process's environment (a developer's shell, an
        # earlier test) reach no window; a start's own reach only that start.
        stray = {"TWK_TEST_DNS": "127.0.0.1:9", "TWK_RESULTS_ROWS": "7", "WAYLAND_DISPLAY": "wayland-0"}
        with unittest.mock.patch.dict(os.environ, stray):
            for settings in ({"TWK_TEST_UPDATE": "2.5.0", "TWK_TEST_OPENED": "opened.txt"}, {}):
                with self.subTest(settings=settings):
                    self.fresh_home()
                    self.driver = d = harness.start_window(self.home.name, env=settings)
                    harness.wait(d, lambda drv: drv.find_element(By.ID, "probe"))
                    got = window_environment(d)
                    own = {name: value for name, value in got.items() if name not in ADDED_BY_THE_DRIVER}
                    want = {**harness.tool_env(self.home.name), **settings}
                    self.assertEqual({name: value for name, value in own.items() if name.startswith("TWK_")}, settings)
                    self.assertEqual(own, want)


if __name__ == "__main__":
    harness.main()
