// The page of `qrx serve` in headless Chromium: the server runs on a folder
// of fixture archives, and what the page shows and downloads is compared
// with what `qrx list --json` and `qrx cat` say of the same archives.
//   QRX               the qrx program
//   QRX_MAKE_FIXTURES the program that writes the fixture folder
//   QRX_CHROMIUM      the browser (default /usr/bin/chromium)
//   QRX_SCREENSHOT    when set, a 1280x800 picture of the page is saved there
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const qrx = process.env.QRX;
const makeFixtures = process.env.QRX_MAKE_FIXTURES;
const browserPath = process.env.QRX_CHROMIUM || '/usr/bin/chromium';
assert.ok(qrx && makeFixtures, 'QRX and QRX_MAKE_FIXTURES name the programs under test');

// The sides make_fixtures.cpp gives its pictures.
const TEXTURE = { width: 64, height: 32 };
const QUAKE_PIC = { width: 48, height: 24 };
const MANY_ENTRIES = 20000;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qrx-browser-'));
const games = path.join(work, 'games');
const numbers = new Intl.NumberFormat('en');
let server;
let serverExit;
let baseUrl;
let browser;
let context;
let page;
const pageProblems = [];

const listJson = (file) => JSON.parse(execFileSync(qrx, ['list', '--json', path.join(games, file)], { maxBuffer: 1 << 26 }));
const catBytes = (file, index) =>
  execFileSync(qrx, ['cat', '--index', String(index), path.join(games, file)], { maxBuffer: 1 << 26 });

// Starts the server and resolves with the address it prints on its first line.
function startServer() {
  server = spawn(qrx, ['serve', '--no-open', '--port', '0', games], { stdio: ['ignore', 'pipe', 'inherit'] });
  serverExit = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const newline = out.indexOf('\n');
      if (newline >= 0) resolve(out.slice(0, newline));
    });
    serverExit.then(({ code, signal }) => reject(new Error(`qrx serve ended early (${code ?? signal}): ${out}`)));
  });
}

// A raw request with chosen headers (fetch does not let a test set Host).
function rawGet(pathAndQuery, headers) {
  const url = new URL(baseUrl);
  return new Promise((resolve, reject) => {
    const request = http.get({ host: url.hostname, port: url.port, path: pathAndQuery, headers }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
    });
    request.on('error', reject);
  });
}

before(async () => {
  execFileSync(makeFixtures, [games]);
  const printed = await startServer();
  assert.match(printed, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9A-Za-z_-]+$/);
  baseUrl = printed;
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args: asRoot ? ['--no-sandbox'] : [] });
  context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  // Nothing here waits against a clock: a loaded machine is slow, not wrong.
  // CTest's time-out is the only limit.
  context.setDefaultTimeout(0);
  page = await context.newPage();
  page.on('pageerror', (error) => pageProblems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') pageProblems.push(`console: ${message.text()}`);
  });
  page.on('dialog', (dialog) => {
    pageProblems.push(`dialog: ${dialog.message()}`);
    dialog.dismiss();
  });
  await page.goto(baseUrl);
});

after(async () => {
  if (browser) await browser.close();
  if (server && server.exitCode === null) server.kill('SIGTERM');
  if (serverExit) {
    const { code, signal } = await serverExit;
    fs.rmSync(work, { recursive: true, force: true });
    assert.equal(code, 0, `qrx serve exits 0 on SIGTERM (signal ${signal})`);
  }
});

// Opens an archive by its path in the tree and waits until its entries are shown.
async function openArchive(archivePath) {
  await page.locator(`#archives button.archive[title^="${archivePath} "]`).click();
  await page.locator('#archive-title .archive-path', { hasText: archivePath }).waitFor();
  await page.locator('#rows[aria-busy="false"]').waitFor();
}

// The rows drawn in the table, top to bottom.
function shownRows() {
  return page.$$eval('#rows .row:not([hidden])', (rows) => rows
    .map((row) => ({
      position: Number(row.getAttribute('aria-rowindex')),
      index: Number(row.dataset.index),
      name: row.querySelector('.name').textContent,
      size: Number(row.querySelector('.size').textContent.replaceAll(',', '')),
      offset: Number(row.querySelector('.offset').textContent.replaceAll(',', '')),
    }))
    .sort((a, b) => a.position - b.position));
}

