// Event helpers for the stand-in pages, built on the bridge alone.
window.listen = async function (event, target, handler) {
  const internals = window.__ORVAN_INTERNALS__;
  const id = internals.transformCallback(handler);
  const eventId = await internals.invoke('plugin:event|listen', { event, target, handler: id });
  return { eventId, handlerId: id };
};

window.unlisten = async function (event, eventId) {
  window.__ORVAN_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
  return window.__ORVAN_INTERNALS__.invoke('plugin:event|unlisten', { event, eventId });
};

window.emit = (event, payload) => window.__ORVAN_INTERNALS__.invoke('plugin:event|emit', payload === undefined ? { event } : { event, payload });
window.emitTo = (target, event, payload) => window.__ORVAN_INTERNALS__.invoke('plugin:event|emit_to', { target, event, payload });
window.sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
