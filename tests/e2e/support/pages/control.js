// Driven by the end-to-end test through the test's server: long-polls /e2e/next for the next step
// (a page command to call, a window message to post, an address to go to), one after the other
// unless a step is marked "beside", and posts the outcome,
// the page's globals on load, every update-progress event and every velko.tts.* message it sees to
// /e2e/result.
(function () {
  "use strict";
  var id = new URLSearchParams(location.search).get("id") || "main";

  // One post after the other, so that the server receives them in the order the page saw things:
  // a test may conclude from a later entry that an earlier one never came.
  var posted = Promise.resolve();
  function post(entry) {
    entry.id = id;
    var body = JSON.stringify(entry);
    posted = posted.then(function () {
      return fetch("/e2e/result", { method: "POST", headers: { "Content-Type": "application/json" },
                                    body: body }).catch(function () {});
    });
    return posted;
  }

  function describe(name) {
    var value = window[name];
    return { type: typeof value, value: typeof value === "string" || typeof value === "boolean" ? value : null };
  }

  var native = window.__VELKO_NATIVE__;
  if (native && native.event && typeof native.event.listen === "function") {
    native.event.listen("velko://update-progress", function (event) {
      var payload = event && event.payload !== undefined ? event.payload : event;
      // The text too: the page reads the members in the order they came in.
      post({ kind: "event", name: "velko://update-progress", payload: payload, text: JSON.stringify(payload) });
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
      if (step.go) {
        // As a page that does not know its own path prefix sends the window elsewhere. This
        // document is leaving: it takes no further step, so none is lost to a poll of the old page.
        location.assign(step.go);
        return null;
      }
      var done = run(step).then(function (outcome) {
        outcome.kind = "result";
        outcome.seq = step.seq;
        return post(outcome);
      });
      // A step "beside" the others: the page takes its next step while this one's call is pending.
      if (step.beside) return next();
      return done.then(next);
    }, function () {
      setTimeout(next, 200);
    });
  }

  var globals = {};
  ["__VK_PANEL_URL", "__VK_BOOT_LANG", "__VELKO_DESKTOP_BRIDGE_INSTALLED__", "__vkScopeTarget",
   "__VELKO_NATIVE__"].forEach(function (name) { globals[name] = describe(name); });
  var bounce = null;
  try {
    bounce = sessionStorage.getItem("velko.scope.bounce");
  } catch (e) {}
  post({ kind: "hello", location: location.href, globals: globals, history: history.length, bounce: bounce })
    .then(next);
})();
