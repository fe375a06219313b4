// The "path" group's page values: the path separator and the path-list delimiter.
// The property is defined with a bare value descriptor, so it is read-only, hidden from
// enumeration and cannot be reconfigured; the value object itself is frozen so that
// its members cannot be reassigned either.
Object.defineProperty(window.__ORVAN_INTERNALS__.plugins, 'path', {
  value: Object.freeze({
    sep: JSON.parse('"/"'),
    delimiter: JSON.parse('":"'),
  }),
});
