// Marks the page as hosted by the desktop client and creates the bridge object that the
// following scripts extend. Every property is defined with a value-only descriptor, so it
// is read-only, not enumerable and not reconfigurable.
(function () {
  'use strict';
  Object.defineProperty(window, 'isOrvan', { value: true });
  if (!window.__ORVAN_INTERNALS__) {
    const internals = {};
    Object.defineProperty(internals, 'plugins', { value: {} });
    Object.defineProperty(window, '__ORVAN_INTERNALS__', { value: internals });
  }
})();
