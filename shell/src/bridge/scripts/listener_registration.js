// Registers one page listener of the event plugin: the listeners object and
// the event's entry are objects without prototype, defined on first use and
// not enumerable; the listener's entry is configurable.
(function () {
  const listenersObjectName = '__internal_unstable_listeners_object_id__';
  const eventName = "@@EVENT@@";
  const listenerId = "@@LISTENER_ID@@";
  const listener = JSON.parse("@@LISTENER@@");
  if (!Object.prototype.hasOwnProperty.call(window, listenersObjectName)) {
    Object.defineProperty(window, listenersObjectName, { value: Object.create(null) });
  }
  const listenersObject = window[listenersObjectName];
  if (!Object.prototype.hasOwnProperty.call(listenersObject, eventName)) {
    Object.defineProperty(listenersObject, eventName, { value: Object.create(null) });
  }
  Object.defineProperty(listenersObject[eventName], listenerId, { value: listener, configurable: true });
})();
