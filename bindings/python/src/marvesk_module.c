/* The marvesk module: a context of the library as a Python object. Texts
 * are str or bytes, and a result has the type of its text: str goes
 * through the file system's encoding with surrogateescape (as os.fsencode
 * and os.fsdecode), so that any byte survives, and its positions count
 * characters of the str. The library's reference is <marvesk/tilde.h>.
 * Written to the limited API of CPython 3.10, so that one build serves
 * every later version: the module's objects are in its state, its types
 * are heap types. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <marvesk/tilde.h>

#include "own_text.h"

typedef struct {
  PyObject *error_class;      /* marvesk._errors.error_class: ExpansionError of an errno */
  PyObject *home_source_enum; /* marvesk.HomeSource */
  PyObject *reason_enum;      /* marvesk.Reason */
  PyObject *span_type;        /* marvesk.Span */
  PyObject *context_type;     /* marvesk.Context */
  int own_texts; /* the file system's encoding is UTF-8 with surrogateescape */
} module_state;

/* The name of `obj`'s type, for a message: a new reference, or NULL with
 * an exception set. */
static PyObject *type_name(PyObject *obj)
{
  return PyObject_GetAttrString((PyObject *)Py_TYPE(obj), "__name__");
}

/* Raises TypeError "`message`, not <the name of obj's type>". */
static void type_error(const char *message, PyObject *obj)
{
  PyObject *name = type_name(obj);
  if (name != NULL)
    PyErr_Format(PyExc_TypeError, "%s, not %.100U", message, name);
  Py_XDECREF(name);
}

/* Texts. */

/* The bytes of a text: `data` and `len` point into `owner` (a new
 * reference, released by forget_text) or into the str itself when it is
 * ASCII, whose bytes every file system encoding keeps. */
typedef struct {
  const char *data;
  Py_ssize_t len;
  PyObject *owner;
  PyObject *str;       /* a str that its bytes do not give back (own_text.h), else NULL */
  Py_ssize_t *offsets; /* its characters' places in its bytes */
  int is_str;
  int is_ascii; /* a str whose positions are its byte positions */
} text_arg;

static void forget_text(text_arg *t)
{
  Py_CLEAR(t->owner);
  Py_CLEAR(t->str);
  PyMem_Free(t->offsets);
  t->offsets = NULL;
}

/* How a text that its bytes do not give back is read: not at all (a
 * setting, or a file system's encoding other than UTF-8 with
 * surrogateescape: the encoding's error), for words (surrogate escapes as
 * their bytes, so that a name is looked up as it is spelt), or for
 * contraction, whose results copy the text: every surrogate as its three
 * bytes, which own_str gives back. Any other than not_own implies that
 * encoding, whose bytes of a str with no surrogate are its UTF-8. */
enum own_reading { not_own, own_words, own_paths };

/* The bytes of a str that its UTF-8 does not give, a new reference: as
 * os.fsencode gives them, or for one with a surrogate that they would not
 * give back, character by character (own_text.h), t->str and t->offsets
 * then set. NULL with an exception set. */
static PyObject *str_bytes(PyObject *str, enum own_reading own, text_arg *t)
{
  if (own == not_own)
    return PyUnicode_EncodeFSDefault(str);
  PyObject *bytes = own_bytes(str, own == own_words, &t->offsets);
  if (bytes != NULL) {
    Py_INCREF(str);
    t->str = str;
  }
  return bytes;
}

/* A str's UTF-8, which the str keeps: 1 with *data and *len set, 0 where
 * it holds a surrogate (no UTF-8), or -1 with an exception set. */
static int utf8_of(PyObject *str, const char **data, Py_ssize_t *len)
{
  *data = PyUnicode_AsUTF8AndSize(str, len);
  if (*data != NULL)
    return 1;
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError))
    return -1;
  PyErr_Clear();
  return 0;
}

/* The str or bytes of an os.PathLike, held by t->owner: NULL with an
 * exception set. */
static PyObject *path_of(PyObject *obj, text_arg *t)
{
  t->owner = PyOS_FSPath(obj);
  t->is_str = t->owner != NULL && PyUnicode_Check(t->owner);
  return t->owner;
}

/* Reads the str `obj` into *t: 1 where its bytes are its own UTF-8 (ASCII,
 * which every encoding keeps, or UTF-8 where that is the encoding), which
 * the str holds; 0 where they are in bytes that t->owner now holds; -1
 * with an exception set and t->owner released. */
static int read_str(PyObject *obj, enum own_reading own, text_arg *t)
{
  int utf8 = utf8_of(obj, &t->data, &t->len);
  if (utf8 < 0) {
    Py_CLEAR(t->owner);
    return -1;
  }
  t->is_ascii = utf8 && t->len == PyUnicode_GetLength(obj);
  if (t->is_ascii || (utf8 && own != not_own))
    return 1;
  PyObject *encoded = str_bytes(obj, own, t);
  Py_CLEAR(t->owner);
  t->owner = encoded;
  return encoded != NULL ? 0 : -1;
}

/* Reads `obj` (str or bytes; for a path also os.PathLike) into *t: 0, or
 * -1 with TypeError set. `what` names the argument in the message. */
static int read_text(PyObject *obj, int path, enum own_reading own, const char *what,
                     text_arg *t)
{
  *t = (text_arg){NULL, 0, NULL, NULL, NULL, PyUnicode_Check(obj), 0};
  if (path && !t->is_str && !PyBytes_Check(obj) && (obj = path_of(obj, t)) == NULL)
    return -1;
  if (t->is_str) {
    int read = read_str(obj, own, t);
    if (read != 0)
      return read < 0 ? -1 : 0;
    obj = t->owner;
  } else if (!PyBytes_Check(obj)) {
    char message[100];
    PyOS_snprintf(message, sizeof message, "%s: expected str or bytes%s", what,
                  path ? " or os.PathLike" : "");
    type_error(message, obj);
    Py_CLEAR(t->owner);
    return -1;
  }
  char *data;
  PyBytes_AsStringAndSize(obj, &data, &t->len);
  t->data = data;
  return 0;
}

/* A path for the library, which takes NUL-terminated strings: as
 * read_text, and ValueError when it holds a NUL. */
static int read_c_string(PyObject *obj, const char *what, text_arg *t)
{
  if (read_text(obj, 1, not_own, what, t) != 0)
    return -1;
  if (memchr(t->data, '\0', (size_t)t->len) != NULL) {
    PyErr_Format(PyExc_ValueError, "%s: embedded null byte", what);
    forget_text(t);
    return -1;
  }
  return 0;
}

