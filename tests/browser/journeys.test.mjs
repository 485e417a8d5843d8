// Journeys of a user through the whole application in Chromium: the real App
// behind the pipe ("app" root) with the real jobs and engine, DNS answered by
// the journeys' dnsmasq on loopback (twk_host_tool journey-peers), files from
// tests/fixtures/journeys, dialogs answered over the pipe as a user would
// answer them, and what is saved compared byte for byte.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { FIXTURES, dragOnView, has, launchBrowser, openApp, startPeers, textOf, textsOf, waitFor } from './harness.mjs';

const fixture = (name) => join(FIXTURES, 'journeys', name);

let browser;
let peers;
before(async () => {
  browser = await launchBrowser();
  peers = await startPeers(['journey-peers']);
});
after(async () => {
  await browser?.close();
  await peers?.stop();
});

// The application with `settings`, asking the journeys' DNS server; `out` is a
// folder in its HOME for what the journey saves.
async function openJourney(settings) {
  const p = await openApp(browser, { settings, env: { TWK_TEST_DNS: peers.dns } });
  const out = join(p.home, 'saved');
  mkdirSync(out);
  await p.page.setViewportSize({ width: 1024, height: 720 });
  await waitFor(() => has(p.page, '.idle-view'));
  return { ...p, out };
}

const LIGHT_NO_MAILBOX = { theme: 'light', workerCount: null, smtpCheck: false };

// `body` with the application open, closed afterwards whatever happens.
async function withApp(settings, body) {
  const p = await openJourney(settings);
  try {
    await body(p);
  } finally {
    await p.close();
  }
}

// The next file dialog the interface opens (one not seen before), answered
// with `paths` (none: dismissed). Returns what the interface asked for.
async function answerDialog(p, paths) {
  let asked;
  await waitFor(() => {
    asked = p.toolLines.find((m) => m.dialog && !m.answered);
    return asked !== undefined;
  });
  asked.answered = true;
  p.send({ answer: { req: asked.dialog.req, paths } });
  return asked.dialog;
}

// What the single-file results screen shows, as text.
function readResults(page) {
  return page.evaluate(() => {
    const all = (sel, root = document) => [...root.querySelectorAll(sel)];
    const text = (root, sel) => root.querySelector(sel)?.textContent ?? '';
    return {
      percent: text(document, '.ruling__pct'),
      caption: text(document, '.ruling__caption'),
      legend: all('.legend__item').map((n) => n.textContent),
      reasons: all('.reasons__row').map((r) => [text(r, '.reasons__label'), text(r, '.reasons__count'), text(r, '.reasons__pct')]),
      notes: all('.smtp-note').map((n) => n.textContent),
      counter: text(document, '.toolbar__count'),
      rows: all('.results-table__row').map((r) => [text(r, '.cell--email'), text(r, '.cell--status'), text(r, '.cell--reason')]),
    };
  });
}

const onResults = (page) => waitFor(async () => (await textOf(page, '.titlebar__step')) === 'Results');

// "Export cleaned file" answered with `name` in the journey's folder: the
// dialog's proposal, the status line, and the bytes on disk.
async function exportCleaned(p, name, press = () => p.page.click('#export-cleaned-trigger')) {
  await press();
  const dialog = await answerDialog(p, [join(p.out, name)]);
  await waitFor(() => has(p.page, '.action-bar__status'));
  return { dialog, status: await textOf(p.page, '.action-bar__status'), bytes: readFileSync(join(p.out, name)) };
}

// Everything the list holds, checked without the mailbox check.
const LIST_ROWS = [
  ['dora@nowhere.test', 'Invalid', "Domain doesn't exist"],
  ['gil@nowhere.test', 'Invalid', "Domain doesn't exist"],
  ['eve@bare.test', 'Invalid', 'No MX records'],
  ['frank(at)good.test', 'Invalid', 'Invalid format'],
  ['ann@good.test', 'Valid', ''],
  ['bob@good.test', 'Valid', ''],
  ['unknown.user@good.test', 'Valid', ''],
  ['carl@catchall.test', 'Valid', ''],
];

