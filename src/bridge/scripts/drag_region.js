// The window group's page script (installed inside a function scope): a primary-button
// press on an element marked with "data-orvan-drag-region" starts moving the window, a
// double press toggles maximisation.
'use strict';

const DRAG_REGION_ATTRIBUTE = 'data-orvan-drag-region';
const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

function isClickable(element) {
  if (CLICKABLE_TAGS.has(element.tagName)) {
    return true;
  }
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') {
    return true;
  }
  const tabIndex = element.getAttribute('tabindex');
  if (tabIndex !== null && tabIndex !== '-1') {
    return true;
  }
  const role = element.getAttribute('role');
  return role !== null && CLICKABLE_ROLES.has(role);
}

// Walks the event's path from the target outwards; the nearest element that decides wins.
function isDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) {
      continue;
    }
    const value = element.getAttribute(DRAG_REGION_ATTRIBUTE);
    if (value === null) {
      if (isClickable(element)) {
        return false;
      }
      continue;
    }
    if (value === 'false') {
      return false;
    }
    if (value === 'deep') {
      return true;
    }
    if (value === '' || value === 'true') {
      return element === event.target;
    }
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__ORVAN_INTERNALS__.invoke(`plugin:window|${command}`);
});