/* `len` bytes as the type of a text: str (decoded as os.fsdecode) or bytes. */
static PyObject *as_type_of(int is_str, const char *data, size_t len)
{
  if (is_str)
    return PyUnicode_DecodeFSDefaultAndSize(data, (Py_ssize_t)len);
  return PyBytes_FromStringAndSize(data, (Py_ssize_t)len);
}

/* Byte positions of one text as positions of its str, taken in increasing
 * order: each step decodes only the bytes since the last, or finds them
 * among the places of a str's own characters. */
typedef struct {
  const char *data;
  int counts_bytes; /* bytes, or an ASCII str */
  size_t byte;
  Py_ssize_t index;
  const text_arg *own; /* a str read character by character, or NULL */
} positions;

static positions positions_of(const text_arg *t)
{
  positions p = {t->data, !t->is_str || t->is_ascii, 0, 0, t->str != NULL ? t : NULL};
  return p;
}

static int position_of(positions *p, size_t byte, Py_ssize_t *index)
{
  if (p->counts_bytes) {
    *index = (Py_ssize_t)byte;
    return 0;
  }
  if (p->own != NULL) {
    *index = character_at(p->own->offsets, PyUnicode_GetLength(p->own->str), byte);
    return 0;
  }
  PyObject *piece = PyUnicode_DecodeFSDefaultAndSize(p->data + p->byte,
                                                     (Py_ssize_t)(byte - p->byte));
  if (piece == NULL)
    return -1;
  p->index += PyUnicode_GetLength(piece);
  p->byte = byte;
  Py_DECREF(piece);
  *index = p->index;
  return 0;
}

static int is_ascii_bytes(const char *data, size_t len)
{
  for (size_t i = 0; i < len; ++i)
    if ((unsigned char)data[i] >= 0x80)
      return 0;
  return 1;
}

/* Errors. */

/* Raises the exception for an errno value of the library: MemoryError,
 * ValueError for EINVAL (naming `what`), else the OSError subclass of the
 * value (FileNotFoundError for ENOENT, ...). */
static PyObject *raise_errno(int rc, const char *what)
{
  if (rc == ENOMEM)
    return PyErr_NoMemory();
  if (rc == EINVAL) {
    PyErr_Format(PyExc_ValueError, "%s: invalid argument", what);
    return NULL;
  }
  PyObject *args = Py_BuildValue("(is)", rc, strerror(rc));
  if (args != NULL) {
    PyErr_SetObject(PyExc_OSError, args);
    Py_DECREF(args);
  }
  return NULL;
}

/* Sets `object`.`name` to `value`, a new reference that it releases. */
static int set_attr(PyObject *object, const char *name, PyObject *value)
{
  int rc = value != NULL ? PyObject_SetAttrString(object, name, value) : -1;
  Py_XDECREF(value);
  return rc;
}

/* The word of `text` that `failure` names, as the text's own type: a str's
 * own characters where it was read character by character. */
static PyObject *failed_word(const tilde_failure *failure, const text_arg *text, Py_ssize_t start,
                             Py_ssize_t end)
{
  if (text->str != NULL)
    return PyUnicode_Substring(text->str, start, end);
  return as_type_of(text->is_str, text->data + failure->start, failure->len);
}

/* Raises ExpansionError for the word of `text` that `failure` names, of
 * the OSError subclass of `rc`: str() is the library's message
 * ("~zz9: no such user"), filename and word the word. */
static PyObject *raise_failure(const module_state *state, int rc, const tilde_failure *failure,
                               const text_arg *text)
{
  positions at = positions_of(text);
  Py_ssize_t start, end;
  char *described = NULL;
  PyObject *word = NULL, *message = NULL, *type = NULL, *error = NULL;
  if (position_of(&at, failure->start, &start) != 0 ||
      position_of(&at, failure->start + failure->len, &end) != 0 ||
      (word = failed_word(failure, text, start, end)) == NULL)
    goto done;
  int described_rc = tilde_failure_describe(text->data, (size_t)text->len, failure, rc, &described);
  if (described_rc != 0) {
    raise_errno(described_rc, "failure");
    goto done;
  }
  message = PyUnicode_DecodeFSDefaultAndSize(described, (Py_ssize_t)(failure->len +
                                                                     strlen(described + failure->len)));
  type = message != NULL ? PyObject_CallFunction(state->error_class, "i", rc) : NULL;
  if (type != NULL)
    error = PyObject_CallFunction(type, "iOO", rc, message, word);
  if (error != NULL && set_attr(error, "start", PyLong_FromSsize_t(start)) == 0 &&
      set_attr(error, "length", PyLong_FromSsize_t(end - start)) == 0 &&
      set_attr(error, "reason", PyObject_CallFunction(state->reason_enum, "i", failure->reason)) == 0 &&
      PyObject_SetAttrString(error, "word", word) == 0)
    PyErr_SetObject(type, error);
done:
  free(described);
  Py_XDECREF(error);
  Py_XDECREF(type);
  Py_XDECREF(message);
  Py_XDECREF(word);
  return NULL;
}

/* The context. */

typedef struct {
  PyObject_HEAD
  tilde_context *context;
  PyObject *user_func;
  int own_texts; /* the module's, for the calls */
} context_object;

static module_state *state_of(const context_object *self)
{
  return PyType_GetModuleState(Py_TYPE(self));
}

/* How the context's calls read a text that its bytes do not give back. */
static enum own_reading reading(const context_object *self, enum own_reading own)
{
  return self->own_texts ? own : not_own;
}

/* The exception for a failed call of `self` on `text`: what a user
 * function raised during the call, else ExpansionError for a word that
 * failed, else as raise_errno. */
static PyObject *raise_call_error(const context_object *self, int rc,
                                  const tilde_failure *failure, const text_arg *text)
{
  if (PyErr_Occurred())
    return NULL;
  if (rc != ENOMEM && rc != EINVAL && failure != NULL && failure->reason != 0)
    return raise_failure(state_of(self), rc, failure, text);
  return raise_errno(rc, "text");
}

/* The user function's answer as a malloc'd string in *dir: 0, or EIO with
 * the exception left set for the call to raise. */
static int user_answer(PyObject *answer, char **dir)
{
  if (answer == Py_None)
    return 0;
  text_arg t;
  if (read_c_string(answer, "user_func's result", &t) != 0)
    return EIO;
  char *copy = malloc((size_t)t.len + 1);
  if (copy == NULL) {
    forget_text(&t);
    PyErr_NoMemory();
    return EIO;
  }
  memcpy(copy, t.data, (size_t)t.len + 1);
  forget_text(&t);
  *dir = copy;
  return 0;
}

