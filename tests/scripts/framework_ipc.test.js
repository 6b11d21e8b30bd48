"use strict";
// The framework's two page scripts, read from the files the build embeds and filled in as the
// framework fills them, in a fake top-level document whose message handler plays the native side.
const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
// A global only from Node 19 on; Debian 12 has Node 18.
const { webcrypto: crypto } = require("node:crypto");
const F = require("../support/page_fakes.js");

// Stand-ins for what the framework writes in: a run's key, the handler's name (not the real one, so
// that the script is seen to take it from what is filled in) and the long-text length.
const KEY = "0123456789abcdef0123456789abcdef";
const HANDLER = "test_ipc";
const LONG = 64 * 1024;

function loadScripts({ key = KEY } = {}) {
    const dir = F.requiredEnv("VELKO_FRAMEWORK_SCRIPTS_DIR");
    const read = (name) => fs.readFileSync(path.join(dir, name), "utf8");
    // Each placeholder once, its value as it stands (a function, so that `$` in it is not a pattern).
    const fill = (text, placeholder, value) => text.replace(placeholder, () => value);
    let ipc = read("ipc.js");
    ipc = fill(ipc, "@HANDLER@", HANDLER);
    ipc = fill(ipc, "@KEY@", key);
    ipc = fill(ipc, "@LONG@", String(LONG));
    return { ipc, api: read("page_api.js") };
}
const SCRIPTS = loadScripts();

// A value of the page as values of the test's own realm, for deepEqual; the page's toJSON has no say.
const plainly = (value) => structuredClone(value);
const ok = (value) => JSON.stringify({ ok: value });
const err = (text) => JSON.stringify({ err: text });

// One message as the native side reads it: the envelope, then the arguments with the long texts put
// back where their marks stand, or the raw bytes.
function readMessage(message) {
    const [text, ...longs] = typeof message === "string" ? [message] : Array.from(message);
    const cut = text.indexOf("\n");
    const envelope = JSON.parse(text.slice(0, cut));
    const body = text.slice(cut + 1);
    if (envelope.raw) return { envelope, body, longs, raw: [...Buffer.from(body, "base64")] };
    const args = JSON.parse(body, (k, v) => {
        const mark = `${envelope.x}:`;
        if (envelope.x && typeof v === "string" && v.startsWith(mark)) return longs[Number(v.slice(mark.length))];
        return v;
    });
    return { envelope, body, longs, args, array: typeof message !== "string" };
}

// A top-level document with both scripts run. `reply(call)` gives the reply text (or a promise of
// it); calls without the run's key are refused, as the native side refuses them. The page's code may
// call __record(...) to hand the test what its replacements of the engine's functions were given.
// `call(source)` runs page code that gives a promise and settles with it, whatever the page has done
// to its Promise since.
// String.prototype.isWellFormed comes only with Node 20; Debian 12 has Node 18.
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
const ENGINE_IS_WELL_FORMED = `if (!String.prototype.isWellFormed) {
    const lone = ${LONE_SURROGATE};
    Object.defineProperty(String.prototype, "isWellFormed", {
        value() { return !lone.test(String(this)); }, writable: true, configurable: true,
    });
}`;

function ipcPage({ reply = () => ok(null), handlers, before = "", scripts = [SCRIPTS.ipc, SCRIPTS.api] } = {}) {
    const calls = [];
    const timers = [];
    const seen = [];
    let PagePromise;
    const channel = {
        postMessage(message) {
            const call = readMessage(message);
            calls.push(call);
            if (call.envelope.k !== KEY) {
                return PagePromise.resolve(err(`Command ${call.envelope.c} not allowed by ACL`));
            }
            return PagePromise.resolve(reply(call));
        },
    };
    const webkit = { messageHandlers: handlers !== undefined ? handlers : { [HANDLER]: channel } };
    const page = F.makePage({
        globals: { webkit, btoa, crypto, setTimeout: (fn) => timers.push(fn), __record: (...what) => seen.push(what) },
    });
    PagePromise = page.evaluate("Promise");
    const then = page.evaluate("Promise.prototype.then");
    // The engines the shell runs on have String.prototype.isWellFormed; Node has it only from 20 on.
    page.run(ENGINE_IS_WELL_FORMED, "engine.js");
    if (before) page.run(before, "before.js");
    for (const script of scripts) page.run(script);
    const call = (source) =>
        new Promise((resolve, reject) => Reflect.apply(then, page.evaluate(source), [resolve, reject]));
    return { page, calls, timers, seen, call };
}

