#!/usr/bin/python3
"""The help dialog in the real window: on opening (with the mouse or from the
keyboard at the window's opening size, with the mouse at its smallest) the
focus is on its scrolling text, so the keys that scroll (PageDown, End, the
arrows, Space) move it with no Tab first; Escape then gives the focus back to
the help button.

WebKitGTK, here under Xvfb, now and then starts no keyboard scroll for a key
press on a focused box that scrolls, wherever its focus came from (also when
Tab put it there), or starts it seconds late; a later press does. So the key
is pressed again, once the frame after it is drawn, while the text has not
moved, never with a Tab between; a press too many only scrolls further.
While the dialog's panel held the focus no press ever moved the text: the
keys scroll the focused element and the boxes around it, never a box inside
it, and that fault fails at once on the focus.

Run: window_help.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import window_harness as harness

# How far the help text is scrolled, how far it can go, and what has the focus.
SCROLL = """
const b = document.getElementById('help-panel-body');
return { top: b.scrollTop, max: b.scrollHeight - b.clientHeight, focus: document.activeElement.id };
"""

# Whether the help text has left its top, read once the next frame is drawn.
MOVED_AFTER_A_FRAME = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() =>
  done(document.getElementById('help-panel-body').scrollTop > 0)));
"""


class HelpInTheWindowTest(harness.WindowCase):
    def scroll(self):
        return self.driver.execute_script(SCROLL)

    def press_until_it_moves(self, name, key):
        """Presses `key` until the text has left its top."""
        self.driver.set_script_timeout(harness.PATIENCE)

        def pressed(drv):
            ActionChains(drv).send_keys(key).perform()
            return drv.execute_async_script(MOVED_AFTER_A_FRAME)

        try:
            harness.wait(self.driver, pressed)
        except TimeoutException:
            self.fail(f"{name} left the text at its top: {self.scroll()}")

    def test_the_keys_that_scroll_move_the_help_text_as_soon_as_it_opens(self):
        self.driver = d = harness.start_window(self.home.name, "app", env={"TWK_TEST_UPDATE": "none"})
        harness.until(d, harness.has(".dropwell"))
        # End goes all the way; the others at least one step.
        keys = (("PageDown", Keys.PAGE_DOWN, False), ("End", Keys.END, True),
                ("ArrowDown", Keys.ARROW_DOWN, False), ("Space", Keys.SPACE, False))
        # Opened both ways at the opening size; with the mouse at the smallest.
        for size, ways in (("opening", ("mouse", "keyboard")), ("smallest", ("mouse",))):
            if size == "smallest":
                d.set_window_size(400, 300)  # held at the window's smallest size
                harness.until(d, "innerWidth <= 800")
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
        harness.until(d, "document.getElementById('help-panel-panel')?.contains(document.activeElement)")
        opened = self.scroll()
        self.assertEqual(opened["focus"], "help-panel-body", "the text does not hold the focus on opening")
        self.assertGreater(opened["max"], 0, "the help text fits: nothing to scroll")
        self.assertEqual(opened["top"], 0)
        self.press_until_it_moves(name, key)
        if to_the_end:
            harness.until(d, "(() => { const b = document.getElementById('help-panel-body');"
                             " return Math.abs(b.scrollTop - (b.scrollHeight - b.clientHeight)) <= 1; })()")
        ActionChains(d).send_keys(Keys.ESCAPE).perform()
        harness.until(d, "!(%s)" % harness.has("#help-panel-panel"))
        harness.until(d, "document.activeElement?.id === 'help-trigger'")

    def close(self):
        """A dialog that a failed case left open goes, so the next case starts from the button."""
        if self.driver.execute_script("return document.getElementById('help-panel-panel') !== null"):
            self.driver.execute_script("document.getElementById('help-panel-panel').focus()")
            ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
            harness.until(self.driver, "!(%s)" % harness.has("#help-panel-panel"))


if __name__ == "__main__":
    harness.main()
