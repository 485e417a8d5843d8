#!/usr/bin/python3
"""Every view in the real window, in both themes, at the window's opening size
(1024 x 720): no view shows a vertical scroll bar for the page itself, also
while it enters (files dropped while the drop well still rises make a queue
that stays inside the window), and every Tab stop of every view and dialog
shows its focus ring, the dialogs' ones also after a dialog was opened with
the mouse (their focus trap moves the focus by script). The banners move every
view down and back, and the focus that a dismissed banner held goes to the
view.

Run: window_views.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
import json
import os
import socket
import subprocess
import tempfile

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import window_smoke as smoke

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "journeys")
LIST = os.path.join(FIXTURES, "list.csv")
TWO_LISTS = os.path.join(FIXTURES, "two_lists.csv")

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


def until(driver, script):
    smoke.wait(driver, lambda drv: drv.execute_script("return " + script))


def has(selector):
    return "document.querySelector(%s) !== null" % json.dumps(selector)


def drop(driver, *paths):
    """Drags the files from a window of their own onto the middle of the view, through real X input."""
    x, y = driver.execute_script(
        "const r = document.querySelector('.view').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2];")
    origin = driver.get_window_position()
    subprocess.run([smoke.TOOL, "drag-source", *paths, str(int(origin["x"] + x)), str(int(origin["y"] + y))],
                   check=True, timeout=smoke.PATIENCE + 60)


def click_text(driver, text):
    driver.find_element(By.XPATH, "//button[normalize-space()=%s]" % json.dumps(text)).click()


def silent_dns():
    """A loopback name server that never answers (see HELD)."""
    held = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    held.bind(("127.0.0.1", 0))
    return held


# How long the app waits for each answer of a name server: a day, far longer
# than any test may run, however slow the machine. The silent one holds its
# check on the processing view for as long as the window is open; an answer
# that is on its way is never given up on.
HELD = str(24 * 3600 * 1000)


def open_watched(home, root, dns, update, dns_wait=None):
    """The window on `root`, with the name server at `dns` (each lookup waiting
    `dns_wait` ms, the tool's default when None) and the update that the check
    finds (or "none"), once its first view shows; from then on it records how
    far anything reached past the window (see overflow_faults)."""
    os.environ["TWK_TEST_DNS"] = dns
    os.environ["TWK_TEST_UPDATE"] = update
    if dns_wait is None:
        os.environ.pop("TWK_TEST_DNS_TIMEOUT_MS", None)
    else:
        os.environ["TWK_TEST_DNS_TIMEOUT_MS"] = dns_wait
    for var in ("TWK_TEST_SMTP_PORT", "TWK_TEST_OPENED"):
        os.environ.pop(var, None)
    driver = smoke.start_window(home, root)
    until(driver, has(".view"))
    driver.execute_script(WATCH_OVERFLOW)
    return driver


def overflow_faults(driver, where):
    """Once the page holds still: what reached past the window (and so showed a
    scroll bar) since the record was last read."""
    smoke.settle(driver)
    over = driver.execute_script(TAKE_OVERFLOW)
    return [f"{where}: {part} reached {height}px past the window (a scroll bar shows)"
            for part, height in sorted(over.items()) if height > 0]


class ViewsInTheWindowTest(smoke.JourneyPeersCase):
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
        if self.driver is not None:
            self.driver.quit()
            self.driver = None
        self.home.cleanup()
        self.home = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
        self.write_settings('{"theme":"%s","workerCount":%s,"smtpCheck":false}' % (theme, workers))
        self.driver = d = open_watched(self.home.name, root, dns or self.dns, update, dns_wait)
        return d

    # --- what every stop checks ---

    def settled(self, where):
        """The view has entered: nothing of it, nor the page, reached past the window on the way."""
        self.faults += overflow_faults(self.driver, where)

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

    def tab(self):
        """Presses Tab and gives the focused element (None: off the page) once
        the focus has moved. In a dialog the trap moves it by script, a round
        trip through the app after the key; elsewhere the engine has moved it
        by the time the key's action returns."""
        trapped = self.driver.execute_script(
            "window.twkTabFrom = document.activeElement;"
            " return Boolean(document.activeElement?.closest('[aria-modal=\"true\"]'));")
        self.press(Keys.TAB)
        if trapped:
            until(self.driver, "document.activeElement !== window.twkTabFrom")
        return self.driver.execute_script(FOCUSED)

    def tab_through(self, where):
        """Tab until the focus comes round again; every stop on the way shows its ring."""
        seen = []
        for _ in range(40):
            try:
                focused = self.tab()
            except TimeoutException:
                self.faults.append(f"{where}: Tab left the focus in the dialog where it was, after {seen}")
                return seen
            if focused is None:
                continue  # Tab left the page for the window's own widgets
            if seen and focused["name"] == seen[0]:
                return seen
            if focused["name"] in seen:
                self.faults.append(f"{where}: Tab came back to {focused['name']} before the first stop")
                return seen
            seen.append(focused["name"])
            if not focused["ring"]:
                self.faults.append(f"{where}: {focused['name']} has the focus and shows no ring")
        self.faults.append(f"{where}: Tab never came round: {seen}")
        return seen

    def view(self, where, reached):
        """One view: it entered inside the window, its padding fits, its Tab stops show rings."""
        until(self.driver, has(reached))
        self.settled(where)
        self.layout_follows(where)
        self.driver.execute_script("document.activeElement?.blur()")
        self.tab_through(where)

    def dialog(self, where, trigger, panel):
        """A dialog opened with the mouse: Tab, moved by its trap, shows a ring on every stop."""
        self.driver.find_element(By.ID, trigger).click()
        # The panel takes the focus, or its body when that is a body of text to scroll.
        until(self.driver, "document.getElementById(%s)?.contains(document.activeElement)" % json.dumps(panel))
        stops = self.tab_through(where)
        if not stops:
            self.faults.append(f"{where}: Tab reached no control")
        self.press(Keys.ESCAPE)
        until(self.driver, "!(%s)" % has("#" + panel))

    # --- the tour ---

    def walk(self, theme):
        d = self.open_app(theme)
        self.view(f"{theme} idle", ".dropwell")
        self.dialog(f"{theme} help", "help-trigger", "help-panel-panel")
        self.dialog(f"{theme} settings", "settings-trigger", "settings-panel-panel")
        drop(d, LIST)
        self.view(f"{theme} preview", ".preview-view")
        click_text(d, "Check 10 rows")
        self.view(f"{theme} results", ".results-view .summary")
        self.dialog(f"{theme} export", "export-more-trigger", "export-options-panel")
        click_text(d, "Start over")
        until(d, has(".dropwell"))
        self.settled(f"{theme} idle again")
        # Two files dropped at once make a queue (no native dialog: its typing
        # is the window journey's, and it is slow to answer on a busy machine).
        drop(d, LIST, TWO_LISTS)
        self.view(f"{theme} queue", ".batch-queue")
        d.find_element(By.ID, "start-batch-trigger").click()
        self.view(f"{theme} results of several files", ".results-view .group-list")

        # Checked one address at a time against a name server that never answers.
        d = self.open_app(theme, dns="127.0.0.1:%d" % self.silent.getsockname()[1], workers="1", dns_wait=HELD)
        drop(d, LIST)
        until(d, has(".preview-view"))
        click_text(d, "Check 10 rows")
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
                drop(d, LIST)
                until(d, has(".preview-view"))
                d.execute_script(HOLD_THE_WELL_RISING, at)
                click_text(d, "Choose a different file")
                until(d, "window.twkHeld !== null")
                self.assertEqual(d.execute_script("return window.twkHeld.playState ?? window.twkHeld"), "paused")
                drop(d, LIST, TWO_LISTS)
                until(d, has(".batch-queue"))
                d.execute_script(LET_GO)
                self.settled(f"queue dropped {at} ms into the well's rise")
        self.assertEqual(self.faults, [])

    def test_banners_move_the_view_and_leave_the_focus_to_it(self):
        d = self.open_app("light", update="2.5.0")
        until(d, has(".update-banner"))
        self.assertEqual(d.execute_script(LAYOUT)["offset"], "52px")
        unsupported = os.path.join(self.home.name, "notes.txt")
        with open(unsupported, "w", encoding="utf-8") as f:
            f.write("not a list\n")
        drop(d, unsupported)
        until(d, "document.activeElement?.classList.contains('error-alert')")
        self.assertEqual(d.execute_script(LAYOUT)["offset"], "102px")

        first_control = "document.activeElement?.textContent === 'Choose file…'"
        self.press(Keys.ESCAPE)
        until(d, first_control)
        self.assertEqual(d.execute_script(LAYOUT)["offset"], "52px")

        d.execute_script("[...document.querySelectorAll('.update-banner button')].at(-1).focus()")
        self.press(Keys.ENTER)
        until(d, "!(%s)" % has(".update-banner"))
        until(d, first_control)
        self.assertEqual(d.execute_script(LAYOUT), {
            "top": "52px", "bottom": "12px", "side": "12px", "bar": False, "well": True, "offset": "0px"})


if __name__ == "__main__":
    smoke.main()
