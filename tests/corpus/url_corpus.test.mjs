// Compares the URL parser, field by field over the inputs of url_cases.mjs, with the URL Standard's
// reference implementation (the npm package whatwg-url, at the version package-lock.json pins) and
// with Node's URL.
//
// The parser runs once, as url_fields (its path in VELKO_URL_FIELDS), over every input. Inputs are
// handed over as bytes, so invalid UTF-8 reaches every side alike: the JavaScript sides get them
// decoded as the Encoding Standard decodes UTF-8 (one U+FFFD per bad sequence, a byte order mark
// kept), which is what our parser does with its input.
//
// Every case is held to the reference, but for one that carries `limit`: there our parser knowingly
// departs from the standard, the text says why and `ours` holds what our parser gives. A case that
// carries `node` is one where Node's URL departs from the standard; the text says why. Both marks are
// checked: one whose difference is gone fails, so that none outlives its reason. A case that carries
// `reference` is one where the pinned reference predates the standard; `standard` holds what the
// standard gives, which is then expected of our parser (and held against Node), and the mark too fails
// once the reference gives it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cases } from './url_cases.mjs';

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search',
  'hash', 'origin'];

// A missing or stale install must fail the suite by name, not leave the corpus checked against Node
// alone.
function loadReference() {
  const lock = JSON.parse(readFileSync(new URL('./package-lock.json', import.meta.url), 'utf8'));
  const pinned = lock.packages['node_modules/whatwg-url'].version;
  let installed;
  try {
    installed = JSON.parse(readFileSync(new URL('./node_modules/whatwg-url/package.json', import.meta.url), 'utf8'));
  } catch {
    throw new Error('whatwg-url is not installed in tests/corpus: run tools/install-npm-deps');
  }
  if (installed.version !== pinned) {
    throw new Error(`whatwg-url ${installed.version} is installed in tests/corpus, the lock pins ${pinned}: ` +
      'run tools/install-npm-deps');
  }
  return createRequire(import.meta.url)('whatwg-url');
}

const reference = loadReference();

function bytesOf(entry) {
  if (typeof entry === 'string') return Buffer.from(entry, 'utf8');
  if (entry.bytes !== undefined) return Buffer.from(entry.bytes, 'latin1');
  return Buffer.from(entry.input, 'utf8');
}

function fieldsOf(url) {
  const fields = {};
  for (const name of FIELDS) fields[name] = url[name];
  return fields;
}

const textOf = (bytes) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);

function nodeFields(bytes) {
  try {
    return fieldsOf(new URL(textOf(bytes)));
  } catch {
    return 'failure';
  }
}

// The reference says failure by null, so that any other error in it stops the test instead of
// passing for a URL it refused.
function referenceFields(bytes) {
  const text = textOf(bytes);
  if (reference.parseURL(text) === null) return 'failure';
  return fieldsOf(new reference.URL(text));
}

function ourFields(allBytes) {
  const program = process.env.VELKO_URL_FIELDS;
  assert.ok(program, 'VELKO_URL_FIELDS names the url_fields program');
  const input = allBytes.map((b) => b.toString('hex')).join('\n') + '\n';
  const run = spawnSync(program, [], { input, maxBuffer: 64 * 1024 * 1024 });
  assert.equal(run.status, 0, `url_fields failed: ${run.stderr}`);
  const lines = run.stdout.toString('utf8').trimEnd().split('\n');
  assert.equal(lines.length, allBytes.length, 'one answer per input');
  return lines.map((line) => {
    const answer = JSON.parse(line);
    if (!answer.ok) return 'failure';
    delete answer.ok;
    return answer;
  });
}

function describe(entry, bytes) {
  if (typeof entry === 'object' && entry.bytes !== undefined) return `bytes ${bytes.toString('hex')}`;
  return JSON.stringify(typeof entry === 'string' ? entry : entry.input);
}

const marks = (entry) => (typeof entry === 'object' ? entry : {});
const allBytes = cases.map(bytesOf);
const ours = ourFields(allBytes);
const fromReference = allBytes.map(referenceFields);
const expected = cases.map((entry, i) => marks(entry).standard ?? fromReference[i]);

test('URL corpus agrees with the reference implementation', async (t) => {
  for (const [i, entry] of cases.entries()) {
    const { limit, ours: given, reference: predates, standard } = marks(entry);
    await t.test(describe(entry, allBytes[i]), () => {
      assert.equal(predates === undefined, standard === undefined, 'a reference mark comes with the standard\'s fields');
      if (predates !== undefined) {
        assert.notDeepEqual(fromReference[i], standard, `the reference follows the standard here now (${predates})`);
      }
      if (limit === undefined) {
        assert.equal(given, undefined, 'what our parser gives is marked only beside a limit');
        assert.deepEqual(ours[i], expected[i]);
        return;
      }
      assert.ok(given !== undefined, `a limit says what our parser gives (${limit})`);
      assert.notDeepEqual(expected[i], given, `the reference gives this too: the limit is gone (${limit})`);
      assert.deepEqual(ours[i], given, limit);
    });
  }
});

test('URL corpus agrees with Node where Node follows the standard', async (t) => {
  for (const [i, entry] of cases.entries()) {
    const { node: departure, limit } = marks(entry);
    await t.test(describe(entry, allBytes[i]), () => {
      const node = nodeFields(allBytes[i]);
      if (departure !== undefined) {
        assert.notDeepEqual(node, expected[i], `Node follows the standard here now: the mark is stale (${departure})`);
      } else if (limit !== undefined) {
        // The difference is ours alone.
        assert.deepEqual(node, expected[i], limit);
      } else {
        assert.deepEqual(ours[i], node);
      }
    });
  }
});
