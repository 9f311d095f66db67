// The browser's half of web_bench: taps TV on the keypad page in headless
// chromium and prints, one "sample MS" a line, the time from each tap to the
// first change of the page's status lines. A tap is done when the finger
// lifts: the time runs from the touch end's own timestamp (when chromium took
// it in), so the test driver's pause between its touch start and touch end
// is not counted.
//
// The floor, in the same run and in turns with the keypad: a bare page from
// a bare server (web_bench's own Beast server, at the address given after
// the harness's arguments) whose pointerup handler does one fetch and writes
// the answer into a line; its times come as "floor MS". Each time is also
// split where it goes ("split input MS" for the touch end's timestamp to the
// page's pointerup handler, "split rest MS" for the handler to the line
// change), since chromium's own input dispatch is a large part of it.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { Rig, eventually, sleep, tiedExecutable } from '../tests/web/harness.mjs';

const kTaps = 20;
const bareBase = process.argv[5];
const require = createRequire(new URL('../tests/web/package.json', import.meta.url));
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (error) {
  console.log('FAIL: puppeteer-core is not installed in tests/web: run scripts/setup.sh');
  process.exit(1);
}

// Puts the clocks in a page: the touch end's timestamp, the first pointerup
// handler's start (a capture listener on the window runs before the page's
// own), and the first change of the given lines after them.
function watchTaps(selector, lineIds) {
  window.tapAt = 0;
  window.handlerAt = 0;
  window.taps = [];
  const key = document.querySelector(selector);
  key.addEventListener('touchend', (event) => { window.tapAt = event.timeStamp; }, { capture: true, passive: true });
  // Chromium sends the pointerup (with the touch end's timestamp) before
  // the touchend itself.
  window.addEventListener('pointerup', () => { window.handlerAt = performance.now(); }, { capture: true, passive: true });
  const observer = new MutationObserver(() => {
    if (window.tapAt) {
      const now = performance.now();
      window.taps.push({ total: now - window.tapAt, input: window.handlerAt - window.tapAt, rest: now - window.handlerAt });
      window.tapAt = 0;
      window.handlerAt = 0;
    }
  });
  for (const id of lineIds) {
    observer.observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
  }
}

// The browser's profile, beside the wrapper that has it die with the bench.
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-chromium-'));
const tiedChromium = tiedExecutable('/usr/bin/chromium', profile);
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid() === 0) args.push('--no-sandbox');
let browser;
try {
  browser = await puppeteer.launch({ executablePath: tiedChromium, headless: true,
    userDataDir: path.join(profile, 'profile'), args });
} catch (error) {
  console.log(`SKIP: chromium cannot start: ${error.message.split('\n')[0]}`);
  process.exit(77);
}
const rig = new Rig();
let status = 0;
try {
  await rig.start();
  const page = await browser.newPage();
  await page.setViewport({ width: 360, height: 740, hasTouch: true, isMobile: true });
  await page.goto(`${rig.base}/?token=${rig.token}`, { waitUntil: 'load' });
  await eventually('the keypad', async () => (await page.$eval('#app', (a) => a.dataset.state)) === 'online');
  await page.evaluate(watchTaps, '.key[data-name="tv"]', ['line1', 'line2']);

  let bare = null;
  if (bareBase) {
    bare = await browser.newPage();
    await bare.setViewport({ width: 360, height: 740, hasTouch: true, isMobile: true });
    await bare.goto(`${bareBase}/tap`, { waitUntil: 'load' });
    await bare.evaluate(watchTaps, '#key', ['line']);
  }

  for (let i = 0; i < kTaps; i += 1) {
    await page.bringToFront();
    await page.tap('.key[data-name="tv"]');
    await eventually('the first line change', async () => (await page.evaluate(() => window.taps.length)) === i + 1);
    // An idle line for the next tap: the key's result has come.
    await eventually('the key done', async () => !(await page.$eval('#app', (a) => a.classList.contains('sending'))));
    await sleep(50);
    if (bare) {
      await bare.bringToFront();
      await bare.tap('#key');
      await eventually('the bare page\'s answer', async () => (await bare.evaluate(() => window.taps.length)) === i + 1);
      await sleep(50);
    }
  }
  const report = (name, taps) => {
    for (const tap of taps) {
      console.log(`${name} ${tap.total.toFixed(3)}`);
      console.log(`split ${name} input ${tap.input.toFixed(3)}`);
      console.log(`split ${name} rest ${tap.rest.toFixed(3)}`);
    }
  };
  report('sample', await page.evaluate(() => window.taps));
  if (bare) report('floor', await bare.evaluate(() => window.taps));
} catch (error) {
  console.log(`FAIL: ${error.stack}`);
  status = 1;
} finally {
  await browser.close();
  await rig.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(status);
