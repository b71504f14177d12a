/* A str that its own bytes do not give back (a lone surrogate, or surrogate
 * escapes whose bytes make UTF-8 characters): its bytes for the library,
 * made character by character, with where each character's bytes begin, so
 * that a result is built from the str's own slices. Only where the file
 * system's encoding is UTF-8 with surrogateescape (POSIX): Windows' keeps
 * every surrogate. */
#ifndef MARVESK_OWN_TEXT_H
#define MARVESK_OWN_TEXT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* The bytes of `str`, each character as UTF-8, a surrogate escape
 * (U+DC80 to U+DCFF) as its byte where `escapes` is set, any other
 * surrogate as its three bytes; *offsets (from PyMem, length + 1 entries)
 * where each character's bytes begin. NULL with an exception set. */
PyObject *own_bytes(PyObject *str, int escapes, Py_ssize_t **offsets);

/* The character at whose bytes byte position `byte` begins (the number of
 * characters before it), of `count` characters. */
Py_ssize_t character_at(const Py_ssize_t *offsets, Py_ssize_t count, size_t byte);

/* The `len` bytes at `data` as own_bytes without escapes makes them, back:
 * UTF-8 and the three bytes of a surrogate, and any other byte as its
 * surrogate escape. NULL with an exception set. */
PyObject *own_str(const char *data, size_t len);

#endif
