// Shared set-up of the browser tests: Debian's Chromium driven by playwright-core,
// headless, with no network at all, showing the page document that the window
// embeds (printed by the test executable).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { bandFaults } from './table_paint.mjs';

export const TOOL = process.env.TWK_HOST_TOOL;
if (!TOOL) throw new Error('TWK_HOST_TOOL must name the twk_host_tool executable');

const CHROMIUM = process.env.TWK_CHROMIUM || '/usr/bin/chromium';

export function pageDocument() {
  return execFileSync(TOOL, ['print-page'], { encoding: 'utf8' });
}

// `scrollbars`: draw the page's scroll bars, which headless Chromium hides by
// default, so that a test can drag one.
export async function launchBrowser({ scrollbars = false } = {}) {
  // playwright gives every launch a fresh profile folder of its own.
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    ignoreDefaultArgs: scrollbars ? ['--hide-scrollbars'] : [],
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // Nothing may resolve or reach a host: the page comes from memory.
      '--host-resolver-rules=MAP * ~NOTFOUND', '--proxy-server=127.0.0.1:9', '--proxy-bypass-list=<-loopback>',
    ],
  });
}

// The page runtime on its own: the test hands it batches and reads what it posts.
export async function openRuntime(browser, document = pageDocument()) {
  const context = await browser.newContext();
  await context.route('**/*', (route) => route.abort());
  const page = await context.newPage();
  const posted = [];
  await page.exposeFunction('twkPipeSend', (text) => { posted.push(JSON.parse(text)); });
  await page.setContent(document);
  await waitFor(() => posted.some((m) => m.type === 'ready'));
  return {
    page,
    posted,
    apply: (patches, scripts = []) => page.evaluate((b) => window.twkReceive(b), { patches, scripts }),
    events: () => posted.filter((m) => m.type === 'event'),
    close: () => context.close(),
  };
}

