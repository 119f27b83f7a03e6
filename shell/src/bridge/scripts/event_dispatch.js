// Delivers shell events to the page listeners registered by the event
// plugin: the shell evaluates a call of the dispatch function with the
// event and the ids of the listeners it is meant for.
(function () {
  const listenersObjectName = '__internal_unstable_listeners_object_id__';
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: (eventData, ids) => {
      const listenersObject = window[listenersObjectName];
      const listeners = (listenersObject && listenersObject[eventData.event]) || [];
      for (const id of ids) {
        const listener = listeners[id];
        if (listener) {
          eventData.id = id;
          window.__MERVO_BRIDGE__.runCallback(listener.handlerId, eventData);
        }
      }
    },
  });
})();