/* The library's user function: calls the Python one with the name as str,
 * holding the interpreter's lock for the call. */
static int call_user_func(void *data, const char *name, size_t name_len, char **dir)
{
  context_object *self = data;
  PyGILState_STATE state = PyGILState_Ensure();
  if (self->user_func == NULL) { /* cleared by the collector: it answers nothing */
    PyGILState_Release(state);
    return 0;
  }
  int rc = EIO;
  PyObject *arg = PyUnicode_DecodeFSDefaultAndSize(name, (Py_ssize_t)name_len);
  PyObject *answer =
      arg != NULL ? PyObject_CallFunctionObjArgs(self->user_func, arg, NULL) : NULL;
  if (answer != NULL)
    rc = user_answer(answer, dir);
  Py_XDECREF(answer);
  Py_XDECREF(arg);
  PyGILState_Release(state);
  return rc;
}

/* Reads `item` as a string for the library into *entry, whose bytes
 * `owners` (a list) then holds: 0, or -1 with an exception set. */
static int read_held(PyObject *item, const char *what, PyObject *owners, const char **entry)
{
  text_arg t;
  if (read_c_string(item, what, &t) != 0)
    return -1;
  int rc = PyList_Append(owners, t.owner != NULL ? t.owner : item);
  *entry = t.data;
  forget_text(&t);
  return rc;
}

/* A NULL-terminated table of the strings of `items` (a list), whose bytes
 * `owners` holds: 0, or -1 with an exception set. */
static int read_table(PyObject *items, const char *what, PyObject *owners, const char ***table)
{
  Py_ssize_t n = PyList_Size(items);
  const char **entries = PyMem_Calloc((size_t)n + 1, sizeof *entries);
  if (entries == NULL) {
    PyErr_NoMemory();
    return -1;
  }
  for (Py_ssize_t i = 0; i < n; ++i)
    if (read_held(PyList_GetItem(items, i), what, owners, &entries[i]) != 0) {
      PyMem_Free(entries);
      return -1;
    }
  *table = entries;
  return 0;
}

/* A setter of a table: set(context, table) on the table of `seq`. */
static int set_table(tilde_context *context, PyObject *seq, const char *what,
                     int (*set)(tilde_context *, const char *const *))
{
  if (seq == Py_None)
    return 0;
  if (PyUnicode_Check(seq) || PyBytes_Check(seq)) {
    PyErr_Format(PyExc_TypeError, "%s: expected a sequence of str or bytes, not one", what);
    return -1;
  }
  PyObject *items = PySequence_List(seq);
  PyObject *owners = items != NULL ? PyList_New(0) : NULL;
  const char **table = NULL;
  int rc = owners != NULL ? read_table(items, what, owners, &table) : -1;
  if (rc == 0) {
    int set_rc = set(context, table);
    if (set_rc != 0) {
      raise_errno(set_rc, what);
      rc = -1;
    }
  }
  PyMem_Free(table);
  Py_XDECREF(owners);
  Py_XDECREF(items);
  return rc;
}

/* The named directory of a (name, dir) pair, whose bytes `owners` holds:
 * 0, or -1 with an exception set. */
static int read_named_dir(PyObject *pair, PyObject *owners, tilde_named_dir *dir)
{
  if (!PyTuple_Check(pair) || PyTuple_Size(pair) != 2) {
    PyErr_SetString(PyExc_TypeError, "named_dirs: expected a mapping");
    return -1;
  }
  if (read_held(PyTuple_GetItem(pair, 0), "named_dirs", owners, &dir->name) != 0)
    return -1;
  return read_held(PyTuple_GetItem(pair, 1), "named_dirs", owners, &dir->dir);
}

/* The named directories of the (name, dir) pairs of `items` (a list). */
static int read_named_dirs(PyObject *items, PyObject *owners, tilde_named_dir *dirs)
{
  for (Py_ssize_t i = 0; i < PyList_Size(items); ++i)
    if (read_named_dir(PyList_GetItem(items, i), owners, &dirs[i]) != 0)
      return -1;
  return 0;
}

static int set_named_dirs(tilde_context *context, PyObject *mapping)
{
  if (mapping == Py_None)
    return 0;
  if (!PyDict_Check(mapping) && !PyObject_HasAttrString(mapping, "items")) {
    PyErr_SetString(PyExc_TypeError, "named_dirs: expected a mapping");
    return -1;
  }
  PyObject *items = PyMapping_Items(mapping);
  PyObject *owners = items != NULL ? PyList_New(0) : NULL;
  size_t n = items != NULL ? (size_t)PyList_Size(items) : 0;
  tilde_named_dir *dirs = owners != NULL ? PyMem_Calloc(n + 1, sizeof *dirs) : NULL;
  int rc = -1;
  if (owners != NULL && dirs == NULL)
    PyErr_NoMemory();
  else if (dirs != NULL && read_named_dirs(items, owners, dirs) == 0)
    rc = tilde_context_set_named_dirs(context, dirs, n);
  if (rc == EINVAL)
    PyErr_SetString(PyExc_ValueError, "named_dirs: a name is empty, holds a separator or is "
                                      "given twice, or a directory is empty");
  else if (rc > 0)
    raise_errno(rc, "named_dirs");
  PyMem_Free(dirs);
  Py_XDECREF(owners);
  Py_XDECREF(items);
  return rc == 0 ? 0 : -1;
}

/* The entries of `items` as sources: HomeSource values or their names
 * ("home", "effective", ...); an unknown one is -1, which the library
 * refuses. 0, or -1 with TypeError set for an entry of another type. */
static int read_sources(PyObject *items, int *sources)
{
  Py_ssize_t n = PyList_Size(items);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *value = PyList_GetItem(items, i);
    sources[i] = -1;
    if (PyUnicode_Check(value)) {
      const char *name = PyUnicode_AsUTF8AndSize(value, NULL);
      if (name == NULL || tilde_home_source_by_name(name, &sources[i]) != 0)
        PyErr_Clear();
      continue;
    }
    if (!PyLong_Check(value)) {
      type_error("home_sources: expected a HomeSource or its name", value);
      return -1;
    }
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(value, &overflow);
    if (v >= 0 && v <= TILDE_HOME_DRIVE_AND_PATH && overflow == 0)
      sources[i] = (int)v;
  }
  return 0;
}

