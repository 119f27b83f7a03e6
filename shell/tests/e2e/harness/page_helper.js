// Added by the end-to-end harness to every HTML page it serves: announces
// the page (and later its finished load), then long-polls the harness for
// the scripts addressed to this page, runs them and posts their results
// back. Not part of the shell.
(function () {
  // Top frame only: frames would otherwise take scripts meant for the page.
  if (window.__mervoE2eHelper || window.top !== window) return;
  Object.defineProperty(window, "__mervoE2eHelper", { value: true });
  const base = "/__mervo_test/";
  const pageId = Math.random().toString(36).slice(2) + Date.now().toString(36);
  Object.defineProperty(window, "__mervoE2ePageId", { value: pageId });
  const post = (name, value) =>
    fetch(base + name, { method: "POST", body: JSON.stringify(value), cache: "no-store" });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function run(job) {
    let result;
    try {
      let value = (0, eval)(job.script);
      if (value && typeof value.then === "function") value = await value;
      result = { id: job.id, ok: true, value: value === undefined ? null : value };
    } catch (error) {
      result = { id: job.id, ok: false, error: String((error && error.stack) || error) };
    }
    let body;
    try {
      body = JSON.stringify(result);
    } catch (error) {
      body = JSON.stringify({ id: job.id, ok: false, error: "result is not JSON: " + error });
    }
    await fetch(base + "result", { method: "POST", body, cache: "no-store" });
  }

  async function loop() {
    for (;;) {
      let response;
      try {
        response = await fetch(base + "poll?page=" + pageId, { cache: "no-store" });
      } catch (error) {
        await pause(200);
        continue;
      }
      if (response.status !== 200) continue;
      run(await response.json());
    }
  }

  const loaded = () => post("loaded", { page: pageId });
  const start = () => {
    const hello = post("hello", { page: pageId, url: location.href });
    hello.then(loop, loop);
    // Reported after the hello, so that the harness knows the page.
    const finished = new Promise((resolve) => {
      if (document.readyState === "complete") resolve();
      else window.addEventListener("load", resolve, { once: true });
    });
    Promise.all([hello.catch(() => {}), finished]).then(loaded);
  };
  start();
})();
//# sourceURL=mervo-e2e-page-helper.js