// The page wired to the test executable's pipe mode: real components behind it.
// `root` names the interface the tool shows (tests/host_tool/roots.cpp); `env`
// adds to the tool's environment (HOME for settings, loopback peers).
export async function openPipe(browser, { root = 'test', env = {}, document = pageDocument() } = {}) {
  const tool = spawn(TOOL, ['pipe', root], { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const exited = new Promise((resolve) => tool.once('exit', resolve));
  // Ends the tool: stdin closed first; killed if it has not gone in time.
  const stopTool = async () => {
    if (tool.exitCode !== null || tool.signalCode !== null) return;
    tool.stdin.end();
    const timer = setTimeout(() => tool.kill('SIGKILL'), 15000);
    await exited;
    clearTimeout(timer);
  };
  let context;
  let page;
  try {
    context = await browser.newContext();
    await context.route('**/*', (route) => route.abort());
    page = await context.newPage();
  } catch (e) {
    await stopTool();
    if (context) await context.close().catch(() => {});
    throw e;
  }
  const toolLines = [];
  let chain = Promise.resolve();
  createInterface({ input: tool.stdout }).on('line', (line) => {
    const msg = JSON.parse(line);
    toolLines.push(msg);
    // Keep the tool's order: each call waits for the one before.
    chain = chain.then(() => {
      if (msg.batch) return page.evaluate((b) => window.twkReceive(b), msg.batch).catch(() => {});
      if (msg.drag) return page.evaluate((d) => window.twkNativeDrag(d), msg.drag).catch(() => {});
      return undefined;
    });
  });
  const send = (obj) => { if (tool.stdin.writable) tool.stdin.write(JSON.stringify(obj) + '\n'); };
  tool.stdin.on('error', () => {});  // the tool gone: its exit is what the test sees
  try {
    await page.exposeFunction('twkPipeSend', (text) => send({ page: text }));
    await page.setContent(document);
  } catch (e) {
    await stopTool();
    await context.close().catch(() => {});
    throw e;
  }
  return {
    page,
    toolLines,
    send,
    reload: () => page.setContent(document),
    close: async () => {
      try {
        await stopTool();
      } finally {
        await context.close();
      }
    },
  };
}

// How long any one wait may take: only a guard against a hang. Every wait is
// for the condition itself, so on a loaded machine a test is slower, never
// wrong; a fault costs this long to report.
export const PATIENCE_MS = 120000;

export async function waitFor(predicate, timeoutMs = PATIENCE_MS) {
  const start = Date.now();
  for (;;) {
    if (await predicate()) return;
    if (Date.now() - start > timeoutMs) throw new Error('timed out waiting for ' + predicate);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// --- the real application root ("app") and its loopback peers ---

// What the page holds: whether `sel` matches, and the text of what it matches.
export const has = (page, sel) => page.evaluate((s) => document.querySelector(s) !== null, sel);
export const textOf = (page, sel) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);
export const textsOf = (page, sel) => page.evaluate((s) => [...document.querySelectorAll(s)].map((n) => n.textContent), sel);

export const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// tests/fixtures (from the module's URL: Node 18 has no import.meta.dirname).
export const FIXTURES = fileURLToPath(new URL('../fixtures', import.meta.url));

// A fresh HOME for the tool, with a settings file when `settings` is given
// (text, or an object written as JSON).
export function appHome(settings) {
  const dir = mkdtempSync(join(tmpdir(), 'twk-app-'));
  if (settings !== undefined) {
    mkdirSync(join(dir, '.tarnwick'));
    writeFileSync(join(dir, '.tarnwick', 'settings.json'), typeof settings === 'string' ? settings : JSON.stringify(settings));
  }
  return dir;
}

// The tool's "app" root (or `root`) in a fresh HOME; no update is ever found
// unless `env` says otherwise. close() also removes the HOME.
export async function openApp(browser, { settings, env = {}, root = 'app' } = {}) {
  const dir = appHome(settings);
  const p = await openPipe(browser, { root, env: { HOME: dir, TWK_TEST_UPDATE: 'none', ...env } });
  return {
    ...p,
    home: dir,
    close: async () => {
      try {
        await p.close();
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}

// A native drag of `paths` over a visible point of the idle view.
export async function dragOnView(p, kind, paths) {
  const at = await p.page.evaluate(() => {
    const r = document.querySelector('.idle-view').getBoundingClientRect();
    const top = Math.max(r.top, 0);
    return { x: r.x + r.width / 2, y: (top + Math.min(r.bottom, innerHeight)) / 2 };
  });
  p.send({ drag: { kind, ...at, paths } });
}

// Waits until every running animation and transition of the page has ended,
// so that colours and boxes read as painted.
export const settle = (page) => page.evaluate(async () => {
  await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})));
});

// axe-core over `selector` (default the mount point): the serious and
// critical violations, each with the nodes it names.
export async function axeFaults(page, selector = '#twk-root') {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: AXE });
  await settle(page);
  return page.evaluate(async (sel) => {
    const result = await window.axe.run(document.querySelector(sel));
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target) }));
  }, selector);
}