static int set_home_sources(tilde_context *context, PyObject *seq)
{
  if (seq == Py_None)
    return 0;
  if (PyUnicode_Check(seq)) {
    PyErr_SetString(PyExc_TypeError, "home_sources: expected a sequence of sources, not one");
    return -1;
  }
  PyObject *items = PySequence_List(seq);
  if (items == NULL)
    return -1;
  size_t n = (size_t)PyList_Size(items);
  int *sources = PyMem_Calloc(n + 1, sizeof *sources);
  int rc = -1;
  if (sources == NULL)
    PyErr_NoMemory();
  else if (read_sources(items, sources) == 0)
    rc = tilde_context_set_home_sources(context, sources, n);
  if (rc == EINVAL)
    PyErr_SetString(PyExc_ValueError, "home_sources: a source is unknown or given twice");
  else if (rc > 0)
    raise_errno(rc, "home_sources");
  PyMem_Free(sources);
  Py_DECREF(items);
  return rc == 0 ? 0 : -1;
}

static int set_home(tilde_context *context, PyObject *home)
{
  if (home == Py_None)
    return 0;
  text_arg t;
  if (read_c_string(home, "home", &t) != 0)
    return -1;
  int rc = tilde_context_set_home(context, t.data);
  forget_text(&t);
  if (rc == EINVAL) {
    PyErr_SetString(PyExc_ValueError, "home: empty");
    return -1;
  }
  return rc == 0 ? 0 : (raise_errno(rc, "home"), -1);
}

static int set_user_func(context_object *self, PyObject *func)
{
  if (func == Py_None)
    return 0;
  if (!PyCallable_Check(func)) {
    PyErr_SetString(PyExc_TypeError, "user_func: expected a callable or None");
    return -1;
  }
  Py_INCREF(func);
  self->user_func = func;
  return tilde_context_set_user_func(self->context, call_user_func, self);
}

static unsigned flags_of(int strict, int user_database, int remember_users, int shell_quotes,
                         int resolve_home)
{
  return (strict ? TILDE_STRICT : 0) | (user_database ? 0 : TILDE_NO_USER_DATABASE) |
         (remember_users ? TILDE_REMEMBER_USERS : 0) | (shell_quotes ? TILDE_SHELL_QUOTES : 0) |
         (resolve_home ? TILDE_RESOLVE_HOME : 0);
}

/* The user function may hold the context (a closure over it): the
 * collector sees the reference, and may clear it once both are garbage. */
static int context_traverse(context_object *self, visitproc visit, void *arg)
{
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(self->user_func);
  return 0;
}

static int context_clear(context_object *self)
{
  Py_CLEAR(self->user_func);
  return 0;
}

static void context_dealloc(context_object *self)
{
  PyObject_GC_UnTrack(self);
  tilde_context_free(self->context);
  Py_CLEAR(self->user_func);
  PyTypeObject *type = Py_TYPE(self);
  freefunc free_object = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_object(self);
  Py_DECREF(type);
}

/* Another machine's users: passwd lines as bytes, or as a str read as
 * every other text is. */
static int set_user_table(tilde_context *context, PyObject *table)
{
  if (table == Py_None)
    return 0;
  text_arg t;
  if (read_text(table, 0, not_own, "user_table", &t) != 0)
    return -1;
  size_t bad_line = 0;
  int rc = tilde_context_set_user_table(context, t.data, (size_t)t.len, &bad_line);
  forget_text(&t);
  if (rc == EINVAL)
    PyErr_Format(PyExc_ValueError, "user_table: line %zu is not a user's passwd(5) line",
                 bad_line);
  else if (rc != 0)
    raise_errno(rc, "user_table");
  return rc == 0 ? 0 : -1;
}

/* The rules of another machine's paths, by name: "posix" or "windows". */
static int set_rules(tilde_context *context, PyObject *rules)
{
  if (rules == Py_None)
    return 0;
  if (!PyUnicode_Check(rules)) {
    type_error("rules: expected 'posix' or 'windows'", rules);
    return -1;
  }
  int value = PyUnicode_CompareWithASCIIString(rules, "posix") == 0     ? TILDE_RULES_POSIX
              : PyUnicode_CompareWithASCIIString(rules, "windows") == 0 ? TILDE_RULES_WINDOWS
                                                                        : 0;
  if (value == 0) {
    PyErr_Format(PyExc_ValueError, "rules: expected 'posix' or 'windows', not %R", rules);
    return -1;
  }
  int rc = tilde_context_set_rules(context, value);
  return rc == 0 ? 0 : (raise_errno(rc, "rules"), -1);
}

/* Set up once, in __new__: a context is never changed after, so threads
 * may share it. */
static PyObject *context_new(PyTypeObject *type, PyObject *args, PyObject *kwargs)
{
  static char *names[] = {"home",           "named_dirs", "strict",    "user_database",
                          "remember_users", "shell_quotes", "prefixes", "suffixes",
                          "user_func",      "home_sources", "home_aliases", "resolve_home",
                          "user_table",     "rules",        NULL};
  PyObject *home = Py_None, *named_dirs = Py_None, *prefixes = Py_None, *suffixes = Py_None;
  PyObject *user_func = Py_None, *home_sources = Py_None, *home_aliases = Py_None;
  PyObject *user_table = Py_None, *rules = Py_None;
  int strict = 0, user_database = 1, remember_users = 0, shell_quotes = 0, resolve_home = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOppppOOOOOpOO:Context", names, &home,
                                   &named_dirs, &strict, &user_database, &remember_users,
                                   &shell_quotes, &prefixes, &suffixes, &user_func,
                                   &home_sources, &home_aliases, &resolve_home, &user_table,
                                   &rules))
    return NULL;
  allocfunc alloc = (allocfunc)PyType_GetSlot(type, Py_tp_alloc);
  context_object *self = (context_object *)alloc(type, 0);
  if (self == NULL)
    return NULL;
  self->own_texts = ((module_state *)PyType_GetModuleState(type))->own_texts;
  self->context = tilde_context_new();
  if (self->context == NULL) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  unsigned flags = flags_of(strict, user_database, remember_users, shell_quotes, resolve_home);
  int rc = tilde_context_set_flags(self->context, flags);
  /* The rules first: they decide which NAMEs are valid. */
  if (rc != 0 || set_rules(self->context, rules) != 0 || set_home(self->context, home) != 0 ||
      set_named_dirs(self->context, named_dirs) != 0 ||
      set_user_table(self->context, user_table) != 0 ||
      set_table(self->context, prefixes, "prefixes", tilde_context_set_prefixes) != 0 ||
      set_table(self->context, suffixes, "suffixes", tilde_context_set_suffixes) != 0 ||
      set_table(self->context, home_aliases, "home_aliases", tilde_context_set_home_aliases) != 0 ||
      set_home_sources(self->context, home_sources) != 0 ||
      set_user_func(self, user_func) != 0) {
    if (rc != 0)
      raise_errno(rc, "flags");
    Py_DECREF(self);
    return NULL;
  }
  return (PyObject *)self;
}

