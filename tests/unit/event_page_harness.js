// Runs the event bus's page side in a small fake window: the installed page scripts, then
// the host's listen and delivery scripts and the page's own unregisterListener calls.
// Usage: node event_page_harness.js <input.json>
// input.json: { "page": [script...], "handlers": [callback id...],
//               "steps": [{ "run": script } | { "unregister": [event, id] }] }
// Prints one JSON object: the callbacks run, warnings, step errors and property facts.
'use strict';

const fs = require('node:fs');
const vm = require('node:vm');
const { webcrypto } = require('node:crypto');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = { records: [], warnings: 0, errors: [], facts: {} };

const context = vm.createContext({
  console: { warn: () => { out.warnings += 1; }, log() {}, error() {} },
  crypto: webcrypto,
  setTimeout,
  Headers,
  fetch: () => new Promise(() => {}),
  webkit: { messageHandlers: { ipc: { postMessage() {} } } },
  document: { addEventListener() {} },
  HTMLElement: class {},
});
vm.runInContext('globalThis.window = globalThis;', context);
input.page.forEach((text, index) => vm.runInContext(text, context, { filename: `page-${index}.js` }));
const window = vm.runInContext('globalThis', context);

// Page callbacks registered under the ids the listen scripts name. Each records what it
// sees at the moment it is called: the event data object is shared within one delivery.
for (const handler of input.handlers) {
  window.__ORVAN_INTERNALS__.callbacks.set(handler, (data) => {
    out.records.push({ handler, event: data.event, payload: data.payload, id: data.id });
  });
}

input.steps.forEach((step, index) => {
  try {
    if ('run' in step) {
      vm.runInContext(step.run, context, { filename: `step-${index}.js` });
    } else {
      window.__ORVAN_EVENT_PLUGIN_INTERNALS__.unregisterListener(step.unregister[0], step.unregister[1]);
    }
  } catch (error) {
    out.errors.push(`step ${index}: ${error}`);
  }
});

function flags(target, name) {
  const descriptor = Object.getOwnPropertyDescriptor(target, name);
  if (!descriptor) return null;
  return {
    writable: descriptor.writable,
    enumerable: descriptor.enumerable,
    configurable: descriptor.configurable,
    accessor: 'get' in descriptor || 'set' in descriptor,
  };
}

const support = window.__ORVAN_EVENT_PLUGIN_INTERNALS__;
out.facts.support = flags(window, '__ORVAN_EVENT_PLUGIN_INTERNALS__');
out.facts.supportMembers = support ? Object.keys(support) : [];
const listeners = window['__internal_unstable_listeners_object_id__'];
out.facts.listenersObject = flags(window, '__internal_unstable_listeners_object_id__');
out.facts.listenersNullPrototype = !!listeners && Object.getPrototypeOf(listeners) === null;
out.facts.events = {};
if (listeners) {
  for (const name of Object.getOwnPropertyNames(listeners)) {
    const entries = listeners[name];
    out.facts.events[name] = {
      flags: flags(listeners, name),
      nullPrototype: Object.getPrototypeOf(entries) === null,
      listeners: Object.getOwnPropertyNames(entries).map((id) => ({
        id,
        flags: flags(entries, id),
        value: JSON.parse(JSON.stringify(entries[id])),
      })),
    };
  }
}
process.stdout.write(JSON.stringify(out));
