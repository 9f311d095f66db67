// The keypad page in Debian's chromium, headless, against a real kovad on the
// simulated remote: the token URL, the keypad's captions, a tap and its
// status lines, a CODE item, the keyboard, kovad going away and coming back.
// Screenshots land in the build folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Checks, Rig, buildDir, eventually, sleep, tiedExecutable } from './harness.mjs';

const kSkip = 77;
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (error) {
  console.error('FAIL: puppeteer-core is not installed in tests/web: run scripts/setup.sh');
  process.exit(1);
}

const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
if (!chromium) {
  console.log('SKIP: no chromium here (Debian package chromium)');
  process.exit(kSkip);
}

// The browser's profile, beside the wrapper that has it die with the test.
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-chromium-'));
const tiedChromium = tiedExecutable(chromium, profile);
const flags = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
// The sandbox needs user namespaces that root in a container does not get.
if (process.getuid() === 0) flags.push('--no-sandbox');

let browser;
try {
  browser = await puppeteer.launch({
    executablePath: tiedChromium,
    headless: true,
    userDataDir: path.join(profile, 'profile'),
    args: flags,
    ignoreDefaultArgs: ['--enable-automation'],
    timeout: 30000,
  });
} catch (error) {
  console.log(`SKIP: chromium cannot start: ${error.message.split('\n')[0]}`);
  fs.rmSync(profile, { recursive: true, force: true });
  process.exit(kSkip);
}

const checks = new Checks();
const rig = new Rig();

// Every change of the status lines, as the page showed them.
async function watchLines(page) {
  await page.evaluate(() => {
    window.seenLines = [];
    const take = () => {
      const pair = [document.getElementById('line1').textContent, document.getElementById('line2').textContent];
      const last = window.seenLines[window.seenLines.length - 1];
      if (!last || last[0] !== pair[0] || last[1] !== pair[1]) window.seenLines.push(pair);
    };
    const observer = new MutationObserver(take);
    for (const id of ['line1', 'line2']) {
      observer.observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
    }
    take();
  });
}

const seenLines = (page) => page.evaluate(() => window.seenLines);
const state = (page) => page.$eval('#app', (app) => app.dataset.state);

// `expected` appear in `seen` in this order (others may come between).
function inOrder(seen, expected) {
  let at = 0;
  for (const item of seen) if (at < expected.length && item === expected[at]) at += 1;
  return at === expected.length;
}

