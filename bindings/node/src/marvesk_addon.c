/* The marvesk addon: a context of the library as a JavaScript object,
 * through Node-API. index.js checks the options and gives them here
 * already in shape; a string gives a string (UTF-8; positions in UTF-16
 * code units), a Buffer a Buffer (positions in bytes). The library's
 * reference is <marvesk/tilde.h>. */
#define NAPI_VERSION 8
#include <node_api.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <marvesk/tilde.h>

/* Texts. */

/* The bytes of a text: a Buffer's own, or a string's UTF-8 in `small` or
 * in `heap`. */
typedef struct {
  const char *data;
  size_t len;
  int is_buffer;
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

/* Reads a string or a Buffer into *t: 0, or -1 with a TypeError thrown. */
static int read_text(napi_env env, napi_value value, const char *what, text_arg *t)
{
  bool is_buffer = false;
  size_t len = 0;
  t->heap = NULL;
  /* A string, tried first: the call says when the value is none. */
  if (napi_get_value_string_utf8(env, value, t->small, sizeof t->small, &len) == napi_ok) {
    char *to = t->small;
    /* Cut short, maybe: V8 stops before a character that does not fit,
     * which takes up to 4 bytes. Then the whole length, and a copy. */
    if (len + 4 >= sizeof t->small) {
      napi_get_value_string_utf8(env, value, NULL, 0, &len);
      to = t->heap = malloc(len + 1);
      if (to == NULL) {
        napi_throw_error(env, "ENOMEM", "out of memory");
        return -1;
      }
      napi_get_value_string_utf8(env, value, to, len + 1, &len);
    }
    t->data = to;
    t->len = len;
    t->is_buffer = 0;
    return 0;
  }
  if (napi_is_buffer(env, value, &is_buffer) == napi_ok && is_buffer) {
    void *data;
    napi_get_buffer_info(env, value, &data, &t->len);
    t->data = t->len != 0 ? data : "";
    t->is_buffer = 1;
    return 0;
  }
  napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", what);
  return -1;
}

/* A string for the library, which takes NUL-terminated ones: as
 * read_text, and a TypeError when it holds a NUL. The bytes of a Buffer
 * are copied to end in one. */
static int read_c_string(napi_env env, napi_value value, const char *what, text_arg *t)
{
  if (read_text(env, value, what, t) != 0)
    return -1;
  if (memchr(t->data, '\0', t->len) != NULL) {
    forget_text(t);
    throw_type_error(env, what, "holds a NUL character");
    return -1;
  }
  if (t->is_buffer) {
    char *copy = malloc(t->len + 1);
    if (copy == NULL) {
      napi_throw_error(env, "ENOMEM", "out of memory");
      return -1;
    }
    memcpy(copy, t->data, t->len);
    copy[t->len] = '\0';
    t->data = t->heap = copy;
  }
  return 0;
}

static int is_ascii(const char *data, size_t len)
{
  unsigned char high = 0;
  for (size_t i = 0; i < len; ++i)
    high |= (unsigned char)data[i];
  return high < 0x80;
}

/* ASCII is made as Latin-1, which V8 copies as it is; its UTF-8 decoding
 * costs several times that on long texts. */
static napi_value as_type_of(napi_env env, int is_buffer, const char *data, size_t len)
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
  if (status != napi_ok && napi_is_exception_pending(env, &pending) == napi_ok && !pending)
    napi_throw_range_error(env, "ERR_OUT_OF_RANGE", "the result is longer than a string or a "
                                                    "Buffer can be");
  return status == napi_ok ? out : NULL;
}

/* The result of a call that makes one text of another. A short one for a
 * Buffer comes as a Latin-1 string, one character a byte, which index.js
 * makes a Buffer of from Node's pool: a Buffer made here has a block of
 * its own, which costs some forty times the expansion of a short line. */
