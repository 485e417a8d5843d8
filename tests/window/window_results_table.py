#!/usr/bin/python3
"""The results table in the real window (the tool's "results" root): the "#"
column shows every row number whole, to the end of a million-row list, in the
wide and in the narrow window; what End, a drag of the scroll thumb, the wheel
and PageUp reach of a million rows is painted, in both themes and both sizes;
and "Clear search" pressed from the keyboard leaves the focus in the search
field it cleared.

Run: window_results_table.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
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
                        return harness.looked_at(d, faults, name, scroll_height, moved_from)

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

                    harness.drag_thumb(d, 0.75)
                    thumb = look("thumb", top)
                    fraction = thumb["state"]["scrollTop"] / thumb["state"]["scrollMax"]
                    self.assertLess(abs(fraction - 0.75), 0.02, "%s: the thumb went to %s" % (at, fraction))

                    band = thumb["state"]["band"]
                    middle = (inner[0] // 2, int(band["top"] + band["bottom"]) // 2)
                    harness.turn_wheel(d, *middle, 3)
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

                    harness.turn_wheel(d, *middle, -1)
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
