// The help and settings dialogs and the banners in Chromium, behind the pipe:
// Tab and Shift+Tab stay inside each dialog, Escape and outside clicks close
// it, focus goes back to the button that opened it, and axe finds no serious
// or critical accessibility fault in either open dialog.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { axeFaults, launchBrowser, openPipe, waitFor } from './harness.mjs';

let browser;
let home;  // settings changes are saved here, never in the real home
before(async () => {
  browser = await launchBrowser();
  home = mkdtempSync(join(tmpdir(), 'twk-panels-'));
});
after(async () => {
  await browser?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

const openPanels = (env = {}) => openPipe(browser, { root: 'panels', env: { HOME: home, ...env } });

// The focused element, named by its id, else its aria-label, else its text,
// else its role.
const activeName = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return null;
  return a.id || a.getAttribute('aria-label') || a.textContent.trim() || a.getAttribute('role');
});

async function waitActive(page, want) {
  let seen;
  try {
    await waitFor(async () => (seen = await activeName(page)) === want);
  } catch {
    assert.fail(`focus on ${JSON.stringify(seen)}, expected ${JSON.stringify(want)}`);
  }
}

// Presses Tab (or Shift+Tab) once per expected stop, checking each.
async function tabThrough(page, stops, shift = false) {
  for (const stop of stops) {
    await page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
    await waitActive(page, stop);
  }
}

// From `start` (the panel itself, or what took the focus on opening): Tab
// reaches every stop in order and wraps to the first; Shift+Tab wraps back to
// the last and walks the other way round.
async function checkCycle(page, start, stops) {
  await waitActive(page, start);
  await tabThrough(page, [...stops, stops[0]]);
  await tabThrough(page, [...stops].reverse(), true);
  await tabThrough(page, [stops[stops.length - 1]], true);
}

async function openDialog(page, trigger, panelId) {
  await waitFor(async () => (await page.$(`#${trigger}`)) !== null);
  await page.click(`#${trigger}`);
  await waitFor(async () => (await page.$(`#${panelId}`)) !== null);
}

const gone = (page, sel) => waitFor(async () => (await page.$(sel)) === null);

const SETTINGS_STOPS = ['Close', 'Light', 'switch', 'Fewer parallel checks', 'worker-count-input',
  'More parallel checks', 'settings-update-check', 'Open Help', 'Done'];

test('Tab and Shift+Tab cycle inside the help dialog', async () => {
  const p = await openPanels();
  try {
    await openDialog(p.page, 'help-trigger', 'help-panel-panel');
    const site = (await p.page.textContent('#help-panel-panel .link')).trim();
    // Its body of text has the focus from the start.
    await checkCycle(p.page, 'help-panel-body', [site, 'Done', 'Close', 'help-panel-body']);

    // Controls the trap must pass over: out of the Tab order, disabled, not rendered.
    await p.page.evaluate(() => {
      const body = document.querySelector('#help-panel-panel .modal-body');
      const extra = document.createElement('div');
      extra.innerHTML = '<button id="minus-one" tabindex="-1">a</button><a id="no-stop" href="#" tabindex="-1">b</a>'
        + '<button id="off" disabled>c</button><input id="off-field" disabled>'
        + '<div hidden><button id="unseen">d</button></div><span id="stop" tabindex="0">e</span>';
      body.appendChild(extra);
    });
    await p.page.focus('#help-panel-panel');
    await checkCycle(p.page, 'help-panel-panel', ['Close', 'help-panel-body', 'stop', site, 'Done']);
  } finally {
    await p.close();
  }
});

// What the help text shows: how far it is scrolled and how far it can go.
const helpScroll = (page) => page.$eval('#help-panel-body', (b) => ({ top: b.scrollTop, max: b.scrollHeight - b.clientHeight }));

