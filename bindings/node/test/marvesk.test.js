'use strict';
// The package as its users meet it: installed, required, called.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const marvesk = require('..');

const { Context } = marvesk;

// Each test sees HOME=/home/u unless it changes it.
test.beforeEach(() => { process.env.HOME = '/home/u'; });
const savedHome = process.env.HOME;
test.after(() => { process.env.HOME = savedHome; });

test('expansion rows, as strings and as Buffers', () => {
  const ctx = new Context({ namedDirs: { proj: '/srv/p' }, userDatabase: false });
  for (const [text, want] of [['~', '/home/u'], ['cd ~/src', 'cd /home/u/src'],
    ['ls ~proj/a ~nobody x~', 'ls /srv/p/a ~nobody x~'], ['', ''], ['a\0~', 'a\0~']]) {
    assert.strictEqual(ctx.expand(text), want);
    assert.deepStrictEqual(ctx.expand(Buffer.from(text)), Buffer.from(want));
  }
  const bytes = Buffer.from([0x7e, 0x2f, 0xff]); // not UTF-8: kept as it is
  assert.deepStrictEqual(ctx.expand(bytes), Buffer.concat([Buffer.from('/home/u/'), Buffer.from([0xff])]));
});

test('strings of any length, whatever character ends the first 255 bytes', () => {
  const ctx = new Context({ home: '/h' });
  for (let n = 248; n < 260; ++n)
    for (const c of ['é', '€', '😀']) {
      const text = 'a'.repeat(n) + c + ' ~/x';
      assert.strictEqual(ctx.expand(text), 'a'.repeat(n) + c + ' /h/x', `${n} ${c}`);
    }
});

test('a result longer than a string can be throws, and is never undefined', () => {
  const { spawnSync } = require('node:child_process');
  // In a process of its own: the text and its expansion take some 2 GB.
  const script = `
    const marvesk = require(${JSON.stringify(path.join(__dirname, '..'))});
    const ctx = new marvesk.Context({ home: '/home/user' });
    try { console.log(typeof ctx.expand('~ '.repeat(100 * 1024 * 1024))); }
    catch (e) { console.log(e.constructor.name, e.code); }`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000 });
  assert.strictEqual(run.stdout.trim(), 'RangeError ERR_OUT_OF_RANGE', run.stderr);
});

test('long strings: any result, and a user function that expands one during another', () => {
  const home = '/h'.repeat(40) + 'é';
  const ctx = new Context({ home, namedDirs: { p: '/srv/p' }, userDatabase: false });
  for (const [text, want] of [
    ['a ~/x '.repeat(400), `a ${home}/x `.repeat(400)], // not ASCII
    ['~ '.repeat(1000), `${home} `.repeat(1000)], // longer than three bytes a byte
    ['cd ~p/x '.repeat(300), 'cd /srv/p/x '.repeat(300)],
    ['\ud800 ~p '.repeat(300), '\ud800 /srv/p '.repeat(300)],
    ['x'.repeat(5000), 'x'.repeat(5000)]])
    assert.strictEqual(ctx.expand(text), want, text.slice(0, 20));
  const inner = 'b ~p '.repeat(500);
  const nested = new Context({
    userDatabase: false,
    userFunc: (name) => (name === 'q' ? ctx.expand(inner).slice(0, 8) : null),
  });
  assert.strictEqual(nested.expand('~q '.repeat(400)), 'b /srv/p '.repeat(400));
});

