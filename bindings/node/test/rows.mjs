// The package's rows: what a Context gives, as a user meets it, for the
// native package and for marvesk-wasm alike, under Node.js and in a
// browser. `m` is the module (Context, ExpansionError, the tables,
// tildify, untildify); `env` the environment its contexts read (HOME is
// /home/u before each row); `bytes` makes a Buffer (a Uint8Array where
// there is none) of a string or of byte values; `errno` has the platform's
// ENOENT. A row that `needs` what a platform lacks ('database': the
// system's user database) is skipped there.
export default function rows({ m, assert, env, bytes, errno }) {
  return [
    {
      name: 'expansion rows, as strings and as Buffers',
      run: () => {
        const ctx = new m.Context({ namedDirs: { proj: '/srv/p' }, userDatabase: false });
        for (const [text, want] of [['~', '/home/u'], ['cd ~/src', 'cd /home/u/src'],
          ['ls ~proj/a ~nobody x~', 'ls /srv/p/a ~nobody x~'], ['', ''], ['a\0~', 'a\0~']]) {
          assert.strictEqual(ctx.expand(text), want);
          assert.deepStrictEqual(ctx.expand(bytes(text)), bytes(want));
        }
        const raw = bytes([0x7e, 0x2f, 0xff]); // not UTF-8: kept as it is
        assert.deepStrictEqual(ctx.expand(raw), bytes([...bytes('/home/u/'), 0xff]));
      },
    },
    {
      name: 'strings of any length, whatever character ends the first 255 bytes',
      run: () => {
        const ctx = new m.Context({ home: '/h' });
        for (let n = 248; n < 260; ++n)
          for (const c of ['é', '€', '😀']) {
            const text = 'a'.repeat(n) + c + ' ~/x';
            assert.strictEqual(ctx.expand(text), 'a'.repeat(n) + c + ' /h/x', `${n} ${c}`);
          }
      },
    },
    {
      name: 'long strings: any result, and a user function that expands one during another',
      run: () => {
        const home = '/h'.repeat(40) + 'é';
        const ctx = new m.Context({ home, namedDirs: { p: '/srv/p' }, userDatabase: false });
        for (const [text, want] of [
          ['a ~/x '.repeat(400), `a ${home}/x `.repeat(400)], // not ASCII
          ['~ '.repeat(1000), `${home} `.repeat(1000)], // longer than three bytes a byte
          ['cd ~p/x '.repeat(300), 'cd /srv/p/x '.repeat(300)],
          ['\ud800 ~p '.repeat(300), '\ud800 /srv/p '.repeat(300)],
          ['x'.repeat(5000), 'x'.repeat(5000)]])
          assert.strictEqual(ctx.expand(text), want, text.slice(0, 20));
        const inner = 'b ~p '.repeat(500);
        const nested = new m.Context({
          userDatabase: false,
          userFunc: (name) => (name === 'q' ? ctx.expand(inner).slice(0, 8) : null),
        });
        assert.strictEqual(nested.expand('~q '.repeat(400)), 'b /srv/p '.repeat(400));
      },
    },
    {
      name: 'tables, quoting and named directories from a Map',
      run: () => {
        const paths = new m.Context({ prefixes: m.pathListPrefixes, suffixes: m.pathListSuffixes,
          namedDirs: new Map([['proj', '/srv/p']]) });
        assert.strictEqual(paths.expand('PATH=~/bin:~proj/bin'), 'PATH=/home/u/bin:/srv/p/bin');
        assert.strictEqual(paths.contractText('PATH=/home/u/bin:/srv/p/bin:/usr/bin'),
          'PATH=~/bin:~proj/bin:/usr/bin');
        const quoted = new m.Context({ shellQuotes: true });
        assert.strictEqual(quoted.expand("echo '~' ~"), "echo '~' /home/u");
        assert.strictEqual(quoted.contractText('echo "x /home/u/a" /home/u/c'), 'echo "x /home/u/a" ~/c');
        const log = new m.Context({ prefixes: m.freeTextPrefixes, suffixes: m.freeTextSuffixes });
        const line = 'File "/home/u/run.py", line 3 (cwd=/home/u/src) [/home/u/a, /etc/b]';
        assert.strictEqual(log.contractText(line), 'File "~/run.py", line 3 (cwd=~/src) [~/a, /etc/b]');
        assert.strictEqual(log.expand(log.contractText(line)), line);
      },
    },
    {
      name: 'a user table from passwd lines',
      run: () => {
        const passwd = 'ann:x:1:1:Ann:/srv/ann:/bin/sh\r\n+::::::\n';
        for (const userTable of [passwd, bytes(passwd)]) {
          const ctx = new m.Context({ userTable, userDatabase: false });
          assert.strictEqual(ctx.expand('~ann/x ~bob'), '/srv/ann/x ~bob');
          assert.deepStrictEqual(ctx.complete('a'), ['ann']);
        }
        assert.throws(() => new m.Context({ userTable: 'ann:x:1:1::/a:/bin/sh\nbob\n' }),
          { name: 'TypeError', message: "userTable: line 2 is not a user's passwd(5) line" });
        assert.throws(() => new m.Context({ userTable: ['ann'] }), TypeError);
      },
    },
    {
      name: "another platform's rules",
      run: () => {
        const windows = new m.Context({ rules: 'windows', home: 'C:\\Users\\Ann', namedDirs: { p: 'C:\\P\\' } });
        assert.strictEqual(windows.expand('~\\x ~p\\y'), 'C:\\Users\\Ann\\x C:\\P\\y');
        assert.strictEqual(windows.contract('c:/users/ann/x'), '~/x');
        const posix = new m.Context({ rules: 'posix', home: '/home/Ann' });
        assert.strictEqual(posix.expand('~\\x'), '~\\x');
        assert.strictEqual(posix.contract('/home/ann/x'), '/home/ann/x');
        assert.throws(() => new m.Context({ rules: 'mac' }),
          { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
        assert.throws(() => new m.Context({ rules: 2 }), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
        assert.throws(() => new m.Context({ rules: 'windows', namedDirs: { 'a\\b': '/x' } }));
      },
    },
    {
      name: 'contraction on whole components, with aliases',
      run: () => {
        const ctx = new m.Context({ namedDirs: { proj: '/srv/p' }, homeAliases: ['/data/home/u'] });
        for (const [p, want] of [['/data/home/u/src', '~/src'], ['/data/home/user2', '/data/home/user2'],
          ['/data/home/u', '~'], ['/srv/p/x', '~proj/x'], ['rel', 'rel']])
          assert.strictEqual(ctx.contract(p), want);
        assert.strictEqual(ctx.contractText('cd /home/u/src && ls /srv/p/a /home/user2 x/home/u'),
          'cd ~/src && ls ~proj/a /home/user2 x/home/u');
      },
    },
    {
      name: "tildify's boundary bug is not marvesk's",
      run: () => {
        env.HOME = '/home/bob';
        assert.strictEqual(m.tildify('/home/bob2/home/bob/x'), '/home/bob2/home/bob/x');
        assert.strictEqual(m.tildify('/home/bob/x'), '~/x');
        assert.strictEqual(m.untildify('~/x'), '/home/bob/x');
      },
    },
    {
      name: 'untildify knows ~user',
      needs: 'database',
      run: () => {
        const root = m.untildify('~root');
        assert.notStrictEqual(root, '~root');
        assert.strictEqual(m.untildify('~root/y'), root + '/y');
      },
    },
    {
      name: 'spans count UTF-16 code units in strings, bytes in Buffers',
      run: () => {
        const ctx = new m.Context({ home: '/hé', namedDirs: { p: '/ß' } });
        for (const text of ['😀 é ~/a ~p', bytes('😀 é ~/a ~p'), 'ab ~ cd']) {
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
      },
    },
    {
      name: 'completion',
      run: () => {
        const ctx = new m.Context({ namedDirs: { alpha: '/a', alps: '/b', beta: '/c' }, userDatabase: false });
        assert.deepStrictEqual(ctx.complete('al'), ['alpha', 'alps']);
        assert.deepStrictEqual(ctx.complete(bytes('al'), 1), [bytes('alpha')]);
        assert.deepStrictEqual(ctx.completeAt('😀 ~al', 6), { wordStart: 3, wordLen: 3, names: ['alpha', 'alps'] });
        assert.deepStrictEqual(ctx.completeAt('😀 ~al/x', 1), { wordStart: 1, wordLen: 0, names: [] });
      },
    },
    {
      name: 'the home and its source',
      run: () => {
        assert.deepStrictEqual(new m.Context({ home: '/mine' }).home(), { home: '/mine', source: 'context' });
        assert.deepStrictEqual(new m.Context().home(), { home: '/home/u', source: 'home' });
        env.USERPROFILE = '/prof';
        try {
          const ctx = new m.Context({ homeSources: ['profile', 'home'] });
          assert.deepStrictEqual(ctx.home(), { home: '/prof', source: 'profile' });
          assert.strictEqual(ctx.expand('~'), '/prof');
        } finally {
          delete env.USERPROFILE;
        }
        assert.strictEqual(new m.Context({ homeSources: ['profile'] }).home(), null);
      },
    },
    {
      name: 'a word that fails: code, errno, place, reason and word',
      run: () => {
        const ctx = new m.Context({ strict: true, userDatabase: false });
        for (const [text, start] of [['a ~zz9/x b', 2], ['😀 ~zz9', 3], [bytes('😀 ~zz9'), 5]]) {
          assert.throws(() => ctx.expand(text), (e) => {
            assert.ok(e instanceof m.ExpansionError && e instanceof Error);
            assert.strictEqual(e.message, '~zz9: no such user');
            assert.deepStrictEqual([e.code, e.errno, e.start, e.length, e.reason],
              ['ENOENT', -errno.ENOENT, start, 4, 'unknown-user']);
            assert.deepStrictEqual(e.word, text.slice(start, start + 4));
            return true;
          });
        }
        assert.throws(() => ctx.expandWord('~zz9/x'), { code: 'ENOENT', start: 0, length: 4, word: '~zz9' });
        delete env.HOME;
        assert.throws(() => ctx.expand('~'), { reason: 'no-home' });
        assert.throws(() => ctx.expandWord('~'), { reason: 'no-home', message: '~: no home directory' });
      },
    },
    {
      name: 'bad arguments throw TypeError',
      run: () => {
        for (const options of [{ home: '' }, { home: 3 }, { home: 'a\0b' }, { namedDirs: { '': '/x' } },
          { namedDirs: { 'a/b': '/x' } }, { namedDirs: { a: 3 } }, { prefixes: [''] }, { prefixes: '~' },
          { homeSources: ['nowhere'] }, { homeSources: ['home', 'home'] }, { homeAliases: [''] },
          { userFunc: 3 }, 'options', { stric: true }])
          assert.throws(() => new m.Context(options), TypeError, JSON.stringify(options));
        const ctx = new m.Context();
        for (const call of [() => ctx.expand(3), () => ctx.expand(), () => ctx.contract({}),
          () => m.Context.prototype.expand.call({}, '~')])
          assert.throws(call, TypeError);
      },
    },
    {
      name: 'a user function: answers, null, and what it throws',
      run: () => {
        const asked = [];
        const ctx = new m.Context({
          userDatabase: false,
          userFunc: (name) => {
            asked.push(name);
            if (name === 'bad') throw new RangeError('bad name');
            if (name === 'num') return 3;
            return { bob: '/b', raw: bytes('/r') }[name] ?? null;
      },
    });
    assert.strictEqual(ctx.expand('~bob ~raw ~none'), '/b /r ~none');
    assert.deepStrictEqual(asked, ['bob', 'raw', 'none']);
    assert.throws(() => ctx.expand('~bad'), RangeError);
    assert.throws(() => ctx.expand('~num'), TypeError);
    assert.strictEqual(ctx.expand('~bob'), '/b');
    const silent = new m.Context({ userDatabase: false, strict: true, userFunc: () => {} });
    assert.throws(() => silent.expand('~q'), { reason: 'unknown-user' }); // undefined: unknown
      },
    },
    {
      name: 'strings come back with their own code units outside the words',
      run: () => {
        const ctx = new m.Context({ home: '/h', namedDirs: { p: '/srv/p' }, userDatabase: false });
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
        assert.strictEqual(m.untildify('a\ud800b'), 'a\ud800b');
        assert.deepStrictEqual(ctx.expandSpans('\ud800 ~p x'), {
          result: '\ud800 /srv/p x', spans: [{ textStart: 2, textLen: 2, resultStart: 2, resultLen: 6 }] });
        const strict = new m.Context({ strict: true, userDatabase: false });
        assert.throws(() => strict.expand('\ud800 ~zz\ud800'), { word: '~zz\ud800', start: 2, length: 4 });
      },
    },
    {
      name: 'named directories, completion and sources as the library gives them',
      run: () => {
        const raw = new m.Context({ namedDirs: new Map([['n', bytes([0x80])]]) });
        assert.strictEqual(raw.expand('~n'), '\ufffd'); // decoded as UTF-8
        assert.deepStrictEqual(raw.expand(bytes('~n')), bytes([0x80]));
        const names = new m.Context({ namedDirs: { ab: '/a', ac: '/c' }, userDatabase: false });
        assert.deepStrictEqual(names.completeAt('~ab', 2), { wordStart: 0, wordLen: 3, names: ['ab', 'ac'] });
        const effective = new m.Context({ homeSources: ['effective'] }).home();
        if (effective !== null)
          assert.strictEqual(effective.source, 'effective');
      },
    },
  ];
}
