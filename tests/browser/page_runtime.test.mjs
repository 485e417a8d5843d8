// The page runtime in a real engine: patches applied node by node, delegated
// listeners with declared preventDefault/stopPropagation, event messages,
// scripts, focus answers and native drags.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, openRuntime, waitFor } from './harness.mjs';

const el = (id, tag, extra = {}) => ({ op: 'create', id, tag, ...extra });
const text = (id, t) => ({ op: 'text', id, text: t });
const ins = (parent, id, beforeId) => (beforeId === undefined ? { op: 'insert', parent, id } : { op: 'insert', parent, id, before: beforeId });
const move = (parent, id, beforeId) => (beforeId === undefined ? { op: 'move', parent, id } : { op: 'move', parent, id, before: beforeId });
const attr = (id, name, value) => ({ op: 'set_attr', id, name, value });
const listen = (id, event, extra = {}) => ({ op: 'listen', id, event, ...extra });

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

describe('patches', () => {
  test('keep node identity, focus and caret across later patches', async () => {
    const rt = await openRuntime(browser);
    try {
      await rt.apply([
        el(1, 'div'), attr(1, 'class', 'field'),
        el(2, 'input'), attr(2, 'id', 'name'), { op: 'set_prop', id: 2, name: 'value', value: 'hello world' },
        ins(1, 2), ins(0, 1),
        listen(2, 'input'),
        { op: 'focus', id: 2, req: 7 },
      ]);
      await waitFor(() => rt.posted.some((m) => m.type === 'focus'));
      assert.deepEqual(rt.posted.find((m) => m.type === 'focus'), { type: 'focus', req: 7, ok: true });

      await rt.page.evaluate(() => {
        const input = document.getElementById('name');
        window.kept = input;
        input.setSelectionRange(5, 5);
      });
      await rt.page.keyboard.type('!');
      await waitFor(() => rt.events().length === 1);
      assert.deepEqual(rt.events()[0], { type: 'event', event: 'input', target: 2, value: 'hello! world', seq: 1 });

      // The framework writes the value back on every render: the same text must
      // leave the caret where it is; the parent's attributes change around it.
      await rt.apply([
        { op: 'set_prop', id: 2, name: 'value', value: 'hello! world' },
        attr(1, 'class', 'field is-invalid'),
        el(3, 'p'), text(4, 'Too short'), ins(3, 4), ins(1, 3),
      ]);
      const state = await rt.page.evaluate(() => {
        const input = document.getElementById('name');
        return {
          same: input === window.kept,
          focused: document.activeElement === input,
          caret: input.selectionStart,
          html: document.getElementById('twk-root').innerHTML,
        };
      });
      assert.deepEqual(state, {
        same: true, focused: true, caret: 6,
        html: '<div class="field is-invalid"><input id="name"><p>Too short</p></div>',
      });

      // A different value replaces the text.
      await rt.apply([{ op: 'set_prop', id: 2, name: 'value', value: '' }]);
      assert.equal(await rt.page.evaluate(() => document.getElementById('name').value), '');
    } finally {
      await rt.close();
    }
  });

  // With the engine's atomic move, and without it (the reinsert path that
  // engines lacking moveBefore take).
  for (const atomic of [true, false]) {
  test(`keyed moves reorder the same nodes and keep focus and caret (atomic move: ${atomic})`, async () => {
    const rt = await openRuntime(browser);
    try {
      if (!atomic) await rt.page.evaluate(() => { Element.prototype.moveBefore = undefined; });
      const rows = [];
      for (const [i, name] of ['a', 'b', 'c', 'd'].entries()) {
        const li = 10 + i * 2;
        rows.push(el(li, 'li'), el(li + 1, 'input'), attr(li + 1, 'id', 'row-' + name), { op: 'set_prop', id: li + 1, name: 'value', value: name + name + name }, ins(li, li + 1));
      }
      await rt.apply([el(1, 'ul'), ...rows, ins(1, 10), ins(1, 12), ins(1, 14), ins(1, 16), ins(0, 1)]);
      await rt.page.evaluate(() => {
        window.before = [...document.querySelectorAll('li')];
        document.getElementById('row-c').focus();
        document.getElementById('row-c').setSelectionRange(1, 2);
      });
      // d c a b: the focused row moves, then another row moves around it.
      await rt.apply([move(1, 16, 10), move(1, 14, 10)]);
      const after1 = await rt.page.evaluate(() => {
        const now = [...document.querySelectorAll('li')];
        return {
          order: now.map((li) => li.firstChild.value[0]).join(''),
          same: now.every((li) => window.before.includes(li)),
          focused: document.activeElement && document.activeElement.id,
          caret: [document.activeElement.selectionStart, document.activeElement.selectionEnd],
        };
      });
      assert.deepEqual(after1, { order: 'dcab', same: true, focused: 'row-c', caret: [1, 2] });
      // A move to the end (no "before").
      await rt.apply([move(1, 16)]);
      const order = await rt.page.evaluate(() => [...document.querySelectorAll('li')].map((li) => li.firstChild.value[0]).join(''));
      assert.equal(order, 'cabd');
    } finally {
      await rt.close();
    }
  });
  }

  test('a value rendered before the host saw the latest typing does not overwrite it', async () => {
    const rt = await openRuntime(browser);
    try {
      await rt.apply([el(1, 'input'), attr(1, 'id', 'q'), listen(1, 'input'), ins(0, 1)]);
      await rt.page.focus('#q');
      await rt.page.keyboard.type('ab');
      await waitFor(() => rt.events().length === 2);
      assert.deepEqual(rt.events().map((e) => [e.value, e.seq]), [['a', 1], ['ab', 2]]);
      const value = () => rt.page.evaluate(() => document.getElementById('q').value);
      const setValue = (v, ack) => rt.page.evaluate((b) => window.twkReceive(b), { patches: [{ op: 'set_prop', id: 1, name: 'value', value: v }], scripts: [], ack });
      // Rendered before any input, and after the first only: both stale.
      await setValue('', 0);
      await setValue('a', 1);
      assert.equal(await value(), 'ab');
      // Rendered after the latest input: applied, also when the framework changed the text.
      await setValue('AB', 2);
      assert.equal(await value(), 'AB');
      await setValue('', 5);
      assert.equal(await value(), '');
    } finally {
      await rt.close();
    }
  });

  test('SVG elements are created in the SVG namespace, HTML in the HTML one', async () => {
    const rt = await openRuntime(browser);
    try {
      await rt.apply([
        el(1, 'span'),
        el(2, 'svg', { ns: 'svg' }), attr(2, 'viewBox', '0 0 24 24'),
        el(3, 'path', { ns: 'svg' }), attr(3, 'd', 'M4 12l5 5L20 6'),
        ins(2, 3), ins(1, 2), ins(0, 1),
      ]);
      const ns = await rt.page.evaluate(() => {
        const svg = document.querySelector('svg');
        const path = document.querySelector('path');
        return {
          span: document.querySelector('span').namespaceURI,
          svg: svg.namespaceURI,
          path: path.namespaceURI,
          isSvg: path instanceof SVGPathElement,
          viewBox: svg.viewBox.baseVal.width,
          length: Math.round(path.getTotalLength()),
        };
      });
      assert.deepEqual(ns, {
        span: 'http://www.w3.org/1999/xhtml',
        svg: 'http://www.w3.org/2000/svg',
        path: 'http://www.w3.org/2000/svg',
        isSvg: true,
        viewBox: 24,
        length: 23,
      });
    } finally {
      await rt.close();
    }
  });

  test('text is never interpreted as markup', async () => {
    const rt = await openRuntime(browser);
    const markup = '<img src=x onerror="window.pwned=1"><b>bold</b>&amp;';
    try {
      await rt.apply([
        el(1, 'p'), attr(1, 'title', markup), text(2, markup), ins(1, 2), ins(0, 1),
      ]);
      await rt.apply([el(3, 'p'), text(4, 'x'), ins(3, 4), ins(0, 3), { op: 'set_text', id: 4, text: markup }]);
      const seen = await rt.page.evaluate(() => ({
        texts: [...document.querySelectorAll('p')].map((p) => p.textContent),
        title: document.querySelector('p').getAttribute('title'),
        elements: document.getElementById('twk-root').querySelectorAll('img, b').length,
        pwned: window.pwned === 1,
      }));
      assert.deepEqual(seen, { texts: [markup, markup], title: markup, elements: 0, pwned: false });
    } finally {
      await rt.close();
    }
  });

  test('no attribute or property value is run as script or parsed as markup', async () => {
    const rt = await openRuntime(browser);
    const markup = '<img src=x onerror="window.pwned=1">';
    try {
      await rt.apply([
        el(1, 'a'), attr(1, 'id', 'link'), text(2, 'go'), ins(1, 2), ins(0, 1),
        attr(1, 'onclick', 'window.pwned=1'), attr(1, 'ONmouseover', 'window.pwned=1'),
        attr(1, 'href', ' \tjava\nscript:window.pwned=1'),
        el(3, 'div'), attr(3, 'id', 'box'), ins(0, 3),
        ...['innerHTML', 'outerHTML', 'onclick'].map((name) => ({ op: 'set_prop', id: 3, name, value: markup })),
        el(4, 'iframe'), attr(4, 'srcdoc', markup), ins(0, 4),
        // Ordinary names still apply.
        attr(3, 'title', 'kept'), { op: 'set_prop', id: 3, name: 'title', value: 'prop kept' },
        attr(1, 'href', '#top'),
      ]);
      await rt.page.click('#link');
      await rt.page.evaluate(() => document.getElementById('box').click());
      await rt.page.waitForTimeout(100);
      const seen = await rt.page.evaluate(() => ({
        href: document.getElementById('link').getAttribute('href'),
        handlers: document.getElementById('link').getAttributeNames().filter((n) => n.startsWith('on')),
        boxChildren: document.getElementById('box').childNodes.length,
        boxTitle: document.getElementById('box').title,
        srcdoc: document.querySelector('iframe').hasAttribute('srcdoc'),
        imgs: document.querySelectorAll('img').length,
        pwned: window.pwned === 1,
      }));
      assert.deepEqual(seen, {
        href: '#top', handlers: [], boxChildren: 0, boxTitle: 'prop kept', srcdoc: false, imgs: 0, pwned: false,
      });
    } finally {
      await rt.close();
    }
  });

  test('remove forgets the subtree: later ops and events on it do nothing', async () => {
    const rt = await openRuntime(browser);
    try {
      await rt.apply([
        el(1, 'div'), el(2, 'button'), attr(2, 'id', 'gone'), text(3, 'x'), ins(2, 3), ins(1, 2), ins(0, 1),
        listen(1, 'click'),
      ]);
      await rt.page.evaluate(() => { window.gone = document.getElementById('gone'); });
      await rt.apply([{ op: 'remove', id: 2 }, attr(2, 'class', 'back'), ins(1, 2)]);
      const state = await rt.page.evaluate(() => ({
        html: document.getElementById('twk-root').innerHTML,
        cls: window.gone.getAttribute('class'),
      }));
      assert.deepEqual(state, { html: '<div></div>', cls: null });
      await rt.page.evaluate(() => { document.body.appendChild(window.gone); window.gone.click(); });
      // The node that stayed sends its own click after anything the removed one sent.
      await rt.page.evaluate(() => document.querySelector('#twk-root > div').click());
      await waitFor(() => rt.events().length > 0);
      assert.deepEqual(rt.events().map((e) => e.target), [1]);
    } finally {
      await rt.close();
    }
  });

  test('scripts run after the patches of their batch, in order, past a failing one', async () => {
    const rt = await openRuntime(browser);
    try {
      await rt.apply(
        [el(1, 'button'), attr(1, 'id', 'help-trigger'), ins(0, 1)],
        [
          'window.order = [document.getElementById("help-trigger") !== null];',
          'throw new Error("boom");',
          'window.order.push(2); document.getElementById("help-trigger")?.focus();',
        ],
      );
      const state = await rt.page.evaluate(() => ({ order: window.order, focused: document.activeElement.id }));
      assert.deepEqual(state, { order: [true, 2], focused: 'help-trigger' });
    } finally {
      await rt.close();
    }
  });
});

