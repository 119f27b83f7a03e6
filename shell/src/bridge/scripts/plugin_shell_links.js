// Outside links: a click on a link with target "_blank" to an http(s),
// mailto: or tel: address goes to the system's default handler through
// the shell plugin instead of opening a new page. Defines no global name.
(function () {
  const prefixes = ['http://', 'https://', 'mailto:', 'tel:'];

  function onClick(event) {
    for (let element = event.target; element != null; element = element.parentElement) {
      if (typeof element.matches !== 'function' || !element.matches('a')) continue;
      const address = element.href;
      if (typeof address === 'string' && address !== '' && element.target === '_blank' &&
          prefixes.some((prefix) => address.startsWith(prefix))) {
        window.__MERVO_BRIDGE__.invoke('plugin:shell|open', { path: address });
        event.preventDefault();
      }
      return;
    }
  }

  function install() {
    const body = document.querySelector('body');
    if (body) body.addEventListener('click', onClick);
  }

  if (document.readyState === 'complete' || document.readyState === 'interactive') {
    install();
  } else {
    window.addEventListener('DOMContentLoaded', install, true);
  }
})();
