// The transport of the bridge: `__ORVAN_INTERNALS__.postMessage(message)` sends one
// invocation {cmd, callback, error, payload, options} to the host.
//
// It POSTs to the "ipc" scheme first. When such a request (or the reading of its answer)
// fails, the document switches for good to the script-message handler "ipc" and resends
// the message there.
//
// The invoke key is an argument of this immediately invoked function, never part of a
// function body: the page can neither read it from a property nor from any function's
// source text. The operating-system name and the channel fetch command complete the
// private state; this platform's requests need neither.
// eslint-disable-next-line no-unused-vars
(function (invokeKey, osName, fetchChannelDataCommand) {
  'use strict';

  let customProtocolIpcFailed = false;

  // JSON.stringify replacer for the values pages commonly pass as arguments.
  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (typeof value === 'object' && value !== null && typeof value.__ORVAN_TO_IPC_KEY__ === 'function') {
      return value.__ORVAN_TO_IPC_KEY__();
    }
    return value;
  }

  // Whether serialising `root` needs the replacer: some value in it is one the replacer
  // converts, or might turn into one (toJSON, accessors, objects that are not plain data).
  // Plain data, long arrays of numbers above all, then goes through JSON.stringify without
  // a replacer call (and a key string) per element; the text is the same either way.
  function needsReplacer(root) {
    const seen = new Set();
    const pending = [root];
    while (pending.length > 0) {
      const value = pending.pop();
      if (typeof value !== 'object' || value === null || seen.has(value)) {
        continue;
      }
      seen.add(value);
      if (value instanceof Map || value instanceof Uint8Array || value instanceof ArrayBuffer
          || typeof value.__ORVAN_TO_IPC_KEY__ === 'function' || typeof value.toJSON === 'function') {
        return true;
      }
      if (Array.isArray(value)) {
        if (Object.getPrototypeOf(value) !== Array.prototype) {
          return true;
        }
        for (let i = 0; i < value.length; i++) {
          const element = value[i];
          if (typeof element === 'object' && element !== null) {
            pending.push(element);
          }
        }
        continue;
      }
      const prototype = Object.getPrototypeOf(value);
      if (prototype !== Object.prototype && prototype !== null) {
        return true;
      }
      for (const key of Object.keys(value)) {
        const descriptor = Object.getOwnPropertyDescriptor(value, key);
        if (!descriptor || !('value' in descriptor)) {
          return true;
        }
        pending.push(descriptor.value);
      }
    }
    return false;
  }

  // Binary data (and arrays) go out as they are; everything else as JSON text.
  function encodeMessage(value) {
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
      return { contentType: 'application/octet-stream', data: value };
    }
    return { contentType: 'application/json', data: JSON.stringify(value, needsReplacer(value) ? replacer : undefined) };
  }

  function readBody(response) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    switch (contentType) {
      case 'application/json':
        return response.json();
      case 'text/plain':
        return response.text();
      default:
        return response.arrayBuffer();
    }
  }

  function sendOverCustomProtocol(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = encodeMessage(payload);
    // The caller's headers first; the four bridge headers replace any of the same name.
    const headers = new Headers((options && options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('Orvan-Callback', callback);
    headers.set('Orvan-Error', error);
    headers.set('Orvan-Invoke-Key', invokeKey);

    fetch(window.__ORVAN_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
      method: 'POST',
      body: data,
      headers,
    })
      .then((response) => {
        const target = response.headers.get('Orvan-Response') === 'ok' ? callback : error;
        return readBody(response).then((body) => [target, body]);
      })
      .then(
        ([target, body]) => {
          window.__ORVAN_INTERNALS__.runCallback(target, body);
        },
        (reason) => {
          console.warn('IPC custom protocol failed, Orvan will now use the postMessage interface instead', reason);
          customProtocolIpcFailed = true;
          sendIpcMessage(message);
        },
      );
  }

  function sendOverPostMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const { data } = encodeMessage({
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
      __ORVAN_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  function sendIpcMessage(message) {
    if (customProtocolIpcFailed) {
      sendOverPostMessage(message);
    } else {
      sendOverCustomProtocol(message);
    }
  }

  Object.defineProperty(window.__ORVAN_INTERNALS__, 'postMessage', { value: sendIpcMessage });
})(__SELVARINE_INVOKE_KEY__, __SELVARINE_OS_NAME__, __SELVARINE_CHANNEL_FETCH_COMMAND__);