test('journey 1: a CSV dropped on the window is checked and its cleaned copy saved', () => withApp(LIGHT_NO_MAILBOX, async (p) => {
  await dragOnView(p, 'dragenter', [fixture('list.csv')]);
  await waitFor(async () => (await textOf(p.page, '.dropwell__heading')) === 'Drop it to start');
  await dragOnView(p, 'drop', [fixture('list.csv')]);
  await waitFor(async () => (await textOf(p.page, '.titlebar__step')) === 'Pick the email column');
  assert.equal(await textOf(p.page, '.titlebar__title'), 'list.csv');
  assert.equal(await textOf(p.page, '.preview-view h1'), 'Is this your email column?');
  assert.equal(await textOf(p.page, '.pick .type-caption'), '10 rows · CSV · comma-separated');
  assert.deepEqual(await textsOf(p.page, '.preview-grid__col-btn[aria-pressed="true"]'), ['✓ Email']);

  await p.page.getByRole('button', { name: 'Check 10 rows' }).click();
  await onResults(p.page);
  assert.deepEqual(await readResults(p.page), {
    percent: '50%',
    caption: 'deliverable',
    legend: ['4 valid', '4 invalid', '1 duplicates removed'],
    reasons: [["Domain doesn't exist", '2', '50%'], ['Invalid format', '1', '25%'], ['No MX records', '1', '25%']],
    notes: [],
    counter: '8 addresses',
    rows: LIST_ROWS,
  });
  assert.equal(await has(p.page, '.error-alert'), false);

  const saved = await exportCleaned(p, 'list-cleaned.csv');
  assert.deepEqual(saved.dialog, { req: saved.dialog.req, kind: 'save', name: 'list-cleaned.csv', filter: { name: 'CSV', extensions: ['csv'] } });
  assert.equal(saved.status, 'Saved 6 rows to list-cleaned.csv. Removed 4 invalid rows.');
  assert.deepEqual(saved.bytes, readFileSync(fixture('expected/list-cleaned.csv')));
}));

test('journey 1, another column: a cell clicked in a column that was not proposed is the one checked and cleaned', () => withApp(LIGHT_NO_MAILBOX, async (p) => {
  await dragOnView(p, 'drop', [fixture('two_lists.csv')]);
  await waitFor(async () => (await textOf(p.page, '.titlebar__step')) === 'Pick the email column');
  assert.deepEqual(await textsOf(p.page, '.preview-grid__col-btn[aria-pressed="true"]'), ['✓ Email']);
  await p.page.click('.preview-grid__row:nth-child(3) .preview-grid__cell:nth-child(3)');  // carl@good.test
  await waitFor(async () => (await textOf(p.page, '.preview-view h1')) === 'Using column "Old email"');
  assert.deepEqual(await textsOf(p.page, '.preview-grid__col-btn[aria-pressed="true"]'), ['✓ Old email']);

  await p.page.getByRole('button', { name: 'Check 3 rows' }).click();
  await onResults(p.page);
  const shown = await readResults(p.page);
  assert.deepEqual(shown.rows, [
    ['ann@nowhere.test', 'Invalid', "Domain doesn't exist"],
    ['bob@bare.test', 'Invalid', 'No MX records'],
    ['carl@good.test', 'Valid', ''],
  ]);
  assert.equal(shown.percent, '33%');

  const saved = await exportCleaned(p, 'old-addresses.csv');
  assert.equal(saved.dialog.name, 'two_lists-cleaned.csv');
  assert.equal(saved.status, 'Saved 1 row to old-addresses.csv. Removed 2 invalid rows.');
  assert.deepEqual(saved.bytes, readFileSync(fixture('expected/two_lists-cleaned.csv')));
}));

