// marvesk-wasm under Node.js: the rows of the Node.js package (the native
// one's rows.mjs), but those that need the system's user database, and
// what the WebAssembly package has of its own. MARVESK_WASM names the
// index.mjs to test (an installed archive's); else the one of this folder.
import test from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import rows from '../../node/test/rows.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const entry = process.env.MARVESK_WASM || path.join(here, '..', 'index.mjs');
const wasm = await import(pathToFileURL(entry));
const m = wasm.loadSync();

test.beforeEach(() => { process.env.HOME = '/home/u'; });
const savedHome = process.env.HOME;
test.after(() => { process.env.HOME = savedHome; });

for (const row of rows({ m, assert, env: process.env, bytes: (v) => Buffer.from(v),
  errno: os.constants.errno }))
  test(row.name, { skip: row.needs === 'database' && 'WebAssembly has no user database' }, row.run);

test('what WebAssembly has not: a resolved home; a closed context throws', () => {
  assert.throws(() => new m.Context({ resolveHome: true }), { name: 'TypeError' });
  assert.strictEqual(new m.Context({ resolveHome: false }).expand('~'), '/home/u');
  const ctx = new m.Context();
  ctx.close();
  ctx.close();
  assert.throws(() => ctx.expand('~'), /closed/);
});

test("the module's memory grows during a call and in a user function", () => {
  const home = '/h'.repeat(64);
  const ctx = new m.Context({ home, userFunc: (name) => `/u/${name}`.repeat(20000), userDatabase: false });
  const text = 'a ~/x '.repeat(700000);
  assert.strictEqual(ctx.expand(text), `a ${home}/x `.repeat(700000));
  assert.strictEqual(ctx.expand('~bob ~ann'), `${'/u/bob'.repeat(20000)} ${'/u/ann'.repeat(20000)}`);
});

test('loading: bytes, a compiled module, an environment of its own, Uint8Array', async () => {
  const bytes = fs.readFileSync(path.join(path.dirname(entry), 'marvesk.wasm'));
  const env = { HOME: '/env/home' };
  for (const loaded of [await wasm.load({ wasm: bytes, env }), wasm.loadSync({ wasm: new WebAssembly.Module(bytes), env })]) {
    const ctx = new loaded.Context();
    assert.strictEqual(ctx.expand('~/x'), '/env/home/x');
    env.HOME = '/env/other';  // read at each call
    assert.strictEqual(ctx.expand('~'), '/env/other');
    env.HOME = '/env/home';
    const out = ctx.expand(new TextEncoder().encode('~ \u00e9'));
    assert.ok(out instanceof Uint8Array && !Buffer.isBuffer(out));
    assert.strictEqual(new TextDecoder().decode(out), '/env/home \u00e9');
  }
  assert.strictEqual(new (await wasm.load()).Context().expand('~'), '/home/u');
});

test('CommonJS requires it, and has loadSync at once', () => {
  const required = createRequire(import.meta.url)(entry);
  assert.strictEqual(typeof required.loadSync, 'function');
  assert.strictEqual(new (required.loadSync()).Context().expand('~/x'), '/home/u/x');
});

test('the package: its files, no install script, an effective user from os', () => {
  const top = path.dirname(entry);
  const pkg = JSON.parse(fs.readFileSync(path.join(top, 'package.json')));
  assert.strictEqual(pkg.version, '1.2.0');
  for (const script of ['preinstall', 'install', 'postinstall'])
    assert.strictEqual(pkg.scripts?.[script], undefined, script);
  for (const f of ['index.d.ts', 'index.mjs', 'marvesk.wasm', 'LICENSE', 'README.md'])
    assert.ok(fs.existsSync(path.join(top, f)), f);
  assert.ok(fs.statSync(path.join(top, 'marvesk.wasm')).size <= 200 * 1024);
  const effective = new m.Context({ homeSources: ['effective'] }).home();
  assert.deepStrictEqual(effective, { home: os.userInfo().homedir, source: 'effective' });
  assert.strictEqual(new m.Context({ homeSources: ['effective'], userDatabase: false }).home(), null);
});
