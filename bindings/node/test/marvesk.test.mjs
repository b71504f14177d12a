// The package as its users meet it: installed, imported, called, on the
// backend it chose (the prebuilt addon, or the WebAssembly core under
// MARVESK_WASM=1). The rows of rows.mjs, which marvesk-wasm runs too, and
// what needs Node.js and this package itself: child processes, the
// collector, the file system, the package's files.
import test from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import rows from './rows.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const marvesk = createRequire(import.meta.url)('..');
const { Context } = marvesk;

// Each test sees HOME=/home/u unless it changes it.
test.beforeEach(() => { process.env.HOME = '/home/u'; });
const savedHome = process.env.HOME;
test.after(() => { process.env.HOME = savedHome; });

for (const row of rows({ m: marvesk, assert, env: process.env, bytes: (v) => Buffer.from(v),
  errno: os.constants.errno }))
  test(row.name, row.run);

test('a result longer than a string can be throws, and is never undefined', () => {
  // In a process of its own: the text and its expansion take some 2 GB.
  const script = `
    const marvesk = require(${JSON.stringify(path.join(here, '..'))});
    const ctx = new marvesk.Context({ home: '/home/user' });
    try { console.log(typeof ctx.expand('~ '.repeat(100 * 1024 * 1024))); }
    catch (e) { console.log(e.constructor.name, e.code); }`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000 });
  assert.strictEqual(run.stdout.trim(), 'RangeError ERR_OUT_OF_RANGE', run.stderr);
});

test('resolved home', { skip: marvesk.backend === 'wasm' && 'WebAssembly has no realpath' }, () => {
  const top = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'marvesk-')));
  try {
    fs.mkdirSync(path.join(top, 'real'));
    fs.symlinkSync(path.join(top, 'real'), path.join(top, 'link'));
    process.env.HOME = path.join(top, 'link');
    const p = path.join(top, 'real', 'x');
    assert.strictEqual(new Context({ resolveHome: true }).contract(p), '~/x');
    assert.strictEqual(new Context().contract(p), p);
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
});

test('a user function that holds its context is collected with it', async () => {
  // In a process of its own, with the collector at hand.
  const script = `
    const marvesk = require(${JSON.stringify(path.join(here, '..'))});
    let collected = false;
    const registry = new FinalizationRegistry(() => { collected = true; });
    (() => {
      const holder = {};
      holder.ctx = new marvesk.Context({ userFunc: () => holder && null });
      holder.ctx.expand('~x');
      registry.register(holder.ctx, 'ctx');
    })();
    (async () => {
      for (let i = 0; i < 20 && !collected; ++i) {
        global.gc();
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      console.log(collected ? 'collected' : 'kept');
    })();`;
  const run = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(run.stdout.trim(), 'collected', run.stderr);
});

test('the package: its files and entry points', async () => {
  const top = path.join(here, '..');
  const pkg = JSON.parse(fs.readFileSync(path.join(top, 'package.json')));
  assert.strictEqual(pkg.version, '1.2.0');
  for (const f of ['index.d.ts', 'index.mjs', 'LICENSE', 'README.md'])
    assert.ok(fs.existsSync(path.join(top, f)), f);
  // Nothing runs at install: npm builds nothing where no binding.gyp is.
  for (const hook of ['preinstall', 'install', 'postinstall'])
    assert.strictEqual(pkg.scripts[hook], undefined, hook);
  assert.ok(!fs.existsSync(path.join(top, 'binding.gyp')));
  const esm = await import(path.join(top, 'index.mjs'));
  assert.strictEqual(esm.Context, Context);
  assert.strictEqual(esm.default.untildify, marvesk.untildify);
  assert.deepStrictEqual([...marvesk.pathListSuffixes], [' ', '\n', ':']);
});

test('the backend: the prebuilt addon, else the WebAssembly core', () => {
  assert.strictEqual(marvesk.backend, process.env.MARVESK_WASM === '1' ? 'wasm' : 'native');
  // Where no addon loads, the core takes its place, with the same results.
  const script = `
    const Module = require('module');
    const load = Module._load;
    Module._load = function (request, ...rest) {
      if (request.endsWith('.node')) throw new Error('not for this machine');
      return load.call(this, request, ...rest);
    };
    const m = require(${JSON.stringify(path.join(here, '..'))});
    console.log(m.backend, new m.Context({ home: '/h' }).expand('a ~/x'));`;
  const run = spawnSync(process.execPath, ['-e', script], {
    encoding: 'utf8', timeout: 60000, env: { ...process.env, MARVESK_WASM: '' } });
  assert.strictEqual(run.stdout.trim(), 'wasm a /h/x', run.stderr);
});

test("the system's users on either backend: ~root, completion, userDatabase: false", () => {
  const root = new Context().expand('~root');
  assert.notStrictEqual(root, '~root');
  assert.ok(new Context().complete('roo').includes('root'));
  assert.strictEqual(new Context({ userDatabase: false }).expand('~root'), '~root');
  // A user table is asked before the database.
  const table = new Context({ userTable: 'root:x:0:0::/elsewhere:/bin/sh\n' });
  assert.strictEqual(table.expand('~root/x'), '/elsewhere/x');
  assert.strictEqual(new Context({ rules: 'windows', home: 'C:\\u' }).expand('~root'), '~root');
});
