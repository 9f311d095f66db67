// The web API of a real kovad on the simulated remote, attacked as a table:
// each attack gets its status, nothing reaches the remote, and kovad goes on
// serving the right token.
import net from 'node:net';
import { Checks, Rig, eventually, sleep } from './harness.mjs';

const checks = new Checks();
const rig = new Rig();

// Sends `raw` on a connection of its own (from `localAddress`) and returns the
// answer's status code, 0 when the connection ended without one.
function exchange(raw, { localAddress = '127.0.0.1', keepOpenMs = 0 } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: rig.port, localAddress });
    let answer = '';
    const done = (status) => {
      socket.destroy();
      resolve(status);
    };
    socket.setTimeout(10000, () => done(0));
    socket.on('data', (chunk) => {
      answer += chunk.toString('latin1');
      const match = /^HTTP\/1\.[01] (\d{3})/.exec(answer);
      if (match && answer.includes('\r\n\r\n')) done(Number(match[1]));
    });
    socket.on('error', () => done(0));
    socket.on('close', () => done(0));
    socket.on('connect', () => {
      if (typeof raw === 'string') socket.write(raw, 'latin1');
      else raw(socket);
      if (keepOpenMs) setTimeout(() => {}, keepOpenMs);
    });
  });
}

function request(method, target, { headers = {}, body = '' } = {}) {
  const lines = [`${method} ${target} HTTP/1.1`];
  const all = { Host: `127.0.0.1:${rig.port}`, ...headers };
  if (body && !('Content-Length' in all)) all['Content-Length'] = String(Buffer.byteLength(body));
  for (const [name, value] of Object.entries(all)) {
    if (value !== null) lines.push(`${name}: ${value}`);
  }
  return `${lines.join('\r\n')}\r\n\r\n${body}`;
}

try {
  await rig.start();
  const bearer = { Authorization: `Bearer ${rig.token}` };
  const json = { 'Content-Type': 'application/json' };
  const press = JSON.stringify({ keys: ['power'] });
  const wrong = { Authorization: `Bearer ${'f'.repeat(64)}` };

  const attacks = [
    ['no token', request('POST', '/api/press', { headers: json, body: press }), 401],
    ['no token on /api/keys', request('GET', '/api/keys'), 401],
    ['a wrong token', request('POST', '/api/press', { headers: { ...json, ...wrong }, body: press }), 401],
    ['the token in a query on /api', request('POST', `/api/press?token=${rig.token}`, { headers: json, body: press }), 401],
    ['the token in a query on /api/events', request('GET', `/api/events?token=${rig.token}`), 401],
    ['a cookie from another path (another name)', request('POST', '/api/press', { headers: { ...json, Cookie: `token=${rig.token}` }, body: press }), 401],
    ['the raw token as the session cookie', request('POST', '/api/press', { headers: { ...json, Cookie: `kova_session=${rig.token}` }, body: press }), 401],
    ['POST without JSON type', request('POST', '/api/press', { headers: { ...bearer, 'Content-Type': 'text/plain' }, body: press }), 415],
    ['a foreign Origin', request('POST', '/api/press', { headers: { ...bearer, ...json, Origin: 'http://evil.example' }, body: press }), 403],
    ['a foreign Host', request('POST', '/api/press', { headers: { ...bearer, ...json, Host: 'evil.example' }, body: press }), 421],
    ['a rebinding Host on our port', request('GET', '/api/keys', { headers: { ...bearer, Host: `evil.example:${rig.port}` } }), 421],
    ['a header over 8 KiB', request('GET', '/api/keys', { headers: { ...bearer, 'X-Pad': 'x'.repeat(9000) } }), 431],
    ['an unknown key', request('POST', '/api/press', { headers: { ...bearer, ...json }, body: '{"keys": ["nosuchkey"]}' }), 400],
    ['65 keys', request('POST', '/api/press', { headers: { ...bearer, ...json }, body: JSON.stringify({ keys: Array(65).fill('tv') }) }), 400],
    ['not JSON', request('POST', '/api/press', { headers: { ...bearer, ...json }, body: 'keys=power' }), 400],
  ];
  for (const [name, raw, status] of attacks) {
    checks.equal(await exchange(raw), status, name);
  }

  // An 8 MB body, sent without waiting for the answer.
  const big = await exchange((socket) => {
    socket.write(request('POST', '/api/press', { headers: { ...bearer, ...json, 'Content-Length': String(8 << 20) } }));
    const chunk = Buffer.alloc(1 << 16, 0x78);
    let sent = 0;
    const more = () => {
      while (sent < 128) {
        sent += 1;
        if (!socket.write(chunk)) {
          socket.once('drain', more);
          return;
        }
      }
    };
    more();
  });
  checks.equal(big, 413, 'an 8 MB body');

  // A thousand slow clients, each with half a request; a quick one is still served.
  const slow = [];
  for (let i = 0; i < 1000; i += 1) {
    const socket = net.connect({ host: '127.0.0.1', port: rig.port });
    socket.on('error', () => {});
    socket.on('connect', () => socket.write(`GET /api/keys HTTP/1.1\r\nHost: 127.0.0.1:${rig.port}\r\nX-Slow: `));
    slow.push(socket);
  }
  await eventually('the slow connections', () => slow.every((s) => !s.connecting));
  await sleep(200);
  checks.equal(await exchange(request('GET', '/api/status', { headers: bearer })), 200,
    'served beside 1,000 slow connections');
  for (const socket of slow) socket.destroy();

  checks.equal(rig.keys(), [], 'no attack pressed a key');

  // Ten wrong tokens from an address that has not failed yet, then the
  // eleventh attempt: 429, and for the right token too.
  const attacker = { localAddress: '127.0.0.3' };
  const failures = [];
  for (let i = 0; i < 11; i += 1) {
    failures.push(await exchange(request('GET', '/api/keys', { headers: wrong }), attacker));
  }
  checks.equal(failures, [401, 401, 401, 401, 401, 401, 401, 401, 401, 401, 429], '11 wrong tokens');
  checks.equal(await exchange(request('POST', '/api/press', { headers: { ...bearer, ...json }, body: press }), attacker),
    429, 'the right token from a blocked address');
  await sleep(100);
  checks.equal((rig.kovadLog.match(/wrong tokens from 127\.0\.0\.3/g) || []).length, 1,
    'the block is logged once');

  // kovad still serves the other addresses, and presses their keys.
  const other = { localAddress: '127.0.0.2' };
  checks.equal(await exchange(request('GET', '/api/status', { headers: bearer }), other), 200,
    'another address is served');
  checks.equal(await exchange(request('POST', '/api/press', { headers: { ...bearer, ...json }, body: press }), other), 202,
    'another address presses POWER');
  await eventually('POWER on the remote', () => rig.keys().length > 0);
  checks.equal(rig.keys(), ['key 6 POWER'], 'only the good request reached the remote');
  checks.ok(!rig.kovadLog.includes(rig.token), 'the token is not in the log');
} catch (error) {
  checks.ok(false, `the test ran to its end: ${error.stack}`);
} finally {
  await rig.close();
}
process.exit(checks.failures === 0 ? 0 : 1);