// Loopback servers started by the test executable (tests/host_tool/
// journey_peers_mode.cpp): `args` name the mode, e.g. ['journey-peers'] or
// ['dnsmasq', '--mx-host=a.test,mx.a.test,10']. Resolves to the JSON line it
// prints once they answer ({ dns: '127.0.0.1:PORT', ... }) with stop(), which
// ends them.
export async function startPeers(args) {
  const tool = spawn(TOOL, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((done) => tool.once('exit', done));
  const line = await new Promise((done, fail) => {
    createInterface({ input: tool.stdout }).once('line', done);
    exited.then(() => fail(new Error(`${args[0]} ended before it started its servers`)));
  });
  return { ...JSON.parse(line), stop: async () => { tool.stdin.end(); await exited; } };
}

// TWK_TEST_DNS_TIMEOUT_MS of a check whose lookups may take as long as they
// take: a day, far longer than any test runs, however slow the machine. A name
// server that never answers holds such a check where it is.
export const DNS_WAIT_DAY = String(24 * 3600 * 1000);

// A dnsmasq on a free loopback port; `options` add records, e.g.
// "--mx-host=a.test,mx.a.test,10". Names under .test that it does not know
// get NXDOMAIN, and it asks no other server.
export const startDnsmasq = (options = []) => startPeers(['dnsmasq', ...options]);

// A name server on loopback, in this process: `answer(name)` says what each
// question gets: 'nxdomain' (answered at once) or 'silent' (never answered).
export async function startScriptedDns(answer) {
  const socket = createSocket('udp4');
  socket.on('message', (msg, from) => {
    const q = parseQuestion(msg);
    if (!q || answer(q.name) === 'silent') return;
    const reply = Buffer.from(msg.subarray(0, q.end));
    reply[2] = 0x80 | (msg[2] & 0x01);  // a response; recursion desired as asked
    reply[3] = 0x83;                    // recursion available, NXDOMAIN
    reply.writeUInt16BE(1, 4);
    reply.fill(0, 6, 12);
    socket.send(reply, from.port, from.address);
  });
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  return {
    address: `127.0.0.1:${socket.address().port}`,
    stop: () => new Promise((resolve) => socket.close(resolve)),
  };
}

// The first question of a DNS message: its name (no final dot) and where it ends.
function parseQuestion(msg) {
  if (msg.length < 12 || msg.readUInt16BE(4) < 1) return null;
  const labels = [];
  let at = 12;
  while (at < msg.length && msg[at] !== 0) {
    const len = msg[at];
    if (len > 63 || at + 1 + len > msg.length) return null;
    labels.push(msg.toString('latin1', at + 1, at + 1 + len));
    at += 1 + len;
  }
  if (at + 5 > msg.length) return null;
  return { name: labels.join('.').toLowerCase(), end: at + 5 };
}

// --- the results table (the tool's "results" root) ---

export const TABLE = '#results-table';

// tests/browser/table_paint.mjs, to declare in the page (page.addScriptTag).
export const PAINT = readFileSync(new URL('./table_paint.mjs', import.meta.url), 'utf8').replaceAll('export function', 'function');

// Waits until the table holds still, its rows covering the band.
export async function holdsStill(page) {
  assert.ok(await page.evaluate((ms) => tableStill(ms), PATIENCE_MS), 'the table never held still with its rows in place');
}

// What the table paints after a gesture, once it holds still (and has left
// the scroll position of `movedFrom`): the band's state, and the screenshot
// compared with the same rows laid over it where every engine paints (taken
// again if the rows changed meanwhile).
export async function paintedBand(page, movedFrom) {
  if (movedFrom) {
    await waitFor(async () => (await page.$eval(TABLE, (t) => t.scrollTop)) !== movedFrom.state.scrollTop)
      .catch(() => assert.fail(`the table stayed at ${movedFrom.state.scrollTop}`));
  }
  for (;;) {
    await holdsStill(page);
    const state = await page.evaluate(() => tableBand());
    const shot = (await page.screenshot()).toString('base64');
    await page.evaluate(() => showReference());
    const reference = (await page.screenshot()).toString('base64');
    await page.evaluate(() => hideReference());
    if (JSON.stringify(await page.evaluate(() => tableBand())) !== JSON.stringify(state)) continue;
    const paint = await page.evaluate(([a, b, s]) => comparePaint(a, b, s, devicePixelRatio), [shot, reference, state]);
    return { state, paint };
  }
}

// What the table paints after the gesture `name` (paintedBand); what is wrong
// with it (bandFaults, against the scroll range `scrollHeight`) goes into
// `faults` under that name.
export async function lookedAt(page, faults, name, scrollHeight, movedFrom) {
  const band = await paintedBand(page, movedFrom).catch((e) => assert.fail(`${name}: ${e.message}`));
  const found = bandFaults(band, scrollHeight);
  if (found.length > 0) faults[name] = found;
  return band;
}

// Drags the scroll thumb from the top of its track (below the arrow button
// of a classic scroll bar) until the scroll position is `fraction` of its
// range: a first step tells how far the position goes per pixel of the drag,
// two more correct the aim.
export async function dragThumb(page, fraction) {
  const bar = await page.$eval(TABLE, (t) => {
    const r = t.getBoundingClientRect();
    const width = t.offsetWidth - t.clientWidth - 2 * t.clientLeft;
    return { x: r.right - t.clientLeft - Math.max(width, 10) / 2, y: r.top + t.clientTop + width + 10, max: t.scrollHeight - t.clientHeight };
  });
  const dragTo = async (by) => {
    await page.mouse.move(bar.x, bar.y + by);
    await holdsStill(page);
    return page.$eval(TABLE, (t) => t.scrollTop);
  };
  await page.mouse.move(bar.x, bar.y);
  await page.mouse.down();
  let by = 40;
  const perPixel = (await dragTo(by)) / by;
  for (let step = 0; step < 2 && perPixel > 0; step++) {
    by += Math.round((fraction * bar.max - (await page.$eval(TABLE, (t) => t.scrollTop))) / perPixel);
    await dragTo(by);
  }
  await page.mouse.up();
}
