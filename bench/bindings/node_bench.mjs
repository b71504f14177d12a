// ctx.expand in batches timed with process.hrtime: median nanoseconds a
// call of each case, as JSON on standard output. The Node.js package
// (`marvesk`, from NODE_PATH), or marvesk-wasm where MARVESK_WASM names its
// index.mjs.
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const marvesk = process.env.MARVESK_WASM
  ? (await import(pathToFileURL(process.env.MARVESK_WASM))).loadSync()
  : createRequire(import.meta.url)('marvesk');
const ctx = new marvesk.Context();
// The same home given to the context, which then reads no HOME.
const given = new marvesk.Context({ home: '/home/user' });
const mixed = 'a ~/x '.repeat((1 << 20) / 6 | 0);
const cases = {
  'short str': ['cd ~/src', 200000], 'short Buffer': [Buffer.from('cd ~/src'), 200000],
  'short str, home given': ['cd ~/src', 200000, given],
  '1 MiB str': [mixed, 10], '1 MiB Buffer': [Buffer.from(mixed), 10],
};
const times = {};
for (const [name, [text, number, context = ctx]] of Object.entries(cases)) {
  const runs = [];
  for (let r = 0; r < 10; ++r) { // the first, a warm-up, is dropped
    const start = process.hrtime.bigint();
    for (let i = 0; i < number; ++i) context.expand(text);
    runs.push(Number(process.hrtime.bigint() - start) / number);
  }
  runs.shift();
  runs.sort((a, b) => a - b);
  times[name] = runs[runs.length >> 1];
}
console.log(JSON.stringify(times));
