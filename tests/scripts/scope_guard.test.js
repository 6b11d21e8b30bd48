"use strict";
const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const F = require("../support/page_fakes.js");

const { guard } = F.loadScripts();
const ORIGIN = `https://${F.VENDOR_DOMAIN}`;
const START = `${ORIGIN}/app/kestrel?standalone=1&sv=1.0.0.2`;
const KEY = "velko.scope.bounce";

// A landing of the window's top frame on `path` (or a full address) of the vendor origin.
function land(path, { panelUrl = START, ...options } = {}) {
    const href = path.startsWith("/") ? ORIGIN + path : path;
    const page = F.makePage({ href, panelUrl, ...options });
    page.run(guard);
    return page;
}

describe("scopeTarget", () => {
    const scopeTarget = land("/app/kestrel", { frame: true }).window.__vkScopeTarget;
    const back = START;
    const cases = [
        // [start, here, referrer, expected]
        [START, "/", "", back],
        [START, ORIGIN, "", back],
        [START, "/index.html", "", back],
        [START, "/index.htm", "", back],
        [START, "/home", "", back],
        [START, "/?x=1#top", "", back],
        [START, "/#ticket=1", "", back],
        [START, "/?tickets=1", "", back],
        [START, "https://VELKO.example:443/", "", back],
        [START, "/Home", "", ""],
        [START, "/HOME", "", ""],
        [START, "/home/", "", ""],
        [START, "/index.php", "", ""],
        // Keep parameters, whatever their value.
        [START, "/?auth=1&next=/x", "", ""],
        [START, "/?ticket=", "", ""],
        [START, "/?ticket", "", ""],
        [START, "/home?velko_sso=abc", "", ""],
        [START, "/?x=1&login=", "", ""],
        ...["redirect", "share", "signin"].map((p) => [START, `/?${p}=1`, "", ""]),
        // The own panel.
        [START, "/app/kestrel", "", ""],
        [START, "/app/kestrel/", "", ""],
        [START, "/app/kestrel/level/2", "", ""],
        [START, "/app/kestrel2", "", ""],
        [START, "/app/kestrel2", `${ORIGIN}/`, back],
        [START, "/app/kestrel/x", `${ORIGIN}/`, ""],
        // The referrer rule.
        [START, "/app/other/", `${ORIGIN}/`, back],
        [START, "/app/other/", `${ORIGIN}/home?from=1`, back],
        [START, "/app/other/", `${ORIGIN}/app/kestrel`, ""],
        [START, "/app/other/", `${ORIGIN}/index.php`, ""],
        [START, "/app/other/", "https://other.example/", ""],
        [START, "/app/other/", `http://${F.VENDOR_DOMAIN}/`, ""],
        [START, "/app/other/", "not a url", ""],
        [START, "/app/other/?auth=1", `${ORIGIN}/`, ""],
        // Other origins.
        [START, `https://${F.VENDOR_DOMAIN}:8443/`, "", ""],
        [START, "https://other.example/", "", ""],
        [START, `http://${F.VENDOR_DOMAIN}/`, "", ""],
        // Start addresses that give the guard nothing to do.
        [`${ORIGIN}/panel/x`, "/", "", ""],
        [`${ORIGIN}/apps/x`, "/", "", ""],
        [`${ORIGIN}/app/`, "/", "", ""],
        [`${ORIGIN}/app//x`, "/", "", ""],
        [`${ORIGIN}/app/${F.BROWSER_PANEL}`, "/", "", ""],
        [`${ORIGIN}/app/${F.BROWSER_PANEL}/tab`, "/", "", ""],
        [`${ORIGIN}/app/${F.BROWSER_PANEL}2`, "/", "", `${ORIGIN}/app/${F.BROWSER_PANEL}2`],
        // Start given back in the parser's serialized form.
        [`https://${F.VENDOR_DOMAIN}:443/app/x/../kestrel?a=1`, "/", "", `${ORIGIN}/app/kestrel?a=1`],
        // A non-special scheme: its URLs all have the origin "null", yet differ in host.
        ["foo://a/app/kestrel", "foo://b/", "", ""],
        // Addresses that do not parse.
        ["not a url", "/", "", ""],
        ["", "/", "", ""],
        [START, "::", "", ""],
    ];
    for (const [start, here, referrer, expected] of cases) {
        const hereUrl = here.startsWith("/") ? ORIGIN + here : here;
        test(`${start} | ${hereUrl} | ${referrer || "-"} -> ${expected || "stay"}`, () => {
            assert.equal(scopeTarget(start, hereUrl, referrer), expected);
        });
    }

    test("arguments that cannot be read as text give an empty answer", () => {
        const hostile = {
            toString() {
                throw new Error("boom");
            },
        };
        assert.equal(scopeTarget(hostile, ORIGIN + "/", ""), "");
        assert.equal(scopeTarget(START, ORIGIN + "/app/other/", hostile), "");
        assert.equal(scopeTarget(), "");
    });
});

