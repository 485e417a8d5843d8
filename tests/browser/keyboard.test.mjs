// The keyboard alone in every view and dialog of the real application, reached
// as a user reaches them (tour.mjs): Tab comes round through every stop and
// back to the first without ever leaving the page, each stop showing its
// ring; Shift+Tab walks the same stops the other way round; and after an
// arrow key picked another option of a segmented control (the option that
// keeps the focus is then out of the Tab order), Tab and Shift+Tab go on from
// that control to its neighbours.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { waitFor } from './harness.mjs';
import { STOPS, tour, tourSession } from './tour.mjs';

const session = tourSession();

// The focused element: its place among the stops met so far (window.twkSeen,
// which it joins when new), a name and whether it shows its ring. null when
// nothing of the page has the focus.
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return null;
  const seen = window.twkSeen;
  const fresh = !seen.includes(a);
  if (fresh) seen.push(a);
  const label = (a.getAttribute('aria-label') || a.textContent || '').trim().slice(0, 40);
  return {
    at: seen.indexOf(a), fresh, name: `${a.tagName.toLowerCase()}.${a.className} #${a.id} "${label}"`,
    ring: a.matches(':focus-visible') && getComputedStyle(a).outlineStyle !== 'none',
  };
});

// Presses `key` and gives the focused element once the focus has moved (in a
// dialog its trap moves it by script, a round trip through the app), or null
// with a fault when it stays.
async function press(page, key, faults, where) {
  await page.evaluate(() => { window.twkFrom = document.activeElement; });
  await page.keyboard.press(key);
  try {
    await waitFor(() => page.evaluate(() => document.activeElement !== window.twkFrom));
  } catch {
    faults.push(`${where}: ${key} left the focus where it was`);
    return null;
  }
  return focused(page);
}

// Tab until the focus comes round to the first stop, then Shift+Tab all the
// way back round: the stops, in Tab order.
async function cycle(page, where, faults) {
  await page.evaluate(() => { window.twkSeen = []; });
  for (let i = 0; i < 80; i++) {
    const f = await press(page, 'Tab', faults, where);
    if (f === null) return [];
    if (!f.ring) faults.push(`${where}: ${f.name} has the focus and shows no ring`);
    if (f.fresh) continue;
    if (f.at !== 0) faults.push(`${where}: Tab came back to ${f.name} before the first stop`);
    const n = await page.evaluate(() => window.twkSeen.length);
    // From the first stop round to the last, and back to the first.
    for (let want = n - 1; want >= 0; want--) {
      const b = await press(page, 'Shift+Tab', faults, `${where} (Shift+Tab)`);
      if (b === null) return [];
      if (b.at !== want) faults.push(`${where}: Shift+Tab reached ${b.name} (stop ${b.at}), not stop ${want}`);
      if (!b.ring) faults.push(`${where}: ${b.name} has the focus and shows no ring`);
    }
    return n;
  }
  faults.push(`${where}: Tab never came round`);
  return 0;
}

// From the first stop: for each segmented control, Tab to its chosen option,
// pick the next option by its arrow, and Tab on; Shift+Tab comes back to the
// option now chosen; pick the first again, and Shift+Tab goes on backwards.
async function afterArrows(page, where, n, faults) {
  const groups = await page.evaluate(() => window.twkSeen
    .map((s, i) => (s.closest('[role="radiogroup"]') ? i : -1)).filter((i) => i >= 0));
  for (const g of groups) {
    const at = `${where}, segment ${g}`;
    const here = async (f, want, what) => {
      if (f === null) return false;
      if (f.at !== want) faults.push(`${at}: ${what} reached ${f.name} (stop ${f.at}), not stop ${want}`);
      if (!f.ring) faults.push(`${at}: ${f.name} has the focus and shows no ring`);
      return f.at === want;
    };
    for (let i = 1; i <= g; i++) if (!(await here(await press(page, 'Tab', faults, at), i, 'Tab'))) return;
    const checked = () => page.evaluate((i) => window.twkSeen[i].closest('[role="radiogroup"]')
      .querySelector('[aria-checked="true"]')?.textContent, g);
    const first = await checked();
    await page.keyboard.press('ArrowRight');
    await waitFor(async () => (await checked()) !== first);
    if (!(await here(await press(page, 'Tab', faults, at), (g + 1) % n, 'Tab after ArrowRight'))) return;
    const back = await press(page, 'Shift+Tab', faults, at);
    if (back === null) return;
    const onChosen = await page.evaluate((i) => document.activeElement.getAttribute('aria-checked') === 'true'
      && window.twkSeen[i].closest('[role="radiogroup"]').contains(document.activeElement), g);
    if (!onChosen) faults.push(`${at}: Shift+Tab into the control reached ${back.name}, not its chosen option`);
    await page.keyboard.press('ArrowLeft');
    await waitFor(async () => (await checked()) === first);
    if (!(await here(await press(page, 'Shift+Tab', faults, at), (g - 1 + n) % n, 'Shift+Tab after ArrowLeft'))) return;
    // Back on the first stop for the next control.
    await page.evaluate(() => window.twkSeen[0].focus());
  }
}

test('Tab and Shift+Tab go round every view and dialog, also after the arrows of a segmented control', async () => {
  const faults = [];
  const visited = [];
  const segmented = [];
  await tour(session.browser, {
    theme: 'light',
    fixtures: session.fixtures,
    visit: async (name, page) => {
      visited.push(name);
      // In a view the walk starts from the page itself; a dialog has the focus.
      await page.evaluate(() => { if (!document.querySelector('[aria-modal="true"]')) document.activeElement?.blur(); });
      const n = await cycle(page, name, faults);
      if (n === 0) return;
      if (await page.evaluate(() => window.twkSeen.some((s) => s.closest('[role="radiogroup"]')))) segmented.push(name);
      await afterArrows(page, name, n, faults);
    },
  });
  assert.deepEqual([...visited].sort(), [...STOPS].sort());
  // The theme in the settings, the filter in the results of one file.
  assert.deepEqual(segmented, ['settings', 'results']);
  assert.deepEqual(faults, []);
});
