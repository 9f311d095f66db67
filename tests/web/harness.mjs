// Runs the real programs for the web tests: the remote simulator on a
// pseudo-terminal, and kovad serving it with --http on a free loopback port,
// each in a scratch folder, every COM port named so nothing reaches the
// machine's own serial ports.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const [kovadPath, simPath, buildDir] = process.argv.slice(2);
if (!kovadPath || !simPath || !buildDir) {
  console.error('usage: node TEST.mjs KOVAD KOVA-REMOTE-SIM BUILD-DIR');
  process.exit(2);
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `done` until it holds; throws `what` when the time runs out.
export async function eventually(what, done, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await done();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A test killed outright (SIGKILL, a timeout) runs no clean-up of its own,
// so what it starts must die with it. setpriv gives the child SIGKILL for
// when this process ends; the shell it then becomes checks that this process
// is still its parent (it may have died before the signal was set) and
// becomes the program, in the same process: its pid is the program's.
const kTied = ['/usr/bin/setpriv', '--pdeathsig', 'KILL', '--', '/bin/sh', '-c',
  'test "$PPID" = "$0" || exit 126; exec "$@"', String(process.pid)];

// spawn(), for a child that dies with this test.
export function spawnTied(program, args, options) {
  return spawn(kTied[0], [...kTied.slice(1), program, ...args], options);
}

// An executable in `folder` that runs `program` as spawnTied would, for a
// library that starts the program itself (puppeteer and chromium).
export function tiedExecutable(program, folder) {
  const quoted = (word) => `'${word.replace(/'/g, `'\\''`)}'`;
  const wrapper = path.join(folder, path.basename(program));
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ${[...kTied, program].map(quoted).join(' ')} "$@"\n`,
    { mode: 0o755 });
  return wrapper;
}

function stopped(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  });
}

export class Rig {
  constructor({ ini = 'Model=6\r\nCODE=TV,12,Teletext\r\nCODE=VCR,07,Timer\r\n' } = {}) {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-web-'));
    this.link = path.join(this.folder, 'com1');
    this.remoteLog = path.join(this.folder, 'remote.log');
    this.tokenFile = path.join(this.folder, 'state', 'kova', 'token');
    fs.writeFileSync(path.join(this.folder, 'KOVA.INI'), ini);
    this.kovadLog = '';
    this.kovad = null;
    this.sim = null;
  }

  async start() {
    this.sim = spawnTied(simPath, ['--link', this.link, '--log', this.remoteLog], { stdio: 'ignore' });
    await eventually('the simulated remote', () => fs.existsSync(this.link));
    // The free port is free no more once kovad binds it if another test
    // on the machine took it meanwhile: another one then.
    for (let attempt = 1; ; attempt += 1) {
      this.port = await freePort();
      try {
        await this.startKovad();
        break;
      } catch (error) {
        if (attempt >= 5 || !String(error.message).includes('Address already in use')) throw error;
      }
    }
    this.token = fs.readFileSync(this.tokenFile, 'utf8').trim();
    this.base = `http://127.0.0.1:${this.port}`;
  }

  async startKovad() {
    const env = {
      PATH: '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      HOME: this.folder,
      XDG_STATE_HOME: path.join(this.folder, 'state'),
      XDG_RUNTIME_DIR: this.folder,
      KOVA_COM1: this.link,
      KOVA_COM2: '/nonexistent/kova-com2',
      KOVA_COM3: '/nonexistent/kova-com3',
      KOVA_COM4: '/nonexistent/kova-com4',
    };
    const args = ['-s', path.join(this.folder, 'kovad.sock'), '--http', `127.0.0.1:${this.port}`];
    this.kovad = spawnTied(kovadPath, args, { cwd: this.folder, env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.kovad.stderr.on('data', (chunk) => {
      this.kovadLog += chunk.toString();
    });
    const child = this.kovad;
    await eventually('kovad to serve', async () => {
      if (child.exitCode !== null) throw new Error(`kovad ended: ${this.kovadLog}`);
      return this.kovadLog.includes(' on ') && this.kovadLog.includes('serving ');
    });
  }

  async stopKovad() {
    if (!this.kovad) return;
    const child = this.kovad;
    child.kill('SIGTERM');
    await stopped(child);
    this.kovad = null;
  }

  // The keys the simulator saw, one "key CODE CAPTION" a line, times cut off.
  keys() {
    if (!fs.existsSync(this.remoteLog)) return [];
    return fs
      .readFileSync(this.remoteLog, 'utf8')
      .split('\n')
      .filter((line) => line.length > 0)
      .map((line) => line.replace(/^\S+ /, ''));
  }

  async close() {
    await this.stopKovad();
    if (this.sim) {
      this.sim.kill('SIGTERM');
      await stopped(this.sim);
    }
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

// A tiny check list: each failure is printed, and the exit status says.
export class Checks {
  constructor() {
    this.failures = 0;
  }
  ok(condition, what) {
    if (!condition) {
      this.failures += 1;
      console.error(`FAIL: ${what}`);
    } else {
      console.log(`ok: ${what}`);
    }
  }
  equal(actual, expected, what) {
    const same = JSON.stringify(actual) === JSON.stringify(expected);
    this.ok(same, same ? what : `${what}: got ${JSON.stringify(actual)}, want ${JSON.stringify(expected)}`);
  }
}
