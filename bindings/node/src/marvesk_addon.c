/* The marvesk addon: a context of the library as a JavaScript object,
 * through Node-API. index.js checks the options and gives them here
 * already in shape; a string gives a string (UTF-8; positions in UTF-16
 * code units), a Buffer a Buffer (positions in bytes). Every Node-API call
 * that can fail is checked by ok(). The library's reference is
 * <marvesk/tilde.h>. */
#define NAPI_VERSION 8
#include <node_api.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <marvesk/tilde.h>

#include "own_units.h"

/* Whether a Node-API call succeeded; where it failed and left no exception
 * pending, one is thrown with Node-API's own message, so that a failure
 * never goes unsaid. */
static bool ok(napi_env env, napi_status status)
{
  if (status == napi_ok)
    return true;
  const napi_extended_error_info *info = NULL;
  const char *message = napi_get_last_error_info(env, &info) == napi_ok && info != NULL &&
                                info->error_message != NULL
                            ? info->error_message
                            : "a Node-API call failed";
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && !pending)
    napi_throw_error(env, "ERR_NAPI", message);
  return false;
}

/* The calls of this file in a function that returns `failed` on failure. */
#define CHECK(call, failed) \
  do {                      \
    if (!ok(env, (call)))   \
      return failed;        \
  } while (0)

/* What the addon keeps for its environment: index.js's maker of errors. */
typedef struct {
  napi_ref make_error;
} addon_data;

static void forget_addon(napi_env env, void *data, void *hint)
{
  (void)hint;
  addon_data *a = data;
  if (a->make_error != NULL)
    napi_delete_reference(env, a->make_error);
  free(a);
}

/* Texts. */

/* The bytes of a text: a Buffer's own, or a string's UTF-8 in `small` or
 * in `heap`. */
typedef struct {
  const char *data;
  size_t len;
  int is_buffer;
  int lone;     /* a string that holds a lone surrogate */
  int by_units; /* a string read by its code units (own_units.h) */
  char *heap;
  char small[256];
} text_arg;

static void forget_text(text_arg *t)
{
  free(t->heap);
  t->heap = NULL;
}

static napi_value throw_type_error(napi_env env, const char *what, const char *message)
{
  char text[160];
  snprintf(text, sizeof text, "%s: %s", what, message);
  napi_throw_type_error(env, "ERR_INVALID_ARG_VALUE", text);
  return NULL;
}

static napi_value throw_no_memory(napi_env env)
{
  napi_throw_error(env, "ENOMEM", "out of memory");
  return NULL;
}

/* The `count` units of a string too long for a stack's block, in a block
 * of their own, and in *bytes one for its bytes: NULL with an error
 * thrown. */
static char16_t *read_long_units(napi_env env, napi_value value, size_t *count, char **bytes)
{
  CHECK(napi_get_value_string_utf16(env, value, NULL, 0, count), NULL);
  char16_t *units = *count < (SIZE_MAX - 1) / 3 ? malloc((*count + 1) * sizeof *units) : NULL;
  *bytes = units != NULL ? malloc(3 * *count + 1) : NULL;
  if (*bytes == NULL) {
    free(units);
    throw_no_memory(env);
    return NULL;
  }
  if (!ok(env, napi_get_value_string_utf16(env, value, units, *count + 1, count))) {
    free(units);
    free(*bytes);
    return NULL;
  }
  return units;
}

/* A string's bytes into *t, made here from its code units, which V8
 * copies as they are (its own UTF-8 costs more than the rest of a short
 * call), with whether it holds a lone surrogate: each is U+FFFD's bytes,
 * or with `lone` its own (own_units.h). 1 when `value` is no string, else
 * 0, or -1 with an error thrown. */
static int read_string(napi_env env, napi_value value, int lone, text_arg *t)
{
  char16_t small[sizeof t->small / 3], *units = small;
  size_t count = 0;
  napi_status status = napi_get_value_string_utf16(env, value, small, sizeof small / sizeof *small,
                                                   &count);
  if (status == napi_string_expected)
    return 1;
  CHECK(status, -1);
  char *to = t->small;
  if (count + 1 >= sizeof small / sizeof *small &&
      (units = read_long_units(env, value, &count, &to)) == NULL)
    return -1;
  t->data = to;
  t->heap = to != t->small ? to : NULL;
  t->len = units_into_bytes(units, count, lone, to, &t->lone);
  to[t->len] = '\0'; /* settings are read as C strings */
  t->is_buffer = 0;
  if (units != small)
    free(units);
  return 0;
}

/* Reads a string or a Buffer into *t (`own`: a string's lone surrogates as
 * their own bytes):
 * 0, or -1 with an error thrown (a TypeError that says `what` for another
 * value). */
static inline int read_text(napi_env env, napi_value value, int own, const char *what, text_arg *t)
{
  bool is_buffer = false;
  t->heap = NULL;
  t->lone = 0;
  /* A string, tried first: the call says when the value is none. */
  int rc = read_string(env, value, own, t);
  if (rc <= 0)
    return rc;
  CHECK(napi_is_buffer(env, value, &is_buffer), -1);
  if (!is_buffer) {
    napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", what);
    return -1;
  }
  void *data = NULL;
  CHECK(napi_get_buffer_info(env, value, &data, &t->len), -1);
  t->data = t->len != 0 ? data : "";
  t->is_buffer = 1;
  return 0;
}

/* A string for the library, which takes NUL-terminated ones: as
 * read_text, and a TypeError when it holds a NUL. The bytes of a Buffer
 * are copied to end in one. */
