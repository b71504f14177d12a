'use strict';
// Random texts with what the boundary could lose: lone surrogates, astral
// characters, NUL, bytes that are not UTF-8. fast-check is the test
// command's, installed beside the package.
const test = require('node:test');
const assert = require('node:assert');
const { Context } = require('..');

let fc = null;
try {
  fc = require('fast-check');
} catch {
  // not installed: the test says so
}

const pieces = ['~', '~/', '~p', '~p/', ' ', '/', 'a', 'é', '\0', '\ud800', '\udfff', '\ud83d',
  '\ud83d\ude00', '\n', '\t', '/h', '/srv/p'];

test('text outside the words comes back as given', { skip: fc === null && 'fast-check is not installed' }, () => {
  const ctx = new Context({ home: '/h', namedDirs: { p: '/srv/p' }, userDatabase: false });
  const texts = fc.array(fc.constantFrom(...pieces), { maxLength: 12 }).map((a) => a.join(''));
  fc.assert(fc.property(texts, (text) => {
    const { result, spans } = ctx.expandSpans(text);
    assert.strictEqual(ctx.expand(text), result);
    let t = 0, r = 0;
    for (const s of spans) {
      assert.strictEqual(result.slice(r, s.resultStart), text.slice(t, s.textStart));
      t = s.textStart + s.textLen;
      r = s.resultStart + s.resultLen;
    }
    assert.strictEqual(result.slice(r), text.slice(t));
    if (!text.includes('~'))
      assert.strictEqual(result, text);
    if (text.isWellFormed === undefined || text.isWellFormed()) {
      // The library's own on the text's bytes.
      assert.strictEqual(result, ctx.expand(Buffer.from(text)).toString());
      assert.strictEqual(ctx.contractText(text), ctx.contractText(Buffer.from(text)).toString());
    }
  }), { numRuns: 500 });
  fc.assert(fc.property(fc.uint8Array({ maxLength: 24 }), (bytes) => {
    const text = Buffer.from(bytes);
    if (!text.includes(0x7e))
      assert.deepStrictEqual(ctx.expand(text), text);
    assert.deepStrictEqual(ctx.expand(text), Buffer.from(ctx.expand(text.toString('latin1')), 'latin1'));
  }), { numRuns: 200 });
});
