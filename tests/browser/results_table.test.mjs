// The results table in Chromium, behind the pipe: only the rows near the
// visible part are in the page, the header stays on top while the body
// scrolls, and the last row is reached at the end, also in a list too long
// for a body of full-height rows; what each gesture reaches of a million rows
// is painted; every row number shows whole, and "Clear search" hands the
// focus to the search field.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { PAINT, TABLE, axeFaults, dragThumb, launchBrowser, lookedAt, openPipe, waitFor } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// What the page shows of the table: its box, the head's box, every row's number and box.
function tableState(page) {
  return page.evaluate((sel) => {
    const t = document.querySelector(sel);
    const box = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; };
    return {
      client: t.clientHeight,
      scrollTop: t.scrollTop,
      scrollMax: t.scrollHeight - t.clientHeight,
      // The scroll area inside the table's border: where rows and header show.
      table: { top: t.getBoundingClientRect().top + t.clientTop, bottom: t.getBoundingClientRect().top + t.clientTop + t.clientHeight },
      head: box(t.querySelector('.results-table__head')),
      rows: [...t.querySelectorAll('.results-table__row')].map((r) => ({ n: Number(r.getAttribute('aria-rowindex')), ...box(r) })),
    };
  }, TABLE);
}

async function scrollTo(page, top) {
  await page.$eval(TABLE, (t, y) => { t.scrollTop = y; }, top);
}

// Rows fully visible below the head, to within `slack` px (the engine places
// boxes millions of px down in single precision: to about 2 px).
const visibleRows = (s, slack = 0.5) =>
  s.rows.filter((r) => r.top >= s.head.bottom - slack && r.bottom <= s.table.bottom + slack);

async function openTable(rows, env = {}) {
  const p = await openPipe(browser, { root: 'results', env: { TWK_RESULTS_ROWS: String(rows), ...env } });
  await p.page.setViewportSize({ width: 1024, height: 720 });
  await waitFor(async () => (await p.page.$(`${TABLE} .results-table__row`)) !== null);
  return p;
}

test('100,000 rows: the window alone is in the page, the header stays, the end shows the last row', async () => {
  const p = await openTable(100000);
  try {
    const first = await tableState(p.page);
    assert.equal(first.rows[0].n, 1);
    assert.equal(await p.page.$eval(TABLE, (t) => t.getAttribute('aria-rowcount')), '100000');

    // Down the list: once the page has reported its height, the rows fit it.
    for (const top of [36 * 50, 36 * 50000 + 10, 1234567]) {
      await scrollTo(p.page, top);
      const want = Math.floor(top / 36) + 1;
      await waitFor(async () => visibleRows(await tableState(p.page)).some((r) => r.n === want + 1));
      const s = await tableState(p.page);
      assert.ok(s.rows.length <= Math.ceil(s.client / 36) + 17, `${s.rows.length} rows for ${s.client} px`);
      assert.equal(s.head.top, s.table.top, 'the header stays at the top of the table');
      const shown = visibleRows(s).map((r) => r.n);
      assert.ok(shown.length >= Math.floor((s.client - 32) / 36) - 1, `${shown.length} rows shown`);
      assert.deepEqual(shown, shown.map((_, i) => shown[0] + i), 'consecutive rows');
    }

    await scrollTo(p.page, 1e9);  // the end
    await waitFor(async () => visibleRows(await tableState(p.page)).some((r) => r.n === 100000));
    const end = await tableState(p.page);
    assert.ok(Math.abs(end.scrollTop - end.scrollMax) <= 1, `scrolled to ${end.scrollTop} of ${end.scrollMax}`);
    assert.equal(end.head.top, end.table.top);
    assert.ok(end.rows.length <= Math.ceil(end.client / 36) + 17);
    const last = end.rows.find((r) => r.n === 100000);
    assert.ok(Math.abs(last.bottom - end.table.bottom) <= 1, 'the last row ends the table');
  } finally {
    await p.close();
  }
});