static int read_c_string(napi_env env, napi_value value, const char *what, text_arg *t)
{
  if (read_text(env, value, 0, what, t) != 0)
    return -1;
  if (memchr(t->data, '\0', t->len) != NULL) {
    forget_text(t);
    throw_type_error(env, what, "holds a NUL character");
    return -1;
  }
  if (t->is_buffer) {
    char *copy = malloc(t->len + 1);
    if (copy == NULL)
      return throw_no_memory(env), -1;
    memcpy(copy, t->data, t->len);
    copy[t->len] = '\0';
    t->data = t->heap = copy;
  }
  return 0;
}

/* Whether the bytes are ASCII: their high bits, eight bytes at a time. */
static inline int is_ascii(const char *data, size_t len)
{
  uint64_t high = 0, word;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    memcpy(&word, data + i, 8);
    high |= word;
  }
  for (; i < len; ++i)
    high |= (unsigned char)data[i];
  return (high & 0x8080808080808080u) == 0;
}

/* Copies the `len` bytes at `from` to `to`, and says whether they are
 * ASCII: one pass over a long result, eight bytes at a time. */
static int copied_ascii(char *to, const char *from, size_t len)
{
  uint64_t high = 0, word;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    memcpy(&word, from + i, 8);
    memcpy(to + i, &word, 8);
    high |= word;
  }
  for (; i < len; ++i)
    high |= (unsigned char)(to[i] = from[i]);
  return (high & 0x8080808080808080u) == 0;
}

/* ASCII is made as Latin-1, which V8 copies as it is; its UTF-8 decoding
 * costs several times that on long texts. */
static inline napi_value as_type_of(napi_env env, int is_buffer, const char *data, size_t len)
{
  napi_value out = NULL;
  napi_status status;
  if (is_buffer)
    status = napi_create_buffer_copy(env, len, data, NULL, &out);
  else if (is_ascii(data, len))
    status = napi_create_string_latin1(env, data, len, &out);
  else
    status = napi_create_string_utf8(env, data, len, &out);
  bool pending = false;
  if (status != napi_ok && napi_is_exception_pending(env, &pending) == napi_ok && !pending) {
    napi_throw_range_error(env, "ERR_OUT_OF_RANGE", "the result is longer than a string or a "
                                                    "Buffer can be");
    return NULL;
  }
  return status == napi_ok ? out : NULL;
}

/* The result of a call that makes one text of another, `text` read into
 * *t: a string that the call left as it was is itself. A short one for a
 * Buffer comes as a Latin-1 string, one character a byte, which index.js
 * makes a Buffer of from Node's pool: a Buffer made here has a block and a
 * finaliser of its own, which cost some forty times the expansion of a
 * short line. */
static inline napi_value as_result(napi_env env, const text_arg *t, napi_value text, const char *data,
                            size_t len)
{
  napi_value out = NULL;
  if (!t->is_buffer && len == t->len && memcmp(data, t->data, len) == 0)
    return text;
  if (t->is_buffer && len < 4096)
    CHECK(napi_create_string_latin1(env, data, len, &out), NULL);
  else
    out = as_type_of(env, t->is_buffer, data, len);
  return out;
}

/* Where a call puts its result when index.js gives it room: the bytes of
 * a Buffer of its own from a place in it, which index.js reads as a long
 * string faster than Node-API makes one. */
typedef struct {
  char *data; /* NULL: no room given */
  size_t size;
} result_room;

/* The room of a Buffer `buffer` from its byte `at` (undefined for none):
 * 0, or -1 with an error thrown. */
static int read_room(napi_env env, napi_value buffer, napi_value at, result_room *room)
{
  bool is_buffer = false;
  room->data = NULL;
  CHECK(napi_is_buffer(env, buffer, &is_buffer), -1);
  if (!is_buffer)
    return 0;
  void *data = NULL;
  size_t size = 0;
  uint32_t from = 0;
  CHECK(napi_get_buffer_info(env, buffer, &data, &size), -1);
  CHECK(napi_get_value_uint32(env, at, &from), -1);
  if (from > size) {
    napi_throw_range_error(env, "ERR_OUT_OF_RANGE", "room: past the Buffer's end");
    return -1;
  }
  room->data = (char *)data + from;
  room->size = size - from;
  return 0;
}

/* The result of a call: in the room when it fits, the call then giving
 * back its length (for a string's result that is not ASCII, the length's
 * complement: index.js reads it as UTF-8); else as as_result makes it. */
static inline napi_value put_result(napi_env env, const text_arg *t, napi_value text,
                             const result_room *room, const char *data, size_t len)
{
  if (room->data == NULL || len > room->size || len > INT32_MAX)
    return as_result(env, t, text, data, len);
  napi_value out = NULL;
  int32_t n = copied_ascii(room->data, data, len) || t->is_buffer ? (int32_t)len : ~(int32_t)len;
  CHECK(napi_create_int32(env, n, &out), NULL);
  return out;
}

/* A result of bytes as units_as_bytes made them, as the code units they
 * stand for. */
static napi_value as_own_units(napi_env env, const char *data, size_t len)
{
  size_t units = 0;
  char16_t *copy = bytes_as_units(data, len, &units);
  if (copy == NULL)
    return throw_no_memory(env);
  napi_value out = NULL;
  bool made = ok(env, napi_create_string_utf16(env, copy, units, &out));
  free(copy);
  return made ? out : NULL;
}

