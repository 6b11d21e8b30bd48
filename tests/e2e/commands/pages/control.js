// Driven by the end-to-end test through the test's server: long-polls /e2e/next for the next page
// command to call, calls it through the framework's page API, and posts the outcome, the page's
// globals on load and every update-progress event to /e2e/result.
(function () {
  "use strict";
  var id = new URLSearchParams(location.search).get("id") || "main";

  function post(entry) {
    entry.id = id;
    return fetch("/e2e/result", { method: "POST", headers: { "Content-Type": "application/json" },
                                  body: JSON.stringify(entry) }).catch(function () {});
  }

  function describe(name) {
    var value = window[name];
    return { type: typeof value, value: typeof value === "string" || typeof value === "boolean" ? value : null };
  }

  var native = window.__VELKO_NATIVE__;
  if (native && native.event && typeof native.event.listen === "function") {
    native.event.listen("velko://update-progress", function (event) {
      post({ kind: "event", name: "velko://update-progress",
             payload: event && event.payload !== undefined ? event.payload : event });
    });
  }

  window.addEventListener("message", function (event) {
    if (event.data && typeof event.data.type === "string" && event.data.type.indexOf("velko.tts.") === 0)
      post({ kind: "message", data: event.data });
  });

  function run(step) {
    if (step.post) {
      // A window message, as the panel posts its speech requests to the speech bridge.
      window.postMessage(step.post, location.origin);
      return Promise.resolve({ ok: true, value: null });
    }
    if (!native || !native.core) return Promise.resolve({ ok: false, error: "no page API" });
    return native.core.invoke(step.cmd, step.args || {}).then(
      function (value) { return { ok: true, value: value === undefined ? null : value }; },
      function (error) { return { ok: false, error: String(error) }; });
  }

  function next() {
    fetch("/e2e/next?id=" + encodeURIComponent(id)).then(function (response) {
      if (response.status !== 200) return null;
      return response.json();
    }).then(function (step) {
      if (!step) return next();
      return run(step).then(function (outcome) {
        outcome.kind = "result";
        outcome.seq = step.seq;
        return post(outcome);
      }).then(next);
    }, function () {
      setTimeout(next, 200);
    });
  }

  var globals = {};
  ["__VK_PANEL_URL", "__VK_BOOT_LANG", "__VELKO_DESKTOP_BRIDGE_INSTALLED__", "__vkScopeTarget",
   "__VELKO_NATIVE__"].forEach(function (name) { globals[name] = describe(name); });
  post({ kind: "hello", location: location.href, globals: globals }).then(next);
})();
