// A walk through every view of the real application, reached as a user reaches
// it: files dropped on the window, checked against a name server on loopback.
// The look tests and scripts/screenshots.sh both take it; at each stop the
// caller's `visit(name, page)` runs while the view (or dialog) holds still.
//
// Stops, in order: idle, help, settings, preview, results, processing, queue,
// results-multi, results-no-files, results-none.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';

import {
  DNS_WAIT_DAY, dragOnView, has, launchBrowser, openApp, settle, startDnsmasq, startScriptedDns, textOf, waitFor,
} from './harness.mjs';

export const STOPS = ['idle', 'help', 'settings', 'preview', 'results', 'processing', 'queue', 'results-multi',
  'results-no-files', 'results-none'];

const FIRST = ['Ann', 'Bruno', 'Chloe', 'Dev', 'Elena', 'Farid', 'Grace', 'Hugo', 'Ines', 'Jonas', 'Keiko', 'Liam',
  'Maya', 'Nils', 'Olga', 'Pavel', 'Quinn', 'Rosa', 'Sven', 'Tara'];
const LAST = ['Baker', 'Costa', 'Dubois', 'Evans', 'Fischer', 'Garcia', 'Hansen', 'Ito', 'Jensen', 'Kowalski',
  'Larsen', 'Moreau', 'Novak', 'Olsen', 'Petrov', 'Rossi', 'Silva', 'Tanaka', 'Weber', 'Young'];

// Domains the name server knows: mail exchangers for these, the null mail
// exchanger (".") for parked.test; every other .test name does not exist.
const MAIL_DOMAINS = ['northwind.test', 'fabrikam.test', 'contoso.test', 'tailspin.test', 'wingtip.test'];
const DNSMASQ_OPTIONS = [
  ...MAIL_DOMAINS.map((d) => `--mx-host=${d},mx.${d},10`),
  '--mx-host=parked.test,.,0',
];

function person(i) {
  const first = FIRST[i % FIRST.length];
  const last = LAST[(i * 7) % LAST.length];
  return { name: `${first} ${last}`, local: `${first}.${last}`.toLowerCase() };
}

// A newsletter list: mostly deliverable, with the faults a real one has.
function newsletterRows(count, offset = 0) {
  const rows = [];
  for (let i = 0; i < count; i++) {
    const p = person(i + offset);
    const n = i + offset;
    let email = `${p.local}@${MAIL_DOMAINS[(n + Math.floor(n / FIRST.length)) % MAIL_DOMAINS.length]}`;
    if (i % 9 === 4) email = `${p.local}@gmial.test`;        // a domain that does not exist
    if (i % 11 === 6) email = `${p.local}@parked.test`;      // no mail exchanger
    if (i % 13 === 8) email = `${p.local}@@contoso.test`;    // not an address
    if (i % 17 === 10) email = `${p.local}.fabrikam.test`;
    rows.push([p.name, email, `2025-03-${String(1 + (i % 28)).padStart(2, '0')}`]);
  }
  return rows;
}

const csv = (header, rows) => [header, ...rows].map((r) => r.join(',')).join('\n') + '\n';