// The keys that scroll act on the focused element and the boxes around it: the
// help text moves with the first key press after opening, opened with the
// mouse or from the keyboard, in a window where it overflows a little and in
// the smallest one.
test('PageDown, End and the arrow keys scroll the help text as soon as it opens', async () => {
  const p = await openPanels();
  try {
    const keys = [
      ['PageDown', (s) => s.top > 0],
      ['End', (s) => s.top > 0 && Math.abs(s.top - s.max) <= 1],
      ['ArrowDown', (s) => s.top > 0],
      ['Space', (s) => s.top > 0],
    ];
    for (const [width, height] of [[1024, 720], [720, 560]]) {
      await p.page.setViewportSize({ width, height });
      for (const how of ['mouse', 'keyboard']) {
        for (const [key, moved] of keys) {
          const where = `${key} at ${width}x${height}, opened with the ${how}`;
          if (how === 'mouse') {
            await openDialog(p.page, 'help-trigger', 'help-panel-panel');
          } else {
            await p.page.focus('#help-trigger');
            await p.page.keyboard.press('Enter');
            await waitFor(async () => (await p.page.$('#help-panel-panel')) !== null);
          }
          // The dialog has taken the focus (wherever inside it).
          await waitFor(() => p.page.evaluate(() => document.getElementById('help-panel-panel')?.contains(document.activeElement)));
          const before = await helpScroll(p.page);
          assert.ok(before.max > 0 && before.top === 0, `${where}: ${JSON.stringify(before)}`);
          await p.page.keyboard.press(key);
          let seen;
          try {
            await waitFor(async () => moved(seen = await helpScroll(p.page)));
          } catch {
            assert.fail(`${where}: the help text stays at ${JSON.stringify(seen)}`);
          }
          await p.page.keyboard.press('Escape');
          await gone(p.page, '#help-panel-panel');
          await waitActive(p.page, 'help-trigger');
        }
      }
    }
  } finally {
    await p.close();
  }
});

test('Tab and Shift+Tab cycle inside the settings dialog, with and without the minus button', async () => {
  const p = await openPanels();
  try {
    await openDialog(p.page, 'settings-trigger', 'settings-panel-panel');
    await checkCycle(p.page, 'settings-panel-panel', SETTINGS_STOPS);

    // At a count of 1 the disabled "−" is passed over.
    await p.page.fill('#worker-count-input', '1');
    await waitFor(() => p.page.$eval('[aria-label="Fewer parallel checks"]', (b) => b.disabled));
    await p.page.focus('#settings-panel-panel');
    await checkCycle(p.page, 'settings-panel-panel', SETTINGS_STOPS.filter((s) => s !== 'Fewer parallel checks'));
  } finally {
    await p.close();
  }
});

test('Escape from the count field closes and focus goes back to the trigger', async () => {
  const p = await openPanels();
  try {
    await openDialog(p.page, 'settings-trigger', 'settings-panel-panel');
    await p.page.focus('#worker-count-input');
    await p.page.keyboard.press('Escape');
    await gone(p.page, '#settings-panel-panel');
    await waitActive(p.page, 'settings-trigger');
  } finally {
    await p.close();
  }
});

// A button that its own press disables would drop the focus to the page
// behind the dialog, out of reach of Escape and of the dialog's Tab: "−" at 2
// and "+" at 63 hand it to the count, "Check for updates" to the panel for as
// long as the check runs.
test('a button that disables itself leaves the focus inside the settings dialog', async () => {
  const p = await openPanels({ TWK_PANELS_CHECK_MS: '4000' });
  try {
    await openDialog(p.page, 'settings-trigger', 'settings-panel-panel');
    for (const [count, button] of [['2', 'Fewer parallel checks'], ['63', 'More parallel checks']]) {
      await p.page.fill('#worker-count-input', count);
      await p.page.focus(`[aria-label="${button}"]`);
      await p.page.keyboard.press('Enter');
      await waitFor(() => p.page.$eval(`[aria-label="${button}"]`, (b) => b.disabled));
      await waitActive(p.page, 'worker-count-input');
    }

    await p.page.focus('#settings-update-check');
    await p.page.keyboard.press('Enter');
    await waitFor(async () => (await p.page.textContent('#settings-update-check')) === 'Checking…');
    await waitActive(p.page, 'settings-panel-panel');
    await tabThrough(p.page, ['Close']);
    await p.page.keyboard.press('Escape');
    await gone(p.page, '#settings-panel-panel');
    await waitActive(p.page, 'settings-trigger');
  } finally {
    await p.close();
  }
});

