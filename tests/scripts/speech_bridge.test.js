"use strict";
const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const F = require("../support/page_fakes.js");

const { bridge } = F.loadScripts();
const PING = { type: "velko.tts.ping" };
const PONG = { type: "velko.tts.pong" };
const STOP = { type: "velko.tts.stop" };
const speak = (fields) => ({ type: "velko.tts.speak", ...fields });
const available = (value) => ({ tts_available: () => Promise.resolve(value) });

// A document of the shell with the bridge installed; native speech is there unless said otherwise.
function bridgePage({ answers = available(true), globals, ...options } = {}) {
    const native = F.fakeNative(answers);
    const page = F.makePage({ globals: { __VELKO_NATIVE__: native.api, ...globals }, ...options });
    page.run(bridge);
    return { page, native };
}

describe("installation", () => {
    test("marks the page and listens once, however often the script runs", async () => {
        const { page, native } = bridgePage();
        assert.equal(page.window.__VELKO_DESKTOP_BRIDGE_INSTALLED__, true);
        assert.equal(page.window.__VELKO_DESKTOP__, true);
        page.run(bridge);
        assert.equal(page.listeners.length, 1);

        const source = F.fakeSource();
        page.dispatch({ data: PING, source });
        await F.flush();
        assert.deepEqual(source.posted, [{ data: PONG, targetOrigin: page.window.origin }]);
        assert.equal(native.count("tts_available"), 1);
    });

    test("does nothing in a document that already has it", () => {
        const { page } = bridgePage({ globals: { __VELKO_DESKTOP_BRIDGE_INSTALLED__: 1 } });
        assert.equal(page.listeners.length, 0);
        assert.equal(page.window.__VELKO_DESKTOP__, undefined);
    });
});

describe("origins", () => {
    // The page itself lives on https://own.test, which is neither the vendor domain nor loopback.
    const cases = [
        ["https://own.test", true, "the document's own origin"],
        ["https://own.test:8443", false, "the own host on another port is another origin"],
        [`https://${F.VENDOR_DOMAIN}`, true, "the vendor domain"],
        [`http://${F.VENDOR_DOMAIN}:8080`, true, "scheme and port are not examined"],
        [`https://a.b.${F.VENDOR_DOMAIN}`, true, "a subdomain at any depth"],
        [`https://evil${F.VENDOR_DOMAIN}`, false, "the vendor domain without a dot before it"],
        [`https://${F.VENDOR_DOMAIN}.evil.test`, false, "the vendor domain as a prefix"],
        ["http://localhost:3000", true, "localhost on any port"],
        ["https://localhost", true, "localhost on any scheme"],
        ["https://sub.localhost", false, "only localhost itself"],
        ["https://127.0.0.1:9", true, "the loopback address"],
        ["https://127.0.0.2", false, "another loopback address"],
        ["null", false, "an opaque origin, unlike the own one"],
        ["", false, "no origin"],
        ["not a url", false, "an origin that does not parse"],
    ];
    for (const [origin, trusted, why] of cases) {
        test(`${origin || "(empty)"}: ${trusted ? "served" : "ignored"} (${why})`, async () => {
            const { page, native } = bridgePage({ href: "https://own.test/page" });
            const source = F.fakeSource();
            page.dispatch({ data: PING, origin, source });
            await F.flush();
            page.dispatch({ data: speak({ text: "salam" }), origin, source });
            await F.flush();
            assert.equal(source.posted.length, trusted ? 1 : 0);
            assert.deepEqual(
                native.calls.map((c) => c.cmd),
                trusted ? ["tts_available", "tts_speak"] : []
            );
        });
    }

    test("an opaque document serves its own opaque origin and answers it with the target *", async () => {
        const { page } = bridgePage({ href: "about:blank", origin: "null" });
        const source = F.fakeSource();
        page.dispatch({ data: PING, origin: "null", source });
        await F.flush();
        assert.deepEqual(source.posted, [{ data: PONG, targetOrigin: "*" }]);
    });
});

test("messages of the wrong shape are ignored, even from a trusted origin", async () => {
    const throwing = {
        get type() {
            throw new Error("boom");
        },
    };
    const shapes = [null, 0, "velko.tts.ping", [], {}, { type: 5 }, { type: "VELKO.tts.ping" },
        { type: "velko.ttsping" }, { type: "velko.tts.unknown" }, PONG, throwing];
    for (const data of shapes) {
        const { page, native } = bridgePage();
        const source = F.fakeSource();
        page.dispatch({ data, source });
        await F.flush();
        assert.deepEqual([native.calls, source.posted, page.posted], [[], [], []], `data ${String(data)}`);
    }
});