try {
  await rig.start();
  const page = await browser.newPage();
  await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 1, hasTouch: true, isMobile: true });
  const served = [];
  page.on('response', (response) => served.push(response));

  // The token URL: a cookie, and the token gone from the address bar.
  await page.goto(`${rig.base}/?token=${rig.token}`, { waitUntil: 'load' });
  checks.equal(page.url(), `${rig.base}/`, 'the token left the address bar');
  const history = await page.evaluate(() => history.length);
  checks.ok(history <= 2, `the history holds no token page (length ${history})`);
  await eventually('the keypad online', async () => (await state(page)) === 'online');
  const cookies = await page.cookies();
  const session = cookies.find((c) => c.name === 'kova_session');
  checks.ok(session && session.httpOnly && session.sameSite === 'Strict' && session.path === '/',
    'the session cookie is HttpOnly, SameSite=Strict, Path=/');
  checks.equal(await page.evaluate(() => document.cookie), '', 'scripts cannot read the cookie');

  // The keypad: captions in the model's rows and columns (6-device remote).
  const grid = await page.$$eval('.key', (keys) =>
    keys.map((k) => [Number(k.dataset.row), Number(k.dataset.column), k.textContent.trim()]));
  const row = (n) => grid.filter((k) => k[0] === n).sort((a, b) => a[1] - b[1]).map((k) => k[2]);
  checks.equal(row(1), ['AUX1', 'CD', 'TV', 'POWER'], 'row 1');
  checks.equal(row(2), ['AUX2', 'VCR', 'CABLE', 'C'], 'row 2');
  checks.equal(row(3), [], 'row 3 is empty on the URC-4000');
  checks.equal(row(6), ['7', '8', '9', 'VOL \u25B2'], 'row 6');
  checks.equal(row(12), ['\u25C4\u25C4', '\u25C4', 'PLAY', '\u25BA\u25BA'], 'row 12');
  checks.equal(grid.length, 35, 'the URC-4000 shows 35 keys');
  const placed = await page.$$eval('.key', (keys) => keys.every((k) => {
    const style = getComputedStyle(k);
    return style.gridRowStart === k.dataset.row && style.gridColumnStart === k.dataset.column;
  }));
  checks.ok(placed, 'every key sits in its grid cell');
  checks.equal(await page.$eval('#keypad-title', (t) => t.textContent), 'URC-4000', 'the keypad names the model');

  // Touch targets and width at 360 px.
  const small = await page.$$eval('.key, .code-list button', (buttons) => buttons
    .map((b) => b.getBoundingClientRect())
    .filter((r) => r.width < 44 || r.height < 44).length);
  checks.equal(small, 0, 'every key and code is at least 44 x 44 px');
  checks.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360), 'nothing wider than 360 px');

  // The first load, all of it, is small.
  await sleep(300);
  let firstLoad = 0;
  for (const response of served) {
    if (response.url().includes('/api/events')) continue;
    try {
      firstLoad += (await response.buffer()).length;
    } catch (error) {
      // A redirect has no body.
    }
  }
  checks.ok(firstLoad > 0 && firstLoad <= 100 * 1024, `the first load is ${firstLoad} bytes (at most 100 KB)`);

  // A tap on TV: BC BC 0E on the line, the stage texts, then OK.
  await watchLines(page);
  await page.tap('.key[data-name="tv"]');
  await eventually('TV on the remote', () => rig.keys().length === 1);
  checks.equal(rig.keys(), ['key 14 TV'], 'TV reached the simulated remote as BC BC 0E');
  await eventually('OK on the status line', async () => {
    const seen = await seenLines(page);
    return seen.length > 0 && seen[seen.length - 1][1] === 'OK';
  });
  const seen = await seenLines(page);
  checks.ok(inOrder(seen.map((s) => s[1]), ['Waking up Remote', 'Sending SEX1', 'Sending SEX2', 'Sending KeyCode', 'OK']),
    `the stage texts, then OK: ${JSON.stringify(seen)}`);
  checks.ok(seen.some((s) => s[0] === 'Pressing: TV'), 'line 1 says Pressing: TV');
  await page.screenshot({ path: path.join(buildDir, 'web-keypad-360x740.png') });

  // A CODE item runs its four keys.
  await page.tap('.code-list li:first-child button');
  await eventually('four more keys', () => rig.keys().length === 5, 20000);
  checks.equal(rig.keys().slice(1), ['key 14 TV', 'key 58 A', 'key 26 1', 'key 19 2'], 'CODE TV,12 pressed its four keys');

  // Without a mouse: Tab to POWER, Enter.
  await page.focus('body');
  let focused = '';
  for (let i = 0; i < 60 && focused !== 'power'; i += 1) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement?.dataset?.name || '');
  }
  checks.equal(focused, 'power', 'Tab reaches POWER');
  await page.keyboard.press('Enter');
  await eventually('POWER on the remote', () => rig.keys().length === 6);
  checks.equal(rig.keys()[5], 'key 6 POWER', 'Enter on a focused key presses it');
  await page.keyboard.press('ArrowDown');
  checks.equal(await page.evaluate(() => document.activeElement?.dataset?.name), 'c', 'ArrowDown moves to the key below');

  // The desktop size, once the line is idle again.
  await eventually('the line idle', async () => !(await page.$eval('#app', (a) => a.classList.contains('sending'))));
  await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
  await sleep(200);
  const side = await page.$eval('.side', (e) => e.getBoundingClientRect().toJSON());
  const pad = await page.$eval('.keypad-frame', (e) => e.getBoundingClientRect().toJSON());
  checks.ok(side.right <= pad.left, 'at 1280 px the status and codes stand left of the keypad');
  await page.screenshot({ path: path.join(buildDir, 'web-keypad-1280x800.png') });

  // kovad stops: the page says offline; it comes back by itself.
  await rig.stopKovad();
  await eventually('the page offline', async () => (await state(page)) === 'offline');
  checks.ok((await page.$eval('#connection', (c) => c.textContent)).startsWith('Offline'), 'the page says Offline');
  checks.ok(await page.$eval('.key[data-name="tv"]', (k) => k.disabled), 'keys are off while offline');
  await page.screenshot({ path: path.join(buildDir, 'web-keypad-offline.png') });
  await rig.startKovad();
  await eventually('the page online again', async () => (await state(page)) === 'online', 20000);
  await page.click('.key[data-name="tv"]');
  await eventually('TV after the restart', () => rig.keys().length === 7);
  checks.equal(rig.keys()[6], 'key 14 TV', 'a key after kovad came back');

  // A browser without the cookie: the token screen, and no data.
  const stranger = await browser.createBrowserContext();
  const other = await stranger.newPage();
  await other.setViewport({ width: 360, height: 740, deviceScaleFactor: 1 });
  await other.goto(`${rig.base}/`, { waitUntil: 'load' });
  await eventually('the token screen', async () => (await state(other)) === 'token');
  checks.ok(await other.$eval('#token', (t) => !t.hidden), 'a stranger sees "Token needed"');
  checks.equal(await other.$$eval('.key', (k) => k.length), 0, 'a stranger sees no keys');
  await other.screenshot({ path: path.join(buildDir, 'web-keypad-token.png') });
  // Pasting the token there opens the keypad.
  await other.type('#token-input', rig.token);
  await Promise.all([other.waitForNavigation(), other.click('.token-form button')]);
  checks.equal(other.url(), `${rig.base}/`, 'the pasted token left the address bar too');
  await eventually('the stranger online', async () => (await state(other)) === 'online');
  await stranger.close();
  checks.equal(rig.keys().length, 7, 'nothing pressed but what was asked');
} catch (error) {
  checks.ok(false, `the test ran to its end: ${error.stack}`);
} finally {
  await browser.close();
  await rig.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(checks.failures === 0 ? 0 : 1);
