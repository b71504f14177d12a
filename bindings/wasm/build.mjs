// Builds marvesk.wasm from the library in the tree (lib/glob), as every
// other build does: the sources its list names, its compile flags, and the
// configuration header that its checks give with this compiler; for
// wasm32-wasi, as a reactor module (no main) that exports the library's
// names. Debian's clang searches the host's /usr/include after the WASI
// headers, whose pwd.h would be found: -nostdlibinc, with the wasm32
// folders named. Skipped when marvesk.wasm was built from the same inputs,
// judged by their contents (a fresh clone resets file times), whose digest
// marvesk.wasm.inputs keeps. `pack`, before npm pack, also puts the
// licence in place of its link (npm packs no link), and `unpack` puts the
// link back.
// Usage: node build.mjs [pack | unpack] [--force]   (WASM_CXX: the compiler, default clang++-14)
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..', 'lib', 'glob');
const output = path.join(here, 'marvesk.wasm');
const record = `${output}.inputs`;
const compiler = process.env.WASM_CXX || 'clang++-14';

const lines = (file) => fs.readFileSync(path.join(root, file), 'utf8').split('\n')
  .map((line) => line.trim()).filter((line) => line !== '' && !line.startsWith('#'));

// Clang runs binaryen's wasm-opt after linking where it finds one on PATH
// or beside the name it was called by, without the features the module
// uses (SIMD128): it is called by its own file's name (as a C++ driver),
// with a PATH of a folder that holds only its linker, under the names it
// asks for, so that every machine makes the same module.
const onPath = (name) => [...(process.env.PATH ?? '').split(path.delimiter)]
  .map((folder) => (path.isAbsolute(name) ? name : path.join(folder, name)))
  .find((file) => fs.existsSync(file));
const compilerPath = onPath(compiler) ? fs.realpathSync(onPath(compiler)) : compiler;
let compilerEnv = process.env;

function linkerAlone(work) {
  const tools = path.join(work, 'tools');
  fs.mkdirSync(tools);
  const linker = onPath('wasm-ld-14') ?? onPath('wasm-ld') ?? path.join(path.dirname(compilerPath), 'wasm-ld');
  for (const name of ['wasm-ld-14', 'wasm-ld'])
    fs.symlinkSync(linker, path.join(tools, name));
  compilerEnv = { ...process.env, PATH: tools };
}

function run(args, options = {}) {
  const result = spawnSync(compilerPath, ['--driver-mode=g++', ...args],
    { encoding: 'utf8', env: compilerEnv, ...options });
  if (result.error)
    throw new Error(`${compiler}: ${result.error.message} (WASM_CXX names another compiler)`);
  return result;
}

// The target's folders, in place of the host's.
function targetFlags() {
  const resource = run(['-print-resource-dir']).stdout.trim();
  // SIMD128 for the searches sixteen bytes at a time, as every engine of
  // these years has it (Node.js 16.4, Chrome 91, Firefox 89, Safari 16.4).
  return ['--target=wasm32-wasi', '-msimd128', '-nostdlibinc', '-isystem',
    '/usr/include/wasm32-wasi/c++/v1', '-isystem', '/usr/include/wasm32-wasi', '-isystem',
    path.join(resource, 'include')];
}

// The library's flags for gcc and clang, but position-independent code,
// which a module that is linked whole does not take.
const libraryFlags = lines('compile_flags').map((line) => line.split(/\s+/))
  .filter(([kind]) => kind === 'gcc' || kind === 'both').map(([, flag]) => flag)
  .filter((flag) => flag !== '-fPIC');

// Every file the module is made of, and how: their digest.
function inputsDigest(files) {
  const hash = createHash('sha256');
  hash.update(`${compiler}\n${libraryFlags.join(' ')}\n`);
  for (const file of [fileURLToPath(import.meta.url), ...files].sort()) {
    hash.update(`${path.relative(root, file)}\n`);
    hash.update(fs.readFileSync(file));
  }
  return hash.digest('hex');
}

function treeFiles(folder) {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const name = path.join(folder, entry.name);
    if (entry.isDirectory())
      return entry.name === 'programs' ? [] : treeFiles(name);
    return [name];
  });
}

// The configuration header from the checks that compile and link here.
function configure(flags, work) {
  const found = ['/* What this platform has, from the checks of lib/glob/checks. */'];
  for (const check of fs.readdirSync(path.join(root, 'checks')).filter((f) => /^MARVESK_HAVE_\w+\.cpp$/.test(f)).sort()) {
    const name = check.slice(0, -'.cpp'.length);
    const program = path.join(work, `${name}.wasm`);
    if (run([...flags, path.join(root, 'checks', check), '-o', program]).status === 0)
      found.push(`#define ${name} 1`);
  }
  fs.writeFileSync(path.join(work, 'marvesk_config.h'), `${found.join('\n')}\n`);
}

function build() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'marvesk-wasm-'));
  try {
    linkerAlone(work);
    const flags = [...targetFlags(), ...libraryFlags];
    configure(flags, work);
    const objects = lines('sources').map((source, i) => {
      const object = path.join(work, `${i}.o`);
      const result = run([...flags, '-DMARVESK_BUILDING_LIBRARY', `-I${work}`, `-I${root}`,
        `-I${path.join(root, 'include')}`, '-c', path.join(root, source), '-o', object]);
      if (result.status !== 0)
        throw new Error(`${source}:\n${result.stderr}`);
      return object;
    });
    const exported = fs.readFileSync(path.join(root, 'exports', 'libmarvesk.def'), 'utf8')
      .split('\n').map((line) => line.trim().split(/\s+/)[0]).filter((name) => name.startsWith('tilde_'));
    const exports = [...exported, 'malloc', 'free', 'marvesk_wasm_set_user_func']
      .map((name) => `-Wl,--export=${name}`);
    const linked = run(['--target=wasm32-wasi', '-msimd128', '-mexec-model=reactor', '-nostdlib++', '-O3',
      ...objects, '-lc++', '-lc++abi', ...exports, '-Wl,--strip-all', '-o', output]);
    if (linked.status !== 0)
      throw new Error(`linking:\n${linked.stderr}`);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

const license = path.join(here, 'LICENSE');
const step = process.argv[2];
if (step === 'unpack') {
  fs.rmSync(license, { force: true });
  fs.symlinkSync(path.join('..', '..', 'LICENSE'), license);
} else {
  const digest = inputsDigest(treeFiles(root));
  const built = fs.existsSync(output) && fs.existsSync(record) &&
    fs.readFileSync(record, 'utf8').trim() === digest;
  if (built && !process.argv.includes('--force')) {
    console.log('marvesk.wasm: up to date');
  } else {
    build();
    fs.writeFileSync(record, `${digest}\n`);
    console.log(`marvesk.wasm: ${fs.statSync(output).size} bytes`);
  }
  if (step === 'pack') {
    fs.rmSync(license, { force: true });
    fs.copyFileSync(path.join(here, '..', '..', 'LICENSE'), license);
  }
}