test('tables, quoting and named directories from a Map', () => {
  const paths = new Context({ prefixes: marvesk.pathListPrefixes, suffixes: marvesk.pathListSuffixes,
    namedDirs: new Map([['proj', '/srv/p']]) });
  assert.strictEqual(paths.expand('PATH=~/bin:~proj/bin'), 'PATH=/home/u/bin:/srv/p/bin');
  assert.strictEqual(paths.contractText('PATH=/home/u/bin:/srv/p/bin:/usr/bin'),
    'PATH=~/bin:~proj/bin:/usr/bin');
  const quoted = new Context({ shellQuotes: true });
  assert.strictEqual(quoted.expand("echo '~' ~"), "echo '~' /home/u");
  assert.strictEqual(quoted.contractText('echo "x /home/u/a" /home/u/c'), 'echo "x /home/u/a" ~/c');
  const log = new Context({ prefixes: marvesk.freeTextPrefixes, suffixes: marvesk.freeTextSuffixes });
  const line = 'File "/home/u/run.py", line 3 (cwd=/home/u/src) [/home/u/a, /etc/b]';
  assert.strictEqual(log.contractText(line), 'File "~/run.py", line 3 (cwd=~/src) [~/a, /etc/b]');
  assert.strictEqual(log.expand(log.contractText(line)), line);
});

test('a user table from passwd lines', () => {
  const passwd = 'ann:x:1:1:Ann:/srv/ann:/bin/sh\r\n+::::::\n';
  for (const userTable of [passwd, Buffer.from(passwd)]) {
    const ctx = new Context({ userTable, userDatabase: false });
    assert.strictEqual(ctx.expand('~ann/x ~bob'), '/srv/ann/x ~bob');
    assert.deepStrictEqual(ctx.complete('a'), ['ann']);
  }
  assert.throws(() => new Context({ userTable: 'ann:x:1:1::/a:/bin/sh\nbob\n' }),
    { name: 'TypeError', message: "userTable: line 2 is not a user's passwd(5) line" });
  assert.throws(() => new Context({ userTable: ['ann'] }), TypeError);
});

