// Compares the URL parser with Node's URL, field by field, over the inputs of url_cases.mjs.
//
// The parser runs once, as url_fields (its path in VELKO_URL_FIELDS), over every input. Inputs are
// handed over as bytes, so invalid UTF-8 reaches both sides alike: Node gets them decoded as the
// Encoding Standard decodes UTF-8 (one U+FFFD per bad sequence, a byte order mark kept), which is
// what our parser does with its input.
//
// A case that carries `node` is one where Node does not follow the URL Standard; the text says why,
// and `expect` holds what the standard gives ("failure", or the fields that differ from Node's, or all
// fields). Every other difference is our fault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cases } from './url_cases.mjs';

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search',
  'hash', 'origin'];

function bytesOf(entry) {
  if (typeof entry === 'string') return Buffer.from(entry, 'utf8');
  if (entry.bytes !== undefined) return Buffer.from(entry.bytes, 'latin1');
  return Buffer.from(entry.input, 'utf8');
}

function nodeFields(bytes) {
  const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
  let url;
  try {
    url = new URL(text);
  } catch {
    return 'failure';
  }
  const fields = {};
  for (const name of FIELDS) fields[name] = url[name];
  return fields;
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

const allBytes = cases.map(bytesOf);
const ours = ourFields(allBytes);

test('URL corpus agrees with Node', async (t) => {
  for (const [i, entry] of cases.entries()) {
    const bytes = allBytes[i];
    await t.test(describe(entry, bytes), () => {
      const node = nodeFields(bytes);
      if (typeof entry === 'object' && entry.node !== undefined) {
        assert.ok(entry.expect !== undefined, 'a case where Node differs says what the standard gives');
        if (entry.expect === 'failure') {
          assert.equal(ours[i], 'failure', `expected failure (${entry.node})`);
          return;
        }
        assert.notEqual(ours[i], 'failure', `expected a URL (${entry.node})`);
        const expected = { ...(node === 'failure' ? {} : node), ...entry.expect };
        for (const name of FIELDS) {
          if (expected[name] === undefined) continue;
          assert.equal(ours[i][name], expected[name], `${name} (${entry.node})`);
        }
        return;
      }
      assert.deepEqual(ours[i], node);
    });
  }
});