describe('events', () => {
  // A small tree: div#outer(click) > button#inner(click, stop) > span; input(keydown).
  async function tree(rt, innerStop, keyPrevent) {
    await rt.apply([
      el(1, 'div'), attr(1, 'id', 'outer'), listen(1, 'click'),
      el(2, 'button'), attr(2, 'id', 'inner'), listen(2, 'click', innerStop ? { stop: true } : {}),
      el(3, 'span'), text(4, 'go'), ins(3, 4), ins(2, 3), ins(1, 2),
      el(5, 'input'), attr(5, 'id', 'field'), listen(5, 'keydown', keyPrevent === undefined ? {} : { prevent: keyPrevent }),
      ins(1, 5), ins(0, 1),
    ]);
    await rt.page.evaluate(() => {
      window.seen = [];
      window.addEventListener('click', (e) => window.seen.push('window-click'));
      window.addEventListener('keydown', (e) => window.seen.push(e.key + ':' + e.defaultPrevented));
    });
    // A key also reports the client height of the element that listens.
    return rt.page.$eval('#field', (f) => f.clientHeight);
  }

  test('a click reports the innermost node; stop is applied in the page', async () => {
    for (const stop of [false, true]) {
      const rt = await openRuntime(browser);
      try {
        await tree(rt, stop);
        await rt.page.click('#inner span');
        await waitFor(() => rt.events().length === 1);
        assert.deepEqual(rt.events()[0], { type: 'event', event: 'click', target: 3 });
        const seen = await rt.page.evaluate(() => window.seen);
        assert.deepEqual(seen, stop ? [] : ['window-click'], `stop=${stop}`);
      } finally {
        await rt.close();
      }
    }
  });

  test('keydown prevents the default only for the declared keys', async () => {
    // An undeclared Tab is held back too: the page moves the focus itself (see 'Tab order').
    const cases = [
      { prevent: ['Tab'], key: 'Tab', prevented: true, moved: false },
      { prevent: ['Tab'], key: 'a', prevented: false },
      { prevent: [' ', 'Enter', 'ArrowLeft'], key: 'Enter', prevented: true },
      { prevent: [' ', 'Enter', 'ArrowLeft'], key: 'Escape', prevented: false },
      { prevent: undefined, key: 'Tab', prevented: true, moved: true },
    ];
    for (const c of cases) {
      const rt = await openRuntime(browser);
      try {
        const height = await tree(rt, false, c.prevent);
        await rt.page.focus('#field');
        await rt.page.keyboard.press(c.key === 'a' ? 'KeyA' : c.key);
        await waitFor(() => rt.events().length === 1);
        assert.deepEqual(rt.events()[0], { type: 'event', event: 'keydown', target: 5, key: c.key, shift: false, height });
        const state = await rt.page.evaluate(() => ({ seen: window.seen, value: document.getElementById('field').value, focus: document.activeElement.id }));
        assert.deepEqual(state.seen, [c.key + ':' + c.prevented], JSON.stringify(c));
        if (c.key === 'Tab') assert.equal(state.focus !== 'field', c.moved, 'Tab moves focus unless a handler holds it');
        if (c.key === 'a') assert.equal(state.value, 'a');
      } finally {
        await rt.close();
      }
    }
  });

  test('shift is reported with the key', async () => {
    const rt = await openRuntime(browser);
    try {
      const height = await tree(rt, false, ['Tab']);
      await rt.page.focus('#field');
      await rt.page.keyboard.press('Shift+Tab');
      await waitFor(() => rt.events().some((e) => e.key === 'Tab'));
      assert.deepEqual(rt.events().find((e) => e.key === 'Tab'), { type: 'event', event: 'keydown', target: 5, key: 'Tab', shift: true, height });
    } finally {
      await rt.close();
    }
  });

  // WebKitGTK names Shift+Tab (ISO_Left_Tab) "Unidentified", with the physical key Tab.
  test('a key named "Unidentified" on the Tab key is Tab, to the handlers and the page', async () => {
    for (const declared of [true, false]) {
      const rt = await openRuntime(browser);
      try {
        const height = await tree(rt, false, declared ? ['Tab'] : []);
        const state = await rt.page.evaluate(() => {
          const field = document.getElementById('field');
          field.focus();
          const e = new KeyboardEvent('keydown', { key: 'Unidentified', code: 'Tab', shiftKey: true, bubbles: true, cancelable: true });
          field.dispatchEvent(e);
          return { prevented: e.defaultPrevented, focus: document.activeElement.id };
        });
        await waitFor(() => rt.events().length === 1);
        assert.deepEqual(rt.events()[0], { type: 'event', event: 'keydown', target: 5, key: 'Tab', shift: true, height });
        // Held by its handler, or moved back by the page.
        assert.deepEqual(state, { prevented: true, focus: declared ? 'field' : 'inner' }, `declared: ${declared}`);
      } finally {
        await rt.close();
      }
    }
  });

  test('nodes without a listener on the path send nothing', async () => {
    const rt = await openRuntime(browser);
    try {
      await rt.apply([el(1, 'p'), attr(1, 'id', 'quiet'), text(2, 'quiet'), ins(1, 2), ins(0, 1), listen(1, 'keydown')]);
      await rt.page.click('#quiet');
      // A listened-to node sends its click after anything the quiet one sent.
      await rt.apply([el(3, 'button'), attr(3, 'id', 'heard'), ins(0, 3), listen(3, 'click')]);
      await rt.page.click('#heard');
      await waitFor(() => rt.events().length > 0);
      assert.deepEqual(rt.events().map((e) => e.target), [3]);
    } finally {
      await rt.close();
    }
  });

  test('scroll reports the scrolled element its own position and height', async () => {
    const rt = await openRuntime(browser);
    try {
      const rows = [];
      for (let i = 0; i < 50; i++) rows.push(el(100 + i, 'div'), text(200 + i, 'row ' + i), ins(100 + i, 200 + i), ins(1, 100 + i));
      await rt.apply([el(1, 'div'), attr(1, 'id', 'list'), attr(1, 'style', 'height:100px;overflow:auto'), ...rows, ins(0, 1), listen(1, 'scroll')]);
      await rt.page.evaluate(() => { document.getElementById('list').scrollTop = 120; });
      await waitFor(() => rt.events().length > 0);
      assert.deepEqual(rt.events().at(-1), { type: 'event', event: 'scroll', target: 1, top: 120, height: 100 });
    } finally {
      await rt.close();
    }
  });

  // A list of rows (div#list, 100 px high, scrolling) whose wheel listener
  // prevents the scroll or not; the wheel is turned over a row inside it.
  test('the wheel reports its pixels and the listening element\'s height, and is prevented where declared', async () => {
    for (const prevent of [true, false]) {
      const rt = await openRuntime(browser);
      try {
        const rows = [];
        for (let i = 0; i < 50; i++) rows.push(el(100 + i, 'div'), text(200 + i, 'row ' + i), ins(100 + i, 200 + i), ins(1, 100 + i));
        await rt.apply([el(1, 'div'), attr(1, 'id', 'list'), attr(1, 'style', 'height:100px;overflow:auto'), ...rows,
          ins(0, 1), listen(1, 'wheel', prevent ? { prevent: true } : {})]);
        const row = await rt.page.$eval('#list', (l) => { const r = l.children[3].getBoundingClientRect(); return { x: r.x + 5, y: r.y + 5 }; });
        await rt.page.mouse.move(row.x, row.y);
        await rt.page.mouse.wheel(0, 60);
        await waitFor(() => rt.events().length === 1);
        // Sent to the listening list, which outlives its rows.
        assert.deepEqual(rt.events()[0], { type: 'event', event: 'wheel', target: 1, dy: 60, height: 100 });
        if (prevent) {
          assert.equal(await rt.page.$eval('#list', (l) => l.scrollTop), 0, 'the list did not scroll');
        } else {
          await waitFor(() => rt.page.$eval('#list', (l) => l.scrollTop > 0));
        }
        // A wheel given in lines or pages is reported in pixels.
        await rt.page.$eval('#list', (l) => {
          for (const [deltaY, deltaMode] of [[3, 1], [-1, 2]]) {
            l.children[3].dispatchEvent(new WheelEvent('wheel', { deltaY, deltaMode, bubbles: true, cancelable: true }));
          }
        });
        await waitFor(() => rt.events().length === 3);
        assert.deepEqual(rt.events().slice(1).map((e) => e.dy), [120, -100]);
      } finally {
        await rt.close();
      }
    }
  });

  test('native file drags go to the element under the pointer, carrying their number', async () => {
    const rt = await openRuntime(browser);
    try {
      await rt.apply([
        el(1, 'div'), attr(1, 'id', 'drop'), attr(1, 'style', 'position:fixed;inset:0'),
        listen(1, 'dragenter'), listen(1, 'dragover', { prevent: true }), listen(1, 'dragleave'), listen(1, 'drop'),
        ins(0, 1),
      ]);
      await rt.page.evaluate(() => {
        window.twkNativeDrag({ kind: 'dragenter', x: 50, y: 50, seq: 1 });
        window.twkNativeDrag({ kind: 'dragover', x: 60, y: 60, seq: 2 });
        window.twkNativeDrag({ kind: 'dragleave', seq: 3 });
        window.twkNativeDrag({ kind: 'drop', x: 5, y: 5, seq: 4 });
      });
      assert.deepEqual(rt.events(), [
        { type: 'event', event: 'dragenter', target: 1, paths: [], native: 1 },
        { type: 'event', event: 'dragover', target: 1, paths: [], native: 2 },
        { type: 'event', event: 'dragleave', target: 1, paths: [], native: 3 },
        { type: 'event', event: 'drop', target: 1, paths: [], native: 4 },
      ]);
    } finally {
      await rt.close();
    }
  });
});