test("another platform's rules", () => {
  const windows = new Context({ rules: 'windows', home: 'C:\\Users\\Ann', namedDirs: { p: 'C:\\P\\' } });
  assert.strictEqual(windows.expand('~\\x ~p\\y'), 'C:\\Users\\Ann\\x C:\\P\\y');
  assert.strictEqual(windows.contract('c:/users/ann/x'), '~/x');
  const posix = new Context({ rules: 'posix', home: '/home/Ann' });
  assert.strictEqual(posix.expand('~\\x'), '~\\x');
  assert.strictEqual(posix.contract('/home/ann/x'), '/home/ann/x');
  assert.throws(() => new Context({ rules: 'mac' }),
    { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => new Context({ rules: 2 }), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => new Context({ rules: 'windows', namedDirs: { 'a\\b': '/x' } }));
});

test('contraction on whole components, with aliases', () => {
  const ctx = new Context({ namedDirs: { proj: '/srv/p' }, homeAliases: ['/data/home/u'] });
  for (const [p, want] of [['/data/home/u/src', '~/src'], ['/data/home/user2', '/data/home/user2'],
    ['/data/home/u', '~'], ['/srv/p/x', '~proj/x'], ['rel', 'rel']])
    assert.strictEqual(ctx.contract(p), want);
  assert.strictEqual(ctx.contractText('cd /home/u/src && ls /srv/p/a /home/user2 x/home/u'),
    'cd ~/src && ls ~proj/a /home/user2 x/home/u');
});

test("tildify's boundary bug is not marvesk's, and untildify knows ~user", () => {
  process.env.HOME = '/home/bob';
  assert.strictEqual(marvesk.tildify('/home/bob2/home/bob/x'), '/home/bob2/home/bob/x');
  assert.strictEqual(marvesk.tildify('/home/bob/x'), '~/x');
  assert.strictEqual(marvesk.untildify('~/x'), '/home/bob/x');
  const root = new Context().home() && marvesk.untildify('~root');
  assert.notStrictEqual(root, '~root');
  assert.strictEqual(marvesk.untildify('~root/y'), root + '/y');
});

test('resolved home', () => {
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

test('spans count UTF-16 code units in strings, bytes in Buffers', () => {
  const ctx = new Context({ home: '/hé', namedDirs: { p: '/ß' } });
  for (const text of ['😀 é ~/a ~p', Buffer.from('😀 é ~/a ~p'), 'ab ~ cd']) {
    const { result, spans } = ctx.expandSpans(text);
    assert.deepStrictEqual(result, ctx.expand(text));
    assert.ok(spans.length > 0);
    for (const s of spans) {
      const word = text.slice(s.textStart, s.textStart + s.textLen);
      assert.deepStrictEqual(result.slice(s.resultStart, s.resultStart + s.resultLen),
        ctx.expandWord(word));
    }
  }
  assert.deepStrictEqual(ctx.expandSpans('none'), { result: 'none', spans: [] });
});

test('completion', () => {
  const ctx = new Context({ namedDirs: { alpha: '/a', alps: '/b', beta: '/c' }, userDatabase: false });
  assert.deepStrictEqual(ctx.complete('al'), ['alpha', 'alps']);
  assert.deepStrictEqual(ctx.complete(Buffer.from('al'), 1), [Buffer.from('alpha')]);
  assert.deepStrictEqual(ctx.completeAt('😀 ~al', 6), { wordStart: 3, wordLen: 3, names: ['alpha', 'alps'] });
  assert.deepStrictEqual(ctx.completeAt('😀 ~al/x', 1), { wordStart: 1, wordLen: 0, names: [] });
});

test('the home and its source', () => {
  assert.deepStrictEqual(new Context({ home: '/mine' }).home(), { home: '/mine', source: 'context' });
  assert.deepStrictEqual(new Context().home(), { home: '/home/u', source: 'home' });
  process.env.USERPROFILE = '/prof';
  try {
    const ctx = new Context({ homeSources: ['profile', 'home'] });
    assert.deepStrictEqual(ctx.home(), { home: '/prof', source: 'profile' });
    assert.strictEqual(ctx.expand('~'), '/prof');
  } finally {
    delete process.env.USERPROFILE;
  }
  assert.strictEqual(new Context({ homeSources: ['profile'] }).home(), null);
});

test('a word that fails: code, errno, place, reason and word', () => {
  const ctx = new Context({ strict: true, userDatabase: false });
  for (const [text, start] of [['a ~zz9/x b', 2], ['😀 ~zz9', 3], [Buffer.from('😀 ~zz9'), 5]]) {
    assert.throws(() => ctx.expand(text), (e) => {
      assert.ok(e instanceof marvesk.ExpansionError && e instanceof Error);
      assert.strictEqual(e.message, '~zz9: no such user');
      assert.deepStrictEqual([e.code, e.errno, e.start, e.length, e.reason],
        ['ENOENT', -os.constants.errno.ENOENT, start, 4, 'unknown-user']);
      assert.deepStrictEqual(e.word, text.slice(start, start + 4));
      return true;
    });
  }
  assert.throws(() => ctx.expandWord('~zz9/x'), { code: 'ENOENT', start: 0, length: 4, word: '~zz9' });
  delete process.env.HOME;
  assert.throws(() => ctx.expand('~'), { reason: 'no-home' });
  assert.throws(() => ctx.expandWord('~'), { reason: 'no-home', message: '~: no home directory' });
});

test('bad arguments throw TypeError', () => {
  for (const options of [{ home: '' }, { home: 3 }, { home: 'a\0b' }, { namedDirs: { '': '/x' } },
    { namedDirs: { 'a/b': '/x' } }, { namedDirs: { a: 3 } }, { prefixes: [''] }, { prefixes: '~' },
    { homeSources: ['nowhere'] }, { homeSources: ['home', 'home'] }, { homeAliases: [''] },
    { userFunc: 3 }, 'options', { stric: true }])
    assert.throws(() => new Context(options), TypeError, JSON.stringify(options));
  const ctx = new Context();
  for (const call of [() => ctx.expand(3), () => ctx.expand(), () => ctx.contract({}),
    () => Context.prototype.expand.call({}, '~')])
    assert.throws(call, TypeError);
});

test('a user function: answers, null, and what it throws', () => {
  const asked = [];
  const ctx = new Context({
    userDatabase: false,
    userFunc: (name) => {
      asked.push(name);
      if (name === 'bad') throw new RangeError('bad name');
      if (name === 'num') return 3;
      return { bob: '/b', raw: Buffer.from('/r') }[name] ?? null;
    },
  });
  assert.strictEqual(ctx.expand('~bob ~raw ~none'), '/b /r ~none');
  assert.deepStrictEqual(asked, ['bob', 'raw', 'none']);
  assert.throws(() => ctx.expand('~bad'), RangeError);
  assert.throws(() => ctx.expand('~num'), TypeError);
  assert.strictEqual(ctx.expand('~bob'), '/b');
  const silent = new Context({ userDatabase: false, strict: true, userFunc: () => {} });
  assert.throws(() => silent.expand('~q'), { reason: 'unknown-user' }); // undefined: unknown
});

test('strings come back with their own code units outside the words', () => {
  const ctx = new Context({ home: '/h', namedDirs: { p: '/srv/p' }, userDatabase: false });
  for (const [call, text, want] of [
    ['expand', 'no tilde \ud83d here', 'no tilde \ud83d here'],
    ['expand', '\ud800 ~p/\udc00 ~ \ud83d\ude00', '\ud800 /srv/p/\udc00 /h \ud83d\ude00'],
    ['expand', '~p\ud800 ~\udfff', '~p\ud800 ~\udfff'],
    ['expandWord', '~/\ud800', '/h/\ud800'],
    ['expandWord', 'a\ud800b', 'a\ud800b'],
    ['contract', '/h/\ud800', '~/\ud800'],
    ['contract', '/h\ud800', '/h\ud800'],
    ['contractText', 'a /srv/p/\udfff /h \ud800', 'a ~p/\udfff ~ \ud800']])
    assert.strictEqual(ctx[call](text), want, `${call} ${JSON.stringify(text)}`);
  assert.strictEqual(marvesk.untildify('a\ud800b'), 'a\ud800b');
  assert.deepStrictEqual(ctx.expandSpans('\ud800 ~p x'), {
    result: '\ud800 /srv/p x', spans: [{ textStart: 2, textLen: 2, resultStart: 2, resultLen: 6 }] });
  const strict = new Context({ strict: true, userDatabase: false });
  assert.throws(() => strict.expand('\ud800 ~zz\ud800'), { word: '~zz\ud800', start: 2, length: 4 });
});

test('named directories, completion and sources as the library gives them', () => {
  const raw = new Context({ namedDirs: new Map([['n', Buffer.from([0x80])]]) });
  assert.strictEqual(raw.expand('~n'), '\ufffd'); // decoded as UTF-8
  assert.deepStrictEqual(raw.expand(Buffer.from('~n')), Buffer.from([0x80]));
  const names = new Context({ namedDirs: { ab: '/a', ac: '/c' }, userDatabase: false });
  assert.deepStrictEqual(names.completeAt('~ab', 2), { wordStart: 0, wordLen: 3, names: ['ab', 'ac'] });
  const effective = new Context({ homeSources: ['effective'] }).home();
  if (effective !== null)
    assert.strictEqual(effective.source, 'effective');
});

test('a user function that holds its context is collected with it', async () => {
  const { spawnSync } = require('node:child_process');
  // In a process of its own, with the collector at hand.
  const script = `
    const marvesk = require(${JSON.stringify(path.join(__dirname, '..'))});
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
  const here = path.join(__dirname, '..');
  const pkg = JSON.parse(fs.readFileSync(path.join(here, 'package.json')));
  assert.strictEqual(pkg.version, '1.2.0');
  for (const f of ['index.d.ts', 'index.mjs', 'LICENSE', 'README.md'])
    assert.ok(fs.existsSync(path.join(here, f)), f);
  const esm = await import(path.join(here, 'index.mjs'));
  assert.strictEqual(esm.Context, Context);
  assert.strictEqual(esm.default.untildify, marvesk.untildify);
  assert.deepStrictEqual([...marvesk.pathListSuffixes], [' ', '\n', ':']);
});
