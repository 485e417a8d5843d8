#!/usr/bin/python3
"""Journey 1 in the real window: a CSV dragged from another window and
dropped through real X input opens in the preview, is checked against the
journeys' dnsmasq on loopback, and its cleaned copy is saved through GTK's own
save dialog, answered by typing as a user would.

Run: window_journey.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
import os

from selenium.webdriver.common.by import By

import window_harness as harness

# What the results screen shows, as text (WebKit's automation reads no text of
# unselectable elements, so the page is asked directly).
READ_RESULTS = """
const all = (sel, root = document) => [...root.querySelectorAll(sel)];
const text = (root, sel) => root.querySelector(sel)?.textContent ?? '';
return {
  percent: text(document, '.ruling__pct'),
  legend: all('.legend__item').map((n) => n.textContent),
  reasons: all('.reasons__row').map((r) => [text(r, '.reasons__label'), text(r, '.reasons__count'),
                                            text(r, '.reasons__pct')]),
  notes: all('.smtp-note').map((n) => n.textContent),
  rows: all('.results-table__row').map((r) => [text(r, '.cell--email'), text(r, '.cell--status'),
                                               text(r, '.cell--reason')]),
};
"""


def inner_text(driver, selector):
    return driver.execute_script("return document.querySelector(arguments[0])?.innerText ?? null", selector)


class WindowJourneyTest(harness.JourneyPeersCase):
    def test_a_csv_dropped_from_another_window_is_checked_and_its_cleaned_copy_saved(self):
        self.write_settings('{"theme":"light","workerCount":null,"smtpCheck":false}')
        self.driver = d = harness.start_window(self.home.name, "app",
                                               env={"TWK_TEST_DNS": self.dns, "TWK_TEST_UPDATE": "none"})
        harness.wait(
            d, lambda drv: inner_text(drv, ".idle-view .dropwell__heading") == "Check your list before you hit send.")

        # Dragged from a window of its own onto the middle of the drop well.
        rect = d.execute_script(
            "const r = document.querySelector('.dropwell').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2];")
        origin = d.get_window_position()
        csv = os.path.join(harness.FIXTURES, "list.csv")
        harness.run_tool(self.home.name, "drag-source", csv, str(int(origin["x"] + rect[0])),
                         str(int(origin["y"] + rect[1])))
        harness.wait(d, lambda drv: inner_text(drv, ".titlebar__step") == "Pick the email column")
        self.assertEqual(inner_text(d, ".titlebar__title"), "list.csv")

        d.find_element(By.XPATH, "//button[normalize-space()='Check 10 rows']").click()
        harness.wait(d, lambda drv: inner_text(drv, ".titlebar__step") == "Results")
        self.assertEqual(d.execute_script(READ_RESULTS), {
            "percent": "50%",
            "legend": ["4 valid", "4 invalid", "1 duplicates removed"],
            "reasons": [["Domain doesn't exist", "2", "50%"], ["Invalid format", "1", "25%"],
                        ["No MX records", "1", "25%"]],
            "notes": [],
            "rows": [["dora@nowhere.test", "Invalid", "Domain doesn't exist"],
                     ["gil@nowhere.test", "Invalid", "Domain doesn't exist"],
                     ["eve@bare.test", "Invalid", "No MX records"],
                     ["frank(at)good.test", "Invalid", "Invalid format"],
                     ["ann@good.test", "Valid", ""], ["bob@good.test", "Valid", ""],
                     ["unknown.user@good.test", "Valid", ""], ["carl@catchall.test", "Valid", ""]],
        })

        # GTK's save dialog, answered with a full path typed into its name field.
        saved = os.path.join(self.home.name, "saved-list.csv")
        d.find_element(By.ID, "export-cleaned-trigger").click()
        harness.run_tool(self.home.name, "type-into-dialog", saved)
        harness.wait(d, lambda drv: inner_text(drv, ".action-bar__status") is not None)
        self.assertEqual(inner_text(d, ".action-bar__status"),
                         "Saved 6 rows to saved-list.csv. Removed 4 invalid rows.")
        expected = os.path.join(harness.FIXTURES, "expected", "list-cleaned.csv")
        with open(saved, "rb") as got, open(expected, "rb") as want:
            self.assertEqual(got.read(), want.read())
        self.assertIsNone(inner_text(d, ".error-alert"))


if __name__ == "__main__":
    harness.main()