/* Byte positions of UTF-8 as UTF-16 positions, taken in increasing order:
 * each character counts one code unit, or two past U+FFFF. */
typedef struct {
  const char *data;
  int counts_bytes;
  size_t byte, unit;
} positions;

static size_t position_of(positions *p, size_t byte)
{
  if (p->counts_bytes)
    return byte;
  for (; p->byte < byte; ++p->byte) {
    unsigned char c = (unsigned char)p->data[p->byte];
    if ((c & 0xC0) != 0x80)
      p->unit += c >= 0xF0 ? 2 : 1;
  }
  return p->unit;
}

/* The byte position of UTF-16 position `unit` of a string's UTF-8; the
 * text's length when it is past the end. */
static size_t byte_of_unit(const text_arg *t, size_t unit)
{
  if (t->is_buffer)
    return unit;
  size_t units = 0, i = 0;
  while (i < t->len && units < unit) {
    unsigned char c = (unsigned char)t->data[i];
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return i < t->len ? i : t->len;
}

/* Objects. */

static bool set_number(napi_env env, napi_value object, const char *name, double n)
{
  napi_value v;
  return ok(env, napi_create_double(env, n, &v)) &&
         ok(env, napi_set_named_property(env, object, name, v));
}

/* Sets `object`.`name` to `value`, which may be NULL after a failure. */
static bool set_value(napi_env env, napi_value object, const char *name, napi_value value)
{
  return value != NULL && ok(env, napi_set_named_property(env, object, name, value));
}

static napi_value string_of(napi_env env, const char *s)
{
  napi_value v = NULL;
  CHECK(napi_create_string_utf8(env, s, NAPI_AUTO_LENGTH, &v), NULL);
  return v;
}

/* Errors. */

static const char *reason_name(int reason)
{
  switch (reason) {
    case TILDE_FAILED_UNKNOWN_USER: return "unknown-user";
    case TILDE_FAILED_NO_HOME: return "no-home";
    case TILDE_FAILED_USER_FUNC: return "user-func";
    default: return "lookup";
  }
}

/* Throws index.js's error of `message` and errno value `rc`, and for a
 * word (`argc` 6) its start, length, reason and text in argv[2...]. */
static napi_value throw_made(napi_env env, napi_value *argv, size_t argc, int rc)
{
  addon_data *a = NULL;
  napi_value make, global, error;
  CHECK(napi_create_int32(env, rc, &argv[1]), NULL);
  CHECK(napi_get_instance_data(env, (void **)&a), NULL);
  CHECK(napi_get_reference_value(env, a->make_error, &make), NULL);
  CHECK(napi_get_global(env, &global), NULL);
  CHECK(napi_call_function(env, global, make, argc, argv, &error), NULL);
  CHECK(napi_throw(env, error), NULL);
  return NULL;
}

static napi_value throw_errno(napi_env env, int rc)
{
  napi_value argv[2];
  if ((argv[0] = string_of(env, strerror(rc))) == NULL)
    return NULL;
  return throw_made(env, argv, 2, rc);
}

/* The error of the word of `t` that `failure` names, with the library's
 * message. */
static napi_value throw_failure(napi_env env, int rc, const tilde_failure *failure,
                                const text_arg *t)
{
  char *message = NULL;
  int described = tilde_failure_describe(t->data, t->len, failure, rc, &message);
  if (described != 0)
    return throw_errno(env, described);
  positions p = {t->data, t->is_buffer, 0, 0};
  size_t start = position_of(&p, failure->start);
  size_t end = position_of(&p, failure->start + failure->len);
  napi_value argv[6];
  bool made = ok(env, napi_create_string_utf8(env, message,
                                              failure->len + strlen(message + failure->len),
                                              &argv[0])) &&
              ok(env, napi_create_double(env, (double)start, &argv[2])) &&
              ok(env, napi_create_double(env, (double)(end - start), &argv[3])) &&
              (argv[4] = string_of(env, reason_name(failure->reason))) != NULL &&
              (argv[5] = as_type_of(env, t->is_buffer, t->data + failure->start,
                                    failure->len)) != NULL;
  free(message);
  return made ? throw_made(env, argv, 6, rc) : NULL;
}

/* The error of a failed call on `t`: what a user function threw during
 * the call, else one for the word that `failure` names, else for rc. */
static napi_value throw_call_error(napi_env env, int rc, const tilde_failure *failure,
                                   const text_arg *t)
{
  bool pending = false;
  CHECK(napi_is_exception_pending(env, &pending), NULL);
  if (pending)
    return NULL;
  if (failure == NULL || failure->reason == 0)
    return throw_errno(env, rc);
  return throw_failure(env, rc, failure, t);
}

/* The context. */

typedef struct {
  tilde_context *context;
  napi_ref user_func;
  napi_env env; /* of the call under way: the user function runs in it */
} context_data;

static void forget_context(napi_env env, void *data, void *hint)
{
  (void)hint;
  context_data *c = data;
  tilde_context_free(c->context);
  if (c->user_func != NULL)
    napi_delete_reference(env, c->user_func);
  free(c);
}

/* The user function's answer: a string or a Buffer as a string from
 * malloc in *dir, or nothing for null and undefined. 0, or EIO with an
 * error thrown for the call to throw. */
static int user_answer(napi_env env, napi_value answer, char **dir)
{
  napi_valuetype type;
  CHECK(napi_typeof(env, answer, &type), EIO);
  if (type == napi_null || type == napi_undefined)
    return 0;
  text_arg t;
  if (read_c_string(env, answer, "userFunc's result: expected a string, a Buffer or null",
                    &t) != 0)
    return EIO;
  char *copy = t.heap != NULL ? t.heap : malloc(t.len + 1);
  if (copy == NULL)
    return ENOMEM;
  if (copy != t.heap)
    memcpy(copy, t.data, t.len + 1);
  *dir = copy;
  return 0;
}

/* The library's user function: calls the JavaScript one with the name as
 * a string. A value it throws stays pending for the call to throw. */
static int call_user_func(void *data, const char *name, size_t name_len, char **dir)
{
  context_data *c = data;
  napi_env env = c->env;
  napi_value func = NULL, arg, answer, global;
  CHECK(napi_get_reference_value(env, c->user_func, &func), EIO);
  if (func == NULL) /* collected with its context: it answers nothing */
    return 0;
  CHECK(napi_get_global(env, &global), EIO);
  CHECK(napi_create_string_utf8(env, name, name_len, &arg), EIO);
  CHECK(napi_call_function(env, global, func, 1, &arg, &answer), EIO);
  return user_answer(env, answer, dir);
}

static bool is_null(napi_env env, napi_value v, bool *null)
{
  napi_valuetype type;
  if (!ok(env, napi_typeof(env, v, &type)))
    return false;
  *null = type == napi_null || type == napi_undefined;
  return true;
}

/* An array of strings as a NULL-terminated table whose strings `texts`
 * holds (the first *count of them, to forget): 0, or -1 with an error
 * thrown. */
static int read_table(napi_env env, napi_value array, const char *what, text_arg **texts,
                      const char ***table, uint32_t *count)
{
  uint32_t n = 0;
  *count = 0;
  CHECK(napi_get_array_length(env, array, &n), -1);
  *texts = calloc((size_t)n + 1, sizeof **texts);
  *table = calloc((size_t)n + 1, sizeof **table);
  if (*texts == NULL || *table == NULL)
    return throw_no_memory(env), -1;
  for (uint32_t i = 0; i < n; ++i) {
    napi_value item;
    CHECK(napi_get_element(env, array, i, &item), -1);
    if (read_c_string(env, item, what, &(*texts)[i]) != 0)
      return -1;
    *count = i + 1;
    (*table)[i] = (*texts)[i].data;
  }
  return 0;
}

static void forget_table(text_arg *texts, const char **table, uint32_t count)
{
  for (uint32_t i = 0; texts != NULL && i < count; ++i)
    forget_text(&texts[i]);
  free(texts);
  free(table);
}

/* A setter of a table, for an array. */
static int set_table(napi_env env, tilde_context *context, napi_value array, const char *what,
                     int (*set)(tilde_context *, const char *const *))
{
  text_arg *texts = NULL;
  const char **table = NULL;
  uint32_t count = 0;
  int rc = read_table(env, array, what, &texts, &table, &count) == 0 ? set(context, table) : -1;
  forget_table(texts, table, count);
  if (rc > 0)
    throw_type_error(env, what, rc == EINVAL ? "an entry is empty" : strerror(rc));
  return rc == 0 ? 0 : -1;
}

/* Named directories, from an array of names and directories in turn. */
static int set_named_dirs(napi_env env, context_data *c, napi_value flat)
{
  tilde_context *context = c->context;
  text_arg *texts = NULL;
  const char **table = NULL;
  uint32_t count = 0;
  int rc = -1;
  if (read_table(env, flat, "namedDirs", &texts, &table, &count) == 0) {
    tilde_named_dir *dirs = calloc((size_t)count / 2 + 1, sizeof *dirs);
    for (uint32_t i = 0; dirs != NULL && i + 1 < count; i += 2) {
      dirs[i / 2].name = table[i];
      dirs[i / 2].dir = table[i + 1];
    }
    rc = dirs != NULL ? tilde_context_set_named_dirs(context, dirs, count / 2) : ENOMEM;
    free(dirs);
    if (rc != 0)
      throw_type_error(env, "namedDirs",
                       rc == EINVAL ? "a name is empty, holds a separator or is given twice, or "
                                      "a directory is empty"
                                    : strerror(rc));
  }
  forget_table(texts, table, count);
  return rc == 0 ? 0 : -1;
}

/* The sources of the home, as numbers that index.js took from their
 * names. */
static int set_home_sources(napi_env env, context_data *c, napi_value array)
{
  tilde_context *context = c->context;
  uint32_t count = 0;
  CHECK(napi_get_array_length(env, array, &count), -1);
  int *sources = calloc((size_t)count + 1, sizeof *sources);
  if (sources == NULL)
    return throw_no_memory(env), -1;
  int rc = 0;
  for (uint32_t i = 0; i < count && rc == 0; ++i) {
    napi_value item;
    if (!ok(env, napi_get_element(env, array, i, &item)) ||
        !ok(env, napi_get_value_int32(env, item, &sources[i])))
      rc = -1;
  }
  if (rc == 0 && (rc = tilde_context_set_home_sources(context, sources, count)) != 0)
    throw_type_error(env, "homeSources", rc == EINVAL ? "a source is given twice" : strerror(rc));
  free(sources);
  return rc == 0 ? 0 : -1;
}

static int set_home(napi_env env, context_data *c, napi_value home)
{
  tilde_context *context = c->context;
  text_arg t;
  if (read_c_string(env, home, "home: expected a string or a Buffer", &t) != 0)
    return -1;
  int rc = tilde_context_set_home(context, t.data);
  forget_text(&t);
  if (rc != 0)
    throw_type_error(env, "home", rc == EINVAL ? "empty" : strerror(rc));
  return rc == 0 ? 0 : -1;
}

static int set_user_func(napi_env env, context_data *c, napi_value func)
{
  /* Weak: index.js keeps the function with the context, so that a
   * function that holds its context is collected with it. */
  CHECK(napi_create_reference(env, func, 0, &c->user_func), -1);
  int rc = tilde_context_set_user_func(c->context, call_user_func, c);
  return rc == 0 ? 0 : (throw_errno(env, rc), -1);
}

/* Another machine's users, from passwd lines in a string or a Buffer. */
static int set_user_table(napi_env env, context_data *c, napi_value table)
{
  text_arg t;
  if (read_text(env, table, 0, "userTable: expected a string or a Buffer", &t) != 0)
    return -1;
  size_t bad_line = 0;
  int rc = tilde_context_set_user_table(c->context, t.data, t.len, &bad_line);
  forget_text(&t);
  if (rc == EINVAL) {
    char message[80];
    snprintf(message, sizeof message, "line %zu is not a user's passwd(5) line", bad_line);
    throw_type_error(env, "userTable", message);
  } else if (rc != 0) {
    throw_errno(env, rc);
  }
  return rc == 0 ? 0 : -1;
}

static int set_prefixes(napi_env env, context_data *c, napi_value array)
{
  return set_table(env, c->context, array, "prefixes", tilde_context_set_prefixes);
}

static int set_suffixes(napi_env env, context_data *c, napi_value array)
{
  return set_table(env, c->context, array, "suffixes", tilde_context_set_suffixes);
}

static int set_home_aliases(napi_env env, context_data *c, napi_value array)
{
  return set_table(env, c->context, array, "homeAliases", tilde_context_set_home_aliases);
}

/* The settings of create's arguments (all but the flags), each skipped
 * where index.js gives null for one that is not set; the user function
 * last, as the others fail without calling it. */
static const struct {
  int arg;
  int (*set)(napi_env env, context_data *c, napi_value value);
} setters[] = {
    {0, set_home},         {1, set_named_dirs},   {3, set_prefixes},   {4, set_suffixes},
    {6, set_home_sources}, {7, set_home_aliases}, {8, set_user_table}, {5, set_user_func},
};

/* The flags, and the rules (0: the platform's) before any other setting:
 * they decide which NAMEs are valid. */
static int set_flags_and_rules(napi_env env, context_data *c, napi_value flags_value,
                               napi_value rules_value)
{
  uint32_t flags = 0, rules = 0;
  CHECK(napi_get_value_uint32(env, flags_value, &flags), -1);
  CHECK(napi_get_value_uint32(env, rules_value, &rules), -1);
  int rc = tilde_context_set_flags(c->context, flags);
  if (rc == 0 && rules != 0)
    rc = tilde_context_set_rules(c->context, (int)rules);
  return rc == 0 ? 0 : (throw_errno(env, rc), -1);
}

/* create(home, namedDirs, flags, prefixes, suffixes, userFunc, homeSources,
 * homeAliases, userTable, rules), from index.js, which checks their types
 * (rules: a TILDE_RULES_ value, 0 for the platform's): the context as an
 * External, which index.js keeps in a private field and gives back to
 * each call (cheaper than an object's wrapped pointer). */
static napi_value context_create(napi_env env, napi_callback_info info)
{
  size_t argc = 10;
  napi_value argv[10], handle;
  CHECK(napi_get_cb_info(env, info, &argc, argv, NULL, NULL), NULL);
  if (argc != 10) {
    napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", "create: expected 10 arguments");
    return NULL;
  }
  context_data *c = calloc(1, sizeof *c);
  if (c == NULL || (c->context = tilde_context_new()) == NULL) {
    free(c);
    return throw_errno(env, ENOMEM);
  }
  if (!ok(env, napi_create_external(env, c, forget_context, NULL, &handle))) {
    forget_context(env, c, NULL);
    return NULL;
  }
  if (set_flags_and_rules(env, c, argv[2], argv[9]) != 0)
    return NULL;
  for (size_t i = 0; i < sizeof setters / sizeof *setters; ++i) {
    bool null = false;
    if (!is_null(env, argv[setters[i].arg], &null))
      return NULL;
    if (!null && setters[i].set(env, c, argv[setters[i].arg]) != 0)
      return NULL;
  }
  return handle;
}

/* The context of a call's first argument, the handle that
 * context_create made, for the call under way in `env`. */
static context_data *context_of(napi_env env, napi_value handle)
{
  void *data = NULL;
  /* Anything but an External is refused with napi_invalid_arg. */
  napi_status status = napi_get_value_external(env, handle, &data);
  if (status == napi_invalid_arg || (status == napi_ok && data == NULL)) {
    napi_throw_type_error(env, "ERR_INVALID_THIS", "not a marvesk Context");
    return NULL;
  }
  CHECK(status, NULL);
  context_data *c = data;
  c->env = env;
  return c;
}

/* The context and the text of a call (handle, text, ...), with `want`
 * arguments in all (those missing are undefined): NULL with an error
 * thrown when either is wrong. */
static context_data *begin_call(napi_env env, napi_callback_info info, size_t want,
                                napi_value *argv, text_arg *t)
{
  size_t argc = want;
  CHECK(napi_get_cb_info(env, info, &argc, argv, NULL, NULL), NULL);
  context_data *c = argc >= 1 ? context_of(env, argv[0]) : NULL;
  if (c == NULL) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && !pending)
      napi_throw_type_error(env, "ERR_INVALID_THIS", "not a marvesk Context");
    return NULL;
  }
  if (argc < 2) {
    napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", "expected a string or a Buffer");
    return NULL;
  }
  if (read_text(env, argv[1], 0, "expected a string or a Buffer", t) != 0)
    return NULL;
  return c;
}

