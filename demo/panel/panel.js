// The demo panel: shows what the shell gives the page, and calls the shell's commands through the
// framework's page API. With ?report=<id> in its URL it also sends what it sees to the demo server,
// which the end-to-end tests read.
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var reportId = params.get("report");

  function api() {
    return window.__VELKO_NATIVE__;
  }

  function invoke(cmd, args) {
    var native = api();
    if (!native || !native.core || typeof native.core.invoke !== "function")
      return Promise.reject("no page API: not inside the shell");
    return native.core.invoke(cmd, args || {});
  }

  function report(kind, data) {
    if (!reportId) return;
    var body = JSON.stringify({ id: reportId, kind: kind, data: data });
    fetch("/demo/report", { method: "POST", headers: { "Content-Type": "application/json" }, body: body })
      .catch(function () {});
  }

  function log(text, failed) {
    var item = document.createElement("li");
    item.textContent = new Date().toLocaleTimeString() + "  " + text;
    if (failed) item.className = "fail";
    var list = document.getElementById("log");
    list.insertBefore(item, list.firstChild);
  }

  function describe(value) {
    if (typeof value === "function") return "function";
    if (value === undefined) return "undefined";
    try {
      return JSON.stringify(value);
    } catch (e) {
      return String(value);
    }
  }

  var globalNames = [
    "__VK_PANEL_URL", "__VK_BOOT_LANG", "__VELKO_DESKTOP__", "__VELKO_DESKTOP_BRIDGE_INSTALLED__",
    "__VK_SCOPE_GUARD__", "__vkScopeTarget", "__VELKO_NATIVE__",
  ];

  function readGlobals() {
    var seen = {};
    globalNames.forEach(function (name) {
      var value = window[name];
      seen[name] = { type: typeof value, value: typeof value === "object" && value !== null ? "object" : value };
    });
    seen.location = location.href;
    return seen;
  }

  function showGlobals() {
    var table = document.getElementById("globals");
    table.textContent = "";
    globalNames.concat(["location.href"]).forEach(function (name) {
      var row = table.insertRow();
      row.insertCell().textContent = name;
      var value = name === "location.href" ? location.href : window[name];
      row.insertCell().textContent =
        value !== null && typeof value === "object" ? "object with " + Object.keys(value).join(", ") : describe(value);
    });
  }

  // "#id" in an argument stands for the value of that input, "@panel" for the panel URL of this page.
  function resolveArgs(text) {
    var args = text ? JSON.parse(text) : {};
    Object.keys(args).forEach(function (key) {
      var value = args[key];
      if (typeof value !== "string") return;
      if (value.charAt(0) === "#") args[key] = document.querySelector(value).value;
      else if (value === "@panel") args[key] = window.__VK_PANEL_URL || location.href;
    });
    return args;
  }

  function call(cmd, args) {
    return invoke(cmd, args).then(
      function (value) {
        log(cmd + " → " + describe(value));
        return { ok: true, value: value };
      },
      function (error) {
        log(cmd + " ✗ " + describe(error), true);
        return { ok: false, error: String(error) };
      });
  }

  document.addEventListener("click", function (event) {
    var button = event.target.closest("button[data-call]");
    if (!button) return;
    call(button.getAttribute("data-call"), resolveArgs(button.getAttribute("data-args")));
  });

  document.getElementById("bridge-ping").addEventListener("click", function () {
    window.postMessage({ type: "velko.tts.ping" }, location.origin);
  });
  window.addEventListener("message", function (event) {
    if (event.data && event.data.type === "velko.tts.pong") log("velko.tts.pong " + describe(event.data));
  });

  document.getElementById("update-demo").addEventListener("click", function () {
    var bytes = "!<arch>\ndemo installer\n";
    var half = Math.floor(bytes.length / 2);
    call("velko_update_begin", { filename: "kestrel-demo.deb", total: bytes.length })
      .then(function () { return call("velko_update_chunk", { data: btoa(bytes.slice(0, half)) }); })
      .then(function () { return call("velko_update_chunk", { data: btoa(bytes.slice(half)) }); });
  });

  var native = api();
  if (native && native.event && typeof native.event.listen === "function") {
    native.event.listen("velko://update-progress", function (event) {
      var p = event && event.payload !== undefined ? event.payload : event;
      document.getElementById("progress").textContent = describe(p);
    });
  }

  showGlobals();

  // What the tests ask for: the globals at once, then the framework's answers about the application.
  if (reportId) {
    report("globals", readGlobals());
    Promise.all([call("plugin:app|name"), call("plugin:app|version"), call("plugin:app|identifier")])
      .then(function (answers) { report("app-info", answers); });
  }

  // The benchmark's beacon: the moment onload fires, taken on the server's clock.
  window.addEventListener("load", function () {
    if (params.has("beacon")) navigator.sendBeacon("/demo/beacon?run=" + encodeURIComponent(params.get("beacon")));
  });
})();
