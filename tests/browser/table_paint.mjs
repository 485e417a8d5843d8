// What the results table paints. Plain functions without imports: the
// Chromium test declares this file's text in the page, and the WebKitGTK
// window test (tests/window) runs it inside the page itself.

// The table's row band (its scroll area under the head, in viewport pixels),
// the rows that lie in it in the order they show, with the boxes of their "#"
// and address cells, and the scroll figures.
export function tableBand() {
  const t = document.getElementById('results-table');
  const box = t.getBoundingClientRect();
  const left = box.left + t.clientLeft;
  const band = {
    left,
    right: left + t.clientWidth,
    top: t.querySelector('.results-table__head').getBoundingClientRect().bottom,
    bottom: box.top + t.clientTop + t.clientHeight,
  };
  const span = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right }; };
  const rows = [...t.querySelectorAll('.results-table__row')].map((row) => {
    const r = row.getBoundingClientRect();
    return {
      n: Number(row.getAttribute('aria-rowindex')),
      top: r.top,
      bottom: r.bottom,
      index: span(row.querySelector('.cell--index')),
      email: span(row.querySelector('.cell--email')),
    };
  }).filter((r) => r.bottom > band.top && r.top < band.bottom).sort((a, b) => a.top - b.top);
  return {
    band,
    rows,
    scrollTop: t.scrollTop,
    scrollMax: t.scrollHeight - t.clientHeight,
    scrollHeight: t.scrollHeight,
    rowCount: Number(t.getAttribute('aria-rowcount')),
  };
}