/* The calls that make one text of another: (handle, text[, mode[, room,
 * at]]), the room as read_room reads it into *room, for expand alone
 * (NULL for the others, which take none). A string that holds a lone
 * surrogate, which UTF-8 cannot carry, is read only with `mode` true: the
 * contractions read it by its code units (own_units.h), the expansions
 * with U+FFFD for each, as index.js rebuilds their results from the
 * string; without it the call does nothing and gives back undefined. For
 * the expansions `mode` true with a Buffer says that it is a string's
 * UTF-8. NULL with an error thrown when an argument is wrong. */
/* The (up to five) arguments of a text call into argv, and their count
 * into *argc: 0, or -1 with an error thrown. Most calls give two: the
 * others are asked for only then. */
static int text_call_args(napi_env env, napi_callback_info info, napi_value *argv, size_t *argc)
{
  *argc = 2;
  CHECK(napi_get_cb_info(env, info, argc, argv, NULL, NULL), -1);
  if (*argc <= 2)
    return 0;
  *argc = 5;
  CHECK(napi_get_cb_info(env, info, argc, argv, NULL, NULL), -1);
  return 0;
}

static context_data *begin_text_call(napi_env env, napi_callback_info info, int contracts,
                                     napi_value *argv, text_arg *t, result_room *room)
{
  size_t argc; /* those left out are false and no room */
  bool mode = false;
  if (text_call_args(env, info, argv, &argc) != 0)
    return NULL;
  context_data *c = context_of(env, argv[0]);
  if (c == NULL || (argc > 2 && !ok(env, napi_get_value_bool(env, argv[2], &mode))) ||
      read_text(env, argv[1], contracts && mode, "expected a string or a Buffer", t) != 0)
    return NULL;
  if (t->lone && !mode) {
    forget_text(t);
    return NULL; /* undefined, with no error: index.js asks again */
  }
  if (room != NULL)
    room->data = NULL;
  if (room != NULL && argc > 3 && read_room(env, argv[3], argv[4], room) != 0) {
    forget_text(t);
    return NULL;
  }
  t->by_units = contracts && mode && !t->is_buffer;
  if (!contracts && mode)
    t->is_buffer = 0;
  return c;
}

