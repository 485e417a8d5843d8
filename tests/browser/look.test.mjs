// Look and access of the whole application in Chromium, every view reached as
// a user reaches it (tour.mjs): axe-core finds no serious or critical fault in
// any view or open dialog in either theme, and in the window's opening size
// and its smallest no view scrolls sideways and no text of a button or
// heading is cut off. The drop well and the queue are scanned by
// app.test.mjs; here they get the layout checks only.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { axeFaults, launchBrowser } from './harness.mjs';
import { makeFixtures, tour } from './tour.mjs';

const SIZES = [[1024, 720], [720, 560]];
const SCANNED_ELSEWHERE = ['idle', 'queue'];

let browser;
let fixtures;
before(async () => {
  browser = await launchBrowser();
  fixtures = makeFixtures();
});
after(async () => {
  await browser?.close();
  fixtures?.remove();
});

// What scrolls sideways or is cut off at the current size, one text each.
// The page itself and every view must not be wider than they are shown; a
// button or heading must show all of its text (its content no wider than its
// box), and so must a status in the results table. Elements not shown, or
// shown only to screen readers, are left out.
const layoutFaults = (page) => page.evaluate(() => {
  const name = (el) => {
    const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
    const text = (el.textContent || el.getAttribute('aria-label') || '').trim().slice(0, 40);
    return `${el.tagName.toLowerCase()}${cls} "${text}"`;
  };
  const faults = [];
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth) faults.push(`the page scrolls sideways (${root.scrollWidth} > ${root.clientWidth})`);
  for (const view of document.querySelectorAll('.view')) {
    if (view.scrollWidth > view.clientWidth) {
      faults.push(`${name(view).split(' ')[0]} scrolls sideways (${view.scrollWidth} > ${view.clientWidth})`);
    }
  }
  const shown = (el) => el.getClientRects().length > 0 && !el.closest('.sr-only')
    && getComputedStyle(el).visibility !== 'hidden';
  const texts = 'button, [role=button], h1, h2, h3, h4, h5, h6, [role=heading], .cell--status';
  for (const el of document.querySelectorAll(texts)) {
    if (shown(el) && el.scrollWidth > el.clientWidth) {
      faults.push(`${name(el)} is cut off (${el.scrollWidth} > ${el.clientWidth})`);
    }
  }
  return faults;
});

async function lookAt(theme, { layout }) {
  const faults = [];
  const stops = [];
  await tour(browser, {
    theme,
    fixtures,
    visit: async (name, page) => {
      stops.push(name);
      if (!SCANNED_ELSEWHERE.includes(name)) {
        await page.setViewportSize({ width: 1024, height: 720 });
        for (const v of await axeFaults(page)) faults.push(`${name}: axe ${v.impact} ${v.id} at ${JSON.stringify(v.nodes)}`);
      }
      if (!layout) return;
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        for (const f of await layoutFaults(page)) faults.push(`${name} at ${width}x${height}: ${f}`);
      }
    },
  });
  return { faults, stops };
}

test('light theme: no serious or critical axe fault, nothing scrolls sideways or is cut off at either size', async () => {
  const { faults, stops } = await lookAt('light', { layout: true });
  assert.equal(stops.length, 10, `stops reached: ${stops}`);
  assert.deepEqual(faults, []);
});

// The layout does not depend on the theme: only the colours are checked again.
test('dark theme: no serious or critical axe fault in any view or dialog', async () => {
  const { faults, stops } = await lookAt('dark', { layout: false });
  assert.equal(stops.length, 10, `stops reached: ${stops}`);
  assert.deepEqual(faults, []);
});
