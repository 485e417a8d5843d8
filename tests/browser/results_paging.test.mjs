// Lists around and far above the longest one drawn at full pitch, in
// Chromium behind the pipe: PageDown, PageUp and the wheel move them by their
// own rows, and Home, a drag of the thumb and End land where they always did.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  PAINT, PATIENCE_MS, TABLE, dragThumb, holdsStill, launchBrowser, lookedAt, openPipe, waitFor,
} from './harness.mjs';
import { pagingFaults, shownRows } from './table_paint.mjs';

// The band once the table has left the scroll position `from` and holds still.
async function movedFrom(page, from) {
  const state = await page.evaluate(([at, ms]) => tableMoved(at, ms), [from, PATIENCE_MS]);
  assert.ok(state, `the table stayed at ${from}`);
  return state;
}

// The band once the table holds still.
async function stillBand(page) {
  await holdsStill(page);
  return page.evaluate(() => tableBand());
}

// Presses per run of one key; every press is read from the page, every
// PAINT_EVERY-th also from its pixels.
const PRESSES = 50;
const PAINT_EVERY = 25;

// Presses `key` `presses` times: pagingFaults of the bands before and after
// each (a press at the end that it goes to moves nothing); every
// PAINT_EVERY-th band is looked at by `look`.
async function pressRun(page, key, presses, look) {
  const pages = [await stillBand(page)];
  for (let i = 1; i <= presses; i++) {
    const before = pages[pages.length - 1];
    const atEnd = key === 'PageDown' ? before.scrollTop >= before.scrollMax - 1 : before.scrollTop <= 1;
    await page.keyboard.press(key);
    pages.push(atEnd ? await stillBand(page) : await movedFrom(page, before.scrollTop));
    if (i % PAINT_EVERY === 0) await look(`${key} ${i}`);
  }
  return pagingFaults(pages, key);
}

// Turns the wheel by ten notches of `dy` px over the middle of the table, each
// as its own wheel event; resolves to the rows the view moved and the rows
// that the turn makes at full pitch (the pixels the wheel events gave, over
// the row height), once no more of the turn arrives and the view holds still
// within a row of them (or the patience ran out).
async function tenNotches(page, dy) {
  const start = await stillBand(page);
  const { band } = start;
  await page.evaluate(() => countWheel());
  await page.mouse.move((band.left + band.right) / 2, (band.top + band.bottom) / 2);
  for (let i = 0; i < 10; i++) await page.mouse.wheel(0, dy);
  const pitch = start.rows[0].bottom - start.rows[0].top;
  let moved = 0;
  let expected = NaN;
  await waitFor(async () => {
    const before = expected;
    moved = shownRows(await stillBand(page)).first - shownRows(start).first;
    expected = Math.trunc((await page.evaluate(() => wheelTurned())) / pitch);
    return expected === before && Math.abs(moved - expected) <= 1;
  }).catch(() => {});
  return { moved, expected };
}

// At full pitch (222,222 rows of 36 px are the most) and far above it:
// PageDown and PageUp from the top, from the middle and from near the end and
// across it move the view by the rows in view and show every row; ten notches
// of the wheel down and up move it as many rows as at full pitch; the thumb
// always shows where the view is; Home, a drag of the thumb and End land
// where they always did. The figures are printed per list.
for (const rows of [200000, 250000, 1000000, 5000000]) {
  test(`${rows} rows: paging and the wheel move by the list's own rows`, async () => {
    const bars = await launchBrowser({ scrollbars: true });
    const p = await openPipe(bars, { root: 'results', env: { TWK_RESULTS_ROWS: String(rows) } });
    const { page } = p;
    try {
      await page.setViewportSize({ width: 1024, height: 720 });
      await waitFor(async () => (await page.$(`${TABLE} .results-table__row`)) !== null);
      await page.addScriptTag({ content: PAINT });
      const scrollHeight = await page.$eval(TABLE, (t) => t.scrollHeight);
      const faults = {};
      const look = (name, from) => lookedAt(page, faults, name, scrollHeight, from);
      const figures = { inView: 0, PageDown: {}, PageUp: {}, wheel: [] };
      // Runs of [key, presses], one after the other.
      const run = async (where, runs = [['PageDown', PRESSES], ['PageUp', PRESSES]]) => {
        for (const [key, presses] of runs) {
          const { faults: found, moves } = await pressRun(page, key, presses, (name) => look(`${where}: ${name}`));
          if (found.length > 0) faults[`${where}: ${key}`] = found;
          for (const m of moves) figures[key][m] = (figures[key][m] || 0) + 1;
        }
      };
      const jumpTo = async (fraction) => {
        const from = await page.$eval(TABLE, (t) => t.scrollTop);
        await page.$eval(TABLE, (t, f) => { t.scrollTop = Math.round(f * (t.scrollHeight - t.clientHeight)); }, fraction);
        await movedFrom(page, from);
      };

      await page.$eval(TABLE, (t) => { t.scrollTop = 0; t.focus(); });
      const top = await look('top');
      assert.equal(top.state.rows[0].n, 1);
      figures.inView = shownRows(top.state).inView;
      await run('from the top');
      await jumpTo(0.5);
      await run('from the middle');

      for (const dy of [100, -100]) {
        const turn = await tenNotches(page, dy);
        figures.wheel.push(turn);
        if (Math.abs(turn.moved - turn.expected) > 1) {
          faults[`wheel ${dy}`] = [`ten notches moved ${turn.moved} rows, ${turn.expected} at full pitch`];
        }
      }

      // From the end half a run of pages up, then down across the end and back.
      const middle = await stillBand(page);
      await page.keyboard.press('End');
      await movedFrom(page, middle.scrollTop);
      await run('near the end', [['PageUp', PRESSES / 2], ['PageDown', PRESSES], ['PageUp', PRESSES]]);

      const nearEnd = await stillBand(page);
      await page.keyboard.press('Home');
      const home = await look('Home', { state: nearEnd });
      assert.equal(home.state.rows[0].n, 1);
      assert.equal(home.state.scrollTop, 0);
      await dragThumb(page, 0.75);
      const thumb = await look('thumb', home);
      const fraction = thumb.state.scrollTop / thumb.state.scrollMax;
      assert.ok(Math.abs(fraction - 0.75) < 0.02, `the thumb went to ${fraction}`);
      await page.keyboard.press('End');
      const end = await look('End', thumb);
      const last = end.state.rows[end.state.rows.length - 1];
      assert.equal(last.n, rows, `End shows row ${last.n} last`);
      assert.ok(Math.abs(last.bottom - end.state.band.bottom) <= 1, `the last row ends at ${last.bottom}`);

      console.log(`${rows} rows in Chromium: ${JSON.stringify(figures)}`);
      assert.deepEqual(faults, {});
    } finally {
      await p.close();
      await bars.close();
    }
  });
}