describe("running in a document", () => {
    test("a landing on the launcher returns, replacing the history entry, and counts the return", () => {
        const clock = { now: 1_700_000_000_000 };
        const page = land("/", { clock });
        assert.deepEqual(page.replaced, [START]);
        assert.equal(page.storage.items.get(KEY), '{"n":1,"t":1700000000000}');
        assert.equal(page.window.__VK_SCOPE_GUARD__, true);
    });

    test("a start address that is missing, empty or not a string leaves the window alone", () => {
        for (const panelUrl of [undefined, "", 5, { toString: () => START }]) {
            const page = F.makePage({ href: ORIGIN + "/", panelUrl });
            page.run(guard);
            assert.deepEqual(page.replaced, [], `start ${String(panelUrl)}`);
            assert.equal(page.storage.writes, 0);
        }
    });

    test("in a frame the decision is exported but nothing navigates or counts", () => {
        const page = land("/", { frame: true });
        assert.equal(typeof page.window.__vkScopeTarget, "function");
        assert.deepEqual(page.replaced, []);
        assert.equal(page.storage.writes, 0);
    });

    test("a second run in the same document returns once", () => {
        const page = land("/");
        page.run(guard);
        assert.deepEqual(page.replaced, [START]);
        assert.equal(JSON.parse(page.storage.items.get(KEY)).n, 1);
    });

    test("a document that already has a guard is left to it", () => {
        const page = land("/", { globals: { __VK_SCOPE_GUARD__: true } });
        assert.equal(page.window.__vkScopeTarget, undefined);
        assert.deepEqual(page.replaced, []);
    });

    test("a referrer that cannot be read counts as none", () => {
        const unreadable = () => {
            throw new Error("denied");
        };
        assert.deepEqual(land("/app/other/", { referrer: unreadable }).replaced, []);
        assert.deepEqual(land("/", { referrer: unreadable }).replaced, [START]);
        assert.deepEqual(land("/app/other/", { referrer: `${ORIGIN}/` }).replaced, [START]);
    });

    test("a navigation that throws stays inside the guard", () => {
        const page = F.makePage({ href: ORIGIN + "/", panelUrl: START });
        page.window.location.replace = () => {
            throw new Error("blocked");
        };
        page.run(guard);
        assert.equal(page.window.__VK_SCOPE_GUARD__, true);
    });
});

