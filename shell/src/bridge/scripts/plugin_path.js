// Page data of the path plugin.
(function () {
  window.__MERVO_BRIDGE__.plugins.path = {
    sep: '/',
    delimiter: ':',
  };
})();
