#!/usr/bin/python3
"""The application in the real window: the tool's "app" root (the real App
with loopback-only fakes) opens on the idle view in each stored theme, on the
background colour of that theme.

Run: window_app.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
from selenium.webdriver.common.by import By

import window_harness as harness


class AppWindowTest(harness.WindowCase):
    def test_opens_on_the_idle_view_in_each_stored_theme(self):
        # Loopback-only dependencies: no DNS server, no update, no SMTP server.
        settings = {"TWK_TEST_UPDATE": "none"}
        for theme, colour in (("light", harness.LIGHT), ("dark", harness.DARK)):
            with self.subTest(theme=theme):
                self.fresh_home()
                self.write_settings('{"theme":"%s","workerCount":null,"smtpCheck":true}' % theme)
                self.driver = d = harness.start_window(self.home.name, "app", env=settings)
                # Shown once the view's entry transition has made it visible.
                harness.wait(
                    d, lambda drv: drv.find_element(By.CSS_SELECTOR, ".idle-view .dropwell__heading").text
                    == "Check your list before you hit send.")
                self.assertEqual(d.find_element(By.CSS_SELECTOR, ".app-root").get_attribute("data-theme"), theme)
                # innerText: WebKit's automation reports no text for the unselectable bar.
                self.assertEqual(d.execute_script("return document.querySelector('.titlebar__title').innerText"),
                                 "Tarnwick")
                self.assertEqual(d.execute_script("return [innerWidth, innerHeight]"), [1024, 720])
                self.assertEqual(harness.corner_pixel(d), colour)


if __name__ == "__main__":
    harness.main()
