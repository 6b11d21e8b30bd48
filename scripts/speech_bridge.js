// Speech bridge: serves the panel's velko.tts.* window messages with the shell's native speech
// commands. The panel posts them to its parent, which in a top-level window is the window itself, and
// keeps its own speech output until something answers its ping.
;(function () {
    "use strict";

    // Filled in when the build is configured; the build accepts only a lower-case host name here.
    var VENDOR_DOMAIN = "@VELKO_VENDOR_DOMAIN@";
    var MAX_TEXT = 400;
    var PREFIX = "velko.tts.";

    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    function noop() {}

    // Calls the framework's page API. Anything missing or throwing means "no native speech", so a
    // window that cannot reach the shell behaves like a plain browser tab.
    function invoke(cmd, args) {
        try {
            var api = window.__VELKO_NATIVE__;
            var core = api ? api.core : undefined;
            var fn = core ? core.invoke : undefined;
            if (typeof fn !== "function") return undefined;
            return fn.call(core, cmd, args);
        } catch (e) {
            return undefined;
        }
    }

    // The replies of speak and stop tell the page nothing; their rejections must not surface as
    // unhandled rejections in the page's console either.
    function ignoreReply(reply) {
        try {
            var then = reply != null ? reply.then : undefined;
            if (typeof then === "function") then.call(reply, noop, noop);
        } catch (e) {}
    }

    function isTrustedOrigin(origin) {
        if (origin === window.origin) return true;
        var host;
        try {
            host = new URL(origin).hostname;
        } catch (e) {
            return false;
        }
        if (host === VENDOR_DOMAIN) return true;
        if (host.endsWith("." + VENDOR_DOMAIN)) return true;
        return host === "localhost" || host === "127.0.0.1";
    }

    // Runs the availability check once per document; a negative or failed answer is never asked
    // again. Callers that arrive while the first check is still pending do not wait for it: they get
    // false at once, so their speak is dropped and their ping goes unanswered.
    function probeNativeTts() {
        if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
        nativeTtsProbed = true;
        return new Promise(function (resolve) {
            var settled = false;
            function settle(available) {
                if (settled) return;
                settled = true;
                nativeTtsAvailable = available;
                resolve(available);
            }
            try {
                var reply = invoke("tts_available", {});
                var then = reply != null ? reply.then : undefined;
                if (typeof then !== "function") {
                    settle(false);
                    return;
                }
                then.call(
                    reply,
                    function (value) {
                        settle(!!value);
                    },
                    function () {
                        settle(false);
                    }
                );
            } catch (e) {
                settle(false);
            }
        });
    }

    function whenAvailable(action) {
        probeNativeTts().then(function (available) {
            if (!available) return;
            try {
                action();
            } catch (e) {}
        }, noop);
    }

    // The first MAX_TEXT UTF-16 code units, but never half of a surrogate pair: the command channel
    // carries JSON, which cannot hold a lone half, and the whole speak would be refused.
    function cut(text) {
        if (text.length <= MAX_TEXT) return text;
        var last = text.charCodeAt(MAX_TEXT - 1);
        var split = last >= 0xd800 && last <= 0xdbff;
        return text.slice(0, split ? MAX_TEXT - 1 : MAX_TEXT);
    }

    function handleSpeak(data) {
        var text = data.text;
        text = typeof text === "string" ? cut(text).trim() : "";
        if (text === "") return;
        var lang = data.lang;
        if (typeof lang !== "string") lang = "fa-IR";
        var rate = data.rate;
        if (!(typeof rate === "number" && rate > 0 && rate <= 2)) rate = 1.0;
        whenAvailable(function () {
            ignoreReply(invoke("tts_speak", { text: text, lang: lang, rate: rate }));
        });
    }

    function handlePing(event) {
        // Taken from the event now; the answer is posted only once the probe has settled.
        var source = event.source || window;
        var targetOrigin = event.origin === "null" ? "*" : event.origin;
        whenAvailable(function () {
            source.postMessage({ type: PREFIX + "pong" }, targetOrigin);
        });
    }

    function onMessage(event) {
        try {
            var data = event.data;
            if (!data) return;
            var type = data.type;
            if (typeof type !== "string" || !type.startsWith(PREFIX)) return;
            if (!isTrustedOrigin(event.origin)) return;
            if (type === PREFIX + "speak") {
                handleSpeak(data);
            } else if (type === PREFIX + "stop") {
                if (nativeTtsAvailable === true) ignoreReply(invoke("tts_stop", {}));
            } else if (type === PREFIX + "ping") {
                handlePing(event);
            }
            // Any other type, the pong that comes back to this same window included, is not ours.
        } catch (e) {}
    }

    try {
        if (window.__VELKO_DESKTOP_BRIDGE_INSTALLED__) return;
        window.__VELKO_DESKTOP_BRIDGE_INSTALLED__ = true;
        window.__VELKO_DESKTOP__ = true;
        window.addEventListener("message", onMessage);
    } catch (e) {}
})();
