// marvesk-wasm's ctx.expand in batches timed with process.hrtime, as
// node_bench.js times the native package's: median nanoseconds a call of
// each case, as JSON on standard output. MARVESK_WASM names its index.mjs.
import { pathToFileURL } from 'node:url';

const { loadSync } = await import(pathToFileURL(process.env.MARVESK_WASM));
const marvesk = loadSync();
const ctx = new marvesk.Context();
const mixed = 'a ~/x '.repeat((1 << 20) / 6 | 0);
const cases = {
  'short str': ['cd ~/src', 200000], 'short Buffer': [Buffer.from('cd ~/src'), 200000],
  '1 MiB str': [mixed, 10], '1 MiB Buffer': [Buffer.from(mixed), 10],
};
const times = {};
for (const [name, [text, number]] of Object.entries(cases)) {
  const runs = [];
  for (let r = 0; r < 10; ++r) { // the first, a warm-up, is dropped
    const start = process.hrtime.bigint();
    for (let i = 0; i < number; ++i) ctx.expand(text);
    runs.push(Number(process.hrtime.bigint() - start) / number);
  }
  runs.shift();
  runs.sort((a, b) => a - b);
  times[name] = runs[runs.length >> 1];
}
console.log(JSON.stringify(times));