typedef int text_call(const tilde_context *, const char *, size_t, char **, size_t *);

/* contract and contractText: a string that its UTF-8 would not give back
 * goes by its code units. */
static napi_value contract_call(napi_env env, napi_callback_info info, text_call *call)
{
  napi_value argv[5];
  text_arg t;
  context_data *c = begin_text_call(env, info, 1, argv, &t, NULL);
  if (c == NULL)
    return NULL;
  char *result = NULL;
  size_t len = 0;
  int rc = call(c->context, t.data, t.len, &result, &len);
  napi_value out = rc != 0      ? throw_call_error(env, rc, NULL, &t)
                   : t.by_units ? as_own_units(env, result, len)
                                : as_result(env, &t, argv[1], result, len);
  free(result);
  forget_text(&t);
  return out;
}

static napi_value context_contract(napi_env env, napi_callback_info info)
{
  return contract_call(env, info, tilde_context_contract);
}

static napi_value context_contract_text(napi_env env, napi_callback_info info)
{
  return contract_call(env, info, tilde_context_contract_text);
}

static napi_value context_expand_word(napi_env env, napi_callback_info info)
{
  napi_value argv[5];
  text_arg t;
  context_data *c = begin_text_call(env, info, 0, argv, &t, NULL);
  if (c == NULL)
    return NULL;
  char *result = NULL;
  size_t len = 0;
  tilde_failure failure = {0, 0, 0};
  int rc = tilde_context_expand_word_report(c->context, t.data, t.len, &result, &len, &failure);
  napi_value out = rc == 0 ? as_result(env, &t, argv[1], result, len)
                           : throw_call_error(env, rc, &failure, &t);
  free(result);
  forget_text(&t);
  return out;
}

