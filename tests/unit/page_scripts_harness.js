// Runs the built page scripts in a small fake window and checks what the page sees.
// Usage: node page_scripts_harness.js <input.json>
// input.json: { "scripts": [text...], "invokeKey": "...", "windowLabel": "...", "webviewLabel": "..." }
// Prints one line per failed check and exits with status 1 when any check failed.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');
const { webcrypto } = require('node:crypto');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

class FakeElement {
  constructor(tagName, attributes = {}) {
    this.tagName = tagName;
    this.attributes = attributes;
  }
  getAttribute(name) {
    return Object.hasOwn(this.attributes, name) ? this.attributes[name] : null;
  }
}

// A fresh document: a new global with the scripts evaluated in installation order.
function openPage() {
  const page = { warnings: [], posted: [], requests: [], documentListeners: [] };
  const context = vm.createContext({
    console: { warn: (...args) => page.warnings.push(args), log() {}, error() {} },
    crypto: webcrypto,
    Headers,
    setTimeout,
    fetch: (url, init) =>
      new Promise((resolve, reject) => page.requests.push({ url, init, resolve, reject })),
    webkit: { messageHandlers: { ipc: { postMessage: (text) => page.posted.push(JSON.parse(text)) } } },
    document: { addEventListener: (type, listener) => page.documentListeners.push({ type, listener }) },
    HTMLElement: FakeElement,
  });
  vm.runInContext('globalThis.window = globalThis;', context);
  input.scripts.forEach((text, index) => vm.runInContext(text, context, { filename: `script-${index}.js` }));
  page.context = context;
  page.window = vm.runInContext('globalThis', context);
  page.internals = page.window.__ORVAN_INTERNALS__;
  page.run = (code) => vm.runInContext(code, context);
  return page;
}

function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

function answer(request, { response = 'ok', contentType = 'application/json', body = 'null' } = {}) {
  const headers = new Headers();
  if (response !== null) headers.set('Orvan-Response', response);
  if (contentType !== null) headers.set('Content-Type', contentType);
  request.resolve(new Response(body, { headers }));
}

const tests = [];
function test(name, body) {
  tests.push({ name, body });
}

test('substituted values arrive intact and run no code', () => {
  const page = openPage();
  assert.equal(page.internals.metadata.currentWindow.label, input.windowLabel);
  assert.equal(page.internals.metadata.currentWebview.label, input.webviewLabel);
  assert.equal(page.internals.__ORVAN_PATTERN__.pattern, 'brownfield');
  assert.equal(page.window.pwned, undefined);
});

test('globals and bridge members are read-only, hidden and fixed', () => {
  const page = openPage();
  const globals = ['ipc', 'isOrvan', '__ORVAN_INTERNALS__', '__internal_unstable_listeners_function_id__'];
  const members = ['plugins', 'postMessage', 'metadata', '__ORVAN_PATTERN__', 'ipc', 'convertFileSrc',
    'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'invoke'];
  const check = (target, name) => {
    const descriptor = Object.getOwnPropertyDescriptor(target, name);
    assert.ok(descriptor, `${name} missing`);
    assert.deepEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable], [false, false, false], name);
  };
  globals.forEach((name) => check(page.window, name));
  members.forEach((name) => check(page.internals, name));
  assert.equal(page.window.isOrvan, true);
  const keys = page.run('Object.keys(window)');
  globals.forEach((name) => assert.ok(!keys.includes(name), `${name} is enumerable`));
  assert.equal(page.run('Object.keys(window.__ORVAN_INTERNALS__).length'), 0);
  page.run('window.isOrvan = false; window.ipc = null; window.__ORVAN_INTERNALS__ = {}; delete window.isOrvan;');
  assert.equal(page.window.isOrvan, true);
  assert.equal(page.window.__ORVAN_INTERNALS__, page.internals);
  assert.ok(Object.isFrozen(page.window.ipc) && Object.isFrozen(page.internals.ipc));
  assert.ok(Object.isFrozen(page.internals.__ORVAN_PATTERN__));
  assert.throws(() => page.run('"use strict"; window.__ORVAN_INTERNALS__.invoke = null;'));
});

test('the invoke key is in no reachable property or function text', () => {
  const page = openPage();
  const seen = new Set();
  const visit = (value, path) => {
    if (typeof value === 'string') {
      assert.ok(!value.includes(input.invokeKey), `key readable at ${path}`);
      return;
    }
    if ((typeof value !== 'object' && typeof value !== 'function') || value === null || seen.has(value)) return;
    seen.add(value);
    if (typeof value === 'function') {
      assert.ok(!Function.prototype.toString.call(value).includes(input.invokeKey), `key in the text of ${path}`);
    }
    if (value instanceof page.window.Map) value.forEach((entry, key) => visit(entry, `${path}.get(${key})`));
    for (const name of Reflect.ownKeys(value)) {
      const descriptor = Object.getOwnPropertyDescriptor(value, name);
      visit(descriptor.value ?? descriptor.get, `${path}.${String(name)}`);
    }
  };
  page.internals.transformCallback(() => {}, false);
  for (const name of ['ipc', 'isOrvan', '__ORVAN_INTERNALS__', '__internal_unstable_listeners_function_id__']) {
    visit(page.window[name], name);
  }
});

