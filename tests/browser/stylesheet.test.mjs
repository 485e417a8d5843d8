// The embedded stylesheet in Chromium: every declaration of the source survives
// the engine's parser, the themes compute to their tokens, reduced motion keeps
// the fades and drops the movement, and the banner stack moves the views down.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { compareWithCssom, parseSource, readCssom, sourceKey, squash, wantedProperties } from './css_source.mjs';
import { TOOL, launchBrowser } from './harness.mjs';

const CSS = execFileSync(TOOL, ['print-stylesheet'], { encoding: 'utf8' });

// Declarations Chromium is known to drop, by property, with the reason.
const EXPECTED_DROPS = new Map([
  ['-webkit-backdrop-filter', 'Chromium knows only the unprefixed backdrop-filter; the prefix is for WebKit'],
]);

// Inline custom properties that components write and the rules read.
const INLINE_PROPERTIES = ['--seg-n', '--seg-i', '--preview-cols', '--index-digits'];

const SOURCE = parseSource(CSS);

// `prepare` sets the page up (viewport, emulated media) before anything is styled,
// so that no transition runs from the defaults.
async function openStylesheet(context, body = '', prepare = async () => {}) {
  const page = await context.newPage();
  await page.setContent('<!doctype html><html lang="en"><head><meta charset="utf-8"></head>'
    + '<body><div id="twk-root"></div></body></html>');
  await prepare(page);
  // Inserted as the page runtime inserts it: a text node, never parsed as markup.
  await page.evaluate(({ css, html }) => {
    const root = document.getElementById('twk-root');
    const style = document.createElement('style');
    style.textContent = css;
    root.append(style);
    root.insertAdjacentHTML('beforeend', html);
  }, { css: CSS, html: body });
  return page;
}

