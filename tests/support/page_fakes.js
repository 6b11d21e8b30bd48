"use strict";
// Small fakes of the page around the page script: a window with window messages, a session storage,
// a clock, a location whose replace is recorded, a frame, and the framework's page API. Each page
// is a fresh node:vm context whose global is the fake window, as in a real document.

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

function requiredEnv(name) {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set; run this suite through ctest`);
    return value;
}

// The scripts configured with the fixed test settings below, or those of the build itself.
const VENDOR_DOMAIN = "velko.example";
const BROWSER_PANEL = "browser";

function loadScripts(dir = requiredEnv("VELKO_TEST_SCRIPTS_DIR")) {
    const read = (name) => fs.readFileSync(path.join(dir, name), "utf8");
    const bridge = read("speech_bridge.js");
    const guard = read("scope_guard.js");
    return { bridge, guard, pageScript: bridge + guard };
}

class FakeStorage {
    constructor(items = {}, { failGet = false, failSet = false } = {}) {
        this.items = new Map(Object.entries(items));
        this.failGet = failGet;
        this.failSet = failSet;
        this.writes = 0;
    }
    getItem(key) {
        if (this.failGet) throw new Error("SecurityError");
        return this.items.has(key) ? this.items.get(key) : null;
    }
    setItem(key, value) {
        if (this.failSet) throw new Error("QuotaExceededError");
        this.writes++;
        this.items.set(key, String(value));
    }
}

// A stand-in for window.sessionStorage whose very lookup throws, as in a document with storage off.
const DENIED_STORAGE = Symbol("denied storage");

// Another window that may send messages and receives what is posted back to it.
function fakeSource() {
    const posted = [];
    return {
        posted,
        postMessage(data, targetOrigin) {
            posted.push({ data: structuredClone(data), targetOrigin });
        },
    };
}

// The framework's page API: `answers[cmd]` gives the reply of each call (a function of the args, or
// a value); unlisted commands resolve with null. Calls are recorded as the framework would see them.
function fakeNative(answers = {}) {
    const calls = [];
    const api = {
        core: {
            invoke(cmd, args) {
                calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
                const answer = answers[cmd];
                if (typeof answer === "function") return answer(args);
                return answer === undefined ? Promise.resolve(null) : answer;
            },
        },
    };
    return { api, calls, count: (cmd) => calls.filter((c) => c.cmd === cmd).length };
}

// A promise that the test settles when it chooses.
function deferred() {
    let resolve, reject;
    const promise = new Promise((res, rej) => {
        resolve = res;
        reject = rej;
    });
    return { promise, resolve, reject };
}

// Lets pending promise reactions (across both realms) and posted messages run.
async function flush() {
    for (let i = 0; i < 3; i++) await new Promise((resolve) => setImmediate(resolve));
}

// One document. `globals` become further page globals (for example __VELKO_NATIVE__).
function makePage({
    href = `https://${VENDOR_DOMAIN}/app/kestrel`,
    origin,
    referrer = "",
    panelUrl,
    storage = new FakeStorage(),
    clock = { now: 1_700_000_000_000 },
    frame = false,
    globals = {},
} = {}) {
    const listeners = [];
    const posted = [];
    const replaced = [];
    const ownOrigin = origin !== undefined ? origin : new URL(href).origin;

    const win = {
        URL,
        origin: ownOrigin,
        location: {
            href,
            replace(url) {
                replaced.push(String(url));
            },
        },
        document: {},
        addEventListener(type, fn) {
            listeners.push({ type, fn });
        },
        postMessage(data, targetOrigin) {
            posted.push({ data: structuredClone(data), targetOrigin });
            // Delivered back to this window later, as the browser does, when the target matches.
            if (targetOrigin === "*" || targetOrigin === ownOrigin) {
                const event = { data: structuredClone(data), origin: ownOrigin, source: win };
                setImmediate(() => dispatchTo(event));
            }
        },
    };
    Object.defineProperty(win.document, "referrer", {
        get() {
            if (typeof referrer === "function") return referrer();
            return referrer;
        },
    });
    Object.defineProperty(win, "sessionStorage", {
        get() {
            if (storage === DENIED_STORAGE) throw new Error("SecurityError");
            return storage;
        },
    });
    if (panelUrl !== undefined) win.__VK_PANEL_URL = panelUrl;
    Object.assign(win, globals);
    win.window = win;
    win.self = win;
    win.top = frame ? { frame: "top" } : win;

    const context = vm.createContext(win);
    vm.runInContext("Date", context).now = () => clock.now;

    function dispatchTo(event) {
        for (const l of listeners) if (l.type === "message") l.fn(event);
    }

    return {
        window: win,
        listeners,
        posted,
        replaced,
        clock,
        storage,
        run(source, filename = "page-script.js") {
            vm.runInContext(source, context, { filename });
        },
        // A message event as the browser delivers it; a listener that throws fails the test.
        dispatch({ data, origin = ownOrigin, source = win } = {}) {
            dispatchTo({ data, origin, source });
        },
        // Runs an expression in the page, e.g. to call __vkScopeTarget.
        evaluate(expression) {
            return vm.runInContext(expression, context);
        },
    };
}

// Collects unhandled rejections while `body` runs, so that a test can prove none reached the page.
async function unhandledRejectionsDuring(body) {
    const seen = [];
    const onRejection = (reason) => seen.push(reason);
    process.on("unhandledRejection", onRejection);
    try {
        await body();
        await flush();
    } finally {
        process.off("unhandledRejection", onRejection);
    }
    return seen;
}

module.exports = {
    VENDOR_DOMAIN,
    BROWSER_PANEL,
    DENIED_STORAGE,
    FakeStorage,
    deferred,
    fakeNative,
    fakeSource,
    flush,
    loadScripts,
    makePage,
    requiredEnv,
    unhandledRejectionsDuring,
};
