#!/usr/bin/python3
"""The results' action bar in the real window (the tool's "results" root): the
buttons "Other exports…" and "Export cleaned file" stay at the bar's right
end while a search narrows the view, and are back where they were the moment
the search is cleared, whether by deleting it or with "Clear search".

Run: window_action_bar.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import window_harness as harness

# Where the bar's parts are, in whole pixels.
PLACES = """
const box = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top),
                                                                     Math.round(r.right)]; };
return {
  more: box(document.getElementById('export-more-trigger')),
  cleaned: box(document.getElementById('export-cleaned-trigger')),
  note: document.querySelector('.action-bar__note') !== null,
};
"""


class ActionBarInTheWindowTest(harness.WindowCase):
    def places(self):
        harness.settle(self.driver)  # read once the bar holds still
        return self.driver.execute_script(PLACES)

    def test_the_export_buttons_stay_in_place_when_a_search_is_cleared(self):
        self.driver = d = harness.start_window(self.home.name, "results", env={"TWK_RESULTS_ROWS": "40"})
        harness.wait(d, lambda drv: drv.find_elements(By.ID, "export-cleaned-trigger"))
        before = self.places()
        self.assertFalse(before["note"])
        self.assertEqual(before["cleaned"][2], d.execute_script("return innerWidth") - 32)

        def delete_the_search(field):
            field.send_keys(Keys.BACKSPACE * 8)

        def clear_search(_):
            d.find_element(By.XPATH, "//button[normalize-space()='Clear search']").click()

        # "user1" narrows the list; "nobody" matches nothing and offers "Clear search".
        for typed, clear in (("user1", delete_the_search), ("nobody", clear_search)):
            with self.subTest(typed=typed):
                field = d.find_element(By.ID, "results-filter")
                field.send_keys(typed)
                harness.wait(d, lambda drv: drv.find_elements(By.CLASS_NAME, "action-bar__note"))
                narrowed = self.places()
                self.assertEqual((narrowed["more"], narrowed["cleaned"]), (before["more"], before["cleaned"]))
                clear(field)
                harness.wait(d, lambda drv: not drv.find_elements(By.CLASS_NAME, "action-bar__note"))
                self.assertEqual(self.places(), before)


if __name__ == "__main__":
    harness.main()
