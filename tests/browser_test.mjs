// marvesk-wasm in a real browser: headless Chromium driven by
// puppeteer-core, the tree served over a local HTTP server (browsers fetch
// no WebAssembly from file://). The Node.js package's rows run inside a
// page, and the playground is typed into and read back; no page may log
// an error or ask for a file that is not there. Prints TAP lines and node
// --test's summary ("# pass N", "# fail N", "# skipped N").
// Usage: node tests/browser_test.mjs TOP PUPPETEER_FOLDER [CHROMIUM]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';

const [top, puppeteerFolder, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const puppeteer = createRequire(path.join(puppeteerFolder, 'package.json'))('puppeteer-core');

const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript',
  '.wasm': 'application/wasm', '.json': 'application/json' };
const missing = [];
const server = http.createServer((request, response) => {
  const file = path.join(top, decodeURIComponent(new URL(request.url, 'http://x').pathname));
  if (!file.startsWith(top + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    missing.push(request.url);
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

let number = 0;
const counts = { pass: 0, fail: 0, skipped: 0 };
function report(name, passed, detail = '') {
  ++number;
  ++counts[passed ? 'pass' : 'fail'];
  const why = !passed && detail ? `\n  # ${detail.split('\n').join('\n  # ')}` : '';
  console.log(`${passed ? 'ok' : 'not ok'} ${number} - ${name}${why}`);
}

// A page whose console errors, failed requests and uncaught errors are kept.
async function open(browser, url, errors) {
  const page = await browser.newPage();
  page.setDefaultTimeout(60000);
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('requestfailed', (request) => errors.push(`${request.url()}: failed`));
  await page.goto(url);
  return page;
}

async function rows(browser) {
  const errors = [];
  const page = await open(browser, `${base}/bindings/wasm/test/browser.html`, errors);
  await page.waitForFunction('window.results !== undefined');
  for (const r of await page.evaluate('window.results')) {
    if (r.skip) {
      ++number;
      ++counts.skipped;
      console.log(`ok ${number} - ${r.name} # SKIP ${r.skip}`);
    } else {
      report(`in the browser: ${r.name}`, r.ok, r.error);
    }
  }
  report('the rows page logs no error', errors.length === 0, errors.join('\n'));
  await page.close();
}

// Types `text` into the field `selector` in place of what it held.
async function typeInto(page, selector, text) {
  await page.click(selector, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  await page.evaluate((s) => { document.querySelector(s).value = ''; }, selector);
  await page.type(selector, text);
}

async function playground(browser) {
  const errors = [];
  const page = await open(browser, `${base}/web/playground/index.html`, errors);
  await page.waitForSelector('body[data-ready=yes]');
  const read = () => page.evaluate(() => ({
    result: document.querySelector('#result').textContent,
    marks: [...document.querySelectorAll('#result mark')].map((m) => [m.textContent, m.title]),
    contracted: document.querySelector('#contracted').textContent,
    error: document.querySelector('#error').textContent,
  }));
  await typeInto(page, '#text', 'cd ~/src ~proj/a ~ann /home/u/x');
  let got = await read();
  report('the playground marks each word that changed',
    got.result === 'cd /home/u/src /srv/proj/a /home/ann /home/u/x' &&
    JSON.stringify(got.marks) === JSON.stringify([['/home/u', '~'], ['/srv/proj', '~proj'], ['/home/ann', '~ann']]),
    JSON.stringify(got));
  report('the playground contracts every path',
    got.contracted === 'cd ~/src ~proj/a ~ann ~/x' && got.error === '', JSON.stringify(got));
  await typeInto(page, '#home', '/h2');
  got = await read();
  report('the playground reads HOME as it is typed', got.result.startsWith('cd /h2/src '), JSON.stringify(got));
  await page.click('#strict');
  await typeInto(page, '#text', 'ls ~zz9');
  got = await read();
  report('the playground says why a word fails under strict', got.error === '~zz9: no such user', JSON.stringify(got));
  await page.click('#strict');
  await page.select('#tables', 'path-list');
  await typeInto(page, '#text', 'PATH=~/bin:~proj/bin');
  got = await read();
  report('the playground takes the path-list tables', got.result === 'PATH=/h2/bin:/srv/proj/bin', JSON.stringify(got));
  report('the playground logs no error', errors.length === 0, errors.join('\n'));
  await page.close();
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  protocolTimeout: 120000,
});
try {
  await rows(browser);
  await playground(browser);
  report('no file asked for is missing', missing.length === 0, missing.join('\n'));
} catch (e) {
  report('the browser run', false, String(e?.stack ?? e));
} finally {
  await browser.close();
  server.close();
}
console.log(`1..${number}\n# pass ${counts.pass}\n# fail ${counts.fail}\n# skipped ${counts.skipped}`);
process.exitCode = counts.fail === 0 ? 0 : 1;