test('invoke sends a JSON request and resolves with the answer', async () => {
  const page = openPage();
  const payload = page.run('({ map: new Map([["a", 1]]), bytes: new Uint8Array([1, 2]), buffer: new Uint8Array([3]).buffer,'
    + ' custom: { __ORVAN_TO_IPC_KEY__() { return "converted"; } }, plain: [true, null] })');
  const promise = page.internals.invoke('plugin:window|inner_size', payload, {
    headers: { 'X-Extra': 'kept', 'orvan-invoke-key': 'forged', 'content-type': 'text/plain', 'Orvan-Callback': '1' },
  });
  assert.equal(page.requests.length, 1);
  const [request] = page.requests;
  assert.equal(request.url, 'ipc://localhost/plugin%3Awindow%7Cinner_size');
  assert.equal(request.init.method, 'POST');
  const headers = request.init.headers;
  assert.equal(headers.get('Content-Type'), 'application/json');
  assert.equal(headers.get('Orvan-Invoke-Key'), input.invokeKey);
  assert.equal(headers.get('X-Extra'), 'kept');
  assert.match(headers.get('Orvan-Callback'), /^\d+$/);
  assert.match(headers.get('Orvan-Error'), /^\d+$/);
  assert.notEqual(headers.get('Orvan-Callback'), '1');
  assert.deepEqual(JSON.parse(request.init.body),
    { map: { a: 1 }, bytes: [1, 2], buffer: [3], custom: 'converted', plain: [true, null] });
  assert.equal(page.internals.callbacks.size, 2);
  answer(request, { body: '{"width":800}' });
  assert.deepEqual(await promise, { width: 800 });
  // Both callbacks of the pair are gone once one of them ran.
  assert.equal(page.internals.callbacks.size, 0);
});

test('answers are decoded by content type and routed by Orvan-Response', async () => {
  const cases = [
    { answer: { response: 'error', contentType: 'application/json', body: '"Command x not allowed by ACL"' },
      rejects: 'Command x not allowed by ACL' },
    { answer: { response: 'ok', contentType: 'text/plain', body: 'hello' }, resolves: 'hello' },
    { answer: { response: null, contentType: 'text/plain', body: 'no header' }, rejects: 'no header' },
    { answer: { response: 'ok', contentType: 'application/json, text/plain', body: '[1]' }, resolves: [1] },
    { answer: { response: 'ok', contentType: 'application/octet-stream', body: 'ab' }, bytes: [97, 98] },
  ];
  for (const c of cases) {
    const page = openPage();
    const promise = page.internals.invoke('plugin:app|name');
    answer(page.requests[0], c.answer);
    const outcome = await promise.then((value) => ({ value }), (reason) => ({ reason }));
    if ('rejects' in c) assert.deepEqual(outcome, { reason: c.rejects });
    else if ('bytes' in c) assert.deepEqual([...new Uint8Array(outcome.value)], c.bytes);
    else assert.deepEqual(outcome, { value: c.resolves });
  }

test('convertible values are converted wherever they sit; plain data goes out unchanged', () => {
  const cases = [
    ['plain data', '({ rgba: Array.from({ length: 1000 }, (_, i) => i & 255), nested: [{ a: [null, "x", 1.5] }], no: undefined })',
      (value) => JSON.stringify(value)],
    ['a Map deep in an array', '({ list: [1, [2, { m: new Map([["k", [3]]]) }]] })', () => '{"list":[1,[2,{"m":{"k":[3]}}]]}'],
    ['bytes behind a getter', '({ get bytes() { return new Uint8Array([7]); } })', () => '{"bytes":[7]}'],
    ['a class instance with the conversion member',
      '(() => { class C { __ORVAN_TO_IPC_KEY__() { return { id: 9 }; } } return { items: [{ c: new C() }] }; })()',
      () => '{"items":[{"c":{"id":9}}]}'],
    ['toJSON turning into a buffer', '({ t: { toJSON() { return new Uint8Array([5]).buffer; } } })', () => '{"t":[5]}'],
    ['a null-prototype object and a shared reference',
      '(() => { const o = Object.create(null); o.b = [1]; return { o, again: o, d: new Date(0) }; })()',
      () => '{"o":{"b":[1]},"again":{"b":[1]},"d":"1970-01-01T00:00:00.000Z"}'],
  ];
  for (const [name, source, expected] of cases) {
    const page = openPage();
    const payload = page.run(source);
    page.internals.invoke('plugin:image|new', payload);
    assert.equal(page.requests[0].init.body, expected(payload), name);
  }
});
});

