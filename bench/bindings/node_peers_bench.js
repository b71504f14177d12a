'use strict';
// marvesk.untildify and tildify against the plain JavaScript that a
// program writes in their place (the home from os.homedir() at each call,
// as HOME may change; "~" and a home followed by a separator or the end),
// 1M calls each, the two in turn over 9 rounds: the medians in ns a call,
// as JSON on standard output. Run with HOME=/home/user.
const os = require('os');
const path = require('path');
const marvesk = require('marvesk');

const plain = {
  untildify: (p) => {
    const home = os.homedir();
    return home && /^~(?=$|[\\/])/.test(p) ? home + p.slice(1) : p;
  },
  tildify: (p) => {
    const home = os.homedir();
    return p === home || p.startsWith(home + path.sep) ? '~' + p.slice(home.length) : p;
  },
};
const cases = [['untildify', '/usr/bin'], ['untildify', '~/src/app'], ['tildify', '/usr/bin'],
  ['tildify', '/home/user/src/app']];
const calls = 1000000;
const times = {};
for (const [name, text] of cases) {
  const runs = { marvesk: [], plain: [] };
  for (let r = 0; r < 10; ++r)
    for (const [who, f] of [['marvesk', marvesk[name]], ['plain', plain[name]]]) {
      const start = process.hrtime.bigint();
      for (let i = 0; i < calls; ++i) f(text);
      runs[who].push(Number(process.hrtime.bigint() - start) / calls);
    }
  for (const who of ['marvesk', 'plain']) {
    const sorted = runs[who].slice(1).sort((a, b) => a - b); // the first round warms up
    times[`${name} ${text} ${who}`] = sorted[sorted.length >> 1];
  }
}
console.log(JSON.stringify(times));