static napi_value span_array(napi_env env, const tilde_span *spans, size_t count,
                             const text_arg *t, const char *result)
{
  positions in = {t->data, t->is_buffer, 0, 0}, out = {result, t->is_buffer, 0, 0};
  napi_value array;
  CHECK(napi_create_array_with_length(env, count, &array), NULL);
  for (size_t i = 0; i < count; ++i) {
    const tilde_span *s = &spans[i];
    size_t a = position_of(&in, s->text_start), b = position_of(&in, s->text_start + s->text_len);
    size_t c = position_of(&out, s->result_start);
    size_t d = position_of(&out, s->result_start + s->result_len);
    napi_value span;
    CHECK(napi_create_object(env, &span), NULL);
    if (!set_number(env, span, "textStart", (double)a) ||
        !set_number(env, span, "textLen", (double)(b - a)) ||
        !set_number(env, span, "resultStart", (double)c) ||
        !set_number(env, span, "resultLen", (double)(d - c)))
      return NULL;
    CHECK(napi_set_element(env, array, (uint32_t)i, span), NULL);
  }
  return array;
}

/* expand and expandSpans: the expansion, and for the second the spans,
 * or the word that failed. */
static napi_value expand_reported(napi_env env, napi_callback_info info, int with_spans)
{
  napi_value argv[5];
  text_arg t;
  result_room room;
  context_data *c = begin_text_call(env, info, 0, argv, &t, &room);
  if (c == NULL)
    return NULL;
  char *result = NULL;
  size_t len = 0, count = 0;
  tilde_span *spans = NULL;
  tilde_failure failure = {0, 0, 0};
  napi_value out = NULL;
  /* Without a user function, whose calls must not repeat, the plain call,
   * and the report only for a text that fails, expanded again. */
  int rc = with_spans || c->user_func != NULL
               ? EAGAIN
               : tilde_context_expand(c->context, t.data, t.len, &result, &len);
  if (rc != 0)
    rc = tilde_context_expand_report(c->context, t.data, t.len, &result, &len,
                                     with_spans ? &spans : NULL, with_spans ? &count : NULL,
                                     &failure);
  if (rc != 0) {
    throw_call_error(env, rc, &failure, &t);
  } else if (!with_spans) {
    out = put_result(env, &t, argv[1], &room, result, len);
  } else if (ok(env, napi_create_object(env, &out)) &&
             (!set_value(env, out, "result", as_type_of(env, t.is_buffer, result, len)) ||
              !set_value(env, out, "spans", span_array(env, spans, count, &t, result)))) {
    out = NULL;
  }
  free(spans);
  free(result);
  forget_text(&t);
  return out;
}

