// Support object of the "event" command group. The host wraps this body in a function
// scope. unregisterListener only drops the page callback of a listener; its entry in
// the listeners object stays until the page reloads, and the host stops naming the id
// once "plugin:event|unlisten" has run.
Object.defineProperty(window, '__ORVAN_EVENT_PLUGIN_INTERNALS__', {
  value: {
    unregisterListener: function (event, eventId) {
      const listeners = window['__internal_unstable_listeners_object_id__'] || Object.create(null);
      const eventListeners = listeners[event];
      if (!eventListeners) {
        return;
      }
      // A listener the page no longer knows (after a reload, say) has nothing to
      // unregister; looking into a missing entry would throw and keep the caller from
      // reaching "plugin:event|unlisten".
      const listener = eventListeners[eventId];
      if (listener) {
        window.__ORVAN_INTERNALS__.unregisterCallback(listener.handlerId);
      }
    }
  }
});