describe('stylesheet in Chromium', () => {
  let browser;
  let context;
  before(async () => {
    browser = await launchBrowser();
    context = await browser.newContext({ viewport: { width: 1024, height: 720 } });
    await context.route('**/*', (route) => route.abort());
  });
  after(async () => {
    await context?.close();
    await browser?.close();
  });

  test('the source parses into rules with declarations', () => {
    assert.ok(SOURCE.length > 250, `only ${SOURCE.length} rules parsed`);
    const duplicates = [];
    for (const rule of SOURCE) {
      const seen = new Set();
      for (const d of rule.declarations ?? []) {
        if (seen.has(d.property)) duplicates.push(`${rule.prelude} { ${d.property} }`);
        seen.add(d.property);
      }
    }
    assert.deepEqual(duplicates, [], 'a property declared twice in one rule: the first is dead');
  });

  test('Chromium keeps every rule and every declaration', async () => {
    const page = await openStylesheet(context);
    const cssom = await page.evaluate(readCssom, wantedProperties(SOURCE));
    await page.close();
    const problems = compareWithCssom(SOURCE, cssom, EXPECTED_DROPS);
    assert.deepEqual(problems, []);
  });

  test('every var() names a token or an inline property', () => {
    const defined = new Set(INLINE_PROPERTIES);
    for (const rule of SOURCE) {
      for (const d of rule.declarations ?? []) if (d.property.startsWith('--')) defined.add(d.property);
    }
    const missing = new Set();
    for (const rule of SOURCE) {
      for (const d of rule.declarations ?? []) {
        for (const m of d.value.matchAll(/var\(\s*(--[\w-]+)/g)) if (!defined.has(m[1])) missing.add(m[1]);
      }
    }
    assert.deepEqual([...missing], []);
  });

  test('outside the theme blocks every colour is a token', async () => {
    const page = await openStylesheet(context);
    const themed = new Set([':root, [data-theme="light"]', '[data-theme="dark"]']);
    const literals = [];
    const candidates = [];
    for (const rule of SOURCE) {
      if (!rule.declarations || themed.has(sourceKey(rule))) continue;
      for (const d of rule.declarations) {
        if (/#[0-9a-f]{3,8}\b|\b(rgba?|hsla?|hwb|lab|lch|oklab|oklch|color|color-mix)\(/i.test(d.value)) {
          literals.push(`${rule.prelude} { ${d.property} }: ${d.value}`);
        }
        // Transitions name properties ("background" is also an old system colour).
        if (d.property.startsWith('transition')) continue;
        for (const word of d.value.replace(/var\([^)]*\)/g, '').match(/[a-z][a-z-]*/gi) ?? []) {
          candidates.push({ where: `${rule.prelude} { ${d.property} }`, word, property: d.property });
        }
      }
    }
    const allowed = (c) => ['transparent', 'currentcolor', 'inherit', 'initial', 'unset', 'revert']
      .includes(c.word.toLowerCase())
      || (c.word === 'black' && /^(-webkit-)?mask$/.test(c.property));
    const colours = await page.evaluate(
      (list) => list.filter((c) => CSS.supports('color', c.word)),
      candidates.filter((c) => !allowed(c)),
    );
    await page.close();
    assert.deepEqual([...literals, ...colours.map((c) => `${c.where}: ${c.word}`)], []);
  });

  test('the tokens compute per theme, light without an attribute', async () => {
    const page = await openStylesheet(context,
      '<div class="app-root" id="none"></div><div class="app-root" id="light" data-theme="light"></div>'
      + '<div class="app-root" id="dark" data-theme="dark"></div>');
    const block = (key) => SOURCE.find((r) => sourceKey(r) === key).declarations;
    const light = block(':root, [data-theme="light"]').filter((d) => d.property.startsWith('--'));
    const dark = block('[data-theme="dark"]').filter((d) => d.property.startsWith('--'));
    assert.equal(light.length, 26);
    assert.deepEqual(dark.map((d) => d.property), light.map((d) => d.property));
    const names = light.map((d) => d.property);
    const computed = await page.evaluate((props) => Object.fromEntries(['none', 'light', 'dark'].map((id) => {
      const s = getComputedStyle(document.getElementById(id));
      return [id, {
        tokens: props.map((p) => s.getPropertyValue(p).replace(/\s+/g, ' ').trim()),
        background: s.backgroundColor,
        color: s.color,
        scheme: s.colorScheme,
      }];
    })), names);
    await page.close();
    const values = (decls) => decls.map((d) => squash(d.value));
    assert.deepEqual(computed.none.tokens, values(light));
    assert.deepEqual(computed.light.tokens, values(light));
    assert.deepEqual(computed.dark.tokens, values(dark));
    // The root paints with its theme's tokens.
    assert.equal(computed.none.background, 'oklch(0.985 0.001 260)');
    assert.equal(computed.dark.background, 'oklch(0.165 0.003 260)');
    assert.equal(computed.dark.color, 'oklch(0.965 0.001 260)');
    assert.deepEqual([computed.none.scheme, computed.light.scheme, computed.dark.scheme],
      ['light', 'light', 'dark']);
    // The logo looks the same in both themes.
    const mark = (t) => names.map((n, i) => (n.startsWith('--mark-') ? t[i] : null)).filter(Boolean);
    assert.equal(mark(computed.dark.tokens).length, 4);
    assert.deepEqual(mark(computed.dark.tokens), mark(computed.light.tokens));
  });

  test('the banner stack moves every view down by 52 or 102', async () => {
    const page = await openStylesheet(context);
    const cases = [
      { banners: [], offset: '0px' },
      { banners: ['error-alert'], offset: '52px' },
      { banners: ['update-banner'], offset: '52px' },
      { banners: ['update-banner', 'error-alert'], offset: '102px' },
    ];
    for (const c of cases) {
      const got = await page.evaluate((banners) => {
        const root = document.getElementById('twk-root');
        root.querySelector('.app-root')?.remove();
        root.insertAdjacentHTML('beforeend', '<div class="app-root" data-theme="light">'
          + '<div class="banner-stack">'
          + banners.map((b) => `<div class="${b}"><span class="${b}__msg">A long message</span></div>`).join('')
          + '</div><section class="view"><div class="view__col"><p>Content</p></div></section></div>');
        const app = root.querySelector('.app-root');
        return {
          offset: getComputedStyle(app).getPropertyValue('--banner-offset').trim(),
          top: getComputedStyle(app.querySelector('.view')).paddingTop,
        };
      }, c.banners);
      assert.deepEqual(got, { offset: c.offset, top: `${52 + parseInt(c.offset, 10) + 16}px` },
        c.banners.join(' + ') || 'no banners');
    }
    await page.close();
  });

  // Fixture for the motion checks: one of each moving part.
  const MOVING = '<div class="app-root" data-theme="light"><div class="banner-stack"></div>'
    + '<div class="progress progress--indeterminate"><div class="progress__fill"></div></div>'
    + '<button class="switch switch--on"><span class="switch__track"><span class="switch__thumb"></span></span>'
    + '</button><button class="btn btn--primary btn--md">Go</button>'
    + '<div class="ticker"><div class="ticker__rows"><div class="ticker__row"></div></div></div>'
    + '<div class="dropwell is-active"><div class="list-glyph"></div></div></div>';

  async function motion(reduced) {
    const page = await openStylesheet(context, MOVING,
      (p) => p.emulateMedia({ reducedMotion: reduced ? 'reduce' : 'no-preference' }));
    const got = await page.evaluate(() => {
      const style = (sel) => getComputedStyle(document.querySelector(sel));
      // A banner that appears: its entry runs as transitions from its starting style.
      const banner = document.createElement('div');
      banner.className = 'update-banner';
      document.querySelector('.banner-stack').append(banner);
      getComputedStyle(banner).opacity;
      const entry = banner.getAnimations().map((a) => a.transitionProperty).sort();
      return {
        sweep: [style('.progress__fill').animationDuration, style('.progress__fill').animationIterationCount],
        thumb: style('.switch__thumb').transitionProperty,
        button: style('.btn').transitionProperty,
        ticker: [style('.ticker__row').transitionProperty, style('.ticker__row').transitionDuration],
        lift: style('.list-glyph').transform,
        scroll: style('.ticker').scrollBehavior,
        entry,
      };
    });
    await page.close();
    return got;
  }

  test('reduced motion keeps the fades and removes the movement', async () => {
    const cases = [
      {
        reduced: false,
        want: {
          sweep: ['1.2s', 'infinite'],
          thumb: 'transform, width',
          button: 'transform, background-color, opacity',
          ticker: ['transform, color', '0.38s, 0.15s'],
          lift: 'matrix(1.07, 0, 0, 1.07, 0, -4)',
          scroll: 'auto',
          entry: ['opacity', 'transform'],
        },
      },
      {
        reduced: true,
        want: {
          sweep: ['0.001s', '1'],
          thumb: 'opacity, color, background-color',
          // Buttons keep their fades; only their press scaling is gone.
          button: 'transform, background-color, opacity',
          ticker: ['opacity, color, background-color', '0.15s, 0.15s, 0.15s'],
          lift: 'none',
          scroll: 'auto',
          // The banner fades in where it stands.
          entry: ['opacity'],
        },
      },
    ];
    for (const c of cases) assert.deepEqual(await motion(c.reduced), c.want, `reduced motion: ${c.reduced}`);
  });

  // Chromium keeps a media query it does not understand (it just never matches),
  // so each one is made to match here: the smallest window, every preference on.
  function withPreferences(body, features) {
    return openStylesheet(context, body, async (page) => {
      await page.setViewportSize({ width: 720, height: 560 });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setEmulatedMedia', { features });
    });
  }

  test('every media query matches where it should', async () => {
    const page = await withPreferences('', [
      { name: 'prefers-reduced-motion', value: 'reduce' },
      { name: 'prefers-reduced-transparency', value: 'reduce' },
      { name: 'prefers-contrast', value: 'more' },
    ]);
    const queries = [...new Set(SOURCE.filter((r) => r.prelude.startsWith('@media'))
      .map((r) => r.prelude.slice('@media'.length).trim()))];
    assert.equal(queries.length, 6, queries.join(' '));
    const failing = await page.evaluate((list) => list.filter((q) => !matchMedia(q).matches), queries);
    await page.close();
    assert.deepEqual(failing, []);
  });

  test('reduced transparency and more contrast make the bars opaque and the rings muted', async () => {
    const body = '<div class="app-root" data-theme="light"><header class="titlebar"></header>'
      + '<ul class="group-list"></ul><input class="input"><input class="input input--error">'
      + '<section class="view"><footer class="action-bar"></footer></section></div>';
    const read = (page) => page.evaluate(() => {
      const s = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo);
      return {
        bar: [s('.titlebar').backgroundColor, s('.titlebar').backdropFilter, s('.action-bar').backgroundColor],
        edges: [s('.titlebar', '::after').backgroundImage, s('.action-bar', '::before').backgroundImage],
        lines: [s('.titlebar').boxShadow, s('.action-bar').boxShadow],
        rings: [s('.group-list').boxShadow, s('.input').boxShadow, s('.input--error').boxShadow],
      };
    });
    const bg = 'oklch(0.985 0.001 260)';
    const muted = 'oklch(0.46 0.006 260)';

    let page = await withPreferences(body, [{ name: 'prefers-reduced-transparency', value: 'reduce' }]);
    let got = await read(page);
    await page.close();
    assert.deepEqual(got.bar, [bg, 'none', bg]);
    assert.deepEqual(got.edges, [`linear-gradient(${bg}, rgba(0, 0, 0, 0))`,
      `linear-gradient(to top, ${bg}, rgba(0, 0, 0, 0))`]);
    assert.deepEqual(got.lines, ['none', 'none']);

    page = await withPreferences(body, [{ name: 'prefers-contrast', value: 'more' }]);
    got = await read(page);
    await page.close();
    assert.deepEqual(got.bar, [bg, 'none', bg]);
    assert.deepEqual(got.lines, [`${muted} 0px 1px 0px 0px`, `${muted} 0px -1px 0px 0px`]);
    assert.deepEqual(got.rings, [`${muted} 0px 0px 0px 1px inset`, `${muted} 0px 0px 0px 1px inset`,
      'oklch(0.55 0.21 27) 0px 0px 0px 1px inset']);
  });

  test('small windows, the segmented thumb, the table and the dialog keep their measures', async () => {
    const page = await openStylesheet(context, '<div class="app-root" data-theme="light">'
      + '<div class="seg" id="seg-bare"><button class="seg__option">A</button><button class="seg__option">B'
      + '</button><button class="seg__option">C</button></div>'
      + '<div class="seg" id="seg-set" style="--seg-n: 3; --seg-i: 2;"><button class="seg__option">A</button>'
      + '<button class="seg__option">B</button><button class="seg__option">C</button></div>'
      + '<div class="ticker"></div><span class="ruling__pct">90%</span>'
      + '<div class="results-table"><div class="results-table__body" style="height: 36px;">'
      + '<div class="results-table__row" style="transform: translateY(0px);"><span class="cell cell--index">1'
      + `</span><span class="cell cell--email">${'a'.repeat(300)}@example.com</span>`
      + '<span class="cell cell--status">Valid</span><span class="cell cell--reason">x</span></div></div></div>'
      + '<div class="modal-backdrop"><div class="modal-panel"><div class="modal-header">'
      + '<h2 class="modal-title">T</h2></div><div class="modal-body"><div style="height: 2000px"></div></div>'
      + '</div></div></div>');
    const measure = () => page.evaluate(() => {
      const q = (s) => document.querySelector(s);
      const thumb = (id) => {
        const seg = q(id);
        const before = getComputedStyle(seg, '::before');
        return { seg: seg.offsetWidth, width: parseFloat(before.width), transform: before.transform };
      };
      const row = q('.results-table__row');
      const email = q('.cell--email');
      const body = q('.modal-body');
      return {
        bare: thumb('#seg-bare'),
        set: thumb('#seg-set'),
        ticker: getComputedStyle(q('.ticker')).display,
        pct: getComputedStyle(q('.ruling__pct')).fontSize,
        columns: getComputedStyle(row).gridTemplateColumns.split(' ')[0],
        rowHeight: row.offsetHeight,
        emailCut: email.scrollWidth > email.clientWidth && getComputedStyle(email).textOverflow === 'ellipsis',
        // Layout sizes: the panel's entry transition scales what the screen shows.
        panelHeight: q('.modal-panel').offsetHeight,
        bodyScrolls: body.scrollHeight > body.clientHeight,
      };
    });

    const wide = await measure();
    // Without --seg-n the thumb spans the control; without --seg-i it rests on the first option.
    assert.ok(Math.abs(wide.bare.width - (wide.bare.seg - 4)) < 0.5, JSON.stringify(wide.bare));
    assert.equal(wide.bare.transform, 'matrix(1, 0, 0, 1, 0, 0)');
    const third = (wide.set.seg - 4) / 3;
    assert.ok(Math.abs(wide.set.width - third) < 0.5, JSON.stringify(wide.set));
    const shift = Number(wide.set.transform.match(/matrix\((?:[^,]+,){4}\s*([^,]+),/)[1]);
    assert.ok(Math.abs(shift - 2 * third) < 0.5, wide.set.transform);
    assert.deepEqual([wide.ticker, wide.pct, wide.columns], ['block', '64px', '64px']);
    assert.equal(wide.rowHeight, 36);
    assert.ok(wide.emailCut);
    assert.equal(wide.panelHeight, 720 - 52 - 24);
    assert.ok(wide.bodyScrolls);

    // The window's smallest size lies inside both the short and the narrow range.
    await page.setViewportSize({ width: 720, height: 560 });
    const small = await measure();
    assert.deepEqual([small.ticker, small.pct, small.columns], ['none', '44px', '52px']);
    assert.equal(small.rowHeight, 36);
    // The dialog shrinks to the window less the title bar and 24.
    assert.equal(small.panelHeight, 560 - 52 - 24);
    assert.ok(small.bodyScrolls);
    await page.close();
  });
});