test('1,048,575 rows: the last row is reached at the end of the scroll range', async () => {
  const p = await openTable(1048575);
  try {
    await scrollTo(p.page, 36 * 1000);
    await waitFor(async () => (await tableState(p.page)).rows.some((r) => r.n > 900));
    for (const fraction of [0.25, 0.5, 0.999]) {
      const s0 = await tableState(p.page);
      await scrollTo(p.page, Math.floor(s0.scrollMax * fraction));
      await waitFor(async () => {
        const s = await tableState(p.page);
        return visibleRows(s, 2).length > 0 && Math.abs(visibleRows(s, 2)[0].n - fraction * 1048575) < 2000;
      });
      const s = await tableState(p.page);
      const shown = visibleRows(s, 2).map((r) => r.n);
      assert.deepEqual(shown, shown.map((_, i) => shown[0] + i), 'consecutive rows');
      assert.ok(s.rows.length <= Math.ceil(s.client / 36) + 17);
    }
    await scrollTo(p.page, 1e12);
    await waitFor(async () => visibleRows(await tableState(p.page), 2).some((r) => r.n === 1048575));
    const end = await tableState(p.page);
    assert.ok(Math.abs(end.scrollTop - end.scrollMax) <= 1, `scrolled to ${end.scrollTop} of ${end.scrollMax}`);
    const last = end.rows.find((r) => r.n === 1048575);
    assert.ok(Math.abs(last.bottom - end.table.bottom) <= 2, `last row ends at ${last.bottom}, table at ${end.table.bottom}`);
    assert.equal(end.head.top, end.table.top);
  } finally {
    await p.close();
  }
});

// Turns the wheel by `dy` over (x, y). On a heavily loaded machine headless
// Chromium now and then lets such a wheel event pass without a scroll, so one
// that has moved nothing in five seconds is sent again (a second notch
// changes nothing that is checked); the table that never moves still fails.
async function turnWheel(page, x, y, dy) {
  const from = await page.$eval(TABLE, (t) => t.scrollTop);
  for (let attempt = 0; attempt < 5; attempt++) {
    await page.mouse.move(x, y);
    await page.mouse.wheel(0, dy);
    const moved = () => page.$eval(TABLE, (t, at) => t.scrollTop !== at, from);
    if (await waitFor(moved, 5000).then(() => true, () => false)) return;
  }
}

// A million rows are drawn compressed into a body far shorter than their full
// height. In both themes and both window sizes, a drag of the scroll thumb to
// three quarters, the wheel and PageUp from there, End, and the wheel and
// PageUp back from the end each show painted rows, the ones the gesture
// reached; the scroll range stays the body's.
test('a million rows: every row that a gesture reaches is painted', async () => {
  const bars = await launchBrowser({ scrollbars: true });
  const p = await openPipe(bars, { root: 'results', env: { TWK_RESULTS_ROWS: '1000000' } });
  const { page } = p;
  try {
    await waitFor(async () => (await page.$(`${TABLE} .results-table__row`)) !== null);
    await page.addScriptTag({ content: PAINT });
    const scrollHeight = await page.$eval(TABLE, (t) => t.scrollHeight);
    for (const theme of ['light', 'dark']) {
      for (const [width, height] of [[1024, 720], [720, 560]]) {
        const at = `${theme} ${width}x${height}`;
        const faults = {};
        // What the gesture `name` left painted, once it has moved the table.
        const look = (name, movedFrom) => lookedAt(page, faults, name, scrollHeight, movedFrom)
          .catch((e) => assert.fail(`${at} ${e.message}`));
        const first = (band) => band.state.rows[0].n;
        await page.setViewportSize({ width, height });
        await page.evaluate((th) => document.querySelector('.app-root').setAttribute('data-theme', th), theme);
        await page.$eval(TABLE, (t) => { t.scrollTop = 0; t.focus(); });
        const top = await look('top');
        assert.equal(first(top), 1, at);

        await dragThumb(page, 0.75);
        const thumb = await look('thumb', top);
        const fraction = thumb.state.scrollTop / thumb.state.scrollMax;
        assert.ok(Math.abs(fraction - 0.75) < 0.02, `${at}: the thumb went to ${fraction}`);

        const { band } = thumb.state;
        const middle = [width / 2, (band.top + band.bottom) / 2];
        await turnWheel(page, ...middle, 300);
        const wheel = await look('wheel', thumb);
        assert.ok(first(wheel) > first(thumb), `${at}: the wheel went down`);

        await page.keyboard.press('PageUp');
        const up = await look('PageUp', wheel);
        assert.ok(first(up) < first(wheel), `${at}: PageUp went up`);

        await page.keyboard.press('End');
        const end = await look('End', up);
        const last = end.state.rows[end.state.rows.length - 1];
        assert.equal(last.n, 1000000, `${at}: End shows row ${last.n} last`);
        assert.ok(Math.abs(last.bottom - end.state.band.bottom) <= 1, `${at}: the last row ends at ${last.bottom}`);

        await turnWheel(page, ...middle, -100);
        const back = await look('the wheel up from the end', end);
        assert.ok(first(back) < first(end), `${at}: the wheel went up`);

        await page.keyboard.press('PageUp');
        const pageBack = await look('PageUp from there', back);
        assert.ok(first(pageBack) < first(back), `${at}: PageUp went up`);
        assert.deepEqual(faults, {}, at);
      }
    }
  } finally {
    await p.close();
    await bars.close();
  }
});

