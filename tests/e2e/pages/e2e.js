// Shared by the stand-in pages: sends what the page observed to the test.
window.report = function (name, value) {
  return fetch('/report', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: name, value: value === undefined ? null : value }),
  });
};

// Runs an invoke and reports {ok, value} or {ok: false, error}.
window.invokeResult = function (cmd, args, options) {
  return window.__ORVAN_INTERNALS__.invoke(cmd, args, options).then(
    (value) => ({ ok: true, value: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value }),
    (error) => ({ ok: false, error: error }));
};

window.addEventListener('error', (event) => { window.report('page-error', String(event.message)); });