describe("speak", () => {
    const cases = [
        ["a plain text with defaults", { text: "salam" }, { text: "salam", lang: "fa-IR", rate: 1 }],
        ["trimmed, language and rate kept", { text: " \n hi\t", lang: "en-US", rate: 0.5 },
            { text: "hi", lang: "en-US", rate: 0.5 }],
        ["line separators count as white space", { text: "\u2028x\u2029" }, { text: "x", lang: "fa-IR", rate: 1 }],
        ["a language that is not a string", { text: "x", lang: 5 }, { text: "x", lang: "fa-IR", rate: 1 }],
        ["an empty language is passed on", { text: "x", lang: "" }, { text: "x", lang: "", rate: 1 }],
        ["rate 2 is the largest kept", { text: "x", rate: 2 }, { text: "x", lang: "fa-IR", rate: 2 }],
        ["rate 0", { text: "x", rate: 0 }, { text: "x", lang: "fa-IR", rate: 1 }],
        ["a negative rate", { text: "x", rate: -1 }, { text: "x", lang: "fa-IR", rate: 1 }],
        ["rate 2.5", { text: "x", rate: 2.5 }, { text: "x", lang: "fa-IR", rate: 1 }],
        ["a rate in a string", { text: "x", rate: "1.5" }, { text: "x", lang: "fa-IR", rate: 1 }],
        ["a rate that is not a number", { text: "x", rate: NaN }, { text: "x", lang: "fa-IR", rate: 1 }],
        ["500 characters give the first 400", { text: "a".repeat(500) },
            { text: "a".repeat(400), lang: "fa-IR", rate: 1 }],
        ["leading white space counts against the 400", { text: "   " + "b".repeat(500) },
            { text: "b".repeat(397), lang: "fa-IR", rate: 1 }],
        ["a character of two code units counts as two", { text: "\u{1D11E}".repeat(300) },
            { text: "\u{1D11E}".repeat(200), lang: "fa-IR", rate: 1 }],
        ["a cut inside a surrogate pair leaves the whole pair out", { text: "x" + "\u{1D11E}".repeat(300) },
            { text: "x" + "\u{1D11E}".repeat(199), lang: "fa-IR", rate: 1 }],
    ];
    for (const [name, fields, args] of cases) {
        test(name, async () => {
            const { page, native } = bridgePage();
            page.dispatch({ data: speak(fields) });
            await F.flush();
            assert.deepEqual(native.calls, [{ cmd: "tts_available", args: {} }, { cmd: "tts_speak", args }]);
        });
    }

    test("a text that is empty after trimming, or not a string, starts not even the probe", async () => {
        for (const text of [" \n\t ", "", undefined, 5, ["x"]]) {
            const { page, native } = bridgePage();
            page.dispatch({ data: speak({ text }) });
            await F.flush();
            assert.deepEqual(native.calls, [], `text ${JSON.stringify(text)}`);
        }
    });
});

describe("without native speech", () => {
    // Each page API counts how often the bridge looks it up: the probe is the only lookup here.
    const apis = [
        ["no page API", () => undefined],
        ["no core", () => ({})],
        ["an invoke that is not a function", () => ({ core: { invoke: "tts_available" } })],
        ["a lookup that throws", () => { throw new Error("denied"); }],
        ["an invoke that throws", () => ({ core: { invoke() { throw new Error("boom"); } } })],
        ["a reply that is no promise", () => ({ core: { invoke: () => true } })],
        ["a then that is not a function", () => ({ core: { invoke: () => ({ then: 5 }) } })],
        ["a then that throws", () => ({ core: { invoke: () => ({ then() { throw new Error("boom"); } }) } })],
        ["a refusal", () => ({ core: { invoke: () => Promise.reject("tts_available not allowed") } })],
        ...[false, 0, "", null].map((v) => [`the reply ${JSON.stringify(v)}`,
            () => ({ core: { invoke: () => Promise.resolve(v) } })]),
    ];
    for (const [name, make] of apis) {
        test(`${name}: no pong, speak dropped, stop silent, and no second probe`, async () => {
            let lookups = 0;
            const page = F.makePage();
            Object.defineProperty(page.window, "__VELKO_NATIVE__", {
                get() {
                    lookups++;
                    return make();
                },
            });
            page.run(bridge);
            const source = F.fakeSource();
            const rejections = await F.unhandledRejectionsDuring(async () => {
                page.dispatch({ data: PING, source });
                await F.flush();
                page.dispatch({ data: PING, source });
                page.dispatch({ data: speak({ text: "salam" }), source });
                page.dispatch({ data: STOP, source });
            });
            assert.deepEqual(rejections, []);
            assert.deepEqual(source.posted, []);
            assert.equal(lookups, 1);
        });
    }

    test("any truthy reply means available", async () => {
        for (const value of [true, 1, "yes", {}]) {
            const { page } = bridgePage({ answers: available(value) });
            const source = F.fakeSource();
            page.dispatch({ data: PING, source });
            await F.flush();
            assert.equal(source.posted.length, 1, `reply ${JSON.stringify(value)}`);
        }
    });
});