static napi_value context_expand(napi_env env, napi_callback_info info)
{
  return expand_reported(env, info, 0);
}

static napi_value context_expand_spans(napi_env env, napi_callback_info info)
{
  return expand_reported(env, info, 1);
}

static napi_value name_array(napi_env env, char **names, size_t count, int is_buffer)
{
  napi_value array;
  CHECK(napi_create_array_with_length(env, count, &array), NULL);
  for (size_t i = 0; i < count; ++i) {
    napi_value name = as_type_of(env, is_buffer, names[i], strlen(names[i]));
    if (name == NULL)
      return NULL;
    CHECK(napi_set_element(env, array, (uint32_t)i, name), NULL);
  }
  return array;
}

/* A count of names from a number (undefined or null: 0, no limit): 0, or
 * -1 with an error thrown. */
static int read_max(napi_env env, napi_value v, size_t *max)
{
  bool null = false;
  double n = 0;
  *max = 0;
  if (v == NULL)
    return 0;
  if (!is_null(env, v, &null))
    return -1;
  if (!null)
    CHECK(napi_get_value_double(env, v, &n), -1);
  *max = n >= 1 ? (size_t)n : 0;
  return 0;
}

static napi_value context_complete(napi_env env, napi_callback_info info)
{
  napi_value argv[3] = {NULL, NULL, NULL};
  text_arg t;
  context_data *c = begin_call(env, info, 3, argv, &t);
  if (c == NULL)
    return NULL;
  char **names = NULL;
  size_t count = 0, max = 0;
  napi_value out = NULL;
  if (read_max(env, argv[2], &max) == 0) {
    int rc = tilde_context_complete(c->context, t.data, t.len, max, &names, &count);
    out = rc == 0 ? name_array(env, names, count, t.is_buffer) : throw_call_error(env, rc, NULL, &t);
  }
  free(names);
  forget_text(&t);
  return out;
}

/* The word at the cursor and its names, as an object. */
static napi_value completion_of(napi_env env, const text_arg *t, double cursor, size_t start,
                                size_t len, char **names, size_t count)
{
  positions p = {t->data, t->is_buffer, 0, 0};
  size_t first = len != 0 ? position_of(&p, start) : (size_t)cursor;
  size_t end = len != 0 ? position_of(&p, start + len) : first;
  napi_value out;
  CHECK(napi_create_object(env, &out), NULL);
  if (!set_number(env, out, "wordStart", (double)first) ||
      !set_number(env, out, "wordLen", (double)(end - first)) ||
      !set_value(env, out, "names", name_array(env, names, count, t->is_buffer)))
    return NULL;
  return out;
}

static napi_value context_complete_at(napi_env env, napi_callback_info info)
{
  napi_value argv[4] = {NULL, NULL, NULL, NULL};
  text_arg t;
  context_data *c = begin_call(env, info, 4, argv, &t);
  if (c == NULL)
    return NULL;
  double cursor = 0;
  char **names = NULL;
  size_t count = 0, start = 0, len = 0, max = 0;
  napi_value out = NULL;
  if (ok(env, napi_get_value_double(env, argv[2], &cursor)) && read_max(env, argv[3], &max) == 0) {
    size_t at = byte_of_unit(&t, (size_t)cursor);
    int rc = tilde_context_complete_at(c->context, t.data, t.len, at, max, &start, &len, &names,
                                       &count);
    out = rc != 0 ? throw_call_error(env, rc, NULL, &t)
                  : completion_of(env, &t, cursor, start, len, names, count);
  }
  free(names);
  forget_text(&t);
  return out;
}

