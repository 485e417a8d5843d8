// The results at the window's opening size (1024 by 720), in Chromium, on the
// real application behind the pipe, with the mailbox check on as it is by
// default: whatever notes the summary holds (a failed lookup, port 25
// blocked, both, for one file and for several) and whichever banners show
// (the update banner, the error banner, both, none), neither the page nor the
// view scrolls: the table gives up the room, down to its head and three rows.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { DNS_WAIT_DAY, dragOnView, has, launchBrowser, openApp, settle, startDnsmasq, waitFor } from './harness.mjs';
import { resultsRoom } from './results_room.mjs';

let browser;
let dns;
let dir;
let files;
before(async () => {
  browser = await launchBrowser();
  // Two mail providers that refuse every connection: port 25 counts as
  // blocked. slow.test is refused at once: its lookups fail.
  dns = await startDnsmasq(['--mx-host=good.test,mx.good.test,10', '--mx-host=other.test,mx.other.test,10',
    '--server=/slow.test/#']);
  dir = mkdtempSync(join(tmpdir(), 'twk-results-fit-'));
  const file = (name, lines) => { writeFileSync(join(dir, name), ['Email', ...lines].join('\n') + '\n'); return join(dir, name); };
  const answered = ['ann@good.test', 'bob@other.test', 'cid@good.test', 'dee(at)good.test', 'eve@nowhere.test'];
  files = {
    answered: file('answered.csv', answered),
    failed: file('failed.csv', [...answered, 'fay@slow.test']),
    unsupported: file('notes.txt', ['not a list']),
  };
});
after(async () => {
  await browser?.close();
  await dns?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const DNS_NOTE = /kept without a check: the domain lookup failed/;
const PORT25_NOTE = /^Mailbox check skipped: this network blocks outgoing port 25/;

// One stop, once every transition has ended: the notes and banners are the
// ones meant, nothing scrolls, and a table fills the room down to the action
// bar on the window's bottom edge, keeping its minimum.
async function checkFits(page, where, { notes, banners }) {
  await settle(page);
  const m = await page.evaluate(resultsRoom);
  assert.equal(m.notes.length, notes.length, `${where}: notes ${JSON.stringify(m.notes)}`);
  m.notes.forEach((text, i) => assert.match(text, notes[i], `${where}: note ${i + 1}`));
  assert.deepEqual(m.banners, banners, `${where}: banners`);
  assert.deepEqual(m.faults, [], where);
}

async function showSingle(p, file) {
  await waitFor(() => has(p.page, '.dropwell'));
  await dragOnView(p, 'drop', [file]);
  await waitFor(() => has(p.page, '.preview-view'));
  await p.page.click('.preview-view .action-bar .btn--primary');
  await waitFor(() => has(p.page, '.results-view .summary'));
}

async function showSeveral(p, paths) {
  await waitFor(() => has(p.page, '.dropwell'));
  await dragOnView(p, 'drop', paths);
  await waitFor(async () => (await p.page.$$('.batch-queue .group-list__row')).length === paths.length);
  await p.page.click('#start-batch-trigger');
  await waitFor(() => has(p.page, '.results-view .group-list'));
}

async function startOver(p) {
  await p.page.getByRole('button', { name: 'Start over' }).click();
  await waitFor(() => has(p.page, '.dropwell'));
}

// The results of one file and of two, under each mix of banners, in one
// session: the update banner from the start, the error banner from an
// unsupported file, then each dismissed in turn. Every lookup that is
// answered is waited for, however long it takes.
async function everyBannerMix(settings, single, several, notes) {
  const env = { TWK_TEST_DNS: dns.dns, TWK_TEST_DNS_TIMEOUT_MS: DNS_WAIT_DAY, TWK_TEST_UPDATE: '2.5.0' };
  const p = await openApp(browser, { settings, env });
  try {
    await p.page.setViewportSize({ width: 1024, height: 720 });
    await waitFor(() => has(p.page, '.update-banner'));
    const update = ['.update-banner'];
    const both = ['.update-banner', '.error-alert'];
    const error = ['.error-alert'];

    await showSingle(p, single);
    await checkFits(p.page, 'one file, update banner', { notes: notes.single, banners: update });
    await startOver(p);
    await showSeveral(p, several);
    await checkFits(p.page, 'two files, update banner', { notes: notes.several, banners: update });
    await startOver(p);

    await dragOnView(p, 'drop', [files.unsupported]);
    await waitFor(() => has(p.page, '.error-alert'));
    await showSingle(p, single);
    await checkFits(p.page, 'one file, both banners', { notes: notes.single, banners: both });
    await startOver(p);
    await showSeveral(p, several);
    await checkFits(p.page, 'two files, both banners', { notes: notes.several, banners: both });

    await p.page.click('.update-banner .btn--ghost');
    await waitFor(async () => !(await has(p.page, '.update-banner')));
    await checkFits(p.page, 'two files, error banner', { notes: notes.several, banners: error });
    await startOver(p);
    await showSingle(p, single);
    await checkFits(p.page, 'one file, error banner', { notes: notes.single, banners: error });

    await p.page.click('.error-alert .icon-btn');
    await waitFor(async () => !(await has(p.page, '.error-alert')));
    await checkFits(p.page, 'one file, no banner', { notes: notes.single, banners: [] });
    await startOver(p);
    await showSeveral(p, several);
    await checkFits(p.page, 'two files, no banner', { notes: notes.several, banners: [] });
  } finally {
    await p.close();
  }
}

const mailboxOn = { theme: 'light', workerCount: null, smtpCheck: true };
const mailboxOff = { ...mailboxOn, smtpCheck: false };

test('a failed lookup and port 25 blocked: both notes, every mix of banners', () => everyBannerMix(
  mailboxOn, files.failed, [files.failed, files.answered],
  { single: [DNS_NOTE, PORT25_NOTE], several: [DNS_NOTE, PORT25_NOTE] }));

test('port 25 blocked alone, and one file of two with a failed lookup', () => everyBannerMix(
  mailboxOn, files.answered, [files.answered, files.failed],
  { single: [PORT25_NOTE], several: [DNS_NOTE, PORT25_NOTE] }));

test('the mailbox check off: a failed lookup alone, and no note at all', () => everyBannerMix(
  mailboxOff, files.answered, [files.answered, files.failed],
  { single: [], several: [DNS_NOTE] }));

test('the mailbox check off with a failed lookup in one file and in two', () => everyBannerMix(
  mailboxOff, files.failed, [files.failed, files.answered],
  { single: [DNS_NOTE], several: [DNS_NOTE] }));