test('binary payloads go out as octet-stream, untouched', () => {
  const page = openPage();
  const bytes = page.run('new Uint8Array([1, 2, 3])');
  const array = page.run('[4, 5]');
  page.internals.invoke('plugin:image|from_bytes', bytes);
  page.internals.invoke('plugin:image|from_bytes', array);
  for (const [index, body] of [bytes, array].entries()) {
    assert.equal(page.requests[index].init.headers.get('Content-Type'), 'application/octet-stream');
    assert.equal(page.requests[index].init.body, body);
  }
});

test('two invocations answered in reverse order resolve their own promises', async () => {
  const page = openPage();
  const first = page.internals.invoke('plugin:app|name');
  const second = page.internals.invoke('plugin:app|version');
  answer(page.requests[1], { body: '"second"' });
  answer(page.requests[0], { body: '"first"' });
  assert.deepEqual(await Promise.all([first, second]), ['first', 'second']);
  assert.equal(page.internals.callbacks.size, 0);
});

test('callback registry: once, unregister and unknown ids', () => {
  const page = openPage();
  const internals = page.internals;
  const seen = [];
  const once = internals.transformCallback((data) => { seen.push(['once', data]); return 7; }, true);
  const many = internals.transformCallback((data) => seen.push(['many', data]), false);
  assert.ok(Number.isInteger(once) && once >= 0 && once <= 0xffffffff);
  assert.equal(internals.runCallback(once, 1), 7);
  internals.runCallback(once, 2);
  internals.runCallback(many, 3);
  internals.runCallback(many, 4);
  internals.unregisterCallback(many);
  internals.runCallback(many, 5);
  assert.deepEqual(seen, [['once', 1], ['many', 3], ['many', 4]]);
  assert.equal(page.warnings.length, 2);
  assert.ok(page.warnings[0][0].startsWith(`[ORVAN] Couldn't find callback id ${once}. `), page.warnings[0][0]);
  assert.match(page.warnings[0][0], /reload/);
  // A callback without a function only removes itself.
  const empty = internals.transformCallback(undefined, true);
  assert.equal(internals.runCallback(empty, 1), undefined);
  assert.equal(internals.callbacks.has(empty), false);
});

test('an answer for a callback of the previous document only warns', async () => {
  const before = openPage();
  before.internals.invoke('plugin:app|name');
  const staleId = Number(before.requests[0].init.headers.get('Orvan-Callback'));
  const after = openPage();
  const pending = after.internals.invoke('plugin:app|name');
  after.internals.runCallback(staleId, 'late');
  assert.equal(after.warnings.length, 1);
  assert.ok(after.warnings[0][0].startsWith(`[ORVAN] Couldn't find callback id ${staleId}.`));
  answer(after.requests[0], { body: '"fresh"' });
  assert.equal(await pending, 'fresh');
});

test('a failed request switches the document to postMessage for good', async () => {
  const page = openPage();
  const bytes = page.run('new Uint8Array([9, 8])');
  const first = page.internals.invoke('plugin:image|from_bytes', bytes, { headers: { 'X-Extra': '1' } });
  page.requests[0].reject(new TypeError('blocked'));
  await settle();
  assert.equal(page.warnings.length, 1);
  assert.equal(page.warnings[0][0], 'IPC custom protocol failed, Orvan will now use the postMessage interface instead');
  assert.equal(page.posted.length, 1);
  const message = page.posted[0];
  assert.deepEqual(Object.keys(message), ['cmd', 'callback', 'error', 'options', 'payload', '__ORVAN_INVOKE_KEY__']);
  assert.equal(message.cmd, 'plugin:image|from_bytes');
  assert.deepEqual(message.options, { headers: { 'X-Extra': '1' }, customProtocolIpcBlocked: true });
  assert.deepEqual(message.payload, [9, 8]);
  assert.equal(message.__ORVAN_INVOKE_KEY__, input.invokeKey);
  // The host answers the fallback by running the callback.
  page.internals.runCallback(message.callback, 42);
  assert.equal(await first, 42);
  // Later messages skip the scheme entirely.
  page.internals.invoke('plugin:app|name');
  assert.equal(page.requests.length, 1);
  assert.equal(page.posted.length, 2);
  assert.equal(page.posted[1].options.customProtocolIpcBlocked, true);
  assert.deepEqual(page.posted[1].payload, {});
});