/* The calls. Each releases the interpreter's lock while the library works:
 * the user database may take its time, and threads may share a context. */

typedef int text_call(const tilde_context *, const char *, size_t, char **, size_t *);

/* A contraction's result: of the text's type, and for a str read character
 * by character the characters that its bytes stand for. */
static PyObject *contracted(const text_arg *t, const char *result, size_t len)
{
  return t->str != NULL ? own_str(result, len) : as_type_of(t->is_str, result, len);
}

/* One of the calls that contract. */
static PyObject *contract_call(context_object *self, PyObject *arg, int path, text_call *call)
{
  text_arg t;
  if (read_text(arg, path, reading(self, own_paths), path ? "path" : "text", &t) != 0)
    return NULL;
  char *result = NULL;
  size_t len = 0;
  int rc;
  Py_BEGIN_ALLOW_THREADS
  rc = call(self->context, t.data, (size_t)t.len, &result, &len);
  Py_END_ALLOW_THREADS
  PyObject *out = rc == 0 ? contracted(&t, result, len) : raise_call_error(self, rc, NULL, &t);
  free(result);
  forget_text(&t);
  return out;
}

/* A word's expansion for a str read character by character: the bytes
 * that its tilde-prefix became, decoded, then the str's own characters for
 * the bytes that the result ends with as the word does (past its "~"). */
static PyObject *expanded_own_word(const text_arg *t, const char *result, size_t len)
{
  size_t word_len = (size_t)t->len, same = 0;
  if (len == word_len && memcmp(result, t->data, len) == 0) {
    Py_INCREF(t->str);
    return t->str;
  }
  while (same + 1 < word_len && same + 1 < len &&
         result[len - 1 - same] == t->data[word_len - 1 - same])
    ++same;
  /* From the first whole character of the bytes that are the same. */
  Py_ssize_t from = character_at(t->offsets, PyUnicode_GetLength(t->str), word_len - same);
  same = word_len - (size_t)t->offsets[from];
  PyObject *head = PyUnicode_DecodeFSDefaultAndSize(result, (Py_ssize_t)(len - same));
  PyObject *tail = head != NULL ? PyUnicode_Substring(t->str, from, PyUnicode_GetLength(t->str))
                                : NULL;
  PyObject *out = tail != NULL ? PyUnicode_Concat(head, tail) : NULL;
  Py_XDECREF(tail);
  Py_XDECREF(head);
  return out;
}

static PyObject *context_expand_word(context_object *self, PyObject *arg)
{
  text_arg t;
  if (read_text(arg, 1, reading(self, own_words), "path", &t) != 0)
    return NULL;
  char *result = NULL;
  size_t len = 0;
  tilde_failure failure = {0, 0, 0};
  int rc;
  Py_BEGIN_ALLOW_THREADS
  rc = tilde_context_expand_word_report(self->context, t.data, (size_t)t.len, &result, &len,
                                        &failure);
  Py_END_ALLOW_THREADS
  PyObject *out = rc != 0        ? raise_call_error(self, rc, &failure, &t)
                  : t.str != NULL ? expanded_own_word(&t, result, len)
                                  : as_type_of(t.is_str, result, len);
  free(result);
  forget_text(&t);
  return out;
}

static PyObject *context_contract(context_object *self, PyObject *arg)
{
  return contract_call(self, arg, 1, tilde_context_contract);
}

static PyObject *context_contract_text(context_object *self, PyObject *arg)
{
  return contract_call(self, arg, 0, tilde_context_contract_text);
}

/* A new Span. */
static PyObject *new_span(PyObject *span_type, Py_ssize_t text_start, Py_ssize_t text_len,
                          Py_ssize_t result_start, Py_ssize_t result_len)
{
  PyObject *span = PyStructSequence_New((PyTypeObject *)span_type);
  if (span == NULL)
    return NULL;
  PyStructSequence_SetItem(span, 0, PyLong_FromSsize_t(text_start));
  PyStructSequence_SetItem(span, 1, PyLong_FromSsize_t(text_len));
  PyStructSequence_SetItem(span, 2, PyLong_FromSsize_t(result_start));
  PyStructSequence_SetItem(span, 3, PyLong_FromSsize_t(result_len));
  if (PyErr_Occurred())
    Py_CLEAR(span);
  return span;
}

/* The spans as a list of Span, their positions those of the text's type. */
static PyObject *span_list(PyObject *span_type, const tilde_span *spans, size_t count,
                           const text_arg *t, const char *result, size_t result_len)
{
  int bytes = !t->is_str || (t->is_ascii && is_ascii_bytes(result, result_len));
  positions in = {t->data, bytes || t->is_ascii, 0, 0, NULL};
  positions out = {result, bytes, 0, 0, NULL};
  PyObject *list = PyList_New((Py_ssize_t)count);
  if (list == NULL)
    return NULL;
  for (size_t i = 0; i < count; ++i) {
    const tilde_span *s = &spans[i];
    Py_ssize_t a, b, c, d;
    PyObject *span = NULL;
    if (position_of(&in, s->text_start, &a) == 0 &&
        position_of(&in, s->text_start + s->text_len, &b) == 0 &&
        position_of(&out, s->result_start, &c) == 0 &&
        position_of(&out, s->result_start + s->result_len, &d) == 0)
      span = new_span(span_type, a, b - a, c, d - c);
    if (span == NULL) {
      Py_DECREF(list);
      return NULL;
    }
    PyList_SetItem(list, (Py_ssize_t)i, span);
    if (PyErr_Occurred()) {
      Py_DECREF(list);
      return NULL;
    }
  }
  return list;
}

/* Appends `piece`, a new reference that it releases, to `pieces`. */
static int append_piece(PyObject *pieces, PyObject *piece)
{
  int rc = piece != NULL ? PyList_Append(pieces, piece) : -1;
  Py_XDECREF(piece);
  return rc;
}

/* Appends to `pieces` the str's own characters from `*copied` to the
 * span's word and what the word became, decoded, and moves *copied past
 * the word and *made past what it became; unless `list` is NULL, puts the
 * span in characters there at `i`. 0, or -1 with an exception set. */
