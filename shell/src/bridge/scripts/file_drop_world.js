// Files dragged onto the window from another application, handed to the
// page as a browser tab would: dragenter, dragover, dragleave and drop on
// the element under the pointer, with the files in the event's
// DataTransfer. The engine gives the page nothing for such drags, so the
// shell drives them from here, the top frame's isolated world: page script
// can neither call these functions nor see the address the bytes come
// from. The File objects are made at delivery; page script sees them
// through its own wrappers.
//
// While the files are dragged over the page their DataTransfer lists them
// by name and type, without content: the shell reads them only once the
// page has taken the drop (cancelled the last dragover).
(function () {
  const fileDropGlobal = "@@wire.FILE_DROP_GLOBAL@@";
  const schemeAddress = "@@wire.SCHEME_ADDRESS@@";
  const fileDropPath = "@@wire.FILE_DROP_PATH@@";
  const framed = new Set(['IFRAME', 'FRAME', 'OBJECT', 'EMBED']);
  let placeholders = [];
  let target = null;
  let accepted = false;
  let point = { x: 0, y: 0 };
  // Drops taken by the page whose files are on their way, by number.
  const waiting = new Map();

  // The element of this document under the point; none over a frame, whose
  // documents never get the files.
  function elementAt(x, y) {
    const element = document.elementFromPoint(x, y);
    return element === null || framed.has(element.tagName) ? null : element;
  }

  function transferOf(files) {
    const transfer = new DataTransfer();
    for (const file of files) {
      transfer.items.add(file);
    }
    return transfer;
  }

  function fire(element, type, files, at) {
    if (element === null) {
      return false;
    }
    const event = new DragEvent(type, {
      bubbles: true,
      cancelable: type !== 'dragleave',
      composed: true,
      clientX: at.x,
      clientY: at.y,
      dataTransfer: transferOf(files),
    });
    return !element.dispatchEvent(event);
  }

  // The pointer moved over the page: enter and leave as the element under
  // it changes, then dragover, whose cancelling takes the drop.
  function over(x, y) {
    point = { x, y };
    const element = elementAt(x, y);
    if (element !== target) {
      fire(element, 'dragenter', placeholders, point);
      fire(target, 'dragleave', placeholders, point);
      target = element;
    }
    accepted = fire(target, 'dragover', placeholders, point);
  }

  function leave() {
    fire(target, 'dragleave', placeholders, point);
    target = null;
    accepted = false;
  }

  Object.defineProperty(window, fileDropGlobal, {
    value: Object.freeze({
      // files: [{ name, type }] of the dragged files.
      enter(files, x, y) {
        placeholders = files.map((file) => new File([], file.name, { type: file.type }));
        target = null;
        over(x, y);
      },
      over,
      leave,
      // The drop at (x, y), number `drop`: true when the page takes it; the
      // drag is over for the page otherwise.
      drop(drop, x, y) {
        if (elementAt(x, y) !== target || x !== point.x || y !== point.y) {
          over(x, y);
        }
        if (!accepted) {
          leave();
          return false;
        }
        waiting.set(drop, { element: target, at: point });
        target = null;
        accepted = false;
        return true;
      },
      // The files of drop number `drop`: their bytes, one after another,
      // are held by the shell under id; files: [{ name, type,
      // lastModified, size }].
      deliver(drop, id, files) {
        const taken = waiting.get(drop);
        waiting.delete(drop);
        fetch(`${schemeAddress}${fileDropPath}/${id}`).then((response) => {
          if (!response.ok) {
            throw new Error(`status ${response.status}`);
          }
          return response.blob();
        }).then((bytes) => {
          if (taken === undefined) {
            return;
          }
          let start = 0;
          const dropped = files.map((file) => {
            const content = bytes.slice(start, start + file.size);
            start += file.size;
            return new File([content], file.name, { type: file.type, lastModified: file.lastModified });
          });
          fire(taken.element, 'drop', dropped, taken.at);
        }, (reason) => {
          console.error(`Mervo: the dropped files could not be handed to the page (${reason})`);
          if (taken !== undefined) {
            fire(taken.element, 'dragleave', placeholders, taken.at);
          }
        });
      },
      // Drop number `drop` failed in the shell: the page's drag ends there.
      cancel(drop) {
        const taken = waiting.get(drop);
        waiting.delete(drop);
        if (taken !== undefined) {
          fire(taken.element, 'dragleave', placeholders, taken.at);
        }
      },
    }),
  });
})();
