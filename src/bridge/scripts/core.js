// The page-facing half of the bridge: the isolation pattern, the forwarding `ipc`
// function, the callback registry, `invoke`, `convertFileSrc` and the event dispatcher
// that the host calls to deliver events. All of it lives in one function scope; the page
// reaches it only through the members defined on `__ORVAN_INTERNALS__` and `window`.
(function (patternObject) {
  'use strict';

  const internals = window.__ORVAN_INTERNALS__;

  function define(target, name, value) {
    Object.defineProperty(target, name, { value });
  }

  // Pattern: frozen, together with every nested object.
  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name];
      if (typeof value === 'object' && value !== null) {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }
  define(internals, '__ORVAN_PATTERN__', deepFreeze(patternObject));

  // With the "brownfield" pattern a message goes to the transport unchanged.
  define(
    internals,
    'ipc',
    Object.freeze(function ipc(message) {
      return window.__ORVAN_INTERNALS__.postMessage(message);
    }),
  );

  // Callback registry: CallbackId -> function run with the host's value.
  const callbacks = new Map();

  function newCallbackId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once) {
    const id = newCallbackId();
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      return callback(data);
    }
    console.warn(
      `[ORVAN] Couldn't find callback id ${id}. This can happen when the page is reloaded while the host is still running an asynchronous operation.`,
    );
    return undefined;
  }

  define(internals, 'convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
  });
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);

  // Invocations made before `ipc` exists wait here; the queue is checked every 50 ms.
  const queue = [];
  let waiting = false;

  function waitForIpc() {
    if (window.__ORVAN_INTERNALS__.ipc) {
      waiting = false;
      for (const action of queue.splice(0)) {
        action();
      }
      return;
    }
    setTimeout(waitForIpc, 50);
  }

  define(internals, 'invoke', function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => {
        resolve(value);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((value) => {
        reject(value);
        unregisterCallback(callback);
      }, true);
      const action = () => {
        window.__ORVAN_INTERNALS__.ipc({ cmd, callback, error, payload, options });
      };
      if (window.__ORVAN_INTERNALS__.ipc) {
        action();
        return;
      }
      queue.push(action);
      if (!waiting) {
        waiting = true;
        setTimeout(waitForIpc, 50);
      }
    });
  });

  // Event delivery: the host calls this with the event data and the ids of the
  // listeners to run, in order.
  define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
    const allListeners = window['__internal_unstable_listeners_object_id__'];
    const listeners = (allListeners && allListeners[eventData.event]) || {};
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        window.__ORVAN_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    }
  });
})(__SELVARINE_PATTERN__);
