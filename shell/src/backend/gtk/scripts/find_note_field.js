// Find world: notes the page's focused field and its caret or selection
// when the bar takes the focus. The engine's search selects each match it
// goes to, which takes the caret out of the field; find_restore_field.js
// gives it back.
(() => {
  const field = document.activeElement;
  const editable = field && (field.isContentEditable || (typeof field.setSelectionRange === 'function' &&
                                                         field.selectionStart !== null));
  if (!editable) { globalThis.noted = null; return; }
  const selection = getSelection();
  const ranges = [];
  for (let i = 0; i < selection.rangeCount; i++) ranges.push(selection.getRangeAt(i).cloneRange());
  globalThis.noted = { field, ranges, caret: field.isContentEditable ? null
                       : [field.selectionStart, field.selectionEnd, field.selectionDirection] };
})()
