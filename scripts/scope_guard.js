// Launcher scope guard: the root of the panel host is the vendor's launcher, and pages that do not
// know their own path prefix sometimes send the window there. When the top frame lands on a launcher
// entry path of its own host, the window goes back to its start address before the launcher's
// scripts run.
;(function () {
    "use strict";

    // Filled in when the build is configured; the build accepts only a plain path segment here.
    var BROWSER_PANEL = "@VELKO_BROWSER_PANEL@";
    // Sign-in and hand-off addresses lead back to the panel by themselves.
    var KEEP_PARAMS = ["auth", "next", "redirect", "share", "velko_sso", "signin", "login", "ticket"];
    var BOUNCE_KEY = "velko.scope.bounce";
    var BOUNCE_LIMIT = 3;
    var BOUNCE_WINDOW_MS = 15000;
    var ADDRESS_LIMIT = 2;

    function isLauncherEntry(path) {
        return path === "" || path === "/" || path === "/index.html" || path === "/index.htm" || path === "/home";
    }

    // Scheme, host and port; URL.origin would call any two URLs of a non-special scheme alike.
    function sameOrigin(a, b) {
        return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
    }

    // Where a window that shows `hereStr` should go back to, or "" to leave it alone. No side
    // effects: the page's scripts may call it as __vkScopeTarget.
    function scopeTarget(startStr, hereStr, refStr) {
        try {
            var start, here;
            try {
                start = new URL(startStr);
                here = new URL(hereStr);
            } catch (e) {
                return "";
            }
            if (!sameOrigin(here, start)) return "";
            var panel = /^\/app\/[^/]+/.exec(start.pathname);
            if (!panel) return "";
            var ownPanel = panel[0];
            if (ownPanel === "/app/" + BROWSER_PANEL) return "";
            if (here.pathname === ownPanel || here.pathname.startsWith(ownPanel + "/")) return "";
            for (var i = 0; i < KEEP_PARAMS.length; i++) {
                if (here.searchParams.has(KEEP_PARAMS[i])) return "";
            }
            if (isLauncherEntry(here.pathname)) return start.href;
            // The launcher's entry page sent this document here, whichever panel it names. A link
            // from one panel to another has that panel as its referrer and is left alone.
            if (refStr) {
                var ref;
                try {
                    ref = new URL(refStr);
                } catch (e) {
                    return "";
                }
                if (sameOrigin(ref, start) && isLauncherEntry(ref.pathname)) return start.href;
            }
            return "";
        } catch (e) {
            return "";
        }
    }

    // Counts returns per window in session storage so that a start address which itself ends up at
    // the launcher stays there instead of bouncing forever. Gives false when the storage cannot be
    // used, and true when the guard is done (returned or deliberately stayed).
    function countInStorage(target) {
        var storage, now, count;
        try {
            storage = window.sessionStorage;
            now = Date.now();
            count = 0;
            var text = storage.getItem(BOUNCE_KEY);
            if (typeof text === "string" && text !== "") {
                var record = JSON.parse(text);
                if (
                    record !== null &&
                    typeof record === "object" &&
                    typeof record.t === "number" &&
                    now - record.t < BOUNCE_WINDOW_MS &&
                    typeof record.n === "number"
                ) {
                    count = record.n | 0;
                }
            }
            if (count >= BOUNCE_LIMIT) return true;
            storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
        } catch (e) {
            return false;
        }
        window.location.replace(target);
        return true;
    }

    // Without session storage the count travels in the address itself, with a lower limit.
    function countInAddress(here, target) {
        try {
            var found = /[?&]vkb=([0-9]+)/.exec(here);
            var count = found ? Number(found[1]) | 0 : 0;
            if (count >= ADDRESS_LIMIT) return;
            var next = new URL(target);
            next.search = withBounceCount(next.search, count + 1);
            window.location.replace(next.href);
        } catch (e) {}
    }

    // Sets `vkb` in the query text itself: searchParams would re-serialise every other parameter as
    // a form (%20 to "+", "~" to %7E, empty pieces dropped), and a panel reading its query raw would
    // then see other values.
    function withBounceCount(search, count) {
        var param = "vkb=" + count;
        var pieces = search ? search.slice(1).split("&") : [];
        var kept = [];
        var placed = false;
        for (var i = 0; i < pieces.length; i++) {
            if (!isBounceParam(pieces[i])) {
                kept.push(pieces[i]);
            } else if (!placed) {
                kept.push(param);
                placed = true;
            }
        }
        if (placed) return "?" + kept.join("&");
        var query = search.slice(1);
        return "?" + query + (query === "" || query.slice(-1) === "&" ? "" : "&") + param;
    }

    // A parameter's name as URLSearchParams reads it, so that "vk%62" is `vkb` too.
    function isBounceParam(piece) {
        var cut = piece.indexOf("=");
        var name = (cut < 0 ? piece : piece.slice(0, cut)).replace(/\+/g, " ");
        try {
            return decodeURIComponent(name) === "vkb";
        } catch (e) {
            return false;
        }
    }

    try {
        if (window.__VK_SCOPE_GUARD__) return;
        window.__VK_SCOPE_GUARD__ = true;
        window.__vkScopeTarget = scopeTarget;
    } catch (e) {
        return;
    }

    try {
        if (window.top !== window) return;
        var start = window.__VK_PANEL_URL;
        if (typeof start !== "string" || start === "") return;
        var here = window.location.href;
        var referrer = "";
        try {
            referrer = window.document.referrer;
            if (typeof referrer !== "string") referrer = "";
        } catch (e) {
            referrer = "";
        }
        var target = scopeTarget(start, here, referrer);
        if (target === "") return;
        if (!countInStorage(target)) countInAddress(here, target);
    } catch (e) {}
})();
