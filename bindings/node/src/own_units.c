/* Strings by their code units, through bytes that the library reads. */
#include "own_units.h"

#include <stdint.h>
#include <stdlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

static int is_high(uint32_t u)
{
  return u >= 0xD800 && u < 0xDC00;
}

static int is_low(uint32_t u)
{
  return u >= 0xDC00 && u < 0xE000;
}

/* Code point `c` as UTF-8 at `to`: the place after it. */
static unsigned char *put_utf8(uint32_t c, unsigned char *to)
{
  if (c < 0x80) {
    *to++ = (unsigned char)c;
  } else if (c < 0x800) {
    *to++ = (unsigned char)(0xC0 | c >> 6);
    *to++ = (unsigned char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *to++ = (unsigned char)(0xE0 | c >> 12);
    *to++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
    *to++ = (unsigned char)(0x80 | (c & 0x3F));
  } else {
    *to++ = (unsigned char)(0xF0 | c >> 18);
    *to++ = (unsigned char)(0x80 | (c >> 12 & 0x3F));
    *to++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
    *to++ = (unsigned char)(0x80 | (c & 0x3F));
  }
  return to;
}

size_t units_into_bytes(const char16_t *units, size_t count, int lone, char *bytes, int *saw_lone)
{
  unsigned char *to = (unsigned char *)bytes;
  size_t i = 0;
  *saw_lone = 0;
  /* Most text is ASCII: its head a byte a unit, eight at a time where
   * the processor has SSE2, then in a loop of its own. */
#ifdef __SSE2__
  const __m128i high = _mm_set1_epi16((short)0xFF80), none = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8) {
    __m128i eight = _mm_loadu_si128((const __m128i *)(units + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(eight, high), none)) != 0xFFFF)
      break;
    _mm_storel_epi64((__m128i *)(to + i), _mm_packus_epi16(eight, eight));
  }
#endif
  for (; i < count && units[i] < 0x80; ++i)
    to[i] = (unsigned char)units[i];
  for (to += i; i < count; ++i) {
    uint32_t c = units[i];
    if (c < 0x80) {
      *to++ = (unsigned char)c;
      continue;
    }
    if (is_high(c) && i + 1 < count && is_low(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00U);
    } else if (is_high(c) || is_low(c)) {
      *saw_lone = 1;
      c = lone ? c : 0xFFFD;
    }
    to = put_utf8(c, to);
  }
  return (size_t)((char *)to - bytes);
}

/* The length of a UTF-8 character from its first byte: 0 for a byte that
 * begins none. */
static size_t lead_length(unsigned char lead)
{
  if (lead < 0x80)
    return 1;
  if (lead < 0xC2)
    return 0;
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

/* The length of the character whose bytes begin at `s` (`left` of them),
 * and its value in *c: 0 where they are none. A surrogate's three bytes
 * are a character here. */
static size_t character(const unsigned char *s, size_t left, uint32_t *c)
{
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  size_t n = lead_length(s[0]);
  if (n == 0 || n > left)
    return 0;
  uint32_t value = n == 1 ? s[0] : s[0] & (0x7Fu >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80)
      return 0;
    value = value << 6 | (s[i] & 0x3Fu);
  }
  if (value < least[n] || value > 0x10FFFF)
    return 0;
  *c = value;
  return n;
}

char16_t *bytes_as_units(const char *bytes, size_t len, size_t *count)
{
  if (len > SIZE_MAX / sizeof(char16_t) - 1)
    return NULL;
  char16_t *out = malloc((len + 1) * sizeof *out);
  if (out == NULL)
    return NULL;
  const unsigned char *s = (const unsigned char *)bytes;
  size_t n = 0;
  for (size_t i = 0; i < len;) {
    uint32_t c = 0xFFFD;
    size_t step = character(s + i, len - i, &c);
    i += step != 0 ? step : 1;
    if (c >= 0x10000) {
      out[n++] = (char16_t)(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = (char16_t)c;
    }
  }
  *count = n;
  return out;
}