test('a body that cannot be read also switches to postMessage', async () => {
  const page = openPage();
  page.internals.invoke('plugin:app|name');
  answer(page.requests[0], { body: 'not json' });
  await settle();
  assert.equal(page.posted.length, 1);
  assert.equal(page.posted[0].cmd, 'plugin:app|name');
});

test('convertFileSrc encodes the path', () => {
  const page = openPage();
  assert.equal(page.internals.convertFileSrc('/a b/c?d'), 'asset://localhost/%2Fa%20b%2Fc%3Fd');
  assert.equal(page.internals.convertFileSrc('plugin:x|y', 'ipc'), 'ipc://localhost/plugin%3Ax%7Cy');
});

test('the event dispatcher runs the listed listeners in order', () => {
  const page = openPage();
  const calls = [];
  const handler = (tag) => page.internals.transformCallback((data) => calls.push([tag, data.id, data]), false);
  const one = handler('one');
  const three = handler('three');
  page.run('window.__internal_unstable_listeners_object_id__ = Object.create(null);');
  const listeners = page.window.__internal_unstable_listeners_object_id__;
  listeners['orvan://resize'] = Object.assign(Object.create(null), { 1: { handlerId: one }, 3: { handlerId: three } });
  const eventData = { event: 'orvan://resize', payload: { width: 1 } };
  page.window.__internal_unstable_listeners_function_id__(eventData, [3, 2, 1]);
  assert.deepEqual(calls.map(([tag, id]) => [tag, id]), [['three', 3], ['one', 1]]);
  assert.ok(calls.every(([, , data]) => data === eventData));
  // Unknown events and a missing listener object deliver nothing.
  page.window.__internal_unstable_listeners_function_id__({ event: 'other' }, [1]);
  const fresh = openPage();
  fresh.window.__internal_unstable_listeners_function_id__({ event: 'orvan://resize' }, [1]);
  assert.equal(calls.length, 2);
});

test('drag regions start moves and toggle maximisation', () => {
  const page = openPage();
  const mousedown = page.documentListeners.find((entry) => entry.type === 'mousedown');
  if (!mousedown) return; // the window group's script was not part of this set
  const el = (tag, attributes) => new FakeElement(tag, attributes);
  const region = el('DIV', { 'data-orvan-drag-region': '' });
  const deep = el('DIV', { 'data-orvan-drag-region': 'deep' });
  const plainButton = el('BUTTON');
  const handleButton = el('BUTTON', { 'data-orvan-drag-region': 'true' });
  const span = el('SPAN');
  const cases = [
    { path: [region], expect: 'start_dragging' },
    { path: [region], detail: 2, expect: 'internal_toggle_maximize' },
    { path: [region], detail: 3, expect: null },
    { path: [region], button: 1, expect: null },
    { path: [span, region], expect: null }, // "" only marks the element itself
    { path: [span, deep], expect: 'start_dragging' },
    { path: [handleButton, deep], expect: 'start_dragging' },
    { path: [plainButton, deep], expect: null },
    { path: [el('DIV', { role: 'tab' }), deep], expect: null },
    { path: [el('DIV', { tabindex: '-1' }), deep], expect: 'start_dragging' },
    { path: [el('DIV', { contenteditable: 'false' }), deep], expect: 'start_dragging' },
    { path: [el('DIV', { contenteditable: '' }), deep], expect: null },
    { path: [el('DIV', { 'data-orvan-drag-region': 'false' }), deep], expect: null },
    { path: [el('DIV', { 'data-orvan-drag-region': 'other' }), deep], expect: 'start_dragging' },
    { path: [span, 'not an element', deep], expect: 'start_dragging' },
    { path: [span], expect: null },
  ];
  for (const [index, c] of cases.entries()) {
    const before = page.requests.length;
    const event = {
      button: c.button ?? 0, detail: c.detail ?? 1, target: c.path[0], prevented: false, stopped: false,
      composedPath: () => c.path,
      preventDefault() { this.prevented = true; },
      stopImmediatePropagation() { this.stopped = true; },
    };
    mousedown.listener(event);
    const sent = page.requests.slice(before).map((request) => decodeURIComponent(request.url));
    const expected = c.expect === null ? [] : [`ipc://localhost/plugin:window|${c.expect}`];
    assert.deepEqual(sent, expected, `case ${index}`);
    assert.equal(event.prevented, c.expect !== null, `case ${index}`);
    assert.equal(event.stopped, c.expect !== null, `case ${index}`);
  }
});

(async () => {
  let failed = 0;
  for (const { name, body } of tests) {
    try {
      await body();
      console.log(`ok: ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAILED: ${name}\n${error && error.stack ? error.stack : error}`);
    }
  }
  process.exitCode = failed === 0 ? 0 : 1;
})();
