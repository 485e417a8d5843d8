// Whether the results fit the window. A plain function without imports: the
// Chromium test hands it to the page, and the WebKitGTK window test
// (tests/window) runs this file's text inside the page itself.

// What the results show, read once every transition has ended: the summary's
// notes, the banners, and why the results do not fit the window, if they do
// not: the page or the view scrolls, the action bar is not on the window's
// bottom edge, or a table is under its smallest height (head 32, three rows
// of 36, border 2) or reaches under the bar.
export function resultsRoom() {
  const box = (sel) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: el.offsetHeight, client: el.clientHeight };
  };
  const faults = [];
  const page = document.scrollingElement;
  const view = document.querySelector('.view');
  if (page.scrollHeight > page.clientHeight) faults.push(`the page scrolls by ${page.scrollHeight - page.clientHeight} px`);
  if (view.scrollHeight > view.clientHeight) faults.push(`the view scrolls by ${view.scrollHeight - view.clientHeight} px`);
  const table = box('.results-table');
  const head = box('.results-table__head');
  const bar = box('.results-view .action-bar');
  // Under a table the bar sits on the window's bottom edge; it never ends below it.
  if (bar.bottom > innerHeight + 0.5 || (table && Math.abs(bar.bottom - innerHeight) > 0.5)) {
    faults.push(`the action bar ends at ${bar.bottom}`);
  }
  if (table) {
    if (table.height < 32 + 3 * 36 + 2 || table.client - head.height < 3 * 36) {
      faults.push(`the table is ${table.height} px high, ${table.client - head.height} px for rows`);
    }
    if (table.bottom > bar.top + 0.5) faults.push('the table reaches under the action bar');
  }
  return {
    notes: [...document.querySelectorAll('.smtp-note')].map((n) => n.textContent),
    banners: ['.update-banner', '.error-alert'].filter((s) => document.querySelector(s) !== null),
    faults,
  };
}
