// What the rows ask of node:assert, for a browser, which has none:
// strictEqual, notStrictEqual, deepStrictEqual, ok and throws, as
// node:assert has them for the values the rows compare.
class AssertionError extends Error {}

function show(value) {
  try {
    return typeof value === 'string' ? JSON.stringify(value) : String(value);
  } catch {
    return typeof value;
  }
}

function fail(message, fallback) {
  throw new AssertionError(message ?? fallback);
}

function ok(value, message) {
  if (!value)
    fail(message, `expected a true value, got ${show(value)}`);
}

function strictEqual(actual, expected, message) {
  if (!Object.is(actual, expected))
    fail(message, `expected ${show(expected)}, got ${show(actual)}`);
}

function notStrictEqual(actual, expected, message) {
  if (Object.is(actual, expected))
    fail(message, `expected anything but ${show(expected)}`);
}

function same(a, b) {
  if (Object.is(a, b))
    return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null ||
      Object.getPrototypeOf(a) !== Object.getPrototypeOf(b))
    return false;
  if (ArrayBuffer.isView(a))
    return a.length === b.length && a.every((v, i) => v === b[i]);
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => same(a[k], b[k]));
}

function deepStrictEqual(actual, expected, message) {
  if (!same(actual, expected))
    fail(message, `expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}

// `expected`: a class the error is of, a RegExp its message matches, an
// object whose properties it has, or a function that validates it.
function matches(error, expected) {
  if (expected === undefined)
    return true;
  if (expected instanceof RegExp)
    return expected.test(String(error?.message ?? error));
  if (typeof expected === 'function') {
    if (expected.prototype !== undefined && error instanceof expected)
      return true;
    if (expected === Error || Error.isPrototypeOf(expected))
      return false;
    return expected(error) === true;
  }
  return Object.keys(expected).every((k) => same(error?.[k], expected[k]));
}

function throws(call, expected, message) {
  let thrown = false, error;
  try {
    call();
  } catch (e) {
    thrown = true;
    error = e;
  }
  if (!thrown)
    fail(typeof expected === 'string' ? expected : message, 'expected an error');
  if (typeof expected !== 'string' && !matches(error, expected))
    fail(message, `the error ${show(error)} is not the one expected`);
}

export default { AssertionError, ok, strictEqual, notStrictEqual, deepStrictEqual, throws };
