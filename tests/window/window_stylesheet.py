#!/usr/bin/python3
"""The stylesheet in WebKitGTK: the real window shows the embedded stylesheet on a
themed "app-root" (twk_host_tool window --automation stylesheet-probe). WebKitGTK keeps every
rule and every declaration it is expected to keep, knows the modern features the
look is built on, and paints each theme's background.

What WebKitGTK 2.50 (Debian 12) does not support, and what the user sees instead:
- (prefers-reduced-transparency): the engine does not know the feature, so the
  query never matches. A user who asks for less transparency still gets the
  translucent, blurred title bar and action bar and their soft edges.
- -webkit-app-region: a Chromium/WebView2 feature. The page's title bar does not
  move the window; the window is moved by its native title bar (GTK and the
  window manager draw one).
- user-select without its prefix: -webkit-user-select, declared beside it, does
  the same, so interface text stays unselectable and data selectable.
Supported and relied on: oklch() colours, linear() timing functions (the
springs), @starting-style (entry transitions), :has() (banner offsets, the view
padding beside an action bar), text-wrap pretty and balance, prefers-contrast,
prefers-reduced-motion, backdrop-filter and mask with and without the prefix.

Run: window_stylesheet.py <twk_host_tool> <WebKitWebDriver> (on a screen of its own)
"""
import json
import sys

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By

import window_harness as harness

# Declarations WebKitGTK drops, by property, with the reason (see above).
EXPECTED_DROPS = {
    "user-select": "only the prefixed -webkit-user-select is known; it is declared beside it",
    "-webkit-app-region": "no app regions in WebKitGTK; the native title bar moves the window",
}

FEATURES = """
return {
  oklch: CSS.supports('color', 'oklch(0.5 0.1 260)'),
  linearTiming: CSS.supports('transition-timing-function', 'linear(0, 0.5, 1)'),
  startingStyle: typeof CSSStartingStyleRule !== 'undefined',
  has: CSS.supports('selector(:has(a))'),
  textWrap: CSS.supports('text-wrap', 'pretty') && CSS.supports('text-wrap', 'balance'),
  // A known media feature matches one of its values; an unknown one none.
  reducedMotion: matchMedia('(prefers-reduced-motion: no-preference)').matches
    || matchMedia('(prefers-reduced-motion: reduce)').matches,
  contrast: matchMedia('(prefers-contrast: no-preference)').matches
    || matchMedia('(prefers-contrast: more)').matches || matchMedia('(prefers-contrast: less)').matches,
  reducedTransparency: matchMedia('(prefers-reduced-transparency: no-preference)').matches
    || matchMedia('(prefers-reduced-transparency: reduce)').matches,
};
"""


def comparison_script():
    """The shared comparison (tests/browser/css_source.mjs) run inside the page on
    the text of the page's own style element."""
    return harness.page_functions("css_source.mjs") + """
const source = parseSource(document.querySelector('style').textContent);
const cssom = readCssom(wantedProperties(source));
return compareWithCssom(source, cssom, new Map(Object.entries(arguments[0])));
"""


class StylesheetInWebKitTest(harness.WindowCase):
    def wait_for_corner(self, colour):
        """Waits until the engine has painted `colour` (the first frames may not be there yet)."""
        seen = []

        def painted(drv):
            seen.append(harness.corner_pixel(drv))
            return seen[-1] == colour

        try:
            harness.wait(self.driver, painted)
        except TimeoutException:
            self.fail(f"corner stayed {seen[-1] if seen else None}, wanted {colour}")

    def set_theme(self, theme):
        if theme is None:
            script = "document.querySelector('.app-root').removeAttribute('data-theme');"
        else:
            script = "document.querySelector('.app-root').setAttribute('data-theme', arguments[0]);"
        self.driver.execute_script(script, theme)

    def test_parses_knows_its_features_and_paints_each_theme(self):
        # A dark stored theme: the native window background is dark, so a light
        # corner can only come from the stylesheet.
        self.write_settings('{"theme":"dark","workerCount":null,"smtpCheck":true}')
        self.driver = d = harness.start_window(self.home.name, "stylesheet-probe")
        harness.wait(d, lambda drv: drv.find_element(By.CSS_SELECTOR, ".app-root[data-theme='dark']"))

        problems = d.execute_script(comparison_script(), EXPECTED_DROPS)
        self.assertEqual(problems, [])
        features = d.execute_script(FEATURES)
        print("WebKitGTK features:", json.dumps(features, sort_keys=True), file=sys.stderr)
        for name in ("oklch", "linearTiming", "startingStyle", "has", "textWrap", "reducedMotion", "contrast"):
            self.assertTrue(features[name], name)

        self.wait_for_corner(harness.DARK)
        self.set_theme("light")
        self.wait_for_corner(harness.LIGHT)
        self.set_theme("dark")
        self.wait_for_corner(harness.DARK)
        # Without the attribute the light values of :root apply.
        self.set_theme(None)
        self.wait_for_corner(harness.LIGHT)


if __name__ == "__main__":
    harness.main()
