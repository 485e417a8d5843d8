#!/usr/bin/python3
"""Every view in the real window, in both themes, at the window's opening size
(1024 x 720): no view shows a vertical scroll bar for the page itself, also
while it enters (files dropped while the drop well still rises make a queue
that stays inside the window), and Tab and Shift+Tab go round every view and
dialog without the focus ever leaving the page, every stop showing its focus
ring (painted in the screenshot where the focus comes round at an end), the
dialogs' ones also after a dialog was opened with the mouse (their focus trap
moves the focus by script), and from a segmented control after its arrow keys
picked another option. The banners move every view down and back, and the
focus that a dismissed banner held goes to the view.

Run: window_views.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
import json
import os
import socket
import time

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import window_harness as harness

LIST = os.path.join(harness.FIXTURES, "list.csv")
TWO_LISTS = os.path.join(harness.FIXTURES, "two_lists.csv")

# Holds the drop well's column that comes next `arguments[0]` ms into its
# rise, as a drop at that moment would find it, however fast the machine
# draws: its style is read as soon as it is in the page, so its rise starts
# then, and is held before a frame can pass. The held rise (or what was found
# in its place) is window.twkHeld.
HOLD_THE_WELL_RISING = """
const at = arguments[0];
window.twkHeld = null;
const watch = new MutationObserver(() => {
  const col = document.querySelector('.idle-col');
  if (!col) return;
  watch.disconnect();
  getComputedStyle(col).transform;
  const rise = col.getAnimations().find((a) => a.transitionProperty === 'transform');
  if (!rise) {
    window.twkHeld = 'no rise';
    return;
  }
  rise.pause();
  rise.currentTime = at;
  window.twkHeld = rise;
});
watch.observe(document.body, { childList: true, subtree: true });
"""

# Lets a held rise go on, unless the page ended it.
LET_GO = "if (window.twkHeld.playState === 'paused') window.twkHeld.play();"

# The focused element: a name, and whether it shows a ring.
FOCUSED = """
const a = document.activeElement;
if (!a || a === document.body) return null;
const s = getComputedStyle(a);
const label = (a.getAttribute('aria-label') || a.textContent || '').trim().slice(0, 40);
return {
  name: `${a.tagName.toLowerCase()}.${a.className} #${a.id} "${label}"`,
  ring: a.matches(':focus-visible') && s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2,
};
"""

# Where the focused element's ring is painted, in the screenshot's pixels: the
# middle of its outline band on each side, and the colour the engine paints
# it in (the stylesheet gives it in oklch; a canvas resolves it).
RING_AT = """
const a = document.activeElement;
const r = a.getBoundingClientRect();
const s = getComputedStyle(a);
const out = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth) / 2;
const c = document.createElement('canvas').getContext('2d');
c.fillStyle = s.outlineColor;
c.fillRect(0, 0, 1, 1);
const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
return {
  colour: [...c.getImageData(0, 0, 1, 1).data].slice(0, 3),
  points: [[x, r.top - out], [x, r.bottom + out], [r.left - out, y], [r.right + out, y]]
    .map(([px, py]) => [Math.floor(px * devicePixelRatio), Math.floor(py * devicePixelRatio)]),
};
"""

# The view's padding, whether it holds an action bar or the drop well, and the
# banner offset of the root.
LAYOUT = """
const v = document.querySelector('.view');
const s = getComputedStyle(v);
return {
  top: s.paddingTop, bottom: s.paddingBottom, side: s.paddingLeft,
  bar: v.querySelector('.action-bar') !== null, well: v.querySelector('.dropwell') !== null,
  offset: getComputedStyle(document.querySelector('.app-root')).getPropertyValue('--banner-offset').trim(),
};
"""


def silent_dns():
    """A loopback name server that never answers (see harness.HELD)."""
    held = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    held.bind(("127.0.0.1", 0))
    return held


class ViewsInTheWindowTest(harness.JourneyPeersCase):
    maxDiff = None  # every fault of the tour is worth reading

    def setUp(self):
        super().setUp()
        self.silent = silent_dns()
        self.faults = []

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.silent.close()

    def open_app(self, theme, root="app", dns=None, workers="null", update="none", dns_wait=None):
        self.fresh_home()
        self.write_settings('{"theme":"%s","workerCount":%s,"smtpCheck":false}' % (theme, workers))
        self.driver = d = harness.open_watched(self.home.name, root, dns or self.dns, update, dns_wait)
        return d

    # --- what every stop checks ---

    def settled(self, where):
        """The view has entered: nothing of it, nor the page, reached past the window on the way."""
        self.faults += harness.overflow_faults(self.driver, where)

    def layout_follows(self, where):
        """The padding rules that depend on the view's content apply to what it holds now."""
        got = self.driver.execute_script(LAYOUT)
        if got["well"]:
            want = {"bottom": "12px", "side": "12px"}
        else:
            want = {"bottom": "0px" if got["bar"] else "24px", "side": "32px"}
        for key, value in want.items():
            if got[key] != value:
                self.faults.append(f"{where}: padding {key} {got[key]}, wanted {value} ({got})")

    def press(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def tab(self, back=False):
        """Presses Tab (Shift+Tab when `back`) and gives the focused element
        (None: off the page) once the focus has moved. In a dialog the trap
        moves it by script, a round trip through the app after the key;
        elsewhere the page has moved it by the time the key's action returns."""
        trapped = self.driver.execute_script(
            "window.twkTabFrom = document.activeElement;"
            " return Boolean(document.activeElement?.closest('[aria-modal=\"true\"]'));")
        keys = ActionChains(self.driver)
        if back:
            keys.key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT)
        else:
            keys.send_keys(Keys.TAB)
        keys.perform()
        if trapped:
            harness.until(self.driver, "document.activeElement !== window.twkTabFrom")
        return self.driver.execute_script(FOCUSED)

    def step(self, where, want, back=False, painted=False):
        """One Tab (Shift+Tab) that must reach the stop named `want` and show
        its ring, in the screenshot too when `painted`; whether it did."""
        key = "Shift+Tab" if back else "Tab"
        try:
            focused = self.tab(back)
        except TimeoutException:
            self.faults.append(f"{where}: {key} left the focus where it was, wanted {want}")
            return False
        if focused is None or focused["name"] != want:
            self.faults.append(f"{where}: {key} reached {focused and focused['name'] or 'nothing of the page'},"
                               f" wanted {want}")
            return False
        if not focused["ring"]:
            self.faults.append(f"{where}: {want} has the focus and shows no ring")
        if painted:
            self.ring_painted(f"{where}, {key} to {want}")
        return True

    def ring_painted(self, where):
        """The screenshot shows the focused element's ring on all four sides,
        once one is taken after the ring was drawn (a theme that an arrow key
        picked may still be fading in)."""
        deadline = time.monotonic() + harness.PATIENCE
        while True:
            ring = self.driver.execute_script(RING_AT)
            png = self.driver.get_screenshot_as_png()
            most = max(y for _, y in ring["points"]) + 1
            width, height, channels, rows = harness.decode_png(png, most)
            seen = [tuple(rows[y][x * channels:x * channels + 3]) if 0 <= x < width and 0 <= y < len(rows) else None
                    for x, y in ring["points"]]
            if all(p is not None and max(abs(a - b) for a, b in zip(p, ring["colour"])) <= 24 for p in seen):
                return
            if time.monotonic() > deadline:
                self.faults.append(f"{where}: the ring's colour {ring['colour']} is not painted at"
                                   f" {ring['points']}: {seen}")
                return
            time.sleep(0.1)

    def tab_through(self, where):
        """Tab until the focus comes round again, then Shift+Tab all the way
        round the other way: the focus never leaves the page, every stop
        shows its ring, and where it comes round at an end the screenshot
        shows the ring. The stops, in Tab order."""
        seen = []
        for _ in range(40):
            try:
                focused = self.tab()
            except TimeoutException:
                self.faults.append(f"{where}: Tab left the focus in the dialog where it was, after {seen}")
                return seen
            if focused is None:
                self.faults.append(f"{where}: Tab left the page after {seen}")
                return seen
            if seen and focused["name"] == seen[0]:
                self.ring_painted(f"{where}, Tab from the last stop to {seen[0]}")
                for k in range(len(seen) - 1, -1, -1):
                    if not self.step(where, seen[k], back=True, painted=k == len(seen) - 1):
                        break
                return seen
            if focused["name"] in seen:
                self.faults.append(f"{where}: Tab came back to {focused['name']} before the first stop")
                return seen
            seen.append(focused["name"])
            if not focused["ring"]:
                self.faults.append(f"{where}: {focused['name']} has the focus and shows no ring")
        self.faults.append(f"{where}: Tab never came round: {seen}")
        return seen

    def after_arrows(self, where, stops):
        """From the first stop: Tab to the segmented control's chosen option and
        pick the next one by its arrow (the focus stays on an option now out of
        the Tab order): Tab goes on to the stop after the control, Shift+Tab
        back to its chosen option; the first option picked again, Shift+Tab
        goes on to the stop before the control."""
        at = 0
        while not self.driver.execute_script("return document.activeElement.matches('[role=radio]')"):
            at += 1
            if at >= len(stops) or not self.step(where, stops[at]):
                self.faults.append(f"{where}: no segmented control among {stops}")
                return
        left = "document.activeElement.getAttribute('aria-checked') === 'false'"
        self.press(Keys.ARROW_RIGHT)
        harness.until(self.driver, left)
        if not self.step(f"{where}, after ArrowRight", stops[(at + 1) % len(stops)], painted=True):
            return
        focused = self.tab(back=True)
        if not (focused and focused["ring"] and self.driver.execute_script(
                "return document.activeElement.matches('[role=radio][aria-checked=true]')")):
            self.faults.append(f"{where}: Shift+Tab into the segmented control reached {focused}")
            return
        self.press(Keys.ARROW_LEFT)
        harness.until(self.driver, left)
        self.step(f"{where}, after ArrowLeft", stops[at - 1], back=True, painted=True)

    def view(self, where, reached, arrows=False):
        """One view: it entered inside the window, its padding fits, its Tab stops show rings."""
        harness.until(self.driver, harness.has(reached))
        self.settled(where)
        self.layout_follows(where)
        # The keyboard alone: the pointer rests on the title, where it lights nothing up.
        ActionChains(self.driver).move_to_element(self.driver.find_element(By.CSS_SELECTOR, ".titlebar__title")).perform()
        self.driver.execute_script("document.activeElement?.blur()")
        stops = self.tab_through(where)
        if arrows:
            self.after_arrows(where, stops)

    def dialog(self, where, trigger, panel, arrows=False):
        """A dialog opened with the mouse: Tab, moved by its trap, shows a ring on every stop."""
        self.driver.find_element(By.ID, trigger).click()
        # The panel takes the focus, or its body when that is a body of text to scroll.
        harness.until(self.driver, "document.getElementById(%s)?.contains(document.activeElement)" % json.dumps(panel))
        stops = self.tab_through(where)
        if not stops:
            self.faults.append(f"{where}: Tab reached no control")
        elif arrows:
            self.after_arrows(where, stops)
        inside = "document.getElementById(%s).contains(document.activeElement)" % json.dumps(panel)
        if not self.driver.execute_script("return " + inside):
            self.faults.append(f"{where}: the focus left the open dialog")
            self.driver.execute_script("document.getElementById(%s).focus()" % json.dumps(panel))
        self.press(Keys.ESCAPE)
        harness.until(self.driver, "!(%s)" % harness.has("#" + panel))

    # --- the tour ---

    def walk(self, theme):
        d = self.open_app(theme)
        self.view(f"{theme} idle", ".dropwell")
        self.dialog(f"{theme} help", "help-trigger", "help-panel-panel")
        self.dialog(f"{theme} settings", "settings-trigger", "settings-panel-panel", arrows=True)
        harness.drop(d, self.home.name, LIST)
        self.view(f"{theme} preview", ".preview-view")
        harness.click_text(d, "Check 10 rows")
        self.view(f"{theme} results", ".results-view .summary", arrows=True)
        self.dialog(f"{theme} export", "export-more-trigger", "export-options-panel")
        harness.click_text(d, "Start over")
        harness.until(d, harness.has(".dropwell"))
        self.settled(f"{theme} idle again")
        # Two files dropped at once make a queue (no native dialog: its typing
        # is the window journey's, and it is slow to answer on a busy machine).
        harness.drop(d, self.home.name, LIST, TWO_LISTS)
        self.view(f"{theme} queue", ".batch-queue")
        d.find_element(By.ID, "start-batch-trigger").click()
        self.view(f"{theme} results of several files", ".results-view .group-list")

        # Checked one address at a time against a name server that never answers.
        d = self.open_app(theme, dns="127.0.0.1:%d" % self.silent.getsockname()[1], workers="1", dns_wait=harness.HELD)
        harness.drop(d, self.home.name, LIST)
        harness.until(d, harness.has(".preview-view"))
        harness.click_text(d, "Check 10 rows")
        self.view(f"{theme} processing", ".processing-view")

        self.open_app(theme, root="no-results")
        self.view(f"{theme} no results", ".results-view .empty-state")

    def test_every_view_fits_the_window_and_every_tab_stop_shows_its_ring(self):
        for theme in ("light", "dark"):
            self.walk(theme)
        self.assertEqual(self.faults, [])

    def test_files_dropped_while_the_drop_well_rises_make_a_queue_inside_the_window(self):
        # The well's column rises 6 px in 600 ms: held at its start and where 4 px are left.
        for at in (0, 75):
            with self.subTest(held_at_ms=at):
                d = self.open_app("light")
                harness.drop(d, self.home.name, LIST)
                harness.until(d, harness.has(".preview-view"))
                d.execute_script(HOLD_THE_WELL_RISING, at)
                harness.click_text(d, "Choose a different file")
                harness.until(d, "window.twkHeld !== null")
                self.assertEqual(d.execute_script("return window.twkHeld.playState ?? window.twkHeld"), "paused")
                harness.drop(d, self.home.name, LIST, TWO_LISTS)
                harness.until(d, harness.has(".batch-queue"))
                d.execute_script(LET_GO)
                self.settled(f"queue dropped {at} ms into the well's rise")
        self.assertEqual(self.faults, [])

    def test_banners_move_the_view_and_leave_the_focus_to_it(self):
        d = self.open_app("light", update="2.5.0")
        harness.until(d, harness.has(".update-banner"))
        self.assertEqual(d.execute_script(LAYOUT)["offset"], "52px")
        unsupported = os.path.join(self.home.name, "notes.txt")
        with open(unsupported, "w", encoding="utf-8") as f:
            f.write("not a list\n")
        harness.drop(d, self.home.name, unsupported)
        harness.until(d, "document.activeElement?.classList.contains('error-alert')")
        self.assertEqual(d.execute_script(LAYOUT)["offset"], "102px")

        first_control = "document.activeElement?.textContent === 'Choose file…'"
        self.press(Keys.ESCAPE)
        harness.until(d, first_control)
        self.assertEqual(d.execute_script(LAYOUT)["offset"], "52px")

        d.execute_script("[...document.querySelectorAll('.update-banner button')].at(-1).focus()")
        self.press(Keys.ENTER)
        harness.until(d, "!(%s)" % harness.has(".update-banner"))
        harness.until(d, first_control)
        self.assertEqual(d.execute_script(LAYOUT), {
            "top": "52px", "bottom": "12px", "side": "12px", "bar": False, "well": True, "offset": "0px"})


if __name__ == "__main__":
    harness.main()
