// Replays a back/forward mouse button in the page: the host calls this function with
// one JSON object describing the native event, then navigates history on release
// unless the page prevented it.
(function (native) {
  const target = document.elementFromPoint(native.x, native.y) || document.body || document.documentElement;
  if (!target) {
    return;
  }
  const event = new MouseEvent(native.type, {
    button: native.button,
    buttons: native.buttons,
    detail: native.detail,
    clientX: native.x,
    clientY: native.y,
    screenX: window.screenX + native.x,
    screenY: window.screenY + native.y,
    bubbles: true,
    cancelable: true,
    composed: true,
    ctrlKey: native.ctrlKey,
    metaKey: native.metaKey,
    shiftKey: native.shiftKey,
    altKey: native.altKey,
  });
  // Every coordinate is the pointer position.
  for (const key of ['x', 'layerX', 'pageX']) {
    Object.defineProperty(event, key, { value: native.x });
  }
  for (const key of ['y', 'layerY', 'pageY']) {
    Object.defineProperty(event, key, { value: native.y });
  }
  const proceed = target.dispatchEvent(event);
  if (native.type === 'mouseup' && proceed) {
    if (native.button === 3) {
      window.history.back();
    } else {
      window.history.forward();
    }
  }
})
