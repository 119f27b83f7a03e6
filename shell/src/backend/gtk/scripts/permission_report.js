// Permission world, every frame: "asking FAMILY ORIGIN" and "settled
// FAMILY ORIGIN" with this document's own origin.
(() => {
  const handler = window.webkit.messageHandlers.permissionOrigin;
  for (const family of ['media', 'screen', 'devices', 'clipboard', 'location']) {
    for (const phase of ['asking', 'settled']) {
      window.addEventListener('mervo-permission-' + phase + '-' + family,
                              () => handler.postMessage(phase + ' ' + family + ' ' + window.origin), true);
    }
  }
})();