static napi_value as_result(napi_env env, const text_arg *t, const char *data, size_t len)
{
  napi_value out = NULL;
  if (t->is_buffer && len < 4096)
    napi_create_string_latin1(env, data, len, &out);
  else
    out = as_type_of(env, t->is_buffer, data, len);
  return out;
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

/* Errors. */

static const char *errno_code(int rc)
{
  switch (rc) {
    case ENOENT: return "ENOENT";
    case ENOMEM: return "ENOMEM";
    case EINVAL: return "EINVAL";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    case EAGAIN: return "EAGAIN";
    case EINTR: return "EINTR";
    case EMFILE: return "EMFILE";
    case ENFILE: return "ENFILE";
    case ERANGE: return "ERANGE";
    case EOVERFLOW: return "EOVERFLOW";
    default: return "UNKNOWN";
  }
}

static const char *reason_name(int reason)
{
  switch (reason) {
    case TILDE_FAILED_UNKNOWN_USER: return "unknown-user";
    case TILDE_FAILED_NO_HOME: return "no-home";
    case TILDE_FAILED_USER_FUNC: return "user-func";
    default: return "lookup";
  }
}

static const char *explained(int reason)
{
  switch (reason) {
    case TILDE_FAILED_UNKNOWN_USER: return "no such user";
    case TILDE_FAILED_NO_HOME: return "no home directory";
    case TILDE_FAILED_USER_FUNC: return "the user function failed";
    default: return "the user database failed";
  }
}

static void set_number(napi_env env, napi_value object, const char *name, double n)
{
  napi_value v;
  napi_create_double(env, n, &v);
  napi_set_named_property(env, object, name, v);
}

static void set_string(napi_env env, napi_value object, const char *name, const char *s)
{
  napi_value v;
  napi_create_string_utf8(env, s, NAPI_AUTO_LENGTH, &v);
  napi_set_named_property(env, object, name, v);
}

/* An Error for an errno value, with `code` and a negative `errno` as
 * Node's own system errors have them, whose message is `message`. */
static napi_value errno_error(napi_env env, int rc, const char *message)
{
  napi_value code, text, error;
  napi_create_string_utf8(env, errno_code(rc), NAPI_AUTO_LENGTH, &code);
  napi_create_string_utf8(env, message != NULL ? message : strerror(rc), NAPI_AUTO_LENGTH, &text);
  napi_create_error(env, code, text, &error);
  set_number(env, error, "errno", -rc);
  return error;
}

static void throw_errno(napi_env env, int rc)
{
  napi_throw(env, errno_error(env, rc, NULL));
}

/* The error of a failed call on `t`: what a user function threw during
 * the call, else one for the word that `failure` names, else for rc. */
static napi_value throw_call_error(napi_env env, int rc, const tilde_failure *failure,
                                   const text_arg *t)
{
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (pending)
    return NULL;
  if (rc == ENOMEM || rc == EINVAL || failure == NULL || failure->reason == 0) {
    throw_errno(env, rc);
    return NULL;
  }
  size_t word_len = failure->len < 200 ? failure->len : 200;
  char message[320];
  if (rc == ENOENT || failure->reason != TILDE_FAILED_LOOKUP)
    snprintf(message, sizeof message, "%.*s: %s", (int)word_len, t->data + failure->start,
             explained(failure->reason));
  else
    snprintf(message, sizeof message, "%.*s: %s: %s", (int)word_len, t->data + failure->start,
             explained(failure->reason), strerror(rc));
  positions p = {t->data, t->is_buffer, 0, 0};
  size_t start = position_of(&p, failure->start);
  size_t end = position_of(&p, failure->start + failure->len);
  napi_value error = errno_error(env, rc, message);
  set_number(env, error, "start", (double)start);
  set_number(env, error, "length", (double)(end - start));
  set_string(env, error, "reason", reason_name(failure->reason));
  napi_set_named_property(env, error, "word",
                          as_type_of(env, t->is_buffer, t->data + failure->start, failure->len));
  napi_throw(env, error);
  return NULL;
}

/* What failed in a word that tilde_context_expand_word could not expand:
 * its tilde-prefix, the bytes before its first separator. */
static tilde_failure word_failure(const text_arg *word, int rc)
{
  size_t n = 1;
  while (n < word->len && word->data[n] != '/'
#ifdef _WIN32
         && word->data[n] != '\\'
#endif
  )
    ++n;
  tilde_failure f = {0, n, TILDE_FAILED_LOOKUP};
  if (rc == ENOENT)
    f.reason = n == 1 ? TILDE_FAILED_NO_HOME : TILDE_FAILED_UNKNOWN_USER;
  return f;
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

/* The library's user function: calls the JavaScript one with the name as
 * a string. A value it throws stays pending for the call to throw. */
static int call_user_func(void *data, const char *name, size_t name_len, char **dir)
{
  context_data *c = data;
  napi_env env = c->env;
  napi_value func, arg, answer, global;
  napi_valuetype type;
  napi_get_reference_value(env, c->user_func, &func);
  if (func == NULL) /* collected with its context: it answers nothing */
    return 0;
  napi_get_global(env, &global);
  napi_create_string_utf8(env, name, name_len, &arg);
  if (napi_call_function(env, global, func, 1, &arg, &answer) != napi_ok)
    return EIO;
  napi_typeof(env, answer, &type);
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

/* An array of strings as a NULL-terminated table whose strings `texts`
 * holds: 0, or -1 with an error thrown. */
static int read_table(napi_env env, napi_value array, const char *what, text_arg **texts,
                      const char ***table, uint32_t *count)
{
  napi_get_array_length(env, array, count);
  *texts = calloc((size_t)*count + 1, sizeof **texts);
  *table = calloc((size_t)*count + 1, sizeof **table);
  if (*texts == NULL || *table == NULL) {
    napi_throw_error(env, "ENOMEM", "out of memory");
    return -1;
  }
  for (uint32_t i = 0; i < *count; ++i) {
    napi_value item;
    napi_get_element(env, array, i, &item);
    if (read_c_string(env, item, what, &(*texts)[i]) != 0) {
      *count = i;
      return -1;
    }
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

static int is_null(napi_env env, napi_value v)
{
  napi_valuetype type;
  napi_typeof(env, v, &type);
  return type == napi_null || type == napi_undefined;
}

/* A setter of a table, for an array (null: leave the default). */
static int set_table(napi_env env, tilde_context *context, napi_value array, const char *what,
                     int (*set)(tilde_context *, const char *const *))
{
  if (is_null(env, array))
    return 0;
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
static int set_named_dirs(napi_env env, tilde_context *context, napi_value flat)
{
  if (is_null(env, flat))
    return 0;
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

static int set_home_sources(napi_env env, tilde_context *context, napi_value array)
{
  if (is_null(env, array))
    return 0;
  uint32_t count = 0;
  napi_get_array_length(env, array, &count);
  int *sources = calloc((size_t)count + 1, sizeof *sources);
  if (sources == NULL) {
    napi_throw_error(env, "ENOMEM", "out of memory");
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    napi_value item;
    napi_get_element(env, array, i, &item);
    napi_get_value_int32(env, item, &sources[i]);
  }
  int rc = tilde_context_set_home_sources(context, sources, count);
  free(sources);
  if (rc != 0)
    throw_type_error(env, "homeSources", rc == EINVAL ? "a source is given twice" : strerror(rc));
  return rc == 0 ? 0 : -1;
}

static int set_home(napi_env env, tilde_context *context, napi_value home)
{
  if (is_null(env, home))
    return 0;
  text_arg t;
  if (read_c_string(env, home, "home: expected a string or a Buffer", &t) != 0)
    return -1;
  int rc = tilde_context_set_home(context, t.data);
  forget_text(&t);
  if (rc != 0)
    throw_type_error(env, "home", rc == EINVAL ? "empty" : strerror(rc));
  return rc == 0 ? 0 : -1;
}

/* create(home, namedDirs, flags, prefixes, suffixes, userFunc, homeSources,
 * homeAliases), from index.js, which checks their types: the context as
 * an External, which index.js keeps in a private field and gives back to
 * each call (cheaper than an object's wrapped pointer). */
static napi_value context_create(napi_env env, napi_callback_info info)
{
  size_t argc = 8;
  napi_value argv[8], handle;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  context_data *c = calloc(1, sizeof *c);
  if (c == NULL || (c->context = tilde_context_new()) == NULL) {
    free(c);
    throw_errno(env, ENOMEM);
    return NULL;
  }
  if (napi_create_external(env, c, forget_context, NULL, &handle) != napi_ok) {
    forget_context(env, c, NULL);
    return NULL;
  }
  uint32_t flags = 0;
  napi_get_value_uint32(env, argv[2], &flags);
  int rc = tilde_context_set_flags(c->context, flags);
  if (rc != 0) {
    throw_errno(env, rc);
    return NULL;
  }
  if (set_home(env, c->context, argv[0]) != 0 || set_named_dirs(env, c->context, argv[1]) != 0 ||
      set_table(env, c->context, argv[3], "prefixes", tilde_context_set_prefixes) != 0 ||
      set_table(env, c->context, argv[4], "suffixes", tilde_context_set_suffixes) != 0 ||
      set_home_sources(env, c->context, argv[6]) != 0 ||
      set_table(env, c->context, argv[7], "homeAliases", tilde_context_set_home_aliases) != 0)
    return NULL;
  if (!is_null(env, argv[5])) {
    /* Weak: index.js keeps the function with the context, so that a
     * function that holds its context is collected with it. */
    napi_create_reference(env, argv[5], 0, &c->user_func);
    tilde_context_set_user_func(c->context, call_user_func, c);
  }
  return handle;
}

/* The context of a call's first argument, the handle that
 * context_create made, for the call under way in `env`. */
static context_data *context_of(napi_env env, napi_value handle)
{
  void *data = NULL;
  if (napi_get_value_external(env, handle, &data) != napi_ok || data == NULL) {
    napi_throw_type_error(env, "ERR_INVALID_THIS", "not a marvesk Context");
    return NULL;
  }
  context_data *c = data;
  c->env = env;
  return c;
}

/* The context and the call's text, its second argument, with `want`
 * arguments in all: NULL with an error thrown when either is wrong. */
static context_data *begin_call(napi_env env, napi_callback_info info, size_t want,
                                napi_value *argv, text_arg *t)
{
  size_t argc = want;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  context_data *c = argc >= 1 ? context_of(env, argv[0]) : NULL;
  if (c == NULL)
    return NULL;
  if (argc < 2) {
    napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", "expected a string or a Buffer");
    return NULL;
  }
  if (read_text(env, argv[1], "expected a string or a Buffer", t) != 0)
    return NULL;
  return c;
}

typedef int text_call(const tilde_context *, const char *, size_t, char **, size_t *);

static napi_value call_text(napi_env env, napi_callback_info info, text_call *call)
{
  napi_value argv[2];
  text_arg t;
  context_data *c = begin_call(env, info, 2, argv, &t);
  if (c == NULL)
    return NULL;
  char *result = NULL;
  size_t len = 0;
  napi_value out = NULL;
  int rc = call(c->context, t.data, t.len, &result, &len);
  if (rc == 0) {
    out = as_result(env, &t, result, len);
  } else if (call == tilde_context_expand_word) {
    tilde_failure f = word_failure(&t, rc);
    throw_call_error(env, rc, &f, &t);
  } else {
    throw_call_error(env, rc, NULL, &t);
  }
  free(result);
  forget_text(&t);
  return out;
}

static napi_value context_expand_word(napi_env env, napi_callback_info info)
{
  return call_text(env, info, tilde_context_expand_word);
}

static napi_value context_contract(napi_env env, napi_callback_info info)
{
  return call_text(env, info, tilde_context_contract);
}

static napi_value context_contract_text(napi_env env, napi_callback_info info)
{
  return call_text(env, info, tilde_context_contract_text);
}

static napi_value span_array(napi_env env, const tilde_span *spans, size_t count,
                             const text_arg *t, const char *result)
{
  positions in = {t->data, t->is_buffer, 0, 0}, out = {result, t->is_buffer, 0, 0};
  napi_value array;
  napi_create_array_with_length(env, count, &array);
  for (size_t i = 0; i < count; ++i) {
    const tilde_span *s = &spans[i];
    size_t a = position_of(&in, s->text_start), b = position_of(&in, s->text_start + s->text_len);
    size_t c = position_of(&out, s->result_start);
    size_t d = position_of(&out, s->result_start + s->result_len);
    napi_value span;
    napi_create_object(env, &span);
    set_number(env, span, "textStart", (double)a);
    set_number(env, span, "textLen", (double)(b - a));
    set_number(env, span, "resultStart", (double)c);
    set_number(env, span, "resultLen", (double)(d - c));
    napi_set_element(env, array, (uint32_t)i, span);
  }
  return array;
}

/* expand and expandSpans: the expansion, and for the second the spans,
 * or the word that failed. */
static napi_value expand_reported(napi_env env, napi_callback_info info, int with_spans)
{
  napi_value argv[2];
  text_arg t;
  context_data *c = begin_call(env, info, 2, argv, &t);
  if (c == NULL)
    return NULL;
  char *result = NULL;
  size_t len = 0, count = 0;
  tilde_span *spans = NULL;
  tilde_failure failure = {0, 0, 0};
  napi_value out = NULL;
  int rc = tilde_context_expand_report(c->context, t.data, t.len, &result, &len,
                                       with_spans ? &spans : NULL, with_spans ? &count : NULL,
                                       &failure);
  if (rc != 0) {
    throw_call_error(env, rc, &failure, &t);
  } else if (!with_spans) {
    out = as_result(env, &t, result, len);
  } else {
    napi_create_object(env, &out);
    napi_set_named_property(env, out, "result", as_type_of(env, t.is_buffer, result, len));
    napi_set_named_property(env, out, "spans", span_array(env, spans, count, &t, result));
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
  napi_create_array_with_length(env, count, &array);
  for (size_t i = 0; i < count; ++i)
    napi_set_element(env, array, (uint32_t)i,
                     as_type_of(env, is_buffer, names[i], strlen(names[i])));
  return array;
}

static size_t read_max(napi_env env, napi_value v)
{
  double max = 0;
  if (!is_null(env, v))
    napi_get_value_double(env, v, &max);
  return max >= 1 ? (size_t)max : 0;
}

static napi_value context_complete(napi_env env, napi_callback_info info)
{
  napi_value argv[3] = {NULL, NULL, NULL};
  text_arg t;
  context_data *c = begin_call(env, info, 3, argv, &t);
  if (c == NULL)
    return NULL;
  char **names = NULL;
  size_t count = 0;
  int rc = tilde_context_complete(c->context, t.data, t.len,
                                  argv[2] != NULL ? read_max(env, argv[2]) : 0, &names, &count);
  napi_value out = rc == 0 ? name_array(env, names, count, t.is_buffer)
                           : throw_call_error(env, rc, NULL, &t);
  free(names);
  forget_text(&t);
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
  napi_get_value_double(env, argv[2], &cursor);
  size_t at = byte_of_unit(&t, (size_t)cursor);
  char **names = NULL;
  size_t count = 0, start = 0, len = 0;
  napi_value out = NULL;
  int rc = tilde_context_complete_at(c->context, t.data, t.len, at,
                                     argv[3] != NULL ? read_max(env, argv[3]) : 0, &start, &len,
                                     &names, &count);
  if (rc != 0) {
    throw_call_error(env, rc, NULL, &t);
  } else {
    positions p = {t.data, t.is_buffer, 0, 0};
    size_t first = len != 0 ? position_of(&p, start) : (size_t)cursor;
    size_t end = len != 0 ? position_of(&p, start + len) : first;
    napi_create_object(env, &out);
    set_number(env, out, "wordStart", (double)first);
    set_number(env, out, "wordLen", (double)(end - first));
    napi_set_named_property(env, out, "names", name_array(env, names, count, t.is_buffer));
  }
  free(names);
  forget_text(&t);
  return out;
}

/* The home and its source's number; null when no source gives one. */
static napi_value context_home(napi_env env, napi_callback_info info)
{
  size_t argc = 1;
  napi_value handle = NULL, out;
  napi_get_cb_info(env, info, &argc, &handle, NULL, NULL);
  context_data *c = argc == 1 ? context_of(env, handle) : NULL;
  if (c == NULL)
    return NULL;
  char *home = NULL;
  size_t len = 0;
  int source = 0;
  int rc = tilde_context_home(c->context, &home, &len, &source);
  if (rc == ENOENT) {
    napi_get_null(env, &out);
    return out;
  }
  if (rc != 0) {
    throw_errno(env, rc);
    return NULL;
  }
  napi_create_object(env, &out);
  napi_set_named_property(env, out, "home", as_type_of(env, 0, home, len));
  set_number(env, out, "source", source);
  free(home);
  return out;
}

static napi_value table_array(napi_env env, const char *const *table)
{
  napi_value array;
  napi_create_array(env, &array);
  for (uint32_t i = 0; table[i] != NULL; ++i) {
    napi_value entry;
    napi_create_string_utf8(env, table[i], NAPI_AUTO_LENGTH, &entry);
    napi_set_element(env, array, i, entry);
  }
  return array;
}

/* An object of names and numbers. */
static napi_value number_names(napi_env env, const char *const *names, const int *values)
{
  napi_value object;
  napi_create_object(env, &object);
  for (size_t i = 0; names[i] != NULL; ++i)
    set_number(env, object, names[i], values[i]);
  return object;
}

static napi_value init(napi_env env, napi_value exports)
{
  static const char *const source_names[] = {"context", "home", "effective", "real",
                                             "sudo", "profile", "drive", NULL};
  static const int sources[] = {0, TILDE_HOME_VARIABLE, TILDE_HOME_EFFECTIVE_USER,
                                TILDE_HOME_REAL_USER, TILDE_HOME_SUDO_USER, TILDE_HOME_PROFILE,
                                TILDE_HOME_DRIVE_AND_PATH};
  static const char *const flag_names[] = {"strict", "noUserDatabase", "rememberUsers",
                                           "shellQuotes", "resolveHome", NULL};
  static const int flags[] = {TILDE_STRICT, TILDE_NO_USER_DATABASE, TILDE_REMEMBER_USERS,
                              TILDE_SHELL_QUOTES, TILDE_RESOLVE_HOME};
  napi_property_descriptor functions[] = {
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
  napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
  napi_set_named_property(env, exports, "pathListPrefixes",
                          table_array(env, tilde_path_list_prefixes));
  napi_set_named_property(env, exports, "pathListSuffixes",
                          table_array(env, tilde_path_list_suffixes));
  napi_set_named_property(env, exports, "homeSources", number_names(env, source_names, sources));
  napi_set_named_property(env, exports, "flags", number_names(env, flag_names, flags));
  return exports;
}

NAPI_MODULE(NODE_GYP_MODULE_NAME, init)
