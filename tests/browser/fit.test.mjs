// The user's own texts in the smallest window (720 by 560), in Chromium, on
// the real application behind the pipe: a message that holds a long path
// stays inside its banner.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { dragOnView, has, launchBrowser, openApp, settle, textOf, waitFor } from './harness.mjs';
import { settingsFor } from './tour.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// No line break is allowed anywhere in these.
const UNBROKEN_FOLDER = 'QuarterlySubscriberExportFromTheOldCrmSystem'.repeat(3);

async function withSmallApp(options, body) {
  const p = await openApp(browser, { settings: settingsFor('light'), ...options });
  try {
    await p.page.setViewportSize({ width: 720, height: 560 });
    await waitFor(() => has(p.page, '.idle-view'));
    await body(p);
  } finally {
    await p.close();
  }
}

// Each selector's first element: whether its text is wider than its box, and
// its box.
const boxes = (page, selectors) => page.evaluate((sels) => Object.fromEntries(sels.map((s) => {
  const el = document.querySelector(s);
  const r = el.getBoundingClientRect();
  return [s, { overflows: el.scrollWidth > el.clientWidth, left: r.left, right: r.right, top: r.top, bottom: r.bottom }];
})), selectors);

const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;

test('a message with a long path wraps inside the error banner and leaves Dismiss at its right edge', () => withSmallApp({ env: { TWK_TEST_UPDATE: `2.5.0-${'beta'.repeat(40)}` } }, async (p) => {
  await waitFor(() => has(p.page, '.update-banner'));
  await dragOnView(p, 'drop', [`/nowhere/${UNBROKEN_FOLDER}/list.csv`]);
  await waitFor(() => has(p.page, '.error-alert'));
  assert.match(await textOf(p.page, '.error-alert__msg'), /^File not found: /);
  await settle(p.page);
  const b = await boxes(p.page, ['.error-alert', '.error-alert__msg', '.error-alert .icon-btn', '.update-banner', '.update-banner__msg', '.update-banner__actions']);
  assert.equal(b['.error-alert__msg'].overflows, false, 'the message is wider than its box');
  assert.ok(b['.error-alert__msg'].right <= b['.error-alert .icon-btn'].left, 'the message runs under Dismiss');
  assert.ok(inside(b['.error-alert .icon-btn'], b['.error-alert']), 'Dismiss is outside the banner');
  assert.equal(b['.update-banner__msg'].overflows, false, 'the version text is wider than its box');
  assert.ok(b['.update-banner__msg'].right <= b['.update-banner__actions'].left, 'the version text runs under the buttons');
}));