static int append_span(PyObject *span_type, PyObject *pieces, const text_arg *t,
                       const char *result, const tilde_span *s, Py_ssize_t *copied,
                       Py_ssize_t *made, PyObject *list, size_t i)
{
  Py_ssize_t n = PyUnicode_GetLength(t->str);
  Py_ssize_t a = character_at(t->offsets, n, s->text_start);
  Py_ssize_t b = character_at(t->offsets, n, s->text_start + s->text_len);
  PyObject *word = PyUnicode_DecodeFSDefaultAndSize(result + s->result_start,
                                                    (Py_ssize_t)s->result_len);
  Py_ssize_t word_len = word != NULL ? PyUnicode_GetLength(word) : 0;
  if (append_piece(pieces, PyUnicode_Substring(t->str, *copied, a)) != 0 ||
      append_piece(pieces, word) != 0)
    return -1;
  *made += a - *copied;
  if (list != NULL) {
    PyObject *span = new_span(span_type, a, b - a, *made, word_len);
    if (span == NULL)
      return -1;
    PyList_SetItem(list, (Py_ssize_t)i, span);
  }
  *made += word_len;
  *copied = b;
  return 0;
}

/* The expansion of a str read character by character: its own characters
 * between the words that changed, and what each became decoded; and
 * unless `list` is NULL their spans in characters. */
static PyObject *expanded_own_text(PyObject *span_type, const text_arg *t, const char *result,
                                   const tilde_span *spans, size_t count, PyObject **list)
{
  Py_ssize_t copied = 0, made = 0;
  PyObject *pieces = PyList_New(0), *out = NULL;
  if (list != NULL)
    *list = pieces != NULL ? PyList_New((Py_ssize_t)count) : NULL;
  int rc = pieces != NULL && (list == NULL || *list != NULL) ? 0 : -1;
  for (size_t i = 0; rc == 0 && i < count; ++i)
    rc = append_span(span_type, pieces, t, result, &spans[i], &copied, &made,
                     list != NULL ? *list : NULL, i);
  if (rc == 0 &&
      append_piece(pieces, PyUnicode_Substring(t->str, copied, PyUnicode_GetLength(t->str))) == 0) {
    PyObject *empty = PyUnicode_FromStringAndSize(NULL, 0);
    out = empty != NULL ? PyUnicode_Join(empty, pieces) : NULL;
    Py_XDECREF(empty);
  }
  if (out == NULL && list != NULL)
    Py_CLEAR(*list);
  Py_XDECREF(pieces);
  return out;
}

/* expand and expand_spans: the expansion, and for the second the spans,
 * or the word that failed. A str read character by character takes the
 * spans in any case, to be built of its own slices. */
static PyObject *expand_reported(context_object *self, PyObject *arg, int with_spans)
{
  text_arg t;
  if (read_text(arg, 0, reading(self, own_words), "text", &t) != 0)
    return NULL;
  char *result = NULL;
  size_t len = 0, count = 0;
  tilde_span *spans = NULL;
  tilde_failure failure = {0, 0, 0};
  int spanned = with_spans || t.str != NULL;
  int rc;
  Py_BEGIN_ALLOW_THREADS
  rc = tilde_context_expand_report(self->context, t.data, (size_t)t.len, &result, &len,
                                   spanned ? &spans : NULL, spanned ? &count : NULL, &failure);
  Py_END_ALLOW_THREADS
  PyObject *out = NULL;
  if (rc != 0) {
    raise_call_error(self, rc, &failure, &t);
  } else if (t.str != NULL) {
    PyObject *list = NULL;
    PyObject *text = expanded_own_text(state_of(self)->span_type, &t, result, spans, count,
                                       with_spans ? &list : NULL);
    out = text == NULL || !with_spans ? text : PyTuple_Pack(2, text, list);
    if (with_spans) {
      Py_XDECREF(text);
      Py_XDECREF(list);
    }
  } else if (!with_spans) {
    out = as_type_of(t.is_str, result, len);
  } else {
    PyObject *text = as_type_of(t.is_str, result, len);
    PyObject *list =
        text != NULL ? span_list(state_of(self)->span_type, spans, count, &t, result, len) : NULL;
    if (list != NULL)
      out = PyTuple_Pack(2, text, list);
    Py_XDECREF(list);
    Py_XDECREF(text);
  }
  free(spans);
  free(result);
  forget_text(&t);
  return out;
}

static PyObject *context_expand(context_object *self, PyObject *arg)
{
  return expand_reported(self, arg, 0);
}

static PyObject *context_expand_spans(context_object *self, PyObject *arg)
{
  return expand_reported(self, arg, 1);
}

/* The names of a completion as a list of the prefix's type. */
static PyObject *name_list(char **names, size_t count, int is_str)
{
  PyObject *list = PyList_New((Py_ssize_t)count);
  for (size_t i = 0; list != NULL && i < count; ++i) {
    PyObject *name = as_type_of(is_str, names[i], strlen(names[i]));
    if (name == NULL)
      Py_CLEAR(list);
    else
      PyList_SetItem(list, (Py_ssize_t)i, name);
  }
  return list;
}

static int read_max(PyObject *obj, size_t *max)
{
  if (obj == NULL)
    return 0;
  Py_ssize_t n = PyNumber_AsSsize_t(obj, PyExc_OverflowError);
  if (n == -1 && PyErr_Occurred())
    return -1;
  if (n < 0) {
    PyErr_SetString(PyExc_ValueError, "max: negative");
    return -1;
  }
  *max = (size_t)n;
  return 0;
}

static PyObject *context_complete(context_object *self, PyObject *args, PyObject *kwargs)
{
  static char *names_of_args[] = {"prefix", "max", NULL};
  PyObject *prefix, *max_arg = NULL;
  size_t max = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:complete", names_of_args, &prefix,
                                   &max_arg) ||
      read_max(max_arg, &max) != 0)
    return NULL;
  text_arg t;
  if (read_text(prefix, 0, reading(self, own_words), "prefix", &t) != 0)
    return NULL;
  char **names = NULL;
  size_t count = 0;
  int rc;
  Py_BEGIN_ALLOW_THREADS
  rc = tilde_context_complete(self->context, t.data, (size_t)t.len, max, &names, &count);
  Py_END_ALLOW_THREADS
  PyObject *out = rc == 0 ? name_list(names, count, t.is_str) : raise_call_error(self, rc, NULL, &t);
  free(names);
  forget_text(&t);
  return out;
}

/* The byte position of character `cursor` of a str's text: -1 with
 * ValueError when it is past the text's end. */
