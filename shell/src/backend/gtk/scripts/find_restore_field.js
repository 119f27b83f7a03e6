// Find world: gives the field noted when the bar took the focus its caret
// or selection back, if it has kept the page's focus meanwhile.
(() => {
  const noted = globalThis.noted;
  globalThis.noted = null;
  if (!noted || document.activeElement !== noted.field) return;
  if (noted.caret) {
    noted.field.setSelectionRange(...noted.caret);
    return;
  }
  const selection = getSelection();
  selection.removeAllRanges();
  for (const range of noted.ranges) selection.addRange(range);
})()
