// Real components behind the page runtime: the test executable's pipe mode
// renders the test interface, takes the page's events, native drags and file
// dialog answers, and sends the whole tree again when the page reloads.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchBrowser, openPipe, textOf, waitFor } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('components render, answer clicks and input, and keep the caret while typing', async () => {
  const p = await openPipe(browser);
  try {
    await waitFor(async () => (await textOf(p.page, '#probe')) === 'Click me');
    await p.page.click('#probe');
    await p.page.click('#probe');
    await waitFor(async () => (await textOf(p.page, '#probe')) === 'Clicked 2');

    await p.page.click('#name');
    await p.page.keyboard.type('helo');
    await waitFor(async () => (await textOf(p.page, '#echo')) === 'helo');
    // Type in the middle: every render writes the value back, the caret stays.
    await p.page.evaluate(() => document.getElementById('name').setSelectionRange(3, 3));
    await p.page.keyboard.type('l');
    await waitFor(async () => (await textOf(p.page, '#echo')) === 'hello');
    await p.page.keyboard.type('!');
    await waitFor(async () => (await textOf(p.page, '#echo')) === 'hell!o');
    const caret = await p.page.evaluate(() => document.getElementById('name').selectionStart);
    assert.equal(caret, 5);

    const svg = await p.page.evaluate(() => document.querySelector('#mark path').namespaceURI);
    assert.equal(svg, 'http://www.w3.org/2000/svg');
  } finally {
    await p.close();
  }
});

test('keyed rows reverse as the same nodes, the focused field keeps focus', async () => {
  const p = await openPipe(browser);
  try {
    await waitFor(async () => (await p.page.$('#row-c')) !== null);
    await p.page.evaluate(() => {
      window.rowsBefore = [...document.querySelectorAll('#rows li')];
      document.getElementById('row-b').focus();
    });
    await p.page.evaluate(() => document.getElementById('reverse').click());
    await waitFor(async () => (await p.page.evaluate(() => [...document.querySelectorAll('#rows input')].map((i) => i.value).join(''))) === 'cba');
    const state = await p.page.evaluate(() => ({
      same: [...document.querySelectorAll('#rows li')].every((li) => window.rowsBefore.includes(li)),
      focused: document.activeElement.id,
    }));
    assert.deepEqual(state, { same: true, focused: 'row-b' });
  } finally {
    await p.close();
  }
});

test('native file drags reach the handlers with their paths, untouched', async () => {
  const p = await openPipe(browser);
  try {
    await waitFor(async () => (await p.page.$('#drop-zone')) !== null);
    const box = await p.page.evaluate(() => {
      const r = document.getElementById('drop-zone').getBoundingClientRect();
      return { x: r.x + 10, y: r.y + 10 };
    });
    const dragState = () => p.page.evaluate(() => document.getElementById('drop-zone').dataset.drag);
    const paths = ['/home/u/My List.csv', '/home/u/b "quoted" <x>.xlsx'];
    p.send({ drag: { kind: 'dragenter', ...box, paths } });
    await waitFor(async () => (await dragState()) === 'dragenter:2');
    p.send({ drag: { kind: 'dragleave', paths: [] } });
    await waitFor(async () => (await dragState()) === 'dragleave:0');
    p.send({ drag: { kind: 'drop', ...box, paths } });
    await waitFor(async () => (await dragState()) === 'drop:2');
    const listed = await p.page.evaluate(() => [...document.querySelectorAll('#dropped li')].map((li) => li.textContent));
    assert.deepEqual(listed, paths);
    // A drop outside every drop handler's element reaches no handler: a drag
    // over the zone after it is the first thing the zone hears.
    await p.page.evaluate(() => {
      window.dragsSeen = [];
      new MutationObserver(() => window.dragsSeen.push(document.getElementById('drop-zone').dataset.drag))
        .observe(document.getElementById('drop-zone'), { attributeFilter: ['data-drag'] });
    });
    p.send({ drag: { kind: 'drop', x: 1, y: 1, paths: ['/elsewhere.csv'] } });
    p.send({ drag: { kind: 'dragenter', ...box, paths: ['/after.csv'] } });
    await waitFor(async () => (await dragState()) === 'dragenter:1');
    assert.deepEqual(await p.page.evaluate(() => window.dragsSeen), ['dragenter:1']);
    assert.deepEqual(await p.page.evaluate(() => [...document.querySelectorAll('#dropped li')].map((li) => li.textContent)), paths);
  } finally {
    await p.close();
  }
});

test('the open dialog is asked with one named filter; its answer or dismissal comes back', async () => {
  const p = await openPipe(browser);
  try {
    await waitFor(async () => (await p.page.$('#pick')) !== null);
    const dialogs = () => p.toolLines.filter((l) => l.dialog).map((l) => l.dialog);
    await p.page.click('#pick');
    await waitFor(() => dialogs().length === 1);
    assert.deepEqual(dialogs()[0], {
      req: 1, kind: 'open', multiple: true, filter: { name: 'Spreadsheets', extensions: ['csv', 'xlsx', 'xls'] },
    });
    p.send({ answer: { req: 1, paths: ['/data/a.csv', '/data/b.xls'] } });
    const picked = () => p.page.evaluate(() => [...document.querySelectorAll('#picked li')].map((li) => li.textContent));
    await waitFor(async () => (await picked()).length === 2);
    assert.deepEqual(await picked(), ['/data/a.csv', '/data/b.xls']);

    await p.page.click('#pick');
    await waitFor(() => dialogs().length === 2);
    p.send({ answer: { req: 2, paths: [] } });
    await waitFor(async () => (await picked()).length === 0);
  } finally {
    await p.close();
  }
});

test('a reloaded page gets the whole current tree again', async () => {
  const p = await openPipe(browser);
  try {
    await waitFor(async () => (await textOf(p.page, '#probe')) === 'Click me');
    await p.page.click('#probe');
    await p.page.fill('#name', 'kept');
    await waitFor(async () => (await textOf(p.page, '#echo')) === 'kept');
    await p.page.evaluate(() => document.getElementById('reverse').click());
    await waitFor(async () => (await p.page.evaluate(() => document.querySelector('#rows input').value)) === 'c');

    await p.reload();
    await waitFor(async () => (await textOf(p.page, '#probe')) === 'Clicked 1');
    const state = await p.page.evaluate(() => ({
      name: document.getElementById('name').value,
      echo: document.getElementById('echo').textContent,
      rows: [...document.querySelectorAll('#rows input')].map((i) => i.value).join(''),
    }));
    assert.deepEqual(state, { name: 'kept', echo: 'kept', rows: 'cba' });
    // And it stays live.
    await p.page.click('#probe');
    await waitFor(async () => (await textOf(p.page, '#probe')) === 'Clicked 2');
  } finally {
    await p.close();
  }
});