// Resolves to true once the table has held still for a few frames, its rows
// covering the band from top to bottom: a scroll, smooth or not, and the rows
// the interface sent for it have arrived; to false if that has not happened
// within `patience` ms (a guard against a hang).
export function tableStill(patience) {
  const covered = ({ band, rows }) => rows.length > 0 && rows[0].top <= band.top + 0.5
    && rows[rows.length - 1].bottom >= band.bottom - 0.5
    && rows.every((r, i) => i === 0 || Math.abs(r.top - rows[i - 1].bottom) < 0.5);
  const start = performance.now();
  return new Promise((done) => {
    let last = '';
    let same = 0;
    const frame = () => {
      const state = tableBand();
      const now = JSON.stringify(state);
      same = now === last ? same + 1 : 0;
      last = now;
      if (same >= 4 && covered(state)) done(true);
      else if (performance.now() - start > patience) done(false);
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

// Lays over the table a copy of the rows in its band, each at the same place
// on the screen, but in a box of its own at the top of no scroll range: what
// those rows look like where every engine paints. Resolves once it is drawn.
export function showReference() {
  const t = document.getElementById('results-table');
  const box = t.getBoundingClientRect();
  const head = t.querySelector('.results-table__head');
  const { band } = tableBand();
  const ref = t.cloneNode(false);
  ref.id = 'table-paint-reference';
  ref.removeAttribute('tabindex');
  Object.assign(ref.style, {
    position: 'fixed', left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`,
    height: `${box.height}px`, minHeight: '0', margin: '0', overflow: 'hidden', zIndex: '2147483647',
  });
  // As wide as the table's scroll area, so that the columns come out the same.
  const inner = document.createElement('div');
  inner.style.width = `${t.clientWidth}px`;
  inner.appendChild(head.cloneNode(true));
  const body = document.createElement('div');
  body.className = 'results-table__body';
  body.style.height = `${band.bottom - band.top}px`;
  for (const row of t.querySelectorAll('.results-table__row')) {
    const r = row.getBoundingClientRect();
    if (r.bottom <= band.top || r.top >= band.bottom) continue;
    const copy = row.cloneNode(true);
    copy.style.transform = `translateY(${r.top - band.top}px)`;
    body.appendChild(copy);
  }
  inner.appendChild(body);
  ref.appendChild(inner);
  head.closest('.app-root').appendChild(ref);
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
}

// Takes the copy away; resolves once the page is drawn without it, so that
// the next gesture meets the table, not the copy.
export function hideReference() {
  document.getElementById('table-paint-reference')?.remove();
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
}

// Compares two screenshots (PNG as base64) over the band of `state` (from
// tableBand), in the columns of the row numbers and the addresses (the status
// icons come out a shade different in a layer of their own): the pixels that
// differ by more than the engines' rounding of a blend (a channel off by up to
// 16), and the rows wholly in the band whose "#" cell or address cell holds no
// ink in the first one (nothing but the colour at the row's left edge).
export function comparePaint(first, second, state, scale) {
  const pixels = (png) => new Promise((done, fail) => {
    const img = new Image();
    img.onload = () => {
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      done({ width: img.width, data: g.getImageData(0, 0, img.width, img.height).data });
    };
    img.onerror = () => fail(new Error('the screenshot does not decode'));
    img.src = `data:image/png;base64,${png}`;
  });
  return Promise.all([pixels(first), pixels(second)]).then(([a, b]) => {
    const at = (img, x, y) => (Math.floor(y * scale) * img.width + Math.floor(x * scale)) * 4;
    const far = (img, i, j) =>
      Math.abs(img.data[i] - img.data[j]) + Math.abs(img.data[i + 1] - img.data[j + 1])
      + Math.abs(img.data[i + 2] - img.data[j + 2]);
    const { band } = state;
    const columns = state.rows.length > 0 ? { left: state.rows[0].index.left, right: state.rows[0].email.right } : band;
    let differ = 0;
    let total = 0;
    for (let y = Math.ceil(band.top); y < Math.floor(band.bottom); y++) {
      for (let x = Math.ceil(columns.left); x < Math.floor(columns.right); x++) {
        const i = at(a, x, y);
        total++;
        if ([0, 1, 2].some((c) => Math.abs(a.data[i + c] - b.data[i + c]) > 16)) differ++;
      }
    }
    const inked = (row, cell) => {
      const ground = at(a, band.left + 1, (row.top + row.bottom) / 2);
      for (let y = Math.ceil(row.top) + 1; y < Math.floor(row.bottom) - 1; y++) {
        for (let x = Math.ceil(cell.left); x < Math.floor(cell.right); x++) {
          if (far(a, at(a, x, y), ground) > 96) return true;
        }
      }
      return false;
    };
    const whole = state.rows.filter((r) => r.top >= band.top - 0.5 && r.bottom <= band.bottom + 0.5);
    return {
      differ,
      total,
      checked: whole.map((r) => r.n),
      blank: whole.filter((r) => !inked(r, r.index) || !inked(r, r.email)).map((r) => r.n),
    };
  });
}

// What is wrong with the rows of a band (tableBand), as texts: rows that are
// not consecutive, or not as far down the list as the scroll position is down
// its range (to within a hundredth of the list: the thumb shows where the
// view is).
export function rowFaults(state) {
  const faults = [];
  const numbers = state.rows.map((r) => r.n);
  if (numbers.some((n, i) => n !== numbers[0] + i)) faults.push(`rows not consecutive: ${numbers.join(', ')}`);
  const expected = (state.scrollTop / state.scrollMax) * state.rowCount;
  if (!(Math.abs(numbers[0] - expected) <= state.rowCount / 100)) {
    faults.push(`row ${numbers[0]} shows first at ${state.scrollTop} of ${state.scrollMax}`);
  }
  return faults;
}

// What is wrong with a painted band ({ state, paint }: tableBand and
// comparePaint of one gesture), as texts: a row painted blank, pixels that
// differ from the same rows painted at the top, the faults of rowFaults, a
// scroll range that is not `scrollHeight`.
export function bandFaults({ state, paint }, scrollHeight) {
  const faults = [];
  if (paint.blank.length > 0) faults.push(`rows painted blank: ${paint.blank.join(', ')}`);
  if (paint.checked.length < 3) faults.push(`only ${paint.checked.length} whole rows`);
  if (paint.differ > 0) faults.push(`${paint.differ} of ${paint.total} pixels differ from the same rows painted at the top`);
  faults.push(...rowFaults(state));
  if (state.scrollHeight !== scrollHeight) faults.push(`the scroll range is ${state.scrollHeight}, not ${scrollHeight}`);
  return faults;
}

// The rows that a person sees in a band (tableBand): the first and the last
// of those with at least half their height in it; and how many rows the band
// holds whole.
export function shownRows({ band, rows }) {
  const seen = rows.filter((r) => Math.min(r.bottom, band.bottom) - Math.max(r.top, band.top) >= (r.bottom - r.top) / 2);
  const height = rows.length > 0 ? rows[0].bottom - rows[0].top : 1;
  return {
    first: seen.length > 0 ? seen[0].n : NaN,
    last: seen.length > 0 ? seen[seen.length - 1].n : NaN,
    inView: Math.floor((band.bottom - band.top) / height + 0.01),
  };
}

// A run of presses of `key` (PageDown or PageUp), from `pages`: the bands
// (tableBand) before the first press and after each. Each press moves the
// view by the rows in view, give or take one (by fewer only where it reaches
// the end of the list it goes to), and shows the row after the last one seen
// before it (PageUp: the one before the first), so that every row is seen;
// at that end a press moves nothing. Gives the faults as texts, and the rows
// each press moved.
export function pagingFaults(pages, key) {
  const faults = [];
  const moves = [];
  const down = key === 'PageDown';
  pages.forEach((state, i) => {
    faults.push(...rowFaults(state).map((f) => `${key} ${i}: ${f}`));
    if (i === 0) return;
    const before = pages[i - 1];
    const a = shownRows(before);
    const b = shownRows(state);
    const moved = down ? b.first - a.first : a.first - b.first;
    moves.push(moved);
    const wasAtEnd = down ? a.last === before.rowCount && before.scrollTop >= before.scrollMax - 1
      : a.first === 1 && before.scrollTop <= 1;
    if (wasAtEnd) {
      if (moved !== 0) faults.push(`${key} ${i}: moved ${moved} rows from the end of the list`);
      return;
    }
    const reachedEnd = down ? b.last === state.rowCount : b.first === 1;
    if (moved > a.inView + 1 || (moved < a.inView - 1 && !reachedEnd)) {
      faults.push(`${key} ${i}: moved ${moved} rows (${a.first} to ${b.first}) with ${a.inView} in view`);
    }
    if (down ? b.first > a.last + 1 : b.last < a.first - 1) {
      const [from, to] = down ? [a.last + 1, b.first - 1] : [b.last + 1, a.first - 1];
      faults.push(`${key} ${i}: rows ${from} to ${to} never shown`);
    }
  });
  return { faults, moves };
}

// Counts, from now on, the pixels by which the wheel has been turned over the
// page (down positive), as each wheel event says: what a table at full pitch
// moves by. wheelTurned() reads the count.
export function countWheel() {
  if (window.twkWheelTurned === undefined) {
    const line = 40;  // the engines' step for a wheel given in lines
    window.addEventListener('wheel', (e) => {
      window.twkWheelTurned += e.deltaY * (e.deltaMode === 1 ? line : e.deltaMode === 2 ? innerHeight : 1);
    }, { capture: true, passive: true });
  }
  window.twkWheelTurned = 0;
  return true;
}

export function wheelTurned() {
  return window.twkWheelTurned;
}

// Resolves to the band (tableBand) once the table has left the scroll
// position `from` and holds still (tableStill); to null if it has not moved
// within `patience` ms.
export function tableMoved(from, patience) {
  const start = performance.now();
  return new Promise((done) => {
    const frame = () => {
      if (document.getElementById('results-table').scrollTop !== from) {
        tableStill(patience).then((still) => done(still ? tableBand() : null));
      } else if (performance.now() - start > patience) {
        done(null);
      } else {
        requestAnimationFrame(frame);
      }
    };
    frame();
  });
}
