'use strict';
// COUNT calls of the addon's NAME on TEXT, through the addon at ADDON
// (prebuilds/<platform>-<arch>/marvesk.node of the package): what node_instructions.sh
// counts under callgrind.
// Usage: node node_calls.js ADDON NAME TEXT COUNT
const [addon, name, text, count] = process.argv.slice(2);
const native = require(addon);
native.setup(() => new Error());
const handle = native.create(null, null, 0, null, null, null, null, null);
for (let i = 0; i < Number(count); ++i)
  native[name](handle, text);