const rowOf = (shown) => page.locator('#rows .row:not([hidden])', { has: page.locator('.name', { hasText: shown }) });

// The text of a view once its bytes have come.
async function loadedText(selector) {
  await page.waitForFunction((s) => {
    const node = document.querySelector(s);
    return node && node.textContent !== 'Loading…';
  }, selector);
  return page.locator(selector).textContent();
}

async function preview(shown) {
  await rowOf(shown).first().click();
  await page.locator('#preview .preview-path', { hasText: shown }).waitFor();
}

// The natural size of the picture in the preview once it has loaded.
async function previewPicture() {
  const image = page.locator('#preview img.picture');
  await image.waitFor();
  await page.waitForFunction(() => {
    const img = document.querySelector('#preview img.picture');
    return img && img.complete && img.naturalWidth > 0;
  });
  return image.evaluate((img) => ({ width: img.naturalWidth, height: img.naturalHeight, src: img.getAttribute('src') }));
}

test('the archive tree shows every archive of the folder', async () => {
  const archives = await page.evaluate(() => fetch('/api/archives').then((r) => r.json()));
  assert.deepEqual(archives.map((a) => a.path).sort(), ['big/many.pak', 'demo.zip', 'id1/pak0.pak', 'textures.utx']);
  const shown = await page.$$eval('#archives button.archive', (buttons) =>
    buttons.map((b) => b.querySelector('.archive-name').textContent));
  assert.deepEqual(shown.sort(), archives.map((a) => path.basename(a.path)).sort());
  // Folders of the tree, as found on disk.
  const folders = await page.$$eval('#archives .tree-label.folder', (labels) => labels.map((l) => l.textContent).sort());
  assert.deepEqual(folders, ['big', 'id1']);
});

// First of the tests that open archives: the page asks for each listing once.
test('the page shows the listing progress while the entries are on their way', async () => {
  // The entries answer is held back until the page has shown a progress figure.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/archives/*/entries', async (route) => { await held; await route.continue(); });
  await page.route('**/api/archives/*/progress', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: '{"state": "listing", "percent": 42}' }));
  try {
    await page.locator('#archives button.archive[title^="textures.utx "]').click();
    await page.locator('#listing-text', { hasText: '42%' }).waitFor();
    assert.equal(await page.locator('#listing-progress').evaluate((p) => p.value), 42);
    assert.equal(await page.locator('#rows').getAttribute('aria-busy'), 'true');
  } finally {
    release();
    await page.unroute('**/api/archives/*/entries');
    await page.unroute('**/api/archives/*/progress');
  }
  await page.locator('#rows[aria-busy="false"]').waitFor();
  assert.ok(await page.locator('#listing').isHidden());
});

test('each archive shows the entries qrx list --json gives, in the same order', async () => {
  for (const file of ['id1/pak0.pak', 'demo.zip', 'textures.utx']) {
    await openArchive(file);
    const listing = listJson(file);
    const expected = listing.entries.map((e) => ({ index: e.index, name: e.path, size: e.size, offset: e.offset }));
    const rows = (await shownRows()).map(({ position, ...row }) => row);
    assert.deepEqual(rows, expected, file);
    assert.equal(await page.locator('#status').textContent(), `${expected.length} entries`);
    // Its count and format in the archive tree are filled in once it is listed.
    const count = await page.locator(`#archives button.archive[title^="${file} "] + .count`).textContent();
    assert.equal(count, String(expected.length), file);
    const format = await page.locator(`#archives button.archive[title^="${file} "] .format`).textContent();
    assert.equal(format, listing.format, file);
  }
});

test('a hostile entry name is shown as text and never becomes markup', async () => {
  await openArchive('id1/pak0.pak');
  const hostile = 'docs/<img src=x onerror=alert(1)>.txt';
  await preview(hostile);
  assert.equal(await page.locator('#preview .preview-path').textContent(), hostile);
  assert.equal(await page.locator('#rows img, #preview .preview-title img, #preview .preview-path img').count(), 0);
  assert.equal(await loadedText('#preview .text-view'), 'not markup\n');
});

