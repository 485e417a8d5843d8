#!/usr/bin/python3
"""The help dialog in the real window: on opening (with the mouse or from the
keyboard at the window's opening size, with the mouse at its smallest) the
focus is on its scrolling text, so the keys that scroll (PageDown, End, the
arrows, Space) move it with no Tab first; Escape then gives the focus back to
the help button.

WebKitGTK, here under Xvfb, now and then starts no keyboard scroll for a key
press on a focused box that scrolls, wherever its focus came from (also when
Tab put it there), or starts it seconds late; a later press does. So the key
is pressed again while the text has not moved, never with a Tab between.
While the dialog's panel held the focus no press ever moved the text: the
keys scroll the focused element and the boxes around it, never a box inside
it.

Run under xvfb-run: window_help.py <twk_host_tool> <WebKitWebDriver>
"""
import os
import sys
import time
import unittest

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

import window_smoke as smoke
import window_views as views

# How far the help text is scrolled, how far it can go, and what has the focus.
SCROLL = """
const b = document.getElementById('help-panel-body');
return { top: b.scrollTop, max: b.scrollHeight - b.clientHeight, focus: document.activeElement.id };
"""

# How long a key is pressed again while the text stays at its top.
PRESSING = 20


class HelpInTheWindowTest(smoke.WindowCase):
    def scroll(self):
        return self.driver.execute_script(SCROLL)

    def press_until_it_moves(self, key):
        """Presses `key` until the text has left its top: whether it did."""
        end = time.monotonic() + PRESSING
        while time.monotonic() < end:
            ActionChains(self.driver).send_keys(key).perform()
            try:
                WebDriverWait(self.driver, 2).until(lambda drv: self.scroll()["top"] > 0)
                return True
            except TimeoutException:
                continue
        return False

    def test_the_keys_that_scroll_move_the_help_text_as_soon_as_it_opens(self):
        for var in ("TWK_TEST_DNS", "TWK_TEST_SMTP_PORT", "TWK_TEST_OPENED"):
            os.environ.pop(var, None)
        os.environ["TWK_TEST_UPDATE"] = "none"
        self.driver = d = smoke.start_window(self.home.name, "app")
        views.until(d, views.has(".dropwell"))
        # End goes all the way; the others at least one step.
        keys = (("PageDown", Keys.PAGE_DOWN, False), ("End", Keys.END, True),
                ("ArrowDown", Keys.ARROW_DOWN, False), ("Space", Keys.SPACE, False))
        # Opened both ways at the opening size; with the mouse at the smallest.
        for size, ways in (("opening", ("mouse", "keyboard")), ("smallest", ("mouse",))):
            if size == "smallest":
                d.set_window_size(400, 300)  # held at the window's smallest size
                views.until(d, "innerWidth <= 800")
            for how in ways:
                for name, key, to_the_end in keys:
                    with self.subTest(key=name, window=size, opened_with=how):
                        try:
                            self.open_and_scroll(how, name, key, to_the_end)
                        finally:
                            self.close()

    def open_and_scroll(self, how, name, key, to_the_end):
        d = self.driver
        if how == "mouse":
            d.find_element(By.ID, "help-trigger").click()
        else:
            d.execute_script("document.getElementById('help-trigger').focus()")
            ActionChains(d).send_keys(Keys.ENTER).perform()
        views.until(d, "document.getElementById('help-panel-panel')?.contains(document.activeElement)")
        opened = self.scroll()
        self.assertEqual(opened["focus"], "help-panel-body", "the text does not hold the focus on opening")
        self.assertGreater(opened["max"], 0, "the help text fits: nothing to scroll")
        self.assertEqual(opened["top"], 0)
        self.assertTrue(self.press_until_it_moves(key), f"{name} left the text at its top for {PRESSING} s")
        if to_the_end:
            views.until(d, "(() => { const b = document.getElementById('help-panel-body');"
                           " return Math.abs(b.scrollTop - (b.scrollHeight - b.clientHeight)) <= 1; })()")
        ActionChains(d).send_keys(Keys.ESCAPE).perform()
        views.until(d, "!(%s)" % views.has("#help-panel-panel"))
        views.until(d, "document.activeElement?.id === 'help-trigger'")

    def close(self):
        """A dialog that a failed case left open goes, so the next case starts from the button."""
        if self.driver.execute_script("return document.getElementById('help-panel-panel') !== null"):
            self.driver.execute_script("document.getElementById('help-panel-panel').focus()")
            ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
            views.until(self.driver, "!(%s)" % views.has("#help-panel-panel"))

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
