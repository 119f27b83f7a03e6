// Window dragging from the page: a primary-button press on a non-interactive
// place of a drag zone starts a native window move. Pages that set
// data-desktop="true" on their root element drag from their banner header
// and sidebar; every other page drags from the top band.
(function () {
  const DRAG_HEIGHT = 100;
  const INTERACTIVE_SELECTOR = [
    'a',
    'button',
    'input',
    'select',
    'textarea',
    'label',
    '[contenteditable]',
    '[role="button"]',
    '[role="link"]',
    '[role="combobox"]',
    '[role="textbox"]',
    '[role="menuitem"]',
    '[role="tab"]',
    '[role="dialog"]',
    '[tabindex]:not([tabindex="-1"])',
  ].join(', ');
  const DRAG_ZONE_SELECTOR = 'header[role="banner"], [data-sidebar="sidebar"]';

  const bridge = window.__MERVO_BRIDGE__;
  if (!bridge) {
    return;
  }

  function isOurApp() {
    return document.documentElement.getAttribute('data-desktop') === 'true';
  }

  function startDrag() {
    bridge.invoke('plugin:window|start_dragging').catch(() => {});
  }

  document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0) {
        return;
      }
      const target = event.target;
      if (!target || typeof target.closest !== 'function') {
        return;
      }
      if (target.closest(INTERACTIVE_SELECTOR)) {
        return;
      }
      if (isOurApp()) {
        if (target.closest(DRAG_ZONE_SELECTOR)) {
          startDrag();
        }
        return;
      }
      if (event.clientY <= DRAG_HEIGHT) {
        startDrag();
      }
    },
    true,
  );
})();
