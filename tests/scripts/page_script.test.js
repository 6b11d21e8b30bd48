"use strict";
// The two halves as one script, the build's own configured copies, and the checks that keep a build
// setting from breaking out of its string literal.
const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const vm = require("node:vm");
const F = require("../support/page_fakes.js");

const PING = { type: "velko.tts.ping" };

// A document of the main window: the prefix lines of the window, then the page script.
function mainWindowDocument(pageScript, { origin, href, panelUrl }) {
    const native = F.fakeNative({ tts_available: () => Promise.resolve(true) });
    const page = F.makePage({ href, globals: { __VELKO_NATIVE__: native.api } });
    page.run(`window.__VK_PANEL_URL=${JSON.stringify(panelUrl)};\nwindow.__VK_BOOT_LANG="fa";\n${pageScript}`);
    const source = F.fakeSource();
    return {
        page,
        source,
        async ping(from = origin) {
            page.dispatch({ data: PING, origin: from, source });
            await F.flush();
            return source.posted.length > 0;
        },
    };
}

test("the joined script installs both halves once, however often it runs", async () => {
    const { pageScript } = F.loadScripts();
    const origin = `https://${F.VENDOR_DOMAIN}`;
    const start = `${origin}/app/kestrel?standalone=1&sv=1.0.0.2`;
    const doc = mainWindowDocument(pageScript, { origin, href: `${origin}/`, panelUrl: start });
    doc.page.run(pageScript);
    assert.equal(doc.page.listeners.length, 1);
    assert.deepEqual(doc.page.replaced, [start]);
    assert.equal(typeof doc.page.window.__vkScopeTarget, "function");
    assert.equal(await doc.ping(), true);
    assert.equal(doc.source.posted.length, 1);
});

describe("the build's own copies", () => {
    const domain = F.requiredEnv("VELKO_BUILD_VENDOR_DOMAIN");
    const panel = F.requiredEnv("VELKO_BUILD_BROWSER_PANEL");
    const { pageScript } = F.loadScripts(F.requiredEnv("VELKO_BUILD_SCRIPTS_DIR"));
    const origin = `https://${domain}`;

    test("trust the configured vendor domain and its subdomains, and nothing that merely ends like it", async () => {
        const served = async (from) =>
            mainWindowDocument(pageScript, { origin, href: "https://own.test/", panelUrl: "" }).ping(from);
        assert.equal(await served(`https://${domain}`), true);
        assert.equal(await served(`https://panel.${domain}:8443`), true);
        assert.equal(await served(`https://not${domain}`), false);
    });

    test("leave the configured browser panel alone and guard any other panel", () => {
        const landing = (panelUrl) =>
            mainWindowDocument(pageScript, { origin, href: `${origin}/`, panelUrl }).page.replaced;
        assert.deepEqual(landing(`${origin}/app/${panel}`), []);
        assert.deepEqual(landing(`${origin}/app/${panel}-other`), [`${origin}/app/${panel}-other`]);
    });
});

describe("configure-time checks of the settings", () => {
    const cmake = F.requiredEnv("VELKO_CMAKE");
    const configureScript = F.requiredEnv("VELKO_PAGE_SCRIPTS_CMAKE");

    function configure(domain, panel) {
        const out = fs.mkdtempSync(path.join(os.tmpdir(), "velko-page-scripts-"));
        try {
            const run = spawnSync(cmake, [`-DOUT_DIR=${out}`, `-DVELKO_VENDOR_DOMAIN=${domain}`,
                `-DVELKO_BROWSER_PANEL=${panel}`, "-P", configureScript], { encoding: "utf8" });
            if (run.status !== 0) return { ok: false, stderr: run.stderr };
            return { ok: true, ...F.loadScripts(out) };
        } finally {
            fs.rmSync(out, { recursive: true, force: true });
        }
    }

    const accepted = [
        ["velko.example", "browser"],
        ["localhost", "browser"],
        ["127.0.0.1", "kestrel-browser"],
        ["xn--mgbh0fb.xn--kgbechtv", "b_1~x"],
        ["a-b_c.example", "p!$&()*+,;=:@.x"],
    ];
    for (const [domain, panel] of accepted) {
        test(`accepts ${domain} and ${panel}, and writes them as given`, () => {
            const result = configure(domain, panel);
            assert.equal(result.ok, true, result.stderr);
            assert.ok(result.bridge.includes(`var VENDOR_DOMAIN = ${JSON.stringify(domain)};`));
            assert.ok(result.guard.includes(`var BROWSER_PANEL = ${JSON.stringify(panel)};`));
            new vm.Script(result.pageScript);
        });
    }

    const refused = [
        ['velko.example";alert(1);"', "browser"],
        ["velko.example\\", "browser"],
        ["velko.example\n", "browser"],
        ["velko.example\u2028", "browser"],
        ["Velko.Example", "browser"],
        ["", "browser"],
        ["velko..example", "browser"],
        [".velko.example", "browser"],
        ["velko.example.", "browser"],
        ["velko example", "browser"],
        ["velko.example:443", "browser"],
        ["https://velko.example", "browser"],
        ["velko.example/app", "browser"],
        ["velko.example", ""],
        ["velko.example", 'b";alert(1);"'],
        ["velko.example", "b\\"],
        ["velko.example", "b'"],
        ["velko.example", "b\n"],
        ["velko.example", "a/b"],
        ["velko.example", "."],
        ["velko.example", ".."],
        ["velko.example", "b c"],
        ["velko.example", "b?x"],
        ["velko.example", "b#x"],
        ["velko.example", "b%2F"],
        ["velko.example", "br\u00f6wser"],
    ];
    for (const [domain, panel] of refused) {
        test(`refuses ${JSON.stringify(domain)} with ${JSON.stringify(panel)}`, () => {
            const result = configure(domain, panel);
            assert.equal(result.ok, false);
            assert.match(result.stderr, domain === "velko.example" ? /VELKO_BROWSER_PANEL/ : /VELKO_VENDOR_DOMAIN/);
        });
    }
});