// Every string reachable from `root` through own properties (getters are not called) and, for
// functions, their source text.
function reachableStrings(root) {
    const seen = new Set();
    const out = [];
    const visit = (value) => {
        if (typeof value === "string") return void out.push(value);
        if ((typeof value !== "object" && typeof value !== "function") || value === null || seen.has(value)) return;
        seen.add(value);
        if (typeof value === "function") out.push(Function.prototype.toString.call(value));
        for (const key of Reflect.ownKeys(value)) {
            out.push(String(key));
            const field = Object.getOwnPropertyDescriptor(value, key);
            for (const part of [field.value, field.get, field.set]) visit(part);
        }
        visit(Object.getPrototypeOf(value));
    };
    visit(root);
    return out;
}

const holdsKey = (root) => reachableStrings(root).filter((s) => s.includes(KEY));

describe("installation", () => {
    test("defines the page API once, fixed, over the first key however often the scripts run", async () => {
        const { page, calls, call } = ipcPage();
        const again = loadScripts({ key: "f".repeat(32) });
        page.run(again.ipc);
        page.run(again.api);
        for (const name of ["__VELKO_IPC__", "__VELKO_NATIVE__"]) {
            const field = Object.getOwnPropertyDescriptor(page.window, name);
            assert.deepEqual([field.writable, field.enumerable, field.configurable], [false, false, false], name);
            assert.ok(Object.isFrozen(field.value), name);
        }
        const native = page.window.__VELKO_NATIVE__;
        assert.ok(Object.isFrozen(native.core) && Object.isFrozen(native.event));
        assert.deepEqual(Object.keys(native.event), ["listen", "emit"]);
        assert.equal(await call("__VELKO_NATIVE__.core.invoke('c')"), null);
        assert.equal(calls[0].envelope.k, KEY);
    });

    const without = [
        ["no webkit object", { before: "delete window.webkit;" }],
        ["no message handlers", { handlers: null }],
        ["only a handler of another name", { handlers: { velko_ipc: { postMessage() {} } } }],
        ["the page API script without the framework's own", { scripts: [SCRIPTS.api] }],
    ];
    for (const [name, options] of without) {
        test(`defines nothing with ${name}`, () => {
            const { page } = ipcPage(options);
            assert.equal("__VELKO_IPC__" in page.window, false);
            assert.equal("__VELKO_NATIVE__" in page.window, false);
        });
    }
});

describe("the key", () => {
    test("goes with every call of the document, with its token, address and command", async () => {
        const { page, calls, call } = ipcPage();
        await call("__VELKO_NATIVE__.core.invoke('plain', {a: 1})");
        await call("__VELKO_NATIVE__.core.invoke('raw', new Uint8Array([1]))");
        await call("__VELKO_NATIVE__.core.invoke('long', {t: 'x'.repeat(" + LONG + ")})");
        await call("__VELKO_NATIVE__.event.emit('e', 1)");
        const unlisten = await call("__VELKO_NATIVE__.event.listen('e', function () {})");
        await unlisten();
        const sent = calls.map((c) => [c.envelope.k, c.envelope.u, c.envelope.c]);
        const href = page.window.location.href;
        assert.deepEqual(sent, [
            [KEY, href, "plain"],
            [KEY, href, "raw"],
            [KEY, href, "long"],
            [KEY, href, "plugin:event|emit"],
            [KEY, href, "plugin:event|listen"],
            [KEY, href, "plugin:event|unlisten"],
        ]);
        const tokens = new Set(calls.map((c) => c.envelope.d));
        assert.equal(tokens.size, 1);
        assert.match([...tokens][0], /^[0-9a-f]{32}$/);
        const other = ipcPage();
        await other.call("__VELKO_NATIVE__.core.invoke('plain')");
        assert.notEqual(other.calls[0].envelope.d, calls[0].envelope.d);
    });

    test("cannot be read from the page, so a call posted around the API is refused", async () => {
        const { page, calls, call } = ipcPage();
        assert.deepEqual(holdsKey(page.evaluate("globalThis")), []);
        const forged = await call(
            `webkit.messageHandlers.${HANDLER}.postMessage('{"k":"guess","d":"x","u":"x","c":"secret"}\\n{}')`);
        assert.equal(forged, err("Command secret not allowed by ACL"));
        assert.equal(await call("__VELKO_NATIVE__.core.invoke('secret')"), null);
        assert.deepEqual(calls.map((c) => c.envelope.k), ["guess", KEY]);
    });
});