static Py_ssize_t cursor_byte(PyObject *text, const text_arg *t, Py_ssize_t cursor)
{
  Py_ssize_t length = t->is_str ? PyUnicode_GetLength(text) : t->len;
  if (cursor < 0 || cursor > length) {
    PyErr_SetString(PyExc_ValueError, "cursor: outside the text");
    return -1;
  }
  if (!t->is_str || t->is_ascii)
    return cursor;
  if (t->offsets != NULL)
    return t->offsets[cursor];
  PyObject *head = PyUnicode_Substring(text, 0, cursor);
  PyObject *encoded = head != NULL ? PyUnicode_EncodeFSDefault(head) : NULL;
  Py_XDECREF(head);
  if (encoded == NULL)
    return -1;
  Py_ssize_t n = PyBytes_Size(encoded);
  Py_DECREF(encoded);
  return n;
}

static PyObject *context_complete_at(context_object *self, PyObject *args, PyObject *kwargs)
{
  static char *names_of_args[] = {"text", "cursor", "max", NULL};
  PyObject *text, *max_arg = NULL;
  Py_ssize_t cursor;
  size_t max = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "On|O:complete_at", names_of_args, &text,
                                   &cursor, &max_arg) ||
      read_max(max_arg, &max) != 0)
    return NULL;
  text_arg t;
  if (read_text(text, 0, reading(self, own_words), "text", &t) != 0)
    return NULL;
  PyObject *out = NULL;
  Py_ssize_t at = cursor_byte(text, &t, cursor);
  char **names = NULL;
  size_t count = 0, start = 0, len = 0;
  int rc = 0;
  if (at >= 0) {
    Py_BEGIN_ALLOW_THREADS
    rc = tilde_context_complete_at(self->context, t.data, (size_t)t.len, (size_t)at, max, &start,
                                   &len, &names, &count);
    Py_END_ALLOW_THREADS
    positions p = positions_of(&t);
    Py_ssize_t first, end;
    if (rc != 0)
      raise_call_error(self, rc, NULL, &t);
    else if (len == 0)
      out = Py_BuildValue("(nn[])", cursor, (Py_ssize_t)0);
    else if (position_of(&p, start, &first) == 0 && position_of(&p, start + len, &end) == 0) {
      PyObject *list = name_list(names, count, t.is_str);
      if (list != NULL)
        out = Py_BuildValue("(nnN)", first, end - first, list);
    }
  }
  free(names);
  forget_text(&t);
  return out;
}

static PyObject *context_home(context_object *self, PyObject *unused)
{
  (void)unused;
  char *home = NULL;
  size_t len = 0;
  int source = 0, rc;
  Py_BEGIN_ALLOW_THREADS
  rc = tilde_context_home(self->context, &home, &len, &source);
  Py_END_ALLOW_THREADS
  if (rc == ENOENT && !PyErr_Occurred())
    Py_RETURN_NONE;
  if (rc != 0)
    return PyErr_Occurred() ? NULL : raise_errno(rc, "home");
  PyObject *path = PyUnicode_DecodeFSDefaultAndSize(home, (Py_ssize_t)len);
  free(home);
  PyObject *kind = path != NULL ? PyObject_CallFunction(state_of(self)->home_source_enum, "i", source) : NULL;
  PyObject *out = kind != NULL ? PyTuple_Pack(2, path, kind) : NULL;
  Py_XDECREF(kind);
  Py_XDECREF(path);
  return out;
}

static PyMethodDef context_methods[] = {
    {"expand", (PyCFunction)context_expand, METH_O,
     "expand(text)\n--\n\nEvery tilde word of the text expanded."},
    {"expand_word", (PyCFunction)context_expand_word, METH_O,
     "expand_word(word)\n--\n\nThe word expanded as one word, which may hold any byte."},
    {"contract", (PyCFunction)context_contract, METH_O,
     "contract(path)\n--\n\nThe path with the home or a named directory it begins with "
     "written as ~ or ~NAME."},
    {"contract_text", (PyCFunction)context_contract_text, METH_O,
     "contract_text(text)\n--\n\nEvery path of the text contracted, the rest copied."},
    {"expand_spans", (PyCFunction)context_expand_spans, METH_O,
     "expand_spans(text)\n--\n\n(result, [Span]): the expansion and where each word that "
     "changed stands in the text and in the result."},
    {"complete", (PyCFunction)(void (*)(void))context_complete, METH_VARARGS | METH_KEYWORDS,
     "complete(prefix, max=0)\n--\n\nThe names NAME of ~NAME that begin with the prefix, "
     "sorted, at most max of them (0: all)."},
    {"complete_at", (PyCFunction)(void (*)(void))context_complete_at,
     METH_VARARGS | METH_KEYWORDS,
     "complete_at(text, cursor, max=0)\n--\n\n(word_start, word_len, [names]): the ~NAME "
     "word at the cursor and the names that complete it; (cursor, 0, []) outside one."},
    {"home", (PyCFunction)context_home, METH_NOARGS,
     "home()\n--\n\n(home, HomeSource) that ~ takes now, or None when no source gives one."},
    {NULL, NULL, 0, NULL}};

static PyType_Slot context_slots[] = {
    {Py_tp_dealloc, context_dealloc},
    {Py_tp_traverse, context_traverse},
    {Py_tp_clear, context_clear},
    {Py_tp_doc, "Context(home=None, named_dirs=None, strict=False, user_database=True, "
                "remember_users=False, shell_quotes=False, prefixes=None, suffixes=None, "
                "user_func=None, home_sources=None, home_aliases=None, resolve_home=False, "
                "user_table=None, rules=None)\n--\n\n"
                "What tilde words mean and where they are; set once, shared by threads."},
    {Py_tp_methods, context_methods},
    {Py_tp_new, context_new},
    {0, NULL}};

static PyType_Spec context_spec = {"marvesk.Context", sizeof(context_object), 0,
                                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, context_slots};

/* The module. */

static PyStructSequence_Field span_fields[] = {
    {"text_start", "where the word starts in the text"},
    {"text_len", "its length"},
    {"result_start", "where its expansion starts in the result"},
    {"result_len", "its length"},
    {NULL, NULL}};

static PyStructSequence_Desc span_desc = {
    "marvesk.Span", "A tilde word that expansion changed, in the text and in the result.",
    span_fields, 4};

static PyObject *table_tuple(const char *const *table)
{
  PyObject *list = PyList_New(0);
  for (; list != NULL && *table != NULL; ++table) {
    PyObject *entry = PyUnicode_FromString(*table);
    if (entry == NULL || PyList_Append(list, entry) != 0)
      Py_CLEAR(list);
    Py_XDECREF(entry);
  }
  PyObject *tuple = list != NULL ? PyList_AsTuple(list) : NULL;
  Py_XDECREF(list);
  return tuple;
}