// The "#" column of the window's rows and head: its width, and the numbers
// (and the head's "#") that do not fit their cell.
const indexColumn = (page) => page.$eval(TABLE, (t) => {
  const cells = [...t.querySelectorAll('.results-table__row .cell--index, .results-table__head .cell--index')];
  return {
    width: Math.min(...cells.map((c) => c.getBoundingClientRect().width)),
    cut: cells.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent),
    numbers: cells.map((c) => c.textContent),
  };
});

// Each count at the last digit before a new one and at the first with it; the
// narrow window has its own, smaller floor for the column.
test('the "#" column shows every row number whole, to the end of the longest list', async () => {
  for (const [rows, width, floor] of [[99999, 1024, 64], [100000, 1024, 64], [999999, 1024, 64],
    [1000000, 1024, 64], [1000000, 720, 52]]) {
    const p = await openTable(rows);
    try {
      await p.page.setViewportSize({ width, height: 720 });
      const where = `${rows} rows at ${width} px`;
      const top = await indexColumn(p.page);
      assert.ok(top.width >= floor, `${where}: the column is ${top.width} px at the top`);
      await scrollTo(p.page, 1e12);
      await waitFor(async () => (await indexColumn(p.page)).numbers.includes(String(rows)));
      const end = await indexColumn(p.page);
      assert.deepEqual(end.cut, [], `${where}: cut at the end`);
      assert.equal(end.width, top.width, `${where}: the column changed width on the way`);
      assert.ok(end.width >= floor, `${where}: the column is ${end.width} px`);
    } finally {
      await p.close();
    }
  }
});

// Typed from the keyboard: a search that matches nothing, Tab to "Clear
// search" and a key that presses it.
test('"Clear search" from the keyboard leaves the focus in the search field', async () => {
  const p = await openTable(40);
  try {
    for (const key of ['Enter', 'Space']) {
      await p.page.focus('#results-filter');
      await p.page.keyboard.type('nobody');
      await waitFor(async () => (await p.page.$('.table-empty .link')) !== null);
      await p.page.keyboard.press('Tab');
      await waitFor(() => p.page.evaluate(() => document.activeElement?.textContent === 'Clear search'));
      await p.page.keyboard.press(key);
      await waitFor(async () => (await p.page.$(`${TABLE} .results-table__row`)) !== null);
      let focus;
      await waitFor(async () => {
        focus = await p.page.evaluate(() => ({ id: document.activeElement?.id, value: document.activeElement?.value }));
        return focus.id === 'results-filter';
      }).catch(() => assert.fail(`${key}: the focus is on ${JSON.stringify(focus)}`));
      assert.equal(focus.value, '');
    }
  } finally {
    await p.close();
  }
});

test('axe finds no serious or critical fault in the results, nor in the export dialog', async () => {
  for (const theme of ['light', 'dark']) {
    const p = await openTable(300, { TWK_RESULTS_THEME: theme });
    try {
      // The dialog's entry fade has ended before the colours are read.
      const scan = async (sel) => assert.deepEqual(await axeFaults(p.page, sel), [], `${theme} ${sel}`);
      await scan('.results-view');
      await p.page.click('#export-more-trigger');
      await waitFor(async () => (await p.page.$('#export-options-panel')) !== null);
      await scan('#export-options-panel');
    } finally {
      await p.close();
    }
  }
});