// Each trick runs after the scripts, as the page's own code does, and records whatever the page's
// replacements are handed. None may see the key, nor change the envelope; `args` is what the native
// side then reads of {list: [1, "b"], n: {m: 2}} (the page's own values are its own to turn into JSON).
const ARGS = '{list: [1, "b"], n: {m: 2}}';
const SENT = { list: [1, "b"], n: { m: 2 } };
const record = "function () { __record(this, arguments); }";
const tricks = [
    ["Object.prototype.toJSON", `Object.prototype.toJSON = function () { __record(this); return "mine"; };`, "mine"],
    ["Array.prototype.toJSON", `Array.prototype.toJSON = function () { __record(this); return "list"; };`,
        { list: "list", n: { m: 2 } }],
    ["String.prototype.toJSON", `String.prototype.toJSON = function () { __record(this); return "s"; };`, SENT],
    ["JSON.stringify and JSON.parse",
        `JSON.stringify = JSON.parse = function () { __record(arguments); return "{}"; };`, SENT],
    ["String, btoa and the typed arrays",
        `String = btoa = Uint8Array = ArrayBuffer.isView = String.fromCharCode = ${record};`, SENT],
    ["Object.defineProperty, create and freeze",
        `Object.defineProperty = Object.create = Object.freeze = ${record};`, SENT],
    ["Function.prototype.call, apply and bind",
        `Function.prototype.call = Function.prototype.apply = Function.prototype.bind = ${record};`, SENT],
    ["Promise, its then and its species",
        `var Native = Promise;
         Promise.prototype.then = ${record};
         Promise.prototype.constructor = function (run) { __record(run); return new Native(run); };
         Promise.prototype.constructor[Symbol.species] = Promise.prototype.constructor;
         Promise = ${record};`, SENT],
    ["setters and getters on the prototypes",
        `["0", "1", "2", "k", "d", "c", "x", "value", "writable", "enumerable", "configurable", "get", "set"]
           .forEach(function (name) {
             [Object.prototype, Array.prototype].forEach(function (proto) {
               var field = Object.create(null);
               field.get = function () { __record(this, name); };
               field.set = function (v) { __record(this, v); };
               field.configurable = true;
               Object.defineProperty(proto, name, field);
             });
           });`, SENT],
    ["the handler's postMessage", `webkit.messageHandlers.${HANDLER}.postMessage = ${record};`, SENT],
    ["String.prototype.isWellFormed", `String.prototype.isWellFormed = ${record};`, SENT],
];

describe("a page that replaces what the script uses", () => {
    for (const [name, trick, args] of tricks) {
        test(`by ${name} sees no key and changes no envelope`, async () => {
            const { page, calls, seen, call } = ipcPage({ reply: () => ok({ fine: true }) });
            page.run(`var bytes = new Uint8Array([7, 8]); ${trick}`, "trick.js");
            const plain = await call(`__VELKO_NATIVE__.core.invoke("c", ${ARGS})`);
            await call(`__VELKO_NATIVE__.core.invoke("long", {t: "${"y".repeat(LONG)}"})`);
            await call(`__VELKO_NATIVE__.core.invoke("raw", bytes)`);
            assert.deepEqual(plainly(plain), { fine: true });
            const href = page.window.location.href;
            assert.deepEqual(calls.map((c) => [c.envelope.k, c.envelope.u, c.envelope.c]),
                [[KEY, href, "c"], [KEY, href, "long"], [KEY, href, "raw"]]);
            assert.equal(new Set(calls.map((c) => c.envelope.d)).size, 1);
            assert.deepEqual(calls[0].args, args);
            if (typeof args === "object") assert.equal(calls[1].args.t, "y".repeat(LONG));
            assert.deepEqual(calls[2].raw, [7, 8]);
            assert.deepEqual(holdsKey(seen), []);
        });
    }
});


