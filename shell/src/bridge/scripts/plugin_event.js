// The event plugin's page object: removes a listener's page callback.
(function () {
  Object.defineProperty(window, '__MERVO_EVENT_PLUGIN__', {
    value: Object.freeze({
      unregisterListener(event, eventId) {
        const listenersObject = window.__internal_unstable_listeners_object_id__;
        const listeners = listenersObject && listenersObject[event];
        const listener = listeners && listeners[eventId];
        if (listener) {
          window.__MERVO_BRIDGE__.unregisterCallback(listener.handlerId);
        }
      },
    }),
    writable: false,
    configurable: false,
  });
})();
