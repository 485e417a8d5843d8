// Shared set-up of the browser tests: Debian's Chromium driven by playwright-core,
// headless, with no network at all, showing the page document that the window
// embeds (printed by the test executable).
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const TOOL = process.env.TWK_HOST_TOOL;
if (!TOOL) throw new Error('TWK_HOST_TOOL must name the twk_host_tool executable');

const CHROMIUM = process.env.TWK_CHROMIUM || '/usr/bin/chromium';

export function pageDocument() {
  return execFileSync(TOOL, ['print-page'], { encoding: 'utf8' });
}

export async function launchBrowser() {
  // playwright gives every launch a fresh profile folder of its own.
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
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

// Generous: a loaded two-core machine runs the browser, the tool and the build.
export async function waitFor(predicate, timeoutMs = 30000) {
  const start = Date.now();
  for (;;) {
    if (await predicate()) return;
    if (Date.now() - start > timeoutMs) throw new Error('timed out waiting for ' + predicate);
    await new Promise((r) => setTimeout(r, 10));
  }
}