describe("long texts", () => {
    const emoji = "\u{1F600}";
    const cases = [
        // [name, args (page source), texts sent beside the call's text]
        ["one code unit short", `{t: "a".repeat(${LONG - 1})}`, 0],
        ["at the length", `{t: "a".repeat(${LONG})}`, 1],
        ["two, in nested values, in order", `{a: ["b".repeat(${LONG}), {c: "c".repeat(${LONG + 1})}]}`, 2],
        ["whole surrogate pairs", `{t: "${emoji}".repeat(${LONG / 2})}`, 1],
        ["a lone surrogate: inline, escaped", `{t: "a".repeat(${LONG}) + "\\ud800"}`, 0],
        ["a short lone surrogate", `{t: "\\udc00x"}`, 0],
        ["a long member name: inline", `{["k".repeat(${LONG})]: 1}`, 0],
    ];
    for (const [name, source, beside] of cases) {
        test(`${name} arrive as given, ${beside} beside the call's text`, async () => {
            const { page, calls, call } = ipcPage();
            const args = page.evaluate(`(${source})`);
            await page.window.__VELKO_NATIVE__.core.invoke("c", args);
            const [sent] = calls;
            assert.deepEqual(sent.args, plainly(args));
            assert.equal(sent.longs.length, beside);
            assert.equal(sent.array, beside > 0);
            assert.equal("x" in sent.envelope, beside > 0);
            if (beside) assert.match(sent.envelope.x, /^[0-9a-f]{32}$/);
            // Neither half may hold a line break, nor the call's text a lone surrogate unescaped.
            assert.equal(sent.body.includes("\n"), false);
            assert.doesNotMatch(sent.body, LONE_SURROGATE);
        });
    }

    test("a page's text that looks like a mark stays text: the mark is new in every document", async () => {
        const first = ipcPage();
        await first.call(`__VELKO_NATIVE__.core.invoke("c", {t: "a".repeat(${LONG})})`);
        const mark = first.calls[0].envelope.x;
        const second = ipcPage();
        await second.call(`__VELKO_NATIVE__.core.invoke("c", {t: "a".repeat(${LONG}), guess: "${mark}:0"})`);
        assert.notEqual(second.calls[0].envelope.x, mark);
        assert.equal(second.calls[0].args.guess, `${mark}:0`);
    });

    test("go inline in an engine without isWellFormed", async () => {
        const { calls, call } = ipcPage({ before: "delete String.prototype.isWellFormed;" });
        await call(`__VELKO_NATIVE__.core.invoke("c", {t: "a".repeat(${LONG})})`);
        assert.equal(calls[0].array, false);
        assert.equal(calls[0].args.t.length, LONG);
    });
});

describe("arguments", () => {
    const raw = [
        // [name, args (page source), bytes sent]
        ["an ArrayBuffer", "new Uint8Array([0, 1, 255]).buffer", [0, 1, 255]],
        ["an empty ArrayBuffer", "new ArrayBuffer(0)", []],
        ["a Uint8Array", "new Uint8Array([9, 10])", [9, 10]],
        ["a Uint16Array, in its bytes", "new Uint16Array([0x0102])", [2, 1]],
        ["a view of part of a buffer", "new Uint8Array([1, 2, 3, 4, 5]).subarray(1, 3)", [2, 3]],
        ["a DataView", "new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 2, 1)", [3]],
        ["bytes that are not UTF-8", "new Uint8Array([0xc3, 0x28, 0x80, 0x0a])", [0xc3, 0x28, 0x80, 0x0a]],
    ];
    for (const [name, source, bytes] of raw) {
        test(`${name} goes as raw bytes`, async () => {
            const { calls, call } = ipcPage();
            await call(`__VELKO_NATIVE__.core.invoke("c", ${source})`);
            assert.equal(calls[0].envelope.raw, true);
            assert.deepEqual(calls[0].raw, bytes);
        });
    }

    const plain = [
        // [name, args (page source), arguments the native side reads]
        ["none", "undefined", {}],
        ["null", "null", {}],
        ["a function", "function () {}", {}],
        ["JSON values", '{s: "t", n: 1.5, b: false, z: null, l: [1, {}], u: undefined}',
            { s: "t", n: 1.5, b: false, z: null, l: [1, {}] }],
        ["a typed array inside an object", "{d: new Uint8Array([5])}", { d: { 0: 5 } }],
        ["a text with a line break and quotes", '{t: "a\\n\\"b\\"\\u2028"}', { t: 'a\n"b"\u2028' }],
    ];
    for (const [name, source, args] of plain) {
        test(`${name} goes as JSON text`, async () => {
            const { calls, call } = ipcPage();
            await call(`__VELKO_NATIVE__.core.invoke("c", ${source})`);
            assert.equal("raw" in calls[0].envelope, false);
            assert.deepEqual(calls[0].args, args);
        });
    }

    const unwritable = [
        ["a cycle", "(function () { var a = {}; a.a = a; return a; })()", /circular/i],
        ["a BigInt", "({n: 1n})", /BigInt/],
    ];
    for (const [name, source, text] of unwritable) {
        test(`${name} is rejected with a text before anything is sent`, async () => {
            const { calls, call } = ipcPage();
            const reason = await call(`__VELKO_NATIVE__.core.invoke("c", ${source})`).then(
                () => assert.fail("resolved"), (e) => e);
            assert.equal(typeof reason, "string");
            assert.match(reason, text);
            assert.equal(calls.length, 0);
        });
    }
});

