/* A string that its UTF-8 would not give back (a lone surrogate) by its
 * code units: each as UTF-8, a lone surrogate as the three bytes of its
 * value, and back. Contraction reads such a string this way, as its
 * result copies the text. */
#ifndef MARVESK_OWN_UNITS_H
#define MARVESK_OWN_UNITS_H

#include <node_api.h>

#include <stddef.h>

/* The `count` units at `units` as bytes at `bytes`, which has room for 3
 * a unit: their length, and in *saw_lone whether a lone surrogate was
 * among them. It is its own three bytes where `lone` is set, else
 * U+FFFD's, as V8's UTF-8 has it. */
size_t units_into_bytes(const char16_t *units, size_t count, int lone, char *bytes, int *saw_lone);

/* The `len` bytes at `bytes` back as units, in a block from malloc (NULL
 * when memory runs out), and their count in *count; a byte of no
 * character is U+FFFD. */
char16_t *bytes_as_units(const char *bytes, size_t len, size_t *count);

#endif