// The page is the whole application: Tab goes round its stops and never leaves
// it, from whatever has the focus, alike in every engine.
describe('Tab order', () => {
  // Stops: first, seg-b (the chosen option of its group), box, inner, last.
  const PAGE = '<button id="first">first</button>'
    + '<div role="radiogroup"><button id="seg-a" role="radio" tabindex="-1">a</button>'
    + '<button id="seg-b" role="radio" tabindex="0">b</button><button id="seg-c" role="radio" tabindex="-1">c</button></div>'
    + '<button id="off" disabled>off</button><span id="minus" tabindex="-1">minus</span>'
    + '<div hidden><button id="unseen">unseen</button></div>'
    + '<div id="box" tabindex="0"><a id="inner" href="#inner">inner</a></div><input id="last">';
  // A modal dialog over the same page: while it is open it is all the page there is.
  const DIALOG = '<div role="dialog" aria-modal="true" tabindex="-1" id="panel"><button id="d1">d1</button><button id="d2">d2</button></div>';

  // From the focused element (null: nothing, the page itself), Tab or Shift+Tab gives `to`.
  const cases = [
    [PAGE, null, 'Tab', 'first'], [PAGE, null, 'Shift+Tab', 'last'],
    [PAGE, 'last', 'Tab', 'first'], [PAGE, 'first', 'Shift+Tab', 'last'],
    [PAGE, 'first', 'Tab', 'seg-b'], [PAGE, 'box', 'Shift+Tab', 'seg-b'],
    // An option that an arrow key left out of the Tab order: past its group either way.
    [PAGE, 'seg-a', 'Tab', 'box'], [PAGE, 'seg-a', 'Shift+Tab', 'first'],
    [PAGE, 'seg-c', 'Tab', 'box'], [PAGE, 'seg-c', 'Shift+Tab', 'first'],
    [PAGE, 'seg-b', 'Tab', 'box'], [PAGE, 'seg-b', 'Shift+Tab', 'first'],
    [PAGE, 'minus', 'Tab', 'box'], [PAGE, 'minus', 'Shift+Tab', 'seg-b'],
    [PAGE, 'box', 'Tab', 'inner'], [PAGE, 'inner', 'Shift+Tab', 'box'],
    [PAGE + DIALOG, null, 'Tab', 'd1'], [PAGE + DIALOG, null, 'Shift+Tab', 'd2'],
    [PAGE + DIALOG, 'panel', 'Tab', 'd1'], [PAGE + DIALOG, 'd2', 'Tab', 'd1'], [PAGE + DIALOG, 'first', 'Tab', 'd1'],
  ];

  test('Tab and Shift+Tab go on from the focused element and come round at the ends', async () => {
    const rt = await openRuntime(browser);
    try {
      const seen = [];
      for (const [html, from, key] of cases) {
        const to = await rt.page.evaluate(([h, f]) => {
          const root = document.getElementById('twk-root');
          root.innerHTML = h;
          document.activeElement?.blur();
          if (f !== null) document.getElementById(f).focus();
          return document.activeElement?.id || null;
        }, [html, from]);
        assert.equal(to, from, `${from} takes the focus`);
        await rt.page.keyboard.press(key);
        seen.push(await rt.page.evaluate(() => document.activeElement?.id || null));
      }
      assert.deepEqual(seen, cases.map((c) => c[3]));
    } finally {
      await rt.close();
    }
  });
});
