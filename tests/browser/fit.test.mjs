// The user's own texts in the smallest window (720 by 560), in Chromium, on
// the real application behind the pipe: a message that holds a long path, a
// column name without spaces and a long file name in the export status stay
// inside their boxes, the results' action bar keeps its buttons on one line
// beside its note or status, and a skipped file's reason can be read.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { dragOnView, has, launchBrowser, openApp, settle, textOf, waitFor } from './harness.mjs';
import { makeFixtures, settingsFor } from './tour.mjs';

let browser;
let fixtures;
let dir;
before(async () => {
  browser = await launchBrowser();
  fixtures = makeFixtures();
  dir = mkdtempSync(join(tmpdir(), 'twk-fit-'));
});
after(async () => {
  await browser?.close();
  fixtures?.remove();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// No line break is allowed anywhere in these.
const UNBROKEN_FOLDER = 'QuarterlySubscriberExportFromTheOldCrmSystem'.repeat(3);
const UNBROKEN_COLUMN = 'PrimaryContactEmailAddressForMarketingCommunications';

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

// A file whose columns are `names`, every cell of the first two an address.
function addressFile(name, names) {
  const file = join(dir, name);
  const rows = [names];
  for (let i = 0; i < 6; i++) rows.push([`a${i}@example.test`, `b${i}@example.test`, '555-0100']);
  writeFileSync(file, rows.map((r) => r.join(',')).join('\n') + '\n');
  return file;
}

// The heading and subtext of the pick fit their boxes and stay clear of the
// "Choose a different file" button.
async function checkPick(page, heading) {
  await waitFor(async () => (await textOf(page, '.pick h1')) === heading);
  await settle(page);
  const b = await boxes(page, ['.pick', '.pick h1', '.pick__sub', '.file-head > .btn']);
  assert.equal(b['.pick h1'].overflows, false, `"${heading}" is wider than its box`);
  assert.equal(b['.pick__sub'].overflows, false, 'the subtext is wider than its box');
  assert.ok(b['.pick'].right <= b['.file-head > .btn'].left, 'the pick reaches under the button');
}

test('a column name without spaces wraps in the preview heading and subtext, clear of the button beside them', async () => {
  // Proposed: the name is quoted in the subtext.
  await withSmallApp({}, async (p) => {
    await dragOnView(p, 'drop', [addressFile('proposed.csv', [UNBROKEN_COLUMN, 'Work email', 'Phone'])]);
    await waitFor(() => has(p.page, '.preview-view'));
    await checkPick(p.page, 'Found your email column');
    assert.match(await textOf(p.page, '.pick__sub'), new RegExp(UNBROKEN_COLUMN));
  });
  // Chosen by hand: the name is in the heading.
  await withSmallApp({}, async (p) => {
    await dragOnView(p, 'drop', [addressFile('chosen.csv', ['Work email', UNBROKEN_COLUMN, 'Phone'])]);
    await waitFor(() => has(p.page, '.preview-view'));
    await p.page.click('.preview-grid__row .preview-grid__cell:nth-child(2)');
    await checkPick(p.page, `Using column "${UNBROKEN_COLUMN}"`);
  });
});

// The action bar's buttons in one line, "Export cleaned file" the last at the
// right, and its note or status inside the bar without overflowing.
async function checkActionBar(page, text) {
  await settle(page);
  const bar = await page.evaluate(() => {
    const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
    const root = document.querySelector('.results-view .action-bar');
    const words = root.querySelector('.action-bar__note, .action-bar__status');
    return {
      bar: box(root),
      buttons: [...root.querySelectorAll('.btn')].map((b) => ({ label: b.textContent, ...box(b) })),
      words: { text: words.textContent, overflows: words.scrollWidth > words.clientWidth, ...box(words) },
    };
  });
  assert.equal(bar.words.text, text);
  assert.equal(bar.words.overflows, false, `"${text}" is wider than its box`);
  assert.ok(inside(bar.words, bar.bar) && bar.words.bottom <= bar.bar.bottom + 0.5, `"${text}" is outside the bar`);
  const tops = new Set(bar.buttons.map((b) => Math.round(b.top + (b.bottom - b.top) / 2)));
  assert.equal(tops.size, 1, `the buttons are on ${tops.size} lines: ${JSON.stringify(bar.buttons)}`);
  const last = bar.buttons.reduce((a, b) => (b.right > a.right ? b : a));
  assert.equal(last.label, 'Export cleaned file');
  assert.ok(bar.words.right <= bar.buttons.find((b) => b.label === 'Other exports…').left, `"${text}" reaches under the buttons`);
}

test('the results action bar keeps its buttons on one line beside the note and a long export status', () => withSmallApp({}, async (p) => {
  await dragOnView(p, 'drop', [fixtures.newsletter]);
  await waitFor(() => has(p.page, '.preview-view'));
  await p.page.click('.preview-view .action-bar .btn--primary');
  await waitFor(() => has(p.page, '.results-view .summary'));
  await p.page.click('.seg__option:nth-child(3)');
  // The note comes with the tool's answer to the click, not with the click.
  const note = 'Exports include every address, not just this view.';
  await waitFor(async () => (await textOf(p.page, '.action-bar__note')) === note);
  await checkActionBar(p.page, note);

  await p.page.click('#export-more-trigger');
  await waitFor(() => has(p.page, '#export-options-panel'));
  await p.page.click('.choice-list__item:nth-child(1)');
  let asked;
  await waitFor(() => (asked = p.toolLines.find((m) => m.dialog)) !== undefined);
  const name = 'MarchNewsletterValidAddressesForTheSpringCampaignFinalCopy.csv';
  p.send({ answer: { req: asked.dialog.req, paths: [join(dir, name)] } });
  await waitFor(() => has(p.page, '.action-bar__status'));
  assert.match(await textOf(p.page, '.action-bar__status'), new RegExp(`^Saved \\d+ addresses to ${name.replace('.', '\\.')}\\.$`));
  await checkActionBar(p.page, await textOf(p.page, '.action-bar__status'));
}));

test('a skipped file shows why in its row of the per-file results', () => withSmallApp({}, async (p) => {
  const empty = join(dir, 'empty.csv');
  writeFileSync(empty, '');
  await dragOnView(p, 'drop', [empty, fixtures.partners]);
  await waitFor(async () => (await p.page.$$('.group-list__row')).length === 2);
  await p.page.click('#start-batch-trigger');
  await waitFor(() => has(p.page, '.results-view .group-list'));
  await settle(p.page);
  const row = await p.page.evaluate(() => {
    const first = document.querySelector('.results-view .group-list__row');
    const cut = (el) => el.scrollWidth > el.clientWidth;
    const badge = first.querySelector('.badge');
    const name = first.querySelector('.group-list__name');
    return { badge: badge.textContent, badgeCut: cut(badge), name: name.textContent, nameCut: cut(name) };
  });
  assert.deepEqual(row, { badge: 'Skipped: No data found in file', badgeCut: false, name: 'empty.csv', nameCut: false });
}));