/* The home and its source's number; null when no source gives one. */
static napi_value context_home(napi_env env, napi_callback_info info)
{
  size_t argc = 1;
  napi_value handle = NULL, out = NULL;
  CHECK(napi_get_cb_info(env, info, &argc, &handle, NULL, NULL), NULL);
  context_data *c = argc == 1 ? context_of(env, handle) : NULL;
  if (c == NULL)
    return NULL;
  char *home = NULL;
  size_t len = 0;
  int source = 0;
  int rc = tilde_context_home(c->context, &home, &len, &source);
  if (rc == ENOENT) {
    CHECK(napi_get_null(env, &out), NULL);
    return out;
  }
  if (rc != 0)
    return throw_errno(env, rc);
  if (ok(env, napi_create_object(env, &out)) &&
      (!set_value(env, out, "home", as_type_of(env, 0, home, len)) ||
       !set_number(env, out, "source", source)))
    out = NULL;
  free(home);
  return out;
}

/* setup(makeError), from index.js: the maker of the errors this addon
 * throws, makeError(message, errno[, start, length, reason, word]). */
static napi_value addon_setup(napi_env env, napi_callback_info info)
{
  size_t argc = 1;
  napi_value make;
  CHECK(napi_get_cb_info(env, info, &argc, &make, NULL, NULL), NULL);
  addon_data *a = NULL;
  CHECK(napi_get_instance_data(env, (void **)&a), NULL);
  if (a->make_error != NULL)
    CHECK(napi_delete_reference(env, a->make_error), NULL);
  a->make_error = NULL;
  CHECK(napi_create_reference(env, make, 1, &a->make_error), NULL);
  return NULL;
}

static napi_value table_array(napi_env env, const char *const *table)
{
  napi_value array;
  CHECK(napi_create_array(env, &array), NULL);
  for (uint32_t i = 0; table[i] != NULL; ++i) {
    napi_value entry = string_of(env, table[i]);
    if (entry == NULL)
      return NULL;
    CHECK(napi_set_element(env, array, i, entry), NULL);
  }
  return array;
}

/* The names of the home's sources, each at the index of its value. */
static napi_value source_names(napi_env env)
{
  napi_value array;
  CHECK(napi_create_array(env, &array), NULL);
  for (int i = 0; tilde_home_source_name(i) != NULL; ++i) {
    napi_value name = string_of(env, tilde_home_source_name(i));
    if (name == NULL)
      return NULL;
    CHECK(napi_set_element(env, array, (uint32_t)i, name), NULL);
  }
  return array;
}

/* An object of the `n` names, each with its value. */
static napi_value values_object(napi_env env, const char *const *names, const unsigned *values,
                                size_t n)
{
  napi_value object;
  CHECK(napi_create_object(env, &object), NULL);
  for (size_t i = 0; i < n; ++i)
    if (!set_number(env, object, names[i], values[i]))
      return NULL;
  return object;
}

static napi_value flag_values(napi_env env)
{
  static const char *const names[] = {"strict", "noUserDatabase", "rememberUsers", "shellQuotes",
                                      "resolveHome"};
  static const unsigned values[] = {TILDE_STRICT, TILDE_NO_USER_DATABASE, TILDE_REMEMBER_USERS,
                                    TILDE_SHELL_QUOTES, TILDE_RESOLVE_HOME};
  return values_object(env, names, values, sizeof values / sizeof values[0]);
}

static napi_value rule_values(napi_env env)
{
  static const char *const names[] = {"posix", "windows"};
  static const unsigned values[] = {TILDE_RULES_POSIX, TILDE_RULES_WINDOWS};
  return values_object(env, names, values, sizeof values / sizeof values[0]);
}

static napi_value init(napi_env env, napi_value exports)
{
  napi_property_descriptor functions[] = {
      {"setup", NULL, addon_setup, NULL, NULL, NULL, napi_enumerable, NULL},
      {"create", NULL, context_create, NULL, NULL, NULL, napi_enumerable, NULL},
      {"expand", NULL, context_expand, NULL, NULL, NULL, napi_enumerable, NULL},
      {"expandWord", NULL, context_expand_word, NULL, NULL, NULL, napi_enumerable, NULL},
      {"contract", NULL, context_contract, NULL, NULL, NULL, napi_enumerable, NULL},
      {"contractText", NULL, context_contract_text, NULL, NULL, NULL, napi_enumerable, NULL},
      {"expandSpans", NULL, context_expand_spans, NULL, NULL, NULL, napi_enumerable, NULL},
      {"complete", NULL, context_complete, NULL, NULL, NULL, napi_enumerable, NULL},
      {"completeAt", NULL, context_complete_at, NULL, NULL, NULL, napi_enumerable, NULL},
      {"home", NULL, context_home, NULL, NULL, NULL, napi_enumerable, NULL},
  };
  addon_data *a = calloc(1, sizeof *a);
  if (a == NULL)
    return throw_no_memory(env);
  if (!ok(env, napi_set_instance_data(env, a, forget_addon, NULL))) {
    free(a);
    return NULL;
  }
  CHECK(napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions),
        NULL);
  if (!set_value(env, exports, "pathListPrefixes", table_array(env, tilde_path_list_prefixes)) ||
      !set_value(env, exports, "pathListSuffixes", table_array(env, tilde_path_list_suffixes)) ||
      !set_value(env, exports, "freeTextPrefixes", table_array(env, tilde_free_text_prefixes)) ||
      !set_value(env, exports, "freeTextSuffixes", table_array(env, tilde_free_text_suffixes)) ||
      !set_value(env, exports, "homeSourceNames", source_names(env)) ||
      !set_value(env, exports, "flags", flag_values(env)) ||
      !set_value(env, exports, "rules", rule_values(env)))
    return NULL;
  return exports;
}

NAPI_MODULE(NODE_GYP_MODULE_NAME, init)
