/* Texts that their own bytes do not give back, character by character. */
#include "own_text.h"

/* Character `c` at `out` as own_bytes writes it: its length. */
static Py_ssize_t put_character(Py_UCS4 c, int escapes, unsigned char *out)
{
  if (c < 0x80 || (escapes && c >= 0xDC80 && c <= 0xDCFF)) {
    out[0] = (unsigned char)(c < 0x80 ? c : c - 0xDC00);
    return 1;
  }
  if (c < 0x800) {
    out[0] = (unsigned char)(0xC0 | c >> 6);
    out[1] = (unsigned char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (unsigned char)(0xE0 | c >> 12);
    out[1] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
    out[2] = (unsigned char)(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = (unsigned char)(0xF0 | c >> 18);
  out[1] = (unsigned char)(0x80 | (c >> 12 & 0x3F));
  out[2] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
  out[3] = (unsigned char)(0x80 | (c & 0x3F));
  return 4;
}

PyObject *own_bytes(PyObject *str, int escapes, Py_ssize_t **offsets)
{
  Py_ssize_t n = PyUnicode_GetLength(str);
  if (n < 0)
    return NULL;
  if (n > PY_SSIZE_T_MAX / 4 - 1)
    return PyErr_NoMemory();
  Py_UCS4 *chars = PyUnicode_AsUCS4Copy(str);
  Py_ssize_t *at = chars != NULL ? PyMem_New(Py_ssize_t, n + 1) : NULL;
  unsigned char *out = at != NULL ? PyMem_Malloc(4 * (size_t)n + 1) : NULL;
  PyObject *bytes = NULL;
  if (out != NULL) {
    Py_ssize_t len = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
      at[i] = len;
      len += put_character(chars[i], escapes, out + len);
    }
    at[n] = len;
    bytes = PyBytes_FromStringAndSize((const char *)out, len);
  } else if (chars != NULL) {
    PyErr_NoMemory();
  }
  PyMem_Free(out);
  PyMem_Free(chars);
  if (bytes == NULL) {
    PyMem_Free(at);
    return NULL;
  }
  *offsets = at;
  return bytes;
}

Py_ssize_t character_at(const Py_ssize_t *offsets, Py_ssize_t count, size_t byte)
{
  Py_ssize_t low = 0, high = count;
  while (low < high) {
    Py_ssize_t mid = low + (high - low) / 2;
    if ((size_t)offsets[mid] < byte)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

/* The length of a UTF-8 character from its first byte: 0 for a byte that
 * begins none. */
static int lead_length(unsigned char lead)
{
  if (lead < 0x80)
    return 1;
  if (lead < 0xC2)
    return 0;
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

/* The length of the character whose bytes begin at `s` (`left` of them),
 * and the character in *c: 0 where they are no UTF-8 character. Surrogates
 * are characters here. */
static int utf8_character(const unsigned char *s, size_t left, Py_UCS4 *c)
{
  static const Py_UCS4 least[] = {0, 0, 0x80, 0x800, 0x10000};
  int n = lead_length(s[0]);
  if (n == 0 || (size_t)n > left)
    return 0;
  Py_UCS4 value = n == 1 ? s[0] : s[0] & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80)
      return 0;
    value = value << 6 | (s[i] & 0x3F);
  }
  if (value < least[n] || value > 0x10FFFF)
    return 0;
  *c = value;
  return n;
}

PyObject *own_str(const char *data, size_t len)
{
  if (len > (size_t)PY_SSIZE_T_MAX / sizeof(Py_UCS4))
    return PyErr_NoMemory();
  Py_UCS4 *chars = PyMem_New(Py_UCS4, len + 1);
  if (chars == NULL)
    return PyErr_NoMemory();
  const unsigned char *s = (const unsigned char *)data;
  size_t n = 0;
  for (size_t i = 0; i < len;) {
    Py_UCS4 c;
    int step = utf8_character(s + i, len - i, &c);
    chars[n++] = step != 0 ? c : (Py_UCS4)(0xDC00 + s[i]);
    i += step != 0 ? (size_t)step : 1;
  }
  /* Lone surrogates pass as the characters they are. */
  int native = 0;
  PyObject *str = PyUnicode_DecodeUTF32((const char *)chars, (Py_ssize_t)(n * sizeof *chars),
                                        "surrogatepass", &native);
  PyMem_Free(chars);
  return str;
}