/* An IntEnum of the module, whose pairs of names and values Py_BuildValue
 * makes of `format` and what follows. */
static PyObject *int_enum(PyObject *module, const char *name, const char *format, ...)
{
  va_list members;
  va_start(members, format);
  PyObject *pairs = Py_VaBuildValue(format, members);
  va_end(members);
  PyObject *enum_module = PyImport_ImportModule("enum");
  PyObject *int_enum_type = enum_module != NULL ? PyObject_GetAttrString(enum_module, "IntEnum")
                                                : NULL;
  PyObject *made = NULL;
  if (pairs != NULL && int_enum_type != NULL) {
    PyObject *args = Py_BuildValue("(sO)", name, pairs);
    PyObject *kwargs = Py_BuildValue("{ss}", "module", "marvesk");
    if (args != NULL && kwargs != NULL)
      made = PyObject_Call(int_enum_type, args, kwargs);
    Py_XDECREF(args);
    Py_XDECREF(kwargs);
  }
  if (made != NULL && PyModule_AddObject(module, name, made) == 0)
    Py_INCREF(made);
  else
    Py_CLEAR(made);
  Py_XDECREF(pairs);
  Py_XDECREF(int_enum_type);
  Py_XDECREF(enum_module);
  return made;
}

static int add_object(PyObject *module, const char *name, PyObject *object)
{
  if (object == NULL || PyModule_AddObject(module, name, object) != 0) {
    Py_XDECREF(object);
    return -1;
  }
  return 0;
}

/* `name` of module `module_name`: a new reference, or NULL with an
 * exception set. */
static PyObject *imported(const char *module_name, const char *name)
{
  PyObject *module = PyImport_ImportModule(module_name);
  PyObject *found = module != NULL ? PyObject_GetAttrString(module, name) : NULL;
  Py_XDECREF(module);
  return found;
}

/* Whether a str's bytes are UTF-8 with surrogateescape (own_text.h): 1 or
 * 0, or -1 with an exception set. */
static int reads_own_texts(void)
{
  PyObject *encoding = imported("sys", "getfilesystemencoding");
  PyObject *errors = encoding != NULL ? imported("sys", "getfilesystemencodeerrors") : NULL;
  PyObject *e = errors != NULL ? PyObject_CallObject(encoding, NULL) : NULL;
  PyObject *h = e != NULL ? PyObject_CallObject(errors, NULL) : NULL;
  int own = -1;
  if (h != NULL)
    own = PyUnicode_Check(e) && PyUnicode_Check(h) && PyUnicode_CompareWithASCIIString(e, "utf-8") == 0 &&
          PyUnicode_CompareWithASCIIString(h, "surrogateescape") == 0;
  Py_XDECREF(h);
  Py_XDECREF(e);
  Py_XDECREF(errors);
  Py_XDECREF(encoding);
  return own;
}

/* Fills the module and its state; 0, or -1 with an exception set. */
static int module_exec(PyObject *module)
{
  module_state *state = PyModule_GetState(module);
  state->context_type = PyType_FromModuleAndSpec(module, &context_spec, NULL);
  state->span_type = (PyObject *)PyStructSequence_NewType(&span_desc);
  state->error_class = imported("marvesk._errors", "error_class");
  state->own_texts = reads_own_texts();
  if (state->context_type == NULL || state->span_type == NULL || state->error_class == NULL ||
      state->own_texts < 0)
    return -1;
  Py_INCREF(state->context_type);
  Py_INCREF(state->span_type);
  if (add_object(module, "Context", state->context_type) != 0 ||
      add_object(module, "Span", state->span_type) != 0 ||
      add_object(module, "PATH_LIST_PREFIXES", table_tuple(tilde_path_list_prefixes)) != 0 ||
      add_object(module, "PATH_LIST_SUFFIXES", table_tuple(tilde_path_list_suffixes)) != 0 ||
      add_object(module, "FREE_TEXT_PREFIXES", table_tuple(tilde_free_text_prefixes)) != 0 ||
      add_object(module, "FREE_TEXT_SUFFIXES", table_tuple(tilde_free_text_suffixes)) != 0)
    return -1;
  state->home_source_enum = int_enum(module, "HomeSource",
                                     "((si)(si)(si)(si)(si)(si)(si))", "CONTEXT", 0, "VARIABLE",
                                     TILDE_HOME_VARIABLE, "EFFECTIVE_USER",
                                     TILDE_HOME_EFFECTIVE_USER, "REAL_USER",
                                     TILDE_HOME_REAL_USER, "SUDO_USER", TILDE_HOME_SUDO_USER,
                                     "PROFILE", TILDE_HOME_PROFILE, "DRIVE_AND_PATH",
                                     TILDE_HOME_DRIVE_AND_PATH);
  if (state->home_source_enum == NULL)
    return -1;
  state->reason_enum = int_enum(module, "Reason", "((si)(si)(si)(si))", "UNKNOWN_USER",
                                TILDE_FAILED_UNKNOWN_USER, "NO_HOME", TILDE_FAILED_NO_HOME,
                                "LOOKUP", TILDE_FAILED_LOOKUP, "USER_FUNC",
                                TILDE_FAILED_USER_FUNC);
  return state->reason_enum != NULL ? 0 : -1;
}

static int module_traverse(PyObject *module, visitproc visit, void *arg)
{
  module_state *state = PyModule_GetState(module);
  PyObject *held[] = {state->error_class, state->home_source_enum, state->reason_enum,
                      state->span_type, state->context_type};
  for (size_t i = 0; i < sizeof held / sizeof *held; ++i)
    Py_VISIT(held[i]);
  return 0;
}

static int module_clear(PyObject *module)
{
  module_state *state = PyModule_GetState(module);
  Py_CLEAR(state->error_class);
  Py_CLEAR(state->home_source_enum);
  Py_CLEAR(state->reason_enum);
  Py_CLEAR(state->span_type);
  Py_CLEAR(state->context_type);
  return 0;
}

static void module_free(void *module)
{
  module_clear(module);
}

static PyModuleDef_Slot module_slots[] = {{Py_mod_exec, module_exec}, {0, NULL}};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "marvesk._marvesk",
    "The library's contexts; use the marvesk package, which documents them.",
    sizeof(module_state),
    NULL,
    module_slots,
    module_traverse,
    module_clear,
    module_free};

PyMODINIT_FUNC PyInit__marvesk(void)
{
  return PyModuleDef_Init(&module_def);
}
