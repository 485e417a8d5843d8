#!/usr/bin/python3
"""The results table in the real window (the tool's "results" root): the "#"
column shows every row number whole, to the end of a million-row list, in the
wide and in the narrow window; and "Clear search" pressed from the keyboard
leaves the focus in the search field it cleared.

Run: window_results_table.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
import os

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import window_smoke as smoke
import window_views as views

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


class ResultsTableInTheWindowTest(smoke.WindowCase):
    def open_results(self, rows):
        if self.driver is not None:
            self.driver.quit()
            self.driver = None
        os.environ["TWK_RESULTS_ROWS"] = str(rows)
        self.driver = d = smoke.start_window(self.home.name, "results")
        views.until(d, views.has("#results-table .results-table__row"))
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
                        views.until(d, "innerWidth <= 800")
                    d.execute_script("document.getElementById('results-table').scrollTop = 0")
                    views.until(d, "document.querySelector('#results-table .results-table__row')"
                                   "?.getAttribute('aria-rowindex') === '1'")
                    top = d.execute_script(INDEX_COLUMN)
                    self.assertGreaterEqual(top["width"], floor)
                    d.execute_script("const t = document.getElementById('results-table'); t.scrollTop = t.scrollHeight")
                    views.until(d, "[...document.querySelectorAll('#results-table .cell--index')]"
                                   ".some((c) => c.textContent === '%d')" % rows)
                    end = d.execute_script(INDEX_COLUMN)
                    self.assertEqual(end["cut"], [])
                    self.assertEqual(end["width"], top["width"], "the column changed width on the way")

    def test_clear_search_from_the_keyboard_leaves_the_focus_in_the_search_field(self):
        d = self.open_results(40)
        for key in (Keys.ENTER, Keys.SPACE):
            with self.subTest(key=repr(key)):
                d.find_element(By.ID, "results-filter").click()
                ActionChains(d).send_keys("nobody").perform()
                views.until(d, views.has(".table-empty .link"))
                ActionChains(d).send_keys(Keys.TAB).perform()
                views.until(d, "document.activeElement?.textContent === 'Clear search'")
                ActionChains(d).send_keys(key).perform()
                views.until(d, views.has("#results-table .results-table__row"))
                try:
                    views.until(d, "document.activeElement?.id === 'results-filter'")
                except TimeoutException:
                    self.fail("the focus is on " + d.execute_script(
                        "const a = document.activeElement; return a ? a.tagName + '#' + a.id : 'nothing'"))
                self.assertEqual(d.execute_script("return document.activeElement.value"), "")


if __name__ == "__main__":
    smoke.main()
