// Dialog world, every frame: reports this document's origin before its
// dialog, and that it is over after.
(() => {
  const handler = window.webkit.messageHandlers.dialogOrigin;
  window.addEventListener('mervo-dialog-opening', () => handler.postMessage(window.origin), true);
  window.addEventListener('mervo-dialog-closed', () => handler.postMessage(''), true);
})();
