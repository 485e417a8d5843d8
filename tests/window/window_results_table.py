#!/usr/bin/python3
"""The results table in the real window (the tool's "results" root): the "#"
column shows every row number whole, to the end of a million-row list, in the
wide and in the narrow window; what End, a drag of the scroll thumb, the wheel
and PageUp reach of a million rows is painted, in both themes and both sizes;
and "Clear search" pressed from the keyboard leaves the focus in the search
field it cleared.

Run: window_results_table.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
import ctypes

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import window_harness as harness

# The "#" cells of the window's rows and of the head: the narrowest width, the
# numbers that do not fit their cell, and every number shown.
INDEX_COLUMN = """
const cells = [...document.querySelectorAll(
  '#results-table .results-table__row .cell--index, #results-table .results-table__head .cell--index')];
return {
  width: Math.min(...cells.map((c) => c.getBoundingClientRect().width)),
  cut: cells.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent),
  numbers: cells.map((c) => c.textContent),
};
"""

# tests/browser/table_paint.mjs: the table's band, its stillness, the copy of
# its rows laid over it, and the comparison of two screenshots.
PAINT = harness.page_functions("table_paint.mjs")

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
    driver.set_script_timeout(harness.PATIENCE)
    result = driver.execute_async_script(
        PAINT + "const done = arguments[arguments.length - 1];"
        "Promise.resolve().then(() => %s).then((value) => done({ value }), (e) => done({ error: String(e) }));"
        % call, *args)
    if "error" in result:
        raise AssertionError("%s: %s" % (call, result["error"]))
    return result.get("value")


def table_still(driver):
    """Waits until the table holds still, its rows covering the band."""
    if not in_page(driver, "tableStill(%d)" % ((harness.PATIENCE - 10) * 1000)):
        raise AssertionError("the table never held still with its rows in place")


def painted_band(driver, moved_from=None):
    """What the table paints once it holds still (and has left the scroll
    position `moved_from`): its band's state, and the screenshot compared
    with the same rows laid over it where every engine paints (taken again if
    the rows changed meanwhile)."""
    if moved_from is not None:
        harness.until(driver, "document.getElementById('results-table').scrollTop !== %s"
                      % moved_from["state"]["scrollTop"])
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


class ResultsTableInTheWindowTest(harness.WindowCase):
    maxDiff = None  # every fault of every gesture

    def open_results(self, rows):
        self.close_window()
        self.driver = d = harness.start_window(self.home.name, "results", env={"TWK_RESULTS_ROWS": str(rows)})
        harness.until(d, harness.has("#results-table .results-table__row"))
        return d

    def test_every_row_number_shows_whole_to_the_end_of_the_list(self):
        # The first count with six digits, the last, and the first with seven;
        # the narrow window (the smallest) has a smaller floor for the column.
        for rows in (100_000, 999_999, 1_000_000):
            d = self.open_results(rows)
            for size, floor in (("wide", 64), ("narrow", 52)):
                with self.subTest(rows=rows, window=size):
                    if size == "narrow":
                        d.set_window_size(400, 300)  # held at the window's smallest size
                        harness.until(d, "innerWidth <= 800")
                    d.execute_script("document.getElementById('results-table').scrollTop = 0")
                    harness.until(d, "document.querySelector('#results-table .results-table__row')"
                                     "?.getAttribute('aria-rowindex') === '1'")
                    top = d.execute_script(INDEX_COLUMN)
                    self.assertGreaterEqual(top["width"], floor)
                    d.execute_script("const t = document.getElementById('results-table'); t.scrollTop = t.scrollHeight")
                    harness.until(d, "[...document.querySelectorAll('#results-table .cell--index')]"
                                     ".some((c) => c.textContent === '%d')" % rows)
                    end = d.execute_script(INDEX_COLUMN)
                    self.assertEqual(end["cut"], [])
                    self.assertEqual(end["width"], top["width"], "the column changed width on the way")

    def drag_thumb(self, fraction):
        """Drags the scroll thumb from the top of its track until the scroll
        position is `fraction` of its range: a first step tells how far the
        position goes per pixel of the drag, two more correct the aim."""
        d = self.driver
        x, y, scroll_max = d.execute_script(THUMB)

        def drag(*actions):
            chain = ActionChains(d)
            for act in actions:
                act(chain.w3c_actions.pointer_action)
            chain.perform()
            table_still(d)
            return d.execute_script(SCROLL_TOP)

        by = 40
        per_pixel = drag(lambda p: p.move_to_location(x, y), lambda p: p.pointer_down(),
                         lambda p: p.move_to_location(x, y + by)) / by
        for _ in range(2 if per_pixel > 0 else 0):
            by += round((fraction * scroll_max - d.execute_script(SCROLL_TOP)) / per_pixel)
            drag(lambda p: p.move_to_location(x, y + by))
        drag(lambda p: p.pointer_up())

    def test_every_row_that_a_gesture_reaches_of_a_million_is_painted(self):
        # Drawn compressed into a body far shorter than the rows' full height.
        # In both themes and both sizes, a drag of the scroll thumb to three
        # quarters, the wheel and PageUp from there, End, and the wheel and
        # PageUp back from the end each show painted rows, the ones the
        # gesture reached; the scroll range stays the body's.
        d = self.open_results(1_000_000)
        scroll_height = d.execute_script("return document.getElementById('results-table').scrollHeight")
        for theme in ("light", "dark"):
            for size, inner in (("wide", [1024, 720]), ("narrow", [720, 560])):
                at = "%s %s" % (theme, size)
                with self.subTest(theme=theme, window=size):
                    faults = {}

                    def look(name, moved_from=None):
                        band = painted_band(d, moved_from)
                        found = in_page(d, "bandFaults(arguments[0], arguments[1])", band, scroll_height)
                        if found:
                            faults[name] = found
                        return band

                    def first(band):
                        return band["state"]["rows"][0]["n"]

                    # The narrow window is held at the window's smallest size.
                    d.set_window_size(*((1024, 720) if size == "wide" else (400, 300)))
                    harness.until(d, "innerWidth === %d && innerHeight === %d" % tuple(inner))
                    d.execute_script("document.querySelector('.app-root').setAttribute('data-theme', arguments[0]);"
                                     "const t = document.getElementById('results-table'); t.scrollTop = 0; t.focus();",
                                     theme)
                    top = look("top")
                    self.assertEqual(first(top), 1, at)

                    self.drag_thumb(0.75)
                    thumb = look("thumb", top)
                    fraction = thumb["state"]["scrollTop"] / thumb["state"]["scrollMax"]
                    self.assertLess(abs(fraction - 0.75), 0.02, "%s: the thumb went to %s" % (at, fraction))

                    band = thumb["state"]["band"]
                    middle = (inner[0] // 2, int(band["top"] + band["bottom"]) // 2)
                    turn_wheel(d, *middle, 3)
                    wheel = look("wheel", thumb)
                    self.assertGreater(first(wheel), first(thumb), at + ": the wheel went down")

                    ActionChains(d).send_keys(Keys.PAGE_UP).perform()
                    up = look("PageUp", wheel)
                    self.assertLess(first(up), first(wheel), at + ": PageUp went up")

                    ActionChains(d).send_keys(Keys.END).perform()
                    end = look("End", up)
                    last = end["state"]["rows"][-1]
                    self.assertEqual(last["n"], 1_000_000, at)
                    self.assertLessEqual(abs(last["bottom"] - end["state"]["band"]["bottom"]), 1, at)

                    turn_wheel(d, *middle, -1)
                    back = look("the wheel up from the end", end)
                    self.assertLess(first(back), first(end), at + ": the wheel went up")

                    ActionChains(d).send_keys(Keys.PAGE_UP).perform()
                    page_back = look("PageUp from there", back)
                    self.assertLess(first(page_back), first(back), at + ": PageUp went up")
                    self.assertEqual(faults, {}, at)

    def test_clear_search_from_the_keyboard_leaves_the_focus_in_the_search_field(self):
        d = self.open_results(40)
        for key in (Keys.ENTER, Keys.SPACE):
            with self.subTest(key=repr(key)):
                d.find_element(By.ID, "results-filter").click()
                ActionChains(d).send_keys("nobody").perform()
                harness.until(d, harness.has(".table-empty .link"))
                ActionChains(d).send_keys(Keys.TAB).perform()
                harness.until(d, "document.activeElement?.textContent === 'Clear search'")
                ActionChains(d).send_keys(key).perform()
                harness.until(d, harness.has("#results-table .results-table__row"))
                try:
                    harness.until(d, "document.activeElement?.id === 'results-filter'")
                except TimeoutException:
                    self.fail("the focus is on " + d.execute_script(
                        "const a = document.activeElement; return a ? a.tagName + '#' + a.id : 'nothing'"))
                self.assertEqual(d.execute_script("return document.activeElement.value"), "")


if __name__ == "__main__":
    harness.main()