test('the table draws only the rows in sight of 20 000 entries, and reaches the last one', async () => {
  await openArchive('big/many.pak');
  const expected = listJson('big/many.pak').entries;
  assert.equal(expected.length, MANY_ENTRIES);
  assert.equal(await page.locator('#status').textContent(), `${numbers.format(MANY_ENTRIES)} entries`);
  const drawn = await page.locator('#rows .row').count();
  assert.ok(drawn > 10 && drawn < 100, `${drawn} row elements for ${MANY_ENTRIES} entries`);
  const top = await shownRows();
  assert.deepEqual(top.slice(0, 3).map((r) => r.name), expected.slice(0, 3).map((e) => e.path));

  // End moves to the last entry, Home back to the first, Enter previews.
  await page.locator('#rows').focus();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.locator('#preview .preview-path', { hasText: expected.at(-1).path }).waitFor();
  const bottom = await shownRows();
  assert.equal(bottom.at(-1).name, expected.at(-1).path);
  assert.equal(bottom.at(-1).position, MANY_ENTRIES);
  assert.ok((await page.locator('#rows .row').count()) < 100, 'rows are reused while scrolling');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.locator('#preview .preview-path', { hasText: expected[1].path }).waitFor();
  assert.equal(await page.locator('#rows .row.cursor .name').textContent(), expected[1].path);
});

test('the filter box, the folder tree and the column headings choose and order the rows', async () => {
  await openArchive('big/many.pak');
  const all = listJson('big/many.pak').entries;
  const cases = [
    { filter: 'CHUNK1999', folder: null, sort: [], expect: all.filter((e) => e.path.includes('chunk1999')) },
    { filter: '', folder: 'part07', sort: [], expect: all.filter((e) => e.path.startsWith('maps/part07/')) },
    { filter: 'chunk0001', folder: null, sort: ['name', 'name'],
      expect: all.filter((e) => e.path.includes('chunk0001')).sort((a, b) => b.path.localeCompare(a.path)) },
    { filter: 'chunk000', folder: null, sort: ['size', 'size'],
      expect: all.filter((e) => e.path.includes('chunk000')).sort((a, b) => b.size - a.size || b.index - a.index) },
  ];
  for (const c of cases) {
    await openArchive('big/many.pak');
    if (c.folder) {
      await page.locator('#folders .tree-label', { hasText: 'maps' }).locator('xpath=..').locator('.twisty').click();
      await page.locator('#folders .tree-label', { hasText: c.folder }).click();
    }
    await page.locator('#filter').fill(c.filter);
    for (const key of c.sort) await page.locator(`.table-head .sort[data-sort="${key}"]`).click();
    const wanted = c.expect.length > 30 ? c.expect.slice(0, 20) : c.expect;
    await page.waitForFunction((n) => document.querySelector('#rows').getAttribute('aria-rowcount') === String(n),
      c.expect.length);
    const rows = (await shownRows()).slice(0, wanted.length).map((r) => r.name);
    assert.deepEqual(rows, wanted.map((e) => e.path), JSON.stringify({ ...c, expect: undefined }));
  }
});

