// Where marvesk-wasm's time goes under Node.js: the library's own call in
// WebAssembly (its exports called directly, with a host getenv that copies
// a fixed HOME), what the package's host reads and makes around it. Median
// nanoseconds a call of 9 batches, as JSON on standard output.
// Usage: node wasm_parts.mjs MARVESK_WASM_FILE
import fs from 'node:fs';
import { isAscii } from 'node:buffer';

const module = new WebAssembly.Module(fs.readFileSync(process.argv[2]));
const home = new TextEncoder().encode('/home/u');
let memory = null;
const { exports: x } = new WebAssembly.Instance(module, {
  marvesk: {
    getenv: (name, len, at) => { new Uint8Array(memory.buffer).set(home, at); return home.length; },
    user_home: () => -1,
    user: () => 0,
  },
  wasi_snapshot_preview1: { fd_write: () => 0, fd_close: () => 0, fd_seek: () => 70 },
});
memory = x.memory;
x._initialize();
const context = x.tilde_context_new();
const out = x.malloc(16);

function placed(text) {
  const bytes = new TextEncoder().encode(text);
  const at = x.malloc(bytes.length + 1);
  new Uint8Array(memory.buffer).set(bytes, at);
  return [at, bytes.length];
}
function time(calls, call) {
  const runs = [];
  for (let r = 0; r < 10; ++r) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; ++i)
      call();
    runs.push(Number(process.hrtime.bigint() - start) / calls);
  }
  runs.shift();
  return runs.sort((a, b) => a - b)[4];
}
const expand = ([at, len]) => () => {
  x.tilde_context_expand(context, at, len, out, out + 4);
  x.free(new DataView(memory.buffer).getUint32(out, true));
};

const mixed = 'a ~/x '.repeat((1 << 20) / 6 | 0);
const result = new TextEncoder().encode(mixed.replaceAll('~', '/home/u'));
const decoder = new TextDecoder();
console.log(JSON.stringify({
  "the library's call, 'cd ~/src'": time(200000, expand(placed('cd ~/src'))),
  "the library's call, 'cd src'": time(200000, expand(placed('cd src'))),
  'process.env.HOME': time(200000, () => process.env.HOME),
  "TextEncoder.encode('cd ~/src')": time(200000, () => new TextEncoder().encode('cd ~/src')),
  'TextDecoder.decode of 8 bytes': time(200000, () => decoder.decode(home)),
  "the library's call, 1 MiB": time(10, expand(placed(mixed))),
  'encodeInto, 1 MiB': time(10, () => new TextEncoder().encodeInto(mixed, new Uint8Array(memory.buffer))),
  'TextDecoder.decode, its result': time(10, () => decoder.decode(result)),
  'isAscii and latin1Slice, its result': time(10, () => isAscii(result) &&
    Buffer.from(result.buffer, result.byteOffset, result.length).latin1Slice()),
}, null, 1));