// The files the tour drops, in a folder of their own.
export function makeFixtures() {
  const dir = mkdtempSync(join(tmpdir(), 'twk-tour-'));
  const file = (name, text) => { writeFileSync(join(dir, name), text); return join(dir, name); };
  const header = ['Name', 'Email', 'Signed up'];
  const noEmail = (n) => csv(['SKU', 'Item', 'In stock'],
    Array.from({ length: n }, (_, i) => [`SKU-${1000 + i}`, `Item ${i + 1}`, String((i * 37) % 120)]));
  // Addresses on the first 400 domains get an answer at once, the others never.
  const slow = Array.from({ length: 1000 }, (_, i) => {
    const p = person(i);
    return [p.name, `${p.local}@${i < 400 ? 'answered' : 'waiting'}${i}.test`, '2025-03-01'];
  });
  return {
    dir,
    newsletter: file('march-newsletter.csv', csv(header, newsletterRows(36))),
    slow: file('all-contacts.csv', csv(header, slow)),
    spring: file('spring-signups.csv', csv(header, newsletterRows(14, 40))),
    partners: file('partners.csv', csv(header, newsletterRows(9, 70))),
    inventory: file('inventory.csv', noEmail(12)),
    prices: file('price-list.csv', noEmail(8)),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// For a test file that takes the tour: one browser and the tour's files, from
// its first test to its last (read them inside the tests).
export function tourSession() {
  const session = { browser: null, fixtures: null };
  before(async () => {
    session.browser = await launchBrowser();
    session.fixtures = makeFixtures();
  });
  after(async () => {
    await session.browser?.close();
    session.fixtures?.remove();
  });
  return session;
}

export const settingsFor = (theme, extra = {}) => ({ theme, workerCount: null, smtpCheck: false, ...extra });

async function openDialog(page, trigger, panel) {
  await page.click(`#${trigger}`);
  await waitFor(() => has(page, `#${panel}`));
  await settle(page);
}

async function closeDialog(page, panel) {
  await page.focus(`#${panel}`);
  await page.keyboard.press('Escape');
  await waitFor(async () => !(await has(page, `#${panel}`)));
}

// Drops one file on the idle view and waits for its preview.
async function openInPreview(p, path) {
  await waitFor(() => has(p.page, '.dropwell'));
  await dragOnView(p, 'drop', [path]);
  await waitFor(async () => (await textOf(p.page, '.titlebar__step')) === 'Pick the email column');
}

async function clickCheck(page) {
  await page.click('.preview-view .action-bar .btn--primary');
}

// Runs `visit` at the stops named in `only` (all when left out), in `theme`.
export async function tour(browser, { theme, fixtures, visit, only = STOPS }) {
  const wanted = (names) => names.some((n) => only.includes(n));
  const stop = async (name, page) => {
    if (!only.includes(name)) return;
    await settle(page);
    await visit(name, page);
  };
  const session = async (options, body) => {
    const p = await openApp(browser, { settings: settingsFor(theme, options.settings), env: options.env, root: options.root });
    try {
      await body(p);
    } finally {
      await p.close();
    }
  };

  if (wanted(['idle', 'help', 'settings'])) {
    await session({}, async (p) => {
      await waitFor(() => has(p.page, '.dropwell'));
      await stop('idle', p.page);
      if (only.includes('help')) {
        await openDialog(p.page, 'help-trigger', 'help-panel-panel');
        await stop('help', p.page);
        await closeDialog(p.page, 'help-panel-panel');
      }
      if (only.includes('settings')) {
        await openDialog(p.page, 'settings-trigger', 'settings-panel-panel');
        await stop('settings', p.page);
        await closeDialog(p.page, 'settings-panel-panel');
      }
    });
  }

  const dns = wanted(['preview', 'results', 'queue', 'results-multi', 'results-no-files'])
    ? await startDnsmasq(DNSMASQ_OPTIONS) : null;
  try {
    if (wanted(['preview', 'results'])) {
      await session({ env: { TWK_TEST_DNS: dns.dns } }, async (p) => {
        await openInPreview(p, fixtures.newsletter);
        await stop('preview', p.page);
        await clickCheck(p.page);
        await waitFor(() => has(p.page, '.results-view'));
        await waitFor(() => has(p.page, '.results-view .summary, .results-view .empty-state'));
        await stop('results', p.page);
      });
    }
    if (wanted(['queue', 'results-multi'])) {
      await session({ env: { TWK_TEST_DNS: dns.dns } }, async (p) => {
        await waitFor(() => has(p.page, '.dropwell'));
        await dragOnView(p, 'drop', [fixtures.spring, fixtures.partners, fixtures.inventory]);
        await waitFor(async () => (await p.page.$$('.group-list__row')).length === 3);
        await stop('queue', p.page);
        await p.page.click('#start-batch-trigger');
        await waitFor(() => has(p.page, '.results-view'));
        await waitFor(() => has(p.page, '.results-view .group-list'));
        await stop('results-multi', p.page);
      });
    }
    if (wanted(['results-no-files'])) {
      await session({ env: { TWK_TEST_DNS: dns.dns } }, async (p) => {
        await waitFor(() => has(p.page, '.dropwell'));
        await dragOnView(p, 'drop', [fixtures.inventory, fixtures.prices]);
        await waitFor(async () => (await p.page.$$('.group-list__row')).length === 2);
        await p.page.click('#start-batch-trigger');
        await waitFor(() => has(p.page, '.results-view .group-list'));
        await stop('results-no-files', p.page);
      });
    }
  } finally {
    await dns?.stop();
  }

  if (wanted(['processing'])) {
    // One check at a time against a server that never answers most names, and
    // waits a day for each answer: the run stops at 40% and stays there for as
    // long as the session is open.
    const held = await startScriptedDns((name) => (name.startsWith('answered') ? 'nxdomain' : 'silent'));
    try {
      const env = { TWK_TEST_DNS: held.address, TWK_TEST_DNS_TIMEOUT_MS: DNS_WAIT_DAY };
      await session({ env, settings: { workerCount: 1 } }, async (p) => {
        await openInPreview(p, fixtures.slow);
        await clickCheck(p.page);
        await waitFor(() => has(p.page, '.processing-view'));
        await waitFor(async () => (await textOf(p.page, '.processing__pct')) === '40%');
        await stop('processing', p.page);
      });
    } finally {
      await held.stop();
    }
  }

  if (wanted(['results-none'])) {
    await session({ root: 'no-results' }, async (p) => {
      await waitFor(() => has(p.page, '.titlebar'));
      await waitFor(() => has(p.page, '.results-view'));
      await stop('results-none', p.page);
    });
  }
}