describe("pong", () => {
    test("goes to the sender with its origin as the target", async () => {
        const { page } = bridgePage();
        const source = F.fakeSource();
        page.dispatch({ data: PING, origin: "http://localhost:5173", source });
        await F.flush();
        assert.deepEqual(source.posted, [{ data: PONG, targetOrigin: "http://localhost:5173" }]);
        assert.deepEqual(page.posted, []);
    });

    test("goes to the window itself when the event has no source, and its echo is ignored", async () => {
        const { page, native } = bridgePage();
        page.dispatch({ data: PING, source: null });
        await F.flush();
        // The pong came back to the same window as a message; nothing answered it.
        assert.deepEqual(page.posted, [{ data: PONG, targetOrigin: page.window.origin }]);
        assert.equal(native.calls.length, 1);
    });

    test("a sender that cannot be posted to changes nothing", async () => {
        const { page } = bridgePage();
        const source = {
            postMessage() {
                throw new Error("detached");
            },
        };
        const rejections = await F.unhandledRejectionsDuring(async () => {
            page.dispatch({ data: PING, source });
        });
        assert.deepEqual(rejections, []);
    });
});

describe("the first probe still pending", () => {
    test("later speak, stop and ping see no speech; the first caller is served once it resolves", async () => {
        const probe = F.deferred();
        const { page, native } = bridgePage({ answers: { tts_available: () => probe.promise } });
        const first = F.fakeSource();
        const later = F.fakeSource();

        page.dispatch({ data: PING, source: first });
        page.dispatch({ data: speak({ text: "dropped" }), source: later });
        page.dispatch({ data: STOP, source: later });
        page.dispatch({ data: PING, source: later });
        await F.flush();
        assert.deepEqual(native.calls.map((c) => c.cmd), ["tts_available"]);
        assert.deepEqual([first.posted, later.posted], [[], []]);

        probe.resolve(true);
        await F.flush();
        assert.equal(first.posted.length, 1);
        assert.deepEqual(later.posted, []);
        assert.deepEqual(native.calls.map((c) => c.cmd), ["tts_available"]);

        // Known now: everything is served without a further probe. Each message is a task of its
        // own, as in the browser, so a speak's reaction runs before the next message arrives.
        for (const data of [speak({ text: "spoken" }), STOP, PING]) {
            page.dispatch({ data, source: later });
            await F.flush();
        }
        assert.deepEqual(native.calls.map((c) => c.cmd), ["tts_available", "tts_speak", "tts_stop"]);
        assert.equal(later.posted.length, 1);
    });

    test("a speak that started the probe is spoken when it resolves true", async () => {
        const probe = F.deferred();
        const { page, native } = bridgePage({ answers: { tts_available: () => probe.promise } });
        page.dispatch({ data: speak({ text: "first" }) });
        await F.flush();
        probe.resolve(true);
        await F.flush();
        assert.deepEqual(native.calls.map((c) => c.cmd), ["tts_available", "tts_speak"]);
    });

    test("a stop before any probe neither stops nor probes", async () => {
        const { page, native } = bridgePage();
        page.dispatch({ data: STOP });
        await F.flush();
        assert.deepEqual(native.calls, []);
    });
});

test("refusals of speak and stop stay inside the bridge", async () => {
    const refuse = () => Promise.reject("no tts backend");
    const { page, native } = bridgePage({ answers: { ...available(true), tts_speak: refuse, tts_stop: refuse } });
    const source = F.fakeSource();
    const rejections = await F.unhandledRejectionsDuring(async () => {
        page.dispatch({ data: speak({ text: "salam" }), source });
        await F.flush();
        page.dispatch({ data: STOP, source });
    });
    assert.deepEqual(rejections, []);
    assert.deepEqual(native.calls.map((c) => c.cmd), ["tts_available", "tts_speak", "tts_stop"]);
    assert.deepEqual([source.posted, page.posted], [[], []]);
});