test('the arrow keys walk the folder tree and Enter shows a folder', async () => {
  await openArchive('big/many.pak');
  await page.locator('#folders .tree-label', { hasText: 'All entries' }).focus();
  for (const key of ['ArrowDown', 'ArrowRight', 'ArrowDown', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'part01');
  await page.waitForFunction(() => document.querySelector('#rows').getAttribute('aria-rowcount') === '1000');
  assert.match((await shownRows())[0].name, /^maps\/part01\//);
  // Left on a closed folder goes up to its parent; on an open one it closes it.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'maps');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.locator('#folders .tree-label', { hasText: 'part01' }).count(), 1);
  assert.ok(await page.locator('#folders .tree-label', { hasText: 'part01' }).isHidden());
});

test('an Unreal texture previews as a picture of the texture\'s size', async () => {
  await openArchive('textures.utx');
  await preview('Wood.bmp');
  const picture = await previewPicture();
  assert.deepEqual({ width: picture.width, height: picture.height }, TEXTURE);
  assert.match(picture.src, /convert=png/);
  // A Quake picture lump goes through its converter too.
  await openArchive('id1/pak0.pak');
  await preview('gfx/title.lmp');
  const pic = await previewPicture();
  assert.deepEqual({ width: pic.width, height: pic.height }, QUAKE_PIC);
});

test('a BMP entry is shown as it is', async () => {
  await openArchive('demo.zip');
  await preview('pics/logo.bmp');
  const picture = await previewPicture();
  assert.deepEqual({ width: picture.width, height: picture.height }, { width: 4, height: 2 });
  assert.doesNotMatch(picture.src, /convert=/);
});

test('a sound gets an audio element whose source answers 200 with audio/wav', async () => {
  await openArchive('id1/pak0.pak');
  await preview('sound/misc/hello.wav');
  const src = await page.locator('#preview audio').getAttribute('src');
  const answer = await page.evaluate(async (url) => {
    const response = await fetch(url);
    return { status: response.status, type: response.headers.get('content-type'), size: (await response.arrayBuffer()).byteLength };
  }, src);
  const index = listJson('id1/pak0.pak').entries.find((e) => e.path === 'sound/misc/hello.wav').index;
  assert.deepEqual(answer, { status: 200, type: 'audio/wav', size: catBytes('id1/pak0.pak', index).length });
});

test('a tracker module is offered for download, not played', async () => {
  await openArchive('id1/pak0.pak');
  await preview('music/theme.mod');
  assert.equal(await page.locator('#preview audio').count(), 0);
  await page.locator('#preview .note', { hasText: 'tracker module' }).waitFor();
  assert.equal(await page.locator('#preview a.button', { hasText: /^Download$/ }).count(), 1);
});

test('text and hex views show the first bytes of the entry', async () => {
  await openArchive('id1/pak0.pak');
  const entries = listJson('id1/pak0.pak').entries;
  const readme = entries.find((e) => e.path === 'readme.txt');
  await preview('readme.txt');
  assert.equal(await loadedText('#preview .text-view'), catBytes('id1/pak0.pak', readme.index).toString('latin1'));

  const map = entries.find((e) => e.path === 'maps/start.bsp');
  await preview('maps/start.bsp');
  const lines = (await loadedText('#preview .hex-view')).split('\n');
  const bytes = catBytes('id1/pak0.pak', map.index);
  // Offset, the sixteen bytes in two groups of eight, then the same as ASCII.
  const line = (at) => {
    const row = [...bytes.subarray(at, at + 16)];
    const hex = row.map((x) => x.toString(16).padStart(2, '0'));
    const ascii = row.map((x) => (x >= 0x20 && x < 0x7f ? String.fromCharCode(x) : '.')).join('');
    return `${at.toString(16).padStart(8, '0')}  ${hex.slice(0, 8).join(' ')}  ${hex.slice(8).join(' ')}  ${ascii}`;
  };
  assert.equal(lines.length, 4096 / 16);
  assert.equal(lines[0], line(0));
  assert.equal(lines.at(-1), line(4096 - 16));
});

test('the download button gives the bytes qrx cat gives', async () => {
  const cases = [
    { file: 'id1/pak0.pak', shown: 'maps/start.bsp', name: 'start.bsp' },
    { file: 'demo.zip', shown: 'data/blob.bin', name: 'blob.bin' },
    { file: 'textures.utx', shown: 'Wood.bmp', name: 'Wood.bmp' },
  ];
  for (const c of cases) {
    await openArchive(c.file);
    await preview(c.shown);
    const index = listJson(c.file).entries.find((e) => e.path === c.shown).index;
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#preview a.button', { hasText: /^Download$/ }).click(),
    ]);
    assert.equal(download.suggestedFilename(), c.name, c.file);
    assert.ok(fs.readFileSync(await download.path()).equals(catBytes(c.file, index)), `${c.file}: ${c.shown}`);
  }
});