describe("bounce limit in session storage", () => {
    // One window: its session storage and the clock outlive each landing's document.
    function windowOf(storage = new F.FakeStorage()) {
        const clock = { now: 1_700_000_000_000 };
        return {
            storage,
            clock,
            landAt(offset) {
                clock.now = 1_700_000_000_000 + offset;
                return land("/", { storage, clock }).replaced.length === 1;
            },
        };
    }

    test("three returns within 15,000 ms of each other, then the window stays", () => {
        const w = windowOf();
        assert.deepEqual([0, 14_999, 29_998, 44_997].map(w.landAt), [true, true, true, false]);
        // The refused landing leaves the record as the third return wrote it.
        assert.equal(w.storage.items.get(KEY), `{"n":3,"t":${1_700_000_000_000 + 29_998}}`);
    });

    test("the time counts from the last counted return, and 15,000 ms start afresh", () => {
        const w = windowOf();
        assert.deepEqual([0, 10_000, 20_000, 29_999, 35_000].map(w.landAt), [true, true, true, false, true]);
        assert.equal(JSON.parse(w.storage.items.get(KEY)).n, 1);
    });

    const now = 1_700_000_000_000;
    const records = [
        // [stored text, returns, n written]
        ["", true, 1],
        ["null", true, 1],
        ["[]", true, 1],
        ["7", true, 1],
        [`{"n":"2","t":${now}}`, true, 1],
        [`{"n":2,"t":"${now}"}`, true, 1],
        [`{"n":2}`, true, 1],
        [`{"n":2,"t":${now - 15_000}}`, true, 1],
        [`{"n":2,"t":${now - 14_999}}`, true, 3],
        [`{"n":2.9,"t":${now}}`, true, 3],
        [`{"n":4294967297,"t":${now}}`, true, 2],
        [`{"n":3,"t":${now}}`, false, 3],
    ];
    for (const [text, returns, n] of records) {
        test(`stored ${text || "(empty text)"}: ${returns ? `returns, count ${n}` : "stays"}`, () => {
            const page = land("/", { storage: new F.FakeStorage({ [KEY]: text }), clock: { now } });
            assert.deepEqual(page.replaced, returns ? [START] : []);
            assert.equal(JSON.parse(page.storage.items.get(KEY)).n, n);
        });
    }
});

describe("address count when session storage fails", () => {
    const storages = [
        ["storage denied", () => F.DENIED_STORAGE],
        ["reading throws", () => new F.FakeStorage({}, { failGet: true })],
        ["writing throws", () => new F.FakeStorage({}, { failSet: true })],
        ["a record that is not JSON", () => new F.FakeStorage({ [KEY]: '{"n":1,' })],
    ];
    for (const [name, storage] of storages) {
        test(`${name}: the first return carries vkb=1`, () => {
            assert.deepEqual(land("/", { storage: storage() }).replaced, [`${START}&vkb=1`]);
        });
    }

    const landings = [
        // [current address, expected target or "" to stay]
        ["/?vkb=1", `${START}&vkb=2`],
        ["/?vkb=2", ""],
        ["/?vkb=7", ""],
        ["/?x=1&vkb=1", `${START}&vkb=2`],
        ["/?vkb=01", `${START}&vkb=2`],
        ["/?vkb=&vkb=1", `${START}&vkb=2`],
        ["/?vkb=x", `${START}&vkb=1`],
        ["/?avkb=5", `${START}&vkb=1`],
        ["/#top&vkb=1", `${START}&vkb=2`],
        ["/#?vkb=2", ""],
    ];
    for (const [path, expected] of landings) {
        test(`${path} -> ${expected || "stay"}`, () => {
            assert.deepEqual(land(path, { storage: F.DENIED_STORAGE }).replaced, expected ? [expected] : []);
        });
    }

    // The rest of the start address's query goes back byte for byte: re-serialising it as a form
    // would turn %20 into "+" and "~" into %7E, which a panel reading its query raw takes for another value.
    const starts = [
        // [query of the start address, query of the target]
        ["?vkb=9&a=1&vkb=8#f", "?vkb=1&a=1#f"],
        ["?next2=%2Fa%20b&q=~x", "?next2=%2Fa%20b&q=~x&vkb=1"],
        ["?a=%20&vkb=9&b=~&vkb=8", "?a=%20&vkb=1&b=~"],
        ["?a=1&&b=+c", "?a=1&&b=+c&vkb=1"],
        ["?vk%62=3&x=%7e", "?vkb=1&x=%7e"],
        ["?vkbx=1&xvkb=2", "?vkbx=1&xvkb=2&vkb=1"],
        ["?a=1&", "?a=1&vkb=1"],
        ["?", "?vkb=1"],
        ["", "?vkb=1"],
    ];
    for (const [query, expected] of starts) {
        test(`start ${query || "(no query)"} -> ${expected}`, () => {
            const page = land("/", { panelUrl: `${ORIGIN}/app/kestrel${query}`, storage: F.DENIED_STORAGE });
            assert.deepEqual(page.replaced, [`${ORIGIN}/app/kestrel${expected}`]);
        });
    }

    test("a damaged record is not rewritten", () => {
        const storage = new F.FakeStorage({ [KEY]: "not json" });
        land("/", { storage });
        assert.equal(storage.items.get(KEY), "not json");
    });
});
