// KOVA's keypad page: the model's keys and extended codes from /api/keys, each
// tap a POST to /api/press, the two status lines live from /api/events.
// Nothing here builds HTML from text: every caption and status line goes in
// through textContent.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const app = $('app');
  const keypad = $('keypad');
  const codeList = $('codes');
  const line1 = $('line1');
  const line2 = $('line2');
  const connection = $('connection');
  const notice = $('notice');

  // The event stream says something at least this often (kovad pings it),
  // so a longer silence means the network went away without a word.
  const kSilenceMs = 40000;
  const kRetryMs = [500, 1000, 2000, 3000, 5000];

  let events = null;
  let retries = 0;
  let retryTimer = 0;
  let silenceTimer = 0;
  let modelShown = null;

  function setLines(first, second) {
    if (typeof first === 'string') line1.textContent = first;
    if (typeof second === 'string') line2.textContent = second;
  }

  function setSending(sending) {
    app.classList.toggle('sending', Boolean(sending));
  }

  function showNotice(text) {
    notice.textContent = text;
    notice.hidden = !text;
  }

  function setControlsEnabled(enabled) {
    for (const button of document.querySelectorAll('.key, .code-list button')) {
      button.disabled = !enabled;
    }
  }

  function online() {
    retries = 0;
    app.classList.remove('offline');
    app.dataset.state = 'online';
    connection.textContent = 'Connected';
    setControlsEnabled(true);
  }

  function offline(why) {
    app.classList.add('offline');
    app.dataset.state = 'offline';
    connection.textContent = why || 'Offline: kovad does not answer. Reconnecting\u2026';
    setSending(false);
    setControlsEnabled(false);
  }

  function needToken(why) {
    stopEvents();
    clearTimeout(retryTimer);
    app.hidden = true;
    app.dataset.state = 'token';
    $('token').hidden = false;
    if (why) $('token-why').textContent = why;
    $('token-input').focus();
  }

  function stopEvents() {
    clearTimeout(silenceTimer);
    if (events) {
      events.close();
      events = null;
    }
  }

  function retryLater() {
    stopEvents();
    clearTimeout(retryTimer);
    const wait = kRetryMs[Math.min(retries, kRetryMs.length - 1)];
    retries += 1;
    retryTimer = setTimeout(start, wait);
  }

  function watchSilence() {
    clearTimeout(silenceTimer);
    silenceTimer = setTimeout(() => {
      offline();
      retryLater();
    }, kSilenceMs);
  }

  // Answers that are no keypad: the token screen, the rate limit, or offline.
  function handleRefusal(response) {
    if (response.status === 401) {
      needToken();
      return true;
    }
    if (response.status === 429) {
      needToken('Too many wrong tokens came from this address: kovad refuses it for a minute.');
      return true;
    }
    return false;
  }

  async function press(body, button) {
    showNotice('');
    button.classList.add('pressed');
    setTimeout(() => button.classList.remove('pressed'), 150);
    let response;
    try {
      response = await fetch('/api/press', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        cache: 'no-store',
        credentials: 'same-origin',
      });
    } catch (error) {
      offline();
      retryLater();
      return;
    }
    if (response.status === 202) return;
    if (handleRefusal(response)) return;
    let reason = `kovad answered ${response.status}`;
    try {
      const answer = await response.json();
      if (answer && typeof answer.error === 'string') reason = answer.error;
    } catch (error) {
      // The status alone says it.
    }
    showNotice(reason);
  }

  // A tap presses when the finger lifts (pointerup), not a frame or two later
  // at the click the browser makes of it; that click, and a click from
  // Enter or Space, press only when no pointer did just now.
  function pressOnRelease(button, send) {
    let down = -1;
    let sentAt = -Infinity;
    button.addEventListener('pointerdown', (event) => {
      if (event.button === 0) down = event.pointerId;
    });
    button.addEventListener('pointercancel', () => { down = -1; });
    button.addEventListener('pointerup', (event) => {
      if (event.pointerId !== down || button.disabled) return;
      down = -1;
      const box = button.getBoundingClientRect();
      const inside = event.clientX >= box.left && event.clientX <= box.right &&
        event.clientY >= box.top && event.clientY <= box.bottom;
      if (!inside) return;
      sentAt = event.timeStamp;
      send();
    });
    button.addEventListener('click', (event) => {
      if (event.detail !== 0 && event.timeStamp - sentAt < 1000) return;
      send();
    });
  }

  function keyButton(key) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = `key k${Number(key.colour) | 0}`;
    if (key.align === 'left') button.classList.add('left');
    button.textContent = key.caption;
    button.setAttribute('aria-label', key.caption.trim() || key.name);
    button.dataset.name = key.name;
    button.dataset.row = key.row;
    button.dataset.column = key.column;
    button.style.gridRow = String(key.row);
    button.style.gridColumn = String(key.column);
    pressOnRelease(button, () => press({ keys: [key.name] }, button));
    return button;
  }

  function codeButton(item) {
    const entry = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    const parts = [['device', item.device], ['code', item.code], ['description', item.description]];
    for (const [name, text] of parts) {
      const span = document.createElement('span');
      span.className = name;
      span.textContent = text;
      button.appendChild(span);
    }
    button.setAttribute('aria-label', `${item.device} ${item.code} ${item.description}`.trim());
    pressOnRelease(button, () => press({ code: `${item.device},${item.code}` }, button));
    entry.appendChild(button);
    return entry;
  }

  function showModel(model) {
    modelShown = JSON.stringify(model);
    $('model-name').textContent = model.name || '';
    $('keypad-title').textContent = model.name || 'Keypad';
    keypad.replaceChildren(...(model.keys || []).map(keyButton));
    const codes = model.codes || [];
    codeList.replaceChildren(...codes.map(codeButton));
    codeList.hidden = codes.length === 0;
    $('no-codes').hidden = codes.length !== 0;
  }

  // Arrow keys move over the keypad's grid as on KOVA's keypad: to the
  // nearest key in that direction, round to the other side at the edge.
  keypad.addEventListener('keydown', (event) => {
    const steps = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
    const step = steps[event.key];
    const from = event.target.closest('.key');
    if (!step || !from) return;
    const keys = [...keypad.querySelectorAll('.key')];
    const at = new Map(keys.map((k) => [`${k.dataset.row},${k.dataset.column}`, k]));
    let row = Number(from.dataset.row);
    let column = Number(from.dataset.column);
    for (let tries = 0; tries < 48; tries += 1) {
      row += step[0];
      column += step[1];
      if (column < 1) { column = 4; row -= 1; }
      if (column > 4) { column = 1; row += 1; }
      if (row < 1) row = 12;
      if (row > 12) row = 1;
      const next = at.get(`${row},${column}`);
      if (next) {
        next.focus();
        break;
      }
    }
    event.preventDefault();
  });

  function listen() {
    stopEvents();
    events = new EventSource('/api/events');
    events.addEventListener('open', () => {
      online();
      watchSilence();
    });
    events.addEventListener('hello', (message) => {
      watchSilence();
      const status = JSON.parse(message.data);
      setLines(status.line1, status.line2);
      setSending(status.sending);
    });
    events.addEventListener('event', (message) => {
      watchSilence();
      const event = JSON.parse(message.data);
      if (event.event === 'started') setSending(true);
      if (event.event === 'status') setLines(event.line1, event.line2);
      if (event.event === 'result') setSending(false);
    });
    events.addEventListener('model', () => start());
    events.addEventListener('ping', () => watchSilence());
    events.addEventListener('error', () => {
      // EventSource gives no status code: ask /api/keys whether this is
      // kovad gone, or the token.
      offline();
      retryLater();
    });
  }

  async function start() {
    clearTimeout(retryTimer);
    let response;
    try {
      response = await fetch('/api/keys', { cache: 'no-store', credentials: 'same-origin' });
    } catch (error) {
      offline();
      retryLater();
      return;
    }
    if (handleRefusal(response)) return;
    if (!response.ok) {
      offline();
      retryLater();
      return;
    }
    const model = await response.json();
    if (JSON.stringify(model) !== modelShown) showModel(model);
    listen();
  }

  start();
})();
