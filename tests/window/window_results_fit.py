#!/usr/bin/python3
"""The results in the real window at its opening size (1024 x 720), with the
mailbox check on as it is by default: whatever notes the summary holds (a
failed lookup, port 25 blocked, both; for one file and for several) and
whichever banners show (the update banner, the error banner, both, none),
neither the page nor any view reaches past the window, also while it enters:
the table gives up the room, down to its head and three rows. Files are
dropped as soon as the drop well shows, also while it still enters.

Run: window_results_fit.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
import json
import os

from selenium.webdriver.common.by import By

import window_harness as harness

DNS_NOTE = "kept without a check: the domain lookup failed"
PORT25_NOTE = "Mailbox check skipped: this network blocks outgoing port 25"

# The notes, the banners and why the results do not fit the window, if they do not.
ROOM = harness.page_functions("results_room.mjs") + "return resultsRoom();"

UPDATE = [".update-banner"]
ERROR = [".error-alert"]
BOTH = [".update-banner", ".error-alert"]


class ResultsFitInTheWindowTest(harness.JourneyPeersCase):
    """A name server on loopback that knows two mail domains, whose mail hosts
    refuse every connection (port 25 counts as blocked), and refuses to look
    up slow.test, so that its lookups fail at once. Every other lookup is
    waited for however long it takes."""

    def peer_args(self):
        return ["dnsmasq", "--mx-host=good.test,mx.good.test,10", "--mx-host=other.test,mx.other.test,10",
                "--server=/slow.test/#"]

    def setUp(self):
        super().setUp()
        self.files = os.path.join(self.home.name, "lists")
        os.makedirs(self.files)
        answered = ["ann@good.test", "bob@other.test", "cid@good.test", "dee(at)good.test", "eve@nowhere.test"]
        self.answered = self.list_file("answered.csv", answered)
        self.failed = self.list_file("failed.csv", answered + ["fay@slow.test"])
        self.unsupported = os.path.join(self.files, "notes.txt")
        with open(self.unsupported, "w", encoding="utf-8") as f:
            f.write("not a list\n")
        self.faults = []

    def list_file(self, name, addresses):
        path = os.path.join(self.files, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("Email\n" + "\n".join(addresses) + "\n")
        return path

    def open_app(self, mailbox_check):
        self.write_settings('{"theme":"light","workerCount":null,"smtpCheck":%s}' % json.dumps(mailbox_check))
        self.driver = d = harness.open_watched(self.home.name, "app", self.dns, "2.5.0", harness.HELD)
        harness.until(d, harness.has(".update-banner"))
        self.assertEqual(d.execute_script("return [innerWidth, innerHeight]"), [1024, 720])
        return d

    # --- the ways to the results ---

    def idle(self):
        """The drop well shows."""
        harness.until(self.driver, harness.has(".dropwell"))

    def single(self, path):
        d = self.driver
        self.idle()
        harness.drop(d, self.home.name, path)
        harness.until(d, harness.has(".preview-view"))
        d.find_element(By.CSS_SELECTOR, ".preview-view .action-bar .btn--primary").click()
        harness.until(d, harness.has(".results-view .summary"))

    def several(self, *paths):
        d = self.driver
        self.idle()
        harness.drop(d, self.home.name, *paths)
        harness.until(d, "document.querySelectorAll('.batch-queue .group-list__row').length === %d" % len(paths))
        d.find_element(By.ID, "start-batch-trigger").click()
        harness.until(d, harness.has(".results-view .group-list"))

    def start_over(self):
        harness.click_text(self.driver, "Start over")
        harness.until(self.driver, harness.has(".dropwell"))

    # --- what every stop checks ---

    def fits(self, where, notes, banners):
        """Nothing reached past the window on the way here; the notes and banners
        are the ones meant; a table fills the room down to the action bar on the
        window's bottom edge and keeps its minimum."""
        d = self.driver
        self.faults += harness.overflow_faults(d, where)
        m = d.execute_script(ROOM)
        if len(m["notes"]) != len(notes) or not all(want in got for want, got in zip(notes, m["notes"])):
            self.faults.append(f"{where}: notes {m['notes']}")
        if m["banners"] != banners:
            self.faults.append(f"{where}: banners {m['banners']}")
        self.faults += [f"{where}: {fault}" for fault in m["faults"]]

    def every_banner_mix(self, mailbox_check, single, several, notes_single, notes_several):
        """One file and two, under each mix of banners, in one session: the update
        banner from the start, the error banner from an unsupported file, then
        each dismissed in turn."""
        d = self.open_app(mailbox_check)
        self.single(single)
        self.fits("one file, update banner", notes_single, UPDATE)
        self.start_over()
        self.several(*several)
        self.fits("two files, update banner", notes_several, UPDATE)
        self.start_over()

        self.idle()
        harness.drop(d, self.home.name, self.unsupported)
        harness.until(d, harness.has(".error-alert"))
        self.single(single)
        self.fits("one file, both banners", notes_single, BOTH)
        self.start_over()
        self.several(*several)
        self.fits("two files, both banners", notes_several, BOTH)

        d.find_element(By.CSS_SELECTOR, ".update-banner .btn--ghost").click()
        harness.until(d, "!(%s)" % harness.has(".update-banner"))
        self.fits("two files, error banner", notes_several, ERROR)
        self.start_over()
        self.single(single)
        self.fits("one file, error banner", notes_single, ERROR)

        d.find_element(By.CSS_SELECTOR, ".error-alert .icon-btn").click()
        harness.until(d, "!(%s)" % harness.has(".error-alert"))
        self.fits("one file, no banner", notes_single, [])
        self.start_over()
        self.several(*several)
        self.fits("two files, no banner", notes_several, [])
        self.assertEqual(self.faults, [])

    def test_a_failed_lookup_and_port_25_blocked(self):
        self.every_banner_mix(True, self.failed, (self.failed, self.answered),
                              [DNS_NOTE, PORT25_NOTE], [DNS_NOTE, PORT25_NOTE])

    def test_port_25_blocked_alone_and_one_file_of_two_with_a_failed_lookup(self):
        self.every_banner_mix(True, self.answered, (self.answered, self.failed),
                              [PORT25_NOTE], [DNS_NOTE, PORT25_NOTE])

    def test_the_mailbox_check_off_a_failed_lookup_in_two_files_and_no_note_in_one(self):
        self.every_banner_mix(False, self.answered, (self.answered, self.failed), [], [DNS_NOTE])

    def test_the_mailbox_check_off_a_failed_lookup_in_one_file_and_in_two(self):
        self.every_banner_mix(False, self.failed, (self.failed, self.answered), [DNS_NOTE], [DNS_NOTE])


if __name__ == "__main__":
    harness.main()
