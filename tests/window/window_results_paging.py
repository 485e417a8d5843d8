#!/usr/bin/python3
"""Lists around and far above the longest one drawn at full pitch (222,222
rows of 36 px), in the real window (the tool's "results" root): PageDown,
PageUp and the wheel move them by their own rows, and Home, a drag of the
thumb and End land where they always did.

Run: window_results_paging.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own); TWK_PAGING_ROWS
names the lengths, e.g. 200000,250000 (all four when unset).
"""
import json
import os

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import window_harness as harness

# The lengths of list: at full pitch (222,222 rows are the most), just above and far above.
LENGTHS = [int(n) for n in os.environ.get("TWK_PAGING_ROWS", "200000,250000,1000000,5000000").split(",")]

# Presses per run of one key; every press is read from the page, every
# PAINT_EVERY-th also from its pixels.
PRESSES = 50
PAINT_EVERY = 25

KEY_NAMES = {Keys.PAGE_DOWN: "PageDown", Keys.PAGE_UP: "PageUp"}


def press_run(driver, key, presses, look):
    """Presses `key` (Keys.PAGE_DOWN or PAGE_UP) `presses` times: pagingFaults
    of the bands before and after each (a press at the end that it goes to
    moves nothing); every PAINT_EVERY-th band is looked at by `look`."""
    name = KEY_NAMES[key]
    pages = [harness.still_band(driver)]
    for i in range(1, presses + 1):
        before = pages[-1]
        at_end = (before["scrollTop"] >= before["scrollMax"] - 1 if key == Keys.PAGE_DOWN
                  else before["scrollTop"] <= 1)
        ActionChains(driver).send_keys(key).perform()
        pages.append(harness.still_band(driver) if at_end else harness.moved_band(driver, before["scrollTop"]))
        if i % PAINT_EVERY == 0:
            look("%s %d" % (name, i))
    return harness.in_page(driver, "pagingFaults(arguments[0], arguments[1])", pages, name)


def ten_notches(driver, notches):
    """Ten notches of the wheel (down, or up when `notches` is negative) over
    the middle of the table, through real X input: the rows the view moved
    and the rows that the turn makes at full pitch (the pixels the wheel
    events gave, over the row height), once no more of the turn arrives and
    the view holds still within a row of them (or the patience ran out)."""
    start = harness.still_band(driver)
    band = start["band"]
    harness.in_page(driver, "countWheel()")
    harness.turn_wheel(driver, int(band["left"] + band["right"]) // 2, int(band["top"] + band["bottom"]) // 2,
                       notches)
    pitch = start["rows"][0]["bottom"] - start["rows"][0]["top"]
    first = harness.in_page(driver, "shownRows(arguments[0])", start)["first"]
    turn = {"moved": 0, "expected": None}

    def settled(drv):
        before = turn["expected"]
        now = harness.still_band(drv)
        turn["moved"] = harness.in_page(drv, "shownRows(arguments[0])", now)["first"] - first
        turn["expected"] = int(harness.in_page(drv, "wheelTurned()") / pitch)
        return turn["expected"] == before and abs(turn["moved"] - turn["expected"]) <= 1

    try:
        harness.wait(driver, settled)
    except TimeoutException:
        pass
    return turn


class ResultsPagingInTheWindowTest(harness.WindowCase):
    maxDiff = None  # every fault of every gesture

    def test_paging_and_the_wheel_move_a_long_list_by_its_own_rows(self):
        # At full pitch and far above it: PageDown and PageUp from the top,
        # the middle and near the end and across it move the view by the rows
        # in view and show every row; ten notches of the wheel down and up
        # move it as many rows as at full pitch; the thumb always shows where
        # the view is; Home, a drag of the thumb and End land where they
        # always did. The figures are printed per list.
        for rows in LENGTHS:
            with self.subTest(rows=rows):
                self.close_window()
                self.driver = d = harness.start_window(self.home.name, "results",
                                                       env={"TWK_RESULTS_ROWS": str(rows)})
                harness.until(d, harness.has("#results-table .results-table__row"))
                d.set_window_size(1024, 720)
                harness.until(d, "innerWidth === 1024 && innerHeight === 720")
                self.page_through(d, rows)

    def page_through(self, d, rows):
        scroll_height = d.execute_script("return document.getElementById('results-table').scrollHeight")
        faults = {}

        def look(name, moved_from=None):
            return harness.looked_at(d, faults, name, scroll_height, moved_from)

        figures = {"inView": 0, "PageDown": {}, "PageUp": {}, "wheel": []}

        def run(where, runs=((Keys.PAGE_DOWN, PRESSES), (Keys.PAGE_UP, PRESSES))):
            """Runs of (key, presses), one after the other."""
            for key, presses in runs:
                name = KEY_NAMES[key]
                result = press_run(d, key, presses, lambda at: look("%s: %s" % (where, at)))
                if result["faults"]:
                    faults["%s: %s" % (where, name)] = result["faults"]
                for m in result["moves"]:
                    figures[name][m] = figures[name].get(m, 0) + 1

        def jump_to(fraction):
            top = d.execute_script(harness.SCROLL_TOP)
            d.execute_script("const t = document.getElementById('results-table');"
                             "t.scrollTop = Math.round(arguments[0] * (t.scrollHeight - t.clientHeight));", fraction)
            harness.moved_band(d, top)

        d.execute_script("const t = document.getElementById('results-table'); t.scrollTop = 0; t.focus();")
        top = look("top")
        self.assertEqual(top["state"]["rows"][0]["n"], 1)
        figures["inView"] = harness.in_page(d, "shownRows(arguments[0])", top["state"])["inView"]
        run("from the top")
        jump_to(0.5)
        run("from the middle")
        for notches in (10, -10):
            turn = ten_notches(d, notches)
            figures["wheel"].append(turn)
            if abs(turn["moved"] - turn["expected"]) > 1:
                faults["wheel %d" % notches] = ["ten notches moved %(moved)d rows, %(expected)d at full pitch" % turn]
        # From the end half a run of pages up, then down across the end and back.
        middle = harness.still_band(d)
        ActionChains(d).send_keys(Keys.END).perform()
        harness.moved_band(d, middle["scrollTop"])
        run("near the end", ((Keys.PAGE_UP, PRESSES // 2), (Keys.PAGE_DOWN, PRESSES), (Keys.PAGE_UP, PRESSES)))

        near_end = harness.still_band(d)
        ActionChains(d).send_keys(Keys.HOME).perform()
        home = look("Home", {"state": near_end})
        self.assertEqual(home["state"]["rows"][0]["n"], 1)
        self.assertEqual(home["state"]["scrollTop"], 0)
        harness.drag_thumb(d, 0.75)
        thumb = look("thumb", home)
        fraction = thumb["state"]["scrollTop"] / thumb["state"]["scrollMax"]
        self.assertLess(abs(fraction - 0.75), 0.02, "the thumb went to %s" % fraction)
        ActionChains(d).send_keys(Keys.END).perform()
        end = look("End", thumb)
        last = end["state"]["rows"][-1]
        self.assertEqual(last["n"], rows)
        self.assertLessEqual(abs(last["bottom"] - end["state"]["band"]["bottom"]), 1)

        print("%d rows in WebKitGTK: %s" % (rows, json.dumps(figures)), flush=True)
        self.assertEqual(faults, {})


if __name__ == "__main__":
    harness.main()
