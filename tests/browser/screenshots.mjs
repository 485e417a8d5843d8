// Screenshots of every view and both dialogs, in both themes, at the window's
// opening size and at its smallest: node screenshots.mjs OUT_DIR [STOP...]
// (TWK_HOST_TOOL names the test executable; scripts/screenshots.sh sets it.)
// Files are named STOP-THEME-WIDTHxHEIGHT.png.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { launchBrowser } from './harness.mjs';
import { makeFixtures, STOPS, tour } from './tour.mjs';

export const SIZES = [[1024, 720], [720, 560]];

const [out = 'build/screenshots', ...names] = process.argv.slice(2);
const only = names.length ? names : STOPS;
const unknown = only.filter((n) => !STOPS.includes(n));
if (unknown.length) {
  console.error(`unknown stop ${unknown.join(', ')}; one of ${STOPS.join(' ')}`);
  process.exit(2);
}
const folder = resolve(out);
mkdirSync(folder, { recursive: true });

const browser = await launchBrowser();
const fixtures = makeFixtures();
try {
  for (const theme of ['light', 'dark']) {
    await tour(browser, {
      theme,
      fixtures,
      only,
      visit: async (name, page) => {
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          await page.mouse.move(0, height / 2);  // no hover left on the last control clicked
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          const path = join(folder, `${name}-${theme}-${width}x${height}.png`);
          await page.screenshot({ path });
          console.log(path);
        }
      },
    });
  }
} finally {
  fixtures.remove();
  await browser.close();
}