test('a click on the dimmed area closes a dialog, a click on its text does not', async () => {
  const p = await openPanels();
  try {
    for (const [trigger, panel, text] of [
      ['settings-trigger', 'settings-panel-panel', '#settings-appearance'],
      ['help-trigger', 'help-panel-panel', '#help-panel-panel .help__section p'],
    ]) {
      await openDialog(p.page, trigger, panel);
      await p.page.click(text);
      // Tab goes through the app after the click: once the dialog's trap has
      // moved the focus, the app has taken the click, and the dialog is open.
      await p.page.evaluate(() => { window.twkTabFrom = document.activeElement; });
      await p.page.keyboard.press('Tab');
      await waitFor(() => p.page.evaluate((id) => document.activeElement !== window.twkTabFrom
        && document.activeElement?.closest(`#${id}`) !== null, panel));
      assert.notEqual(await p.page.$(`#${panel}`), null, `${panel} stays open`);
      await p.page.mouse.click(4, 4);
      await gone(p.page, `#${panel}`);
      await waitActive(p.page, trigger);
    }
  } finally {
    await p.close();
  }
});

test('Done, the close button and Open Help give focus to the right trigger', async () => {
  const p = await openPanels();
  try {
    await openDialog(p.page, 'help-trigger', 'help-panel-panel');
    await p.page.click('#help-panel-panel .modal-close');
    await gone(p.page, '#help-panel-panel');
    await waitActive(p.page, 'help-trigger');

    await openDialog(p.page, 'settings-trigger', 'settings-panel-panel');
    await p.page.click('text=Done');
    await gone(p.page, '#settings-panel-panel');
    await waitActive(p.page, 'settings-trigger');

    // Settings hands over to help; help's Done returns to the help button.
    await openDialog(p.page, 'settings-trigger', 'settings-panel-panel');
    await p.page.click('text=Open Help');
    await waitFor(async () => (await p.page.$('#help-panel-panel')) !== null);
    await waitActive(p.page, 'help-panel-body');
    assert.equal(await p.page.$('#settings-panel-panel'), null);
    await p.page.click('#help-panel-panel >> text=Done');
    await gone(p.page, '#help-panel-panel');
    await waitActive(p.page, 'help-trigger');
  } finally {
    await p.close();
  }
});

test('the error alert takes focus and Escape dismisses it; the banner offers the download', async () => {
  const p = await openPanels({ TWK_PANELS_UPDATE: '2.5.0' });
  try {
    await waitFor(async () => (await p.page.$('.update-banner')) !== null);
    assert.equal(await p.page.textContent('.update-banner__msg'), 'Tarnwick 2.5.0 is available. You have 2.4.0.');
    await p.page.click('#update-download-btn');
    await waitFor(async () => {
      await p.page.click('#read-opened');
      return (await p.page.$$('#opened li')).length === 1;
    });

    await p.page.click('#raise-error');
    await waitFor(async () => (await p.page.$('[role=alert]')) !== null);
    await waitFor(() => p.page.evaluate(() => document.activeElement?.getAttribute('role') === 'alert'));
    assert.equal(await p.page.textContent('.error-alert__msg'), 'Cannot open <file> & more');
    await p.page.keyboard.press('Escape');
    await gone(p.page, '[role=alert]');
  } finally {
    await p.close();
  }
});

test('axe finds no serious or critical fault in either open dialog', async () => {
  const p = await openPanels({ TWK_PANELS_UPDATE: '2.5.0' });
  try {
    // The smallest window too: there the help text scrolls, and its body is a Tab stop.
    for (const [width, height, trigger, panel] of [
      [1024, 720, 'settings-trigger', 'settings-panel-panel'], [1024, 720, 'help-trigger', 'help-panel-panel'],
      [720, 560, 'settings-trigger', 'settings-panel-panel'], [720, 560, 'help-trigger', 'help-panel-panel']]) {
      await p.page.setViewportSize({ width, height });
      await openDialog(p.page, trigger, panel);
      if (panel === 'settings-panel-panel') {
        // The dialog with a note on the count and an update result showing.
        await p.page.fill('#worker-count-input', '99');
        await waitFor(async () => (await p.page.$('.is-invalid')) !== null);
        await p.page.click('#settings-update-check');
        await waitFor(async () => (await p.page.$('[aria-live=polite].settings-row__hint')) !== null);
      }
      assert.deepEqual(await axeFaults(p.page, `#${panel}`), [], `${panel} at ${width}x${height}`);
      await p.page.focus(`#${panel}`);
      await p.page.keyboard.press('Escape');
      await gone(p.page, `#${panel}`);
    }
  } finally {
    await p.close();
  }
});
