// Look and access of the whole application in Chromium, every view reached as
// a user reaches it (tour.mjs): axe-core finds no serious or critical fault in
// any view or open dialog in either theme, and in the window's opening size
// and its smallest no view scrolls sideways, no text of a button or heading
// is cut off and no focus ring is clipped. The drop well and the queue are
// scanned by app.test.mjs; here they get the layout checks only.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { axeFaults } from './harness.mjs';
import { tour, tourSession } from './tour.mjs';

const SIZES = [[1024, 720], [720, 560]];
const SCANNED_ELSEWHERE = ['idle', 'queue'];

const session = tourSession();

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

// Focus rings cut off: every Tab stop (of the open dialog, when one is open)
// is focused in turn, and its ring (the box grown by outline offset and width)
// must not be clipped by an ancestor that hides its overflow. An ancestor
// that scrolls on that axis is left out: there the ring's edge is only a
// matter of where it was scrolled to.
const ringFaults = (page) => page.evaluate(() => {
  const faults = [];
  const dialog = document.querySelector('.modal-panel');
  const stops = [...(dialog ?? document).querySelectorAll('a[href],button,input,select,textarea,[tabindex]')]
    .filter((e) => e.tabIndex >= 0 && !e.matches(':disabled') && e.getClientRects().length > 0 && !e.closest('.sr-only'));
  const before = document.activeElement;
  for (const el of stops) {
    el.focus({ focusVisible: true });
    const s = getComputedStyle(el);
    if (s.outlineStyle === 'none') continue;
    const grow = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth);
    const r = el.getBoundingClientRect();
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const c = getComputedStyle(a);
      const box = a.getBoundingClientRect();
      const left = box.left + a.clientLeft;
      const top = box.top + a.clientTop;
      const cut = [];
      if (c.overflowX !== 'visible' && a.scrollWidth <= a.clientWidth) {
        if (r.left - grow < left - 0.5) cut.push('left');
        if (r.right + grow > left + a.clientWidth + 0.5) cut.push('right');
      }
      if (c.overflowY !== 'visible' && a.scrollHeight <= a.clientHeight) {
        if (r.top - grow < top - 0.5) cut.push('top');
        if (r.bottom + grow > top + a.clientHeight + 0.5) cut.push('bottom');
      }
      if (cut.length > 0) {
        const label = (el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 30);
        faults.push(`the focus ring of ${el.tagName.toLowerCase()}.${el.className} "${label}" is cut off (${cut}) by .${a.className}`);
        break;
      }
    }
  }
  before?.focus?.();
  return faults;
});

async function lookAt(theme, { layout }) {
  const faults = [];
  const stops = [];
  await tour(session.browser, {
    theme,
    fixtures: session.fixtures,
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
        for (const f of await ringFaults(page)) faults.push(`${name} at ${width}x${height}: ${f}`);
      }
    },
  });
  return { faults, stops };
}

test('light theme: no serious or critical axe fault, nothing scrolls sideways or is cut off at either size, no focus ring is clipped', async () => {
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
