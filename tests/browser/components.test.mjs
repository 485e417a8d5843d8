// The shared components in Chromium, behind the pipe: keyboard use of the
// segmented control, the SVG icons, and a field whose owner rewrites its text.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchBrowser, openPipe, textOf, waitFor } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('Enter and Space on a segment report once each; arrows move the choice, not the page', async () => {
  const p = await openPipe(browser, { root: 'gallery' });
  try {
    await waitFor(async () => (await p.page.$('[role=radio]')) !== null);
    const radios = () => p.page.$$('[role=radio]');
    await (await radios())[1].focus();
    await p.page.keyboard.press('Enter');
    await waitFor(async () => (await textOf(p.page, '#seg-calls')) === '1');
    await p.page.keyboard.press(' ');
    await waitFor(async () => (await textOf(p.page, '#seg-calls')) === '11');

    await p.page.keyboard.press('ArrowRight');
    await waitFor(async () => (await textOf(p.page, '#seg-calls')) === '112');
    await p.page.keyboard.press('ArrowDown');  // wraps to the first
    await waitFor(async () => (await textOf(p.page, '#seg-calls')) === '1120');
    await p.page.keyboard.press('ArrowLeft');
    await waitFor(async () => (await textOf(p.page, '#seg-calls')) === '11202');
    assert.equal(await p.page.evaluate(() => window.scrollY), 0);
    const state = await p.page.evaluate(() => [...document.querySelectorAll('[role=radio]')]
      .map((b) => `${b.getAttribute('aria-checked')}/${b.tabIndex}`));
    assert.deepEqual(state, ['false/-1', 'false/-1', 'true/0']);
    // Focus stayed where the keys were pressed.
    assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'Valid');
    // One more Enter there: its report comes after anything the earlier keys
    // still had on the way, so a late second report would show before it.
    await p.page.keyboard.press('Enter');
    await waitFor(async () => (await textOf(p.page, '#seg-calls')).length >= 6);
    assert.equal(await textOf(p.page, '#seg-calls'), '112021');
  } finally {
    await p.close();
  }
});

test('icons are SVG elements with a size of their own', async () => {
  const p = await openPipe(browser, { root: 'gallery' });
  try {
    await waitFor(async () => (await p.page.$$('#icons svg')).length === 11);
    const boxes = await p.page.evaluate(() => [...document.querySelectorAll('#icons svg')].map((s) => {
      const r = s.getBoundingClientRect();
      const shapes = [...s.children];
      return {
        ns: s.namespaceURI,
        w: r.width,
        h: r.height,
        shapesNs: shapes.every((c) => c.namespaceURI === 'http://www.w3.org/2000/svg'),
        drawn: shapes.every((c) => c.getBBox().width > 0 || c.getBBox().height > 0),
      };
    }));
    for (const b of boxes) {
      assert.deepEqual(b, { ns: 'http://www.w3.org/2000/svg', w: 18, h: 18, shapesNs: true, drawn: true });
    }
  } finally {
    await p.close();
  }
});

test('a field whose owner rewrites it keeps the caret and what was typed', async () => {
  const p = await openPipe(browser, { root: 'gallery' });
  try {
    await waitFor(async () => (await p.page.$('#digits')) !== null);
    await p.page.click('#digits');
    await p.page.keyboard.type('1a2b3');
    await waitFor(async () => (await textOf(p.page, '#digits-echo')) === '123');
    await waitFor(async () => (await p.page.$eval('#digits', (i) => i.value)) === '123');
    await p.page.evaluate(() => document.getElementById('digits').setSelectionRange(1, 1));
    await p.page.keyboard.type('9');
    await waitFor(async () => (await textOf(p.page, '#digits-echo')) === '1923');
    const field = await p.page.$eval('#digits', (i) => ({ value: i.value, caret: i.selectionStart }));
    assert.deepEqual(field, { value: '1923', caret: 2 });
  } finally {
    await p.close();
  }
});

test('switch and button answer clicks and the keyboard', async () => {
  const p = await openPipe(browser, { root: 'gallery' });
  try {
    await waitFor(async () => (await p.page.$('[role=switch]')) !== null);
    await p.page.click('[role=switch]');
    await waitFor(async () => (await p.page.$eval('[role=switch]', (s) => s.getAttribute('aria-checked'))) === 'true');
    await p.page.focus('[role=switch]');
    await p.page.keyboard.press(' ');
    await waitFor(async () => (await p.page.$eval('[role=switch]', (s) => s.getAttribute('aria-checked'))) === 'false');
    await p.page.focus('#count-btn');
    await p.page.keyboard.press('Enter');
    await waitFor(async () => (await textOf(p.page, '#count-echo')) === '1');
  } finally {
    await p.close();
  }
});