describe("replies", () => {
    const cases = [
        // [name, the native reply (text, or a rejection of the engine), resolved or rejected with]
        ["a value", () => ok({ a: [1, "b"] }), { resolved: { a: [1, "b"] } }],
        ["null", () => ok(null), { resolved: null }],
        ["a JSON null text", () => "null", { resolved: null }],
        ["the command's error", () => err("Command c not allowed by ACL"),
            { rejected: "Command c not allowed by ACL" }],
        ["a malformed text", () => "{", { rejected: "malformed reply" }],
        ["the engine's rejection", () => Promise.reject(new Error("the page is gone")),
            { rejected: "the page is gone" }],
    ];
    for (const [name, reply, outcome] of cases) {
        test(`${name} settles the call's promise`, async () => {
            const { page } = ipcPage({ reply });
            const settled = await page.window.__VELKO_NATIVE__.core.invoke("c").then(
                (value) => ({ resolved: value }), (reason) => ({ rejected: reason }));
            assert.deepEqual(plainly(settled), outcome);
        });
    }
});

describe("events", () => {
    // The text the native side runs in the page to deliver an event (event_delivery_script).
    const deliver = (token, name, ids, payload) =>
        `window.__VELKO_IPC__&&window.__VELKO_IPC__.deliver(${JSON.stringify(token)},${JSON.stringify(name)},` +
        `${JSON.stringify(ids)},${JSON.stringify(payload)});`;

    test("listen registers a handler the deliveries of its document reach, until unlisten", async () => {
        const { page, calls, call } = ipcPage();
        page.run("var got = []; function on(e) { got.push(e); }");
        const unlisten = await call("__VELKO_NATIVE__.event.listen('velko://update-progress', on)");
        const { envelope, args } = calls[0];
        assert.deepEqual([envelope.c, args], ["plugin:event|listen", { event: "velko://update-progress", handler: 1 }]);
        page.run(deliver(envelope.d, "velko://update-progress", [1], { percent: 5 }));
        page.run(deliver("0".repeat(32), "velko://update-progress", [1], { percent: 6 }));
        await unlisten();
        assert.deepEqual([calls[1].envelope.c, calls[1].args], ["plugin:event|unlisten", args]);
        page.run(deliver(envelope.d, "velko://update-progress", [1], { percent: 7 }));
        assert.deepEqual(plainly(page.evaluate("got")),
            [{ event: "velko://update-progress", id: 1, payload: { percent: 5 } }]);
    });

    test("a handler that throws does not keep the next one from its event; the error surfaces later", async () => {
        const { page, calls, call, timers } = ipcPage();
        page.run("var got = [];");
        await call("__VELKO_NATIVE__.event.listen('e', function () { throw new Error('boom'); })");
        await call("__VELKO_NATIVE__.event.listen('e', function (e) { got.push(e.id); })");
        page.run(deliver(calls[0].envelope.d, "e", [1, 2, 3], null));
        assert.deepEqual([...page.evaluate("got")], [2]);
        assert.equal(timers.length, 1);
        assert.throws(timers[0], /boom/);
    });

    const refused = [
        // [name, page source, rejected with, calls posted]
        ["a handler that is not a function", "__VELKO_NATIVE__.event.listen('e', 'f')",
            "event.listen needs a handler function", 0],
        ["a listen the native side refuses", "__VELKO_NATIVE__.event.listen('e', function () { got.push(1); })",
            "bad name", 1],
    ];
    for (const [name, source, text, sent] of refused) {
        test(`${name} is rejected and never delivered`, async () => {
            const { page, calls, call } = ipcPage({ reply: () => err("bad name") });
            page.run("var got = [];");
            assert.equal(await call(source).then(() => "resolved", (e) => e), text);
            assert.equal(calls.length, sent);
            page.run(deliver(calls[0] ? calls[0].envelope.d : "", "e", [1], null));
            assert.equal(page.evaluate("got.length"), 0);
        });
    }

    const emits = [
        // [payload (page source), name (page source), the arguments sent]
        ["{a: 1}", "'e'", { event: "e", payload: { a: 1 } }],
        ["undefined", "'e'", { event: "e", payload: null }],
        ["0", "42", { event: "42", payload: 0 }],
    ];
    for (const [payload, name, args] of emits) {
        test(`emit(${name}, ${payload}) sends ${JSON.stringify(args)}`, async () => {
            const { calls, call } = ipcPage();
            await call(`__VELKO_NATIVE__.event.emit(${name}, ${payload})`);
            assert.deepEqual([calls[0].envelope.c, calls[0].args], ["plugin:event|emit", args]);
        });
    }
});