test('journey 4: several files are queued, checked one after the other and listed one row per file', () => withApp(LIGHT_NO_MAILBOX, async (p) => {
  await dragOnView(p, 'drop', ['list.csv', 'book.xlsx', 'notes.txt', 'no_email.csv'].map(fixture));
  await waitFor(() => has(p.page, '.batch-queue'));
  // The text file is not queued; the others wait.
  assert.deepEqual(await textsOf(p.page, '.batch-queue .group-list__name'), ['list.csv', 'book.xlsx', 'no_email.csv']);
  assert.deepEqual(await textsOf(p.page, '.batch-queue .badge'), ['Pending', 'Pending', 'Pending']);
  assert.equal(await textOf(p.page, '.batch-queue .type-caption'), '3 files. Drop more here or add them below.');
  assert.equal(await textOf(p.page, '.titlebar__title'), '3 files');
  assert.equal(await textOf(p.page, '.titlebar__step'), 'Ready to check');

  // Every file in turn, as the processing view names it while the run goes on.
  await p.page.evaluate(() => {
    window.seenFiles = [];
    new MutationObserver(() => {
      const at = document.querySelector('.processing__batch')?.textContent;
      if (at && window.seenFiles.at(-1) !== at) window.seenFiles.push(at);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await p.page.click('#start-batch-trigger');
  await onResults(p.page);
  assert.deepEqual(await p.page.evaluate(() => window.seenFiles), ['File 1 of 3', 'File 2 of 3', 'File 3 of 3']);
  const shown = await readResults(p.page);
  assert.equal(shown.percent, '53%');  // 7 of 13
  assert.equal(shown.caption, 'deliverable across 2 of 3 files');
  assert.deepEqual(shown.legend, ['7 valid', '6 invalid']);
  assert.deepEqual(shown.reasons, [["Domain doesn't exist", '3', '50%'], ['No MX records', '2', '33%'], ['Invalid format', '1', '17%']]);
  assert.deepEqual(shown.rows, [], 'no table after several files');
  const files = await p.page.evaluate(() => [...document.querySelectorAll('ul[aria-label="Per-file results"] li')].map((li) => ({
    name: li.querySelector('.group-list__name').textContent,
    stat: li.querySelector('.group-list__stat')?.textContent ?? null,
    badge: li.querySelector('.badge')?.textContent ?? null,
  })));
  assert.deepEqual(files, [
    { name: 'list.csv', stat: '4 valid, 4 invalid', badge: null },
    { name: 'book.xlsx', stat: '3 valid, 2 invalid', badge: null },
    { name: 'no_email.csv', stat: null, badge: 'Skipped: no email column' },
  ]);
  assert.equal(await has(p.page, '.error-alert'), false);

  await p.page.getByRole('button', { name: 'Start over' }).click();
  await waitFor(() => has(p.page, '.dropwell'));
  assert.equal(await textOf(p.page, '.titlebar__title'), 'Tarnwick');
}));

// --- the keyboard alone ---

const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  return e ? { id: e.id, text: e.textContent, label: e.getAttribute('aria-label'), role: e.getAttribute('role') } : null;
});

// Presses Tab (or Shift+Tab) until the focused element satisfies `want`.
async function tabTo(page, want, { back = false, most = 40 } = {}) {
  for (let i = 0; i < most; i++) {
    const trapped = await page.evaluate(() => {
      window.twkTabFrom = document.activeElement;
      return Boolean(document.activeElement?.closest('[aria-modal="true"]'));
    });
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    // Inside a dialog the program moves the focus itself, a round trip after the
    // key: read it once it has moved, or the next press would overshoot the element.
    // Elsewhere the engine has moved it by the time the press returns.
    if (trapped) await waitFor(() => page.evaluate(() => document.activeElement !== window.twkTabFrom));
    const f = await focused(page);
    if (f && want(f)) return;
  }
  throw new Error(`focus never reached the element after ${most} presses; it is on ${JSON.stringify(await focused(page))}`);
}

// A dialog takes the focus a moment after it appears: keys pressed before that
// would go to the page behind it.
const dialogFocused = (page, panelId) => waitFor(async () => (await focused(page))?.id === panelId);

const settingsOnDisk = (p) => {
  try {
    return JSON.parse(readFileSync(join(p.home, '.tarnwick', 'settings.json'), 'utf8'));
  } catch {
    return null;  // being written
  }
};

test('journey 5: with the keyboard alone, from the settings to the export', () => withApp(LIGHT_NO_MAILBOX, async (p) => {
  const page = p.page;
  // Settings: the dark theme and four parallel checks, saved at once.
  await tabTo(page, (f) => f.id === 'settings-trigger');
  await page.keyboard.press('Enter');
  await dialogFocused(page, 'settings-panel-panel');
  await tabTo(page, (f) => f.role === 'radio' && f.text === 'Light');
  await page.keyboard.press('ArrowRight');
  await waitFor(async () => (await page.$eval('.app-root', (e) => e.dataset.theme)) === 'dark');
  await tabTo(page, (f) => f.id === 'worker-count-input');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('4');
  await waitFor(async () => settingsOnDisk(p)?.workerCount === 4);
  assert.deepEqual(settingsOnDisk(p), { theme: 'dark', workerCount: 4, smtpCheck: false });
  assert.equal(await textOf(page, '.modal-footer__status'), 'Saved');
  await page.keyboard.press('Escape');
  await waitFor(async () => !(await has(page, '#settings-panel-panel')));
  await waitFor(async () => (await focused(page))?.id === 'settings-trigger');

  // A file through the open dialog.
  await tabTo(page, (f) => f.text === 'Choose file…');
  await page.keyboard.press('Enter');
  const asked = await answerDialog(p, [fixture('list.csv')]);
  assert.deepEqual(asked, { req: asked.req, kind: 'open', multiple: false, filter: { name: 'Spreadsheets', extensions: ['csv', 'xlsx', 'xls'] } });
  await waitFor(async () => (await textOf(page, '.titlebar__step')) === 'Pick the email column');

  // The names column, then back to the addresses.
  await tabTo(page, (f) => f.label === 'Use column "Name"');
  await page.keyboard.press('Enter');
  await waitFor(async () => (await textOf(page, '.preview-view h1')) === 'Using column "Name"');
  await tabTo(page, (f) => f.label === 'Use column "Email"', { back: true });
  await page.keyboard.press('Space');
  await waitFor(async () => (await textOf(page, '.preview-view h1')) === 'Is this your email column?');
  await tabTo(page, (f) => f.text === 'Check 10 rows');
  await page.keyboard.press('Enter');
  await onResults(page);
  assert.equal(await page.$eval('.app-root', (e) => e.dataset.theme), 'dark');

  // The filter, by its arrows; then a search.
  await tabTo(page, (f) => f.role === 'radio' && f.text === 'All');
  await page.keyboard.press('ArrowRight');
  await waitFor(async () => (await textOf(page, '.toolbar__count')) === '4 of 8');
  assert.deepEqual((await readResults(page)).rows, LIST_ROWS.filter((r) => r[1] === 'Valid'));
  await page.keyboard.press('ArrowRight');
  await waitFor(async () => (await readResults(page)).rows.every((r) => r[1] === 'Invalid'));
  assert.equal(await textOf(page, '.toolbar__count'), '4 of 8');
  await tabTo(page, (f) => f.id === 'results-filter');
  await page.keyboard.type('NOWHERE');
  await waitFor(async () => (await textOf(page, '.toolbar__count')) === '2 of 8');
  assert.deepEqual((await readResults(page)).rows.map((r) => r[0]), ['dora@nowhere.test', 'gil@nowhere.test']);
  assert.equal(await textOf(page, '.action-bar__note'), 'Exports include every address, not just this view.');

  // The export holds every address, whatever the view shows.
  const saved = await exportCleaned(p, 'list-cleaned.csv', async () => {
    await tabTo(page, (f) => f.id === 'export-cleaned-trigger');
    await page.keyboard.press('Enter');
  });
  assert.equal(saved.status, 'Saved 6 rows to list-cleaned.csv. Removed 4 invalid rows.');
  assert.deepEqual(saved.bytes, readFileSync(fixture('expected/list-cleaned.csv')));

  // The other exports: a dialog of choices.
  await tabTo(page, (f) => f.id === 'export-more-trigger', { back: true });
  await page.keyboard.press('Enter');
  await dialogFocused(page, 'export-options-panel');
  await tabTo(page, (f) => f.text.startsWith('Invalid addresses'));
  await page.keyboard.press('Enter');
  const list = await answerDialog(p, [join(p.out, 'bounced.csv')]);
  assert.equal(list.name, 'invalid-emails.csv');
  await waitFor(async () => (await textOf(page, '.action-bar__status')) === 'Saved 4 addresses to bounced.csv.');
  assert.equal(await has(page, '#export-options-panel'), false);
  assert.equal(readFileSync(join(p.out, 'bounced.csv'), 'utf8'), [
    'email,reason',
    "dora@nowhere.test,Hard bounce - Domain doesn't exist",
    "gil@nowhere.test,Hard bounce - Domain doesn't exist",
    'eve@bare.test,Hard bounce - No MX records',
    'frank(at)good.test,Hard bounce - Invalid format',
    '',
  ].join('\n'));
  assert.equal(await has(page, '.error-alert'), false);
}));

// Left by a choice, the export dialog gives the focus back to "Other
// exports…", as it does when it is closed; the choice starts the export, which
// disables that button while it runs, so the focus comes back when it ends.
test('after a choice in the export dialog the focus is back on "Other exports…"', () => withApp(LIGHT_NO_MAILBOX, async (p) => {
  const page = p.page;
  await dragOnView(p, 'drop', [fixture('list.csv')]);
  await waitFor(async () => (await textOf(page, '.titlebar__step')) === 'Pick the email column');
  await page.getByRole('button', { name: 'Check 10 rows' }).click();
  await onResults(page);
  await page.focus('#export-more-trigger');
  await page.keyboard.press('Enter');
  await dialogFocused(page, 'export-options-panel');
  await tabTo(page, (f) => f.text.startsWith('Valid addresses'));
  await page.keyboard.press('Enter');
  await answerDialog(p, [join(p.out, 'valid.csv')]);
  await waitFor(() => has(page, '.action-bar__status'));
  await waitFor(async () => (await focused(page))?.id === 'export-more-trigger');
}));
