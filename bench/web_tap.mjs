// The browser's half of web_bench: taps TV on the keypad page in headless
// chromium and prints, one "sample MS" a line, the time from each tap to the
// first change of the page's status lines. A tap is done when the finger
// lifts: the time runs from the touch end's own timestamp (when chromium took
// it in), so the test driver's pause between its touch start and touch end
// is not counted.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { Rig, eventually, sleep } from '../tests/web/harness.mjs';

const kTaps = 20;
const require = createRequire(new URL('../tests/web/package.json', import.meta.url));
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (error) {
  console.log('FAIL: puppeteer-core is not installed in tests/web: run scripts/setup.sh');
  process.exit(1);
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
if (process.getuid() === 0) args.push('--no-sandbox');
let browser;
try {
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile, args });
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
  await page.evaluate(() => {
    window.tapAt = 0;
    window.latencies = [];
    const key = document.querySelector('.key[data-name="tv"]');
    key.addEventListener('touchend', (event) => { window.tapAt = event.timeStamp; }, { capture: true, passive: true });
    const observer = new MutationObserver(() => {
      if (window.tapAt) {
        window.latencies.push(performance.now() - window.tapAt);
        window.tapAt = 0;
      }
    });
    for (const id of ['line1', 'line2']) {
      observer.observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
    }
  });
  for (let i = 0; i < kTaps; i += 1) {
    await page.tap('.key[data-name="tv"]');
    await eventually('the first line change', async () => (await page.evaluate(() => window.latencies.length)) === i + 1);
    // An idle line for the next tap: the key's result has come.
    await eventually('the key done', async () => !(await page.$eval('#app', (a) => a.classList.contains('sending'))));
    await sleep(50);
  }
  for (const ms of await page.evaluate(() => window.latencies)) console.log(`sample ${ms.toFixed(3)}`);
} catch (error) {
  console.log(`FAIL: ${error.stack}`);
  status = 1;
} finally {
  await browser.close();
  await rig.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(status);
