// Drag regions: a page marks elements with the data-mervo-drag-region
// attribute; a primary-button press there moves the window, a double press
// toggles maximisation. On macOS the double press acts on mouseup, as the
// system's own title bars do.
(function () {
  const attribute = 'data-mervo-drag-region';
  const isMacos = "@@OS_NAME@@" === 'macos';
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set([
    'button',
    'link',
    'menuitem',
    'tab',
    'checkbox',
    'radio',
    'switch',
    'option',
  ]);

  function isClickable(element) {
    if (clickableTags.has(element.tagName)) {
      return true;
    }
    if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') {
      return true;
    }
    if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') {
      return true;
    }
    return clickableRoles.has(element.getAttribute('role'));
  }

  function isDragRegion(event) {
    const path = event.composedPath();
    for (const element of path) {
      if (!(element instanceof HTMLElement)) {
        continue;
      }
      const value = element.getAttribute(attribute);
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

  function invoke(command) {
    window.__MERVO_BRIDGE__.invoke(command).catch(() => {});
  }

  let doublePressX = 0;
  let doublePressY = 0;

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) {
      return;
    }
    if (isMacos && event.detail === 2) {
      doublePressX = event.clientX;
      doublePressY = event.clientY;
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    invoke(event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
  });

  if (isMacos) {
    document.addEventListener('mouseup', (event) => {
      if (
        event.button === 0 &&
        event.detail === 2 &&
        event.clientX === doublePressX &&
        event.clientY === doublePressY &&
        isDragRegion(event)
      ) {
        invoke('plugin:window|internal_toggle_maximize');
      }
    });
  }
})();