test('download selected gives a ZIP of the checked entries under their paths', async () => {
  await openArchive('demo.zip');
  const entries = listJson('demo.zip').entries;
  const chosen = ['docs/manual.txt', 'pics/logo.bmp'];
  for (const shown of chosen) await rowOf(shown).locator('input[type="checkbox"]').check();
  assert.match(await page.locator('#download-selected').textContent(), /\(2\)/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#download-selected').click()]);
  assert.match(download.suggestedFilename(), /^demo.*\.zip$/);
  const zip = path.join(work, 'selected.zip');
  await download.saveAs(zip);
  const members = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n').sort();
  assert.deepEqual(members, chosen);
  for (const shown of chosen) {
    const index = entries.find((e) => e.path === shown).index;
    assert.ok(execFileSync('unzip', ['-p', zip, shown]).equals(catBytes('demo.zip', index)), shown);
  }
});

test('a selection of all 20 000 entries comes as one ZIP; a refusal is shown on the page', async () => {
  await openArchive('big/many.pak');
  await page.locator('#check-all').check();
  assert.match(await page.locator('#download-selected').textContent(), /\(20,000\)/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#download-selected').click()]);
  const zip = path.join(work, 'all.zip');
  await download.saveAs(zip);
  const members = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8', maxBuffer: 1 << 24 }).trim().split('\n');
  assert.deepEqual(members.sort(), listJson('big/many.pak').entries.map((e) => e.path).sort());
  assert.doesNotMatch(await page.locator('#status').textContent(), /could not be made/);

  // An error answer lands in the hidden frame and its text in the status line
  // (Chromium logs the 404 on the console: that line is expected).
  const problemsBefore = pageProblems.length;
  await page.route('**/api/archives/*/zip', (route) =>
    route.fulfill({ status: 404, contentType: 'application/json', body: '{"error": "no entry 99999 in many.pak"}' }));
  try {
    await page.locator('#download-selected').click();
    await page.locator('#status', { hasText: 'The ZIP could not be made: no entry 99999 in many.pak' }).waitFor();
  } finally {
    await page.unroute('**/api/archives/*/zip');
  }
  pageProblems.push(...pageProblems.splice(problemsBefore).filter((p) => !p.includes('status of 404')));
  await page.locator('#check-all').uncheck();
  assert.equal(await page.locator('#download-selected').isDisabled(), true);
});

test('requests without the token or with a foreign Host are refused with 403 and no body', async () => {
  const { port, searchParams } = new URL(baseUrl);
  const token = searchParams.get('token');
  const cases = [
    { what: 'the page, no token', path: '/', host: `127.0.0.1:${port}`, status: 403 },
    { what: 'the API, no token', path: '/api/archives', host: `127.0.0.1:${port}`, status: 403 },
    { what: 'a wrong token', path: `/api/archives?token=${token.slice(1)}x`, host: `127.0.0.1:${port}`, status: 403 },
    { what: 'a foreign Host', path: `/api/archives?token=${token}`, host: `attacker.example:${port}`, status: 403 },
    { what: 'another port', path: `/?token=${token}`, host: `127.0.0.1:${Number(port) + 1}`, status: 403 },
    { what: 'the token, localhost', path: `/api/archives?token=${token}`, host: `localhost:${port}`, status: 200 },
    { what: 'the token as a cookie', path: '/api/archives', host: `127.0.0.1:${port}`, cookie: `qrx_token=${token}`, status: 200 },
  ];
  for (const c of cases) {
    const answer = await rawGet(c.path, { Host: c.host, ...(c.cookie ? { Cookie: c.cookie } : {}) });
    assert.equal(answer.status, c.status, c.what);
    if (c.status === 403) assert.equal(answer.body.length, 0, c.what);
    assert.equal(answer.headers['access-control-allow-origin'], undefined, c.what);
  }
});

test('the page sets no inline script or style that its policy would block, and raises no error', async () => {
  const policy = (await rawGet(new URL(baseUrl).pathname + new URL(baseUrl).search, { Host: new URL(baseUrl).host }))
    .headers['content-security-policy'];
  assert.match(policy, /script-src 'self'/);
  assert.deepEqual(pageProblems, []);
});

test('the README screenshot', { skip: !process.env.QRX_SCREENSHOT }, async () => {
  await openArchive('id1/pak0.pak');
  await page.locator('#folders .tree-label', { hasText: 'All entries' }).waitFor();
  for (const folder of ['gfx', 'sound']) {
    await page.locator('#folders .tree-label', { hasText: folder }).locator('xpath=..').locator('.twisty').click();
  }
  await rowOf('sound/misc/hello.wav').locator('input[type="checkbox"]').check();
  await rowOf('music/theme.mod').locator('input[type="checkbox"]').check();
  await preview('gfx/title.lmp');
  await previewPicture();
  await page.screenshot({ path: process.env.QRX_SCREENSHOT });
});
