// The real application root behind the pipe (root "app"): loopback-only fakes
// from the environment, settings from a temporary HOME, the real file jobs.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { FIXTURES, axeFaults, dragOnView, launchBrowser, openApp, textOf, waitFor } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// The application in a fresh HOME, with a settings file when `settings` is given.
const open = (settings) => openApp(browser, { settings });

test('the window opens on the idle view in the stored theme', async () => {
  for (const [settings, theme] of [[undefined, 'light'], ['{"theme":"dark","workerCount":null,"smtpCheck":true}', 'dark']]) {
    const p = await open(settings);
    try {
      await waitFor(async () => (await textOf(p.page, '.dropwell__heading')) !== null);
      assert.equal(await p.page.$eval('.app-root', (e) => e.dataset.theme), theme);
      assert.equal(await textOf(p.page, '.dropwell__heading'), 'Check your list before you hit send.');
      assert.equal(await textOf(p.page, '.titlebar__title'), 'Tarnwick');
      assert.equal(await p.page.$('.titlebar__step'), null);
    } finally {
      await p.close();
    }
  }
});

test('a CSV dropped on the window is read by the real jobs and opens in the preview', async () => {
  const p = await open();
  try {
    await waitFor(async () => (await p.page.$('.idle-view')) !== null);
    const csv = join(FIXTURES, 'csv', 'contacts.csv');
    await dragOnView(p, 'dragenter', [csv]);
    await waitFor(async () => (await textOf(p.page, '.dropwell__heading')) === 'Drop it to start');
    await dragOnView(p, 'drop', [csv]);
    await waitFor(async () => (await textOf(p.page, '.titlebar__step')) === 'Pick the email column');
    assert.equal(await textOf(p.page, '.titlebar__title'), 'contacts.csv');
    assert.equal(await p.page.$('.idle-view'), null);
  } finally {
    await p.close();
  }
});

test('removing a queued file keeps the nodes of the rows whose keys stay', async () => {
  const p = await open();
  try {
    await waitFor(async () => (await p.page.$('.idle-view')) !== null);
    await dragOnView(p, 'drop', ['/data/a/list.csv', '/data/b/list.csv', '/data/notes.txt', '/data/c.xlsx']);
    const names = () => p.page.evaluate(() => [...document.querySelectorAll('.group-list__name')].map((n) => n.textContent));
    await waitFor(async () => (await names()).length === 3);
    assert.deepEqual(await names(), ['list.csv', 'list.csv', 'c.xlsx']);
    assert.equal(await textOf(p.page, '.type-caption'), '3 files. Drop more here or add them below.');
    assert.equal(await textOf(p.page, '#start-batch-trigger'), 'Check 3 files');
    assert.equal(await textOf(p.page, '.titlebar__title'), '3 files');

    await p.page.evaluate(() => { window.rowsBefore = [...document.querySelectorAll('.group-list li')]; });
    await p.page.click('.group-list li:nth-child(3) button');  // the last: every other key stays
    await waitFor(async () => (await names()).length === 2);
    assert.deepEqual(await p.page.evaluate(() => {
      const rows = [...document.querySelectorAll('.group-list li')];
      return rows.map((li, i) => li === window.rowsBefore[i]);
    }), [true, true]);

    // The first of two rows: the one behind it moves up and takes a new key.
    await p.page.evaluate(() => { window.rowsBefore = [...document.querySelectorAll('.group-list li')]; });
    await p.page.click('.group-list li:nth-child(1) button');
    await waitFor(async () => (await names()).length === 1);
    assert.equal(await p.page.$eval('.group-list__name', (n) => n.title), 'list.csv');
    assert.equal(await p.page.$eval('.group-list li button', (b) => b.getAttribute('aria-label')), 'Remove list.csv');
    assert.equal(await textOf(p.page, '.type-caption'), '1 files. Drop more here or add them below.');
    assert.equal(await textOf(p.page, '#start-batch-trigger'), 'Check 1 file');

    await p.page.click('.group-list li button');
    await waitFor(async () => (await p.page.$('.dropwell')) !== null);
  } finally {
    await p.close();
  }
});

test('axe finds no serious or critical fault on the drop well or the queue, in either theme', async () => {
  for (const theme of ['light', 'dark']) {
    const p = await open(`{"theme":"${theme}","workerCount":null,"smtpCheck":true}`);
    try {
      await waitFor(async () => (await p.page.$('.dropwell')) !== null);
      const scan = () => axeFaults(p.page);
      assert.deepEqual(await scan(), [], `${theme} drop well`);
      await dragOnView(p, 'drop', ['/data/a.csv', '/data/b.xlsx']);
      await waitFor(async () => (await p.page.$('.group-list')) !== null);
      assert.deepEqual(await scan(), [], `${theme} queue`);
    } finally {
      await p.close();
    }
  }
});

// The focus that a dismissed banner held goes to the view's first control,
// not to the page: after Escape on the error alert and after "Not now".
test('after the error alert or the update banner is dismissed the focus is on the view', async () => {
  const p = await openApp(browser, { env: { TWK_TEST_UPDATE: '2.5.0' } });
  const onView = () => waitFor(() => p.page.evaluate(() => document.activeElement?.textContent === 'Choose file…'));
  try {
    await waitFor(async () => (await p.page.$('.update-banner')) !== null);
    await dragOnView(p, 'drop', ['/data/notes.txt']);
    await waitFor(() => p.page.evaluate(() => document.activeElement?.getAttribute('role') === 'alert'));
    await p.page.keyboard.press('Escape');
    await onView();

    await p.page.focus('.update-banner .btn--ghost');
    await p.page.keyboard.press('Enter');
    await waitFor(async () => (await p.page.$('.update-banner')) === null);
    await onView();
  } finally {
    await p.close();
  }
});
