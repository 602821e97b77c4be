/* quarnix/text.h - byte strings, UTF-8 helpers and XML character classes.
 * Strings are zero-terminated UTF-8 with int lengths; a returned string
 * belongs to the caller, who frees it with xmlFree. Every function accepts
 * null pointers and answers null, 0 or -1 for them as documented. */
#ifndef QUARNIX_TEXT_H
#define QUARNIX_TEXT_H

#include <quarnix/runtime.h> /* xmlChar, QUARNIX_API, memory hooks */
#include <stdarg.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QUARNIX_ATTR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUARNIX_ATTR_PRINTF(fmt, args)
#endif

QUARNIX_BEGIN_DECLS

/* ---- Duplication. Results come from xmlMalloc; null on failure. ---- */

/* Copies exactly n bytes of s (the caller guarantees they are readable)
 * into a new string of n + 1 bytes. Null if s is null, n < 0 or memory
 * runs out. */
QUARNIX_API xmlChar *xmlStrndup(const xmlChar *s, int n);

/* Copies s. Null for null, for a string of 2^31 bytes or more, or when
 * memory runs out. */
QUARNIX_API xmlChar *xmlStrdup(const xmlChar *s);

/* Copies at most n bytes of the C string s, stopping after a 0 byte;
 * n + 1 bytes are allocated. Null if s is null, n < 0 or memory runs out. */
QUARNIX_API xmlChar *xmlCharStrndup(const char *s, int n);

/* Copies the C string s. Null for null or when memory runs out. */
QUARNIX_API xmlChar *xmlCharStrdup(const char *s);

/* Copies up to n bytes of s from byte offset start; the copy stops early
 * at the end of s. Null if s is null, start or n is negative, or s has no
 * byte at offset start. */
QUARNIX_API xmlChar *xmlStrsub(const xmlChar *s, int start, int n);

/* Copies the first n UTF-8 characters of s (fewer if s ends first). Null
 * if s is null, n < 0 or memory runs out. */
QUARNIX_API xmlChar *xmlUTF8Strndup(const xmlChar *s, int n);

/* Copies n UTF-8 characters of s from character start. Null if s is null,
 * either number is negative, s is malformed or ends within its first start
 * characters. */
QUARNIX_API xmlChar *xmlUTF8Strsub(const xmlChar *s, int start, int n);

/* ---- Comparison. Identical pointers (also two nulls) are equal; a null
 * first argument is less (-1), a null second argument greater (1);
 * otherwise the difference of the first differing bytes, unsigned. ---- */

QUARNIX_API int xmlStrcmp(const xmlChar *a, const xmlChar *b);

/* 1 if a and b hold the same bytes, else 0 (0 when only one is null). */
QUARNIX_API int xmlStrEqual(const xmlChar *a, const xmlChar *b);

/* 1 when qname equals prefix ":" local, else 0. With a null prefix, the
 * same as xmlStrEqual(local, qname). 0 when local or qname is null. */
QUARNIX_API int xmlStrQEqual(const xmlChar *prefix, const xmlChar *local, const xmlChar *qname);

/* Compares at most n bytes; n <= 0 gives 0 whatever a and b are. */
QUARNIX_API int xmlStrncmp(const xmlChar *a, const xmlChar *b, int n);

/* Case-insensitive forms: bytes "A"-"Z" fold to "a"-"z" (ASCII only). */
QUARNIX_API int xmlStrcasecmp(const xmlChar *a, const xmlChar *b);
QUARNIX_API int xmlStrncasecmp(const xmlChar *a, const xmlChar *b, int n);

/* Compares the first UTF-8 character of a and b. A null a gives 0 if b is
 * null too, else -1; 0 when a does not start with a lead byte. */
QUARNIX_API int xmlUTF8Charcmp(const xmlChar *a, const xmlChar *b);

/* ---- Searching and measuring. ---- */

/* Byte length of s; 0 for null and for 2^31 bytes or more. */
QUARNIX_API int xmlStrlen(const xmlChar *s);

/* First occurrence of byte c in s; null if none, for null s or c = 0. */
QUARNIX_API const xmlChar *xmlStrchr(const xmlChar *s, xmlChar c);

/* First occurrence of t in s; s itself for an empty t; null if absent or
 * either is null. */
QUARNIX_API const xmlChar *xmlStrstr(const xmlChar *s, const xmlChar *t);

/* xmlStrstr with ASCII case folding. */
QUARNIX_API const xmlChar *xmlStrcasestr(const xmlChar *s, const xmlChar *t);

/* Byte size of the UTF-8 sequence led by s[0] (1-7, from the lead byte's
 * leading one bits); -1 for null, a continuation byte or 0xFF. */
QUARNIX_API int xmlUTF8Size(const xmlChar *s);

/* Number of UTF-8 characters in s; -1 for null or a malformed sequence,
 * 0 when the count reaches 2^31. */
QUARNIX_API int xmlUTF8Strlen(const xmlChar *s);

/* Byte size of the first n characters of s (stops at the terminator);
 * 0 for null or n <= 0. */
QUARNIX_API int xmlUTF8Strsize(const xmlChar *s, int n);

/* Pointer to character i of s (the terminator for i equal to the length);
 * null for null s, negative i, a shorter string or a malformed sequence. */
QUARNIX_API const xmlChar *xmlUTF8Strpos(const xmlChar *s, int i);

/* Character index of the first occurrence of the UTF-8 character at c in
 * s; -1 if absent, if either is null or s is malformed. */
QUARNIX_API int xmlUTF8Strloc(const xmlChar *s, const xmlChar *c);

/* Decodes the UTF-8 character at s. On entry *len is the number of readable
 * bytes; on success it gets the character's byte count and the code point
 * is returned. Overlong forms, surrogates, values above U+10FFFF, bad lead
 * or continuation bytes and cut-short input give -1 with 0 in *len; a null
 * len gives -1 and nothing is stored. */
QUARNIX_API int xmlGetUTF8Char(const xmlChar *s, int *len);

/* 1 if s is well-formed UTF-8 (leads 0xxxxxxx, 110xxxxx, 1110xxxx and
 * 11110xxx with the matching number of continuation bytes), else 0; 0 for
 * null. Overlong forms and surrogates are not checked. */
QUARNIX_API int xmlCheckUTF8(const xmlChar *s);

/* Writes the UTF-8 encoding of code point val to out (room for 4 bytes)
 * and returns its byte count; 0, writing nothing, for null out, a negative
 * value or one above U+10FFFF. */
QUARNIX_API int xmlCopyCharMultiByte(xmlChar *out, int val);

/* As xmlCopyCharMultiByte; the first argument is ignored. */
QUARNIX_API int xmlCopyChar(int len, xmlChar *out, int val);

/* ---- Concatenation. ---- */

/* Appends n bytes of t to s, reallocating s, and returns the new string.
 * t null or n = 0: s unchanged. s null: a copy of n bytes of t. n < 0 or a
 * length past 2^31 - 1: null with s untouched. If reallocation fails, s is
 * released and the result is null: never use s after this call. */
QUARNIX_API xmlChar *xmlStrncat(xmlChar *s, const xmlChar *t, int n);

/* A new string: s followed by the first n bytes of t (all of t if n < 0);
 * s is unchanged. t null or n = 0: a copy of s. Null on overflow past
 * 2^31 - 1 bytes or when memory runs out. */
QUARNIX_API xmlChar *xmlStrncatNew(const xmlChar *s, const xmlChar *t, int n);

/* Appends t to s as xmlStrncat does. t null: s; s null: a copy of t. */
QUARNIX_API xmlChar *xmlStrcat(xmlChar *s, const xmlChar *t);

/* ---- Formatting. ---- */

/* Formats into buf of size bytes with the C library's bounded formatting,
 * always terminating buf. Returns the untruncated length the C library
 * reported; -1 if buf or format is null or size is negative. */
QUARNIX_API int xmlStrPrintf(xmlChar *buf, int size, const char *format, ...)
    QUARNIX_ATTR_PRINTF(3, 4);
QUARNIX_API int xmlStrVPrintf(xmlChar *buf, int size, const char *format, va_list args)
    QUARNIX_ATTR_PRINTF(3, 0);

/* ---- XML 1.0 character classes. ---- */

/* An inclusive range of code points up to U+FFFF. */
typedef struct xmlCharSRange xmlCharSRange;
typedef xmlCharSRange *xmlCharSRangePtr;
struct xmlCharSRange {
  uint16_t low;  /* first code point */
  uint16_t high; /* last code point */
};

/* An inclusive range of code points above U+FFFF. */
typedef struct xmlCharLRange xmlCharLRange;
typedef xmlCharLRange *xmlCharLRangePtr;
struct xmlCharLRange {
  uint32_t low;  /* first code point */
  uint32_t high; /* last code point */
};

/* One character class as ascending, disjoint range lists. */
typedef struct xmlCharRangeGroup xmlCharRangeGroup;
typedef xmlCharRangeGroup *xmlCharRangeGroupPtr;
struct xmlCharRangeGroup {
  int shortCount;                   /* number of short ranges */
  int longCount;                    /* number of long ranges */
  const xmlCharSRange *shortRanges; /* ranges up to U+FFFF */
  const xmlCharLRange *longRanges;  /* ranges above U+FFFF */
};

/* Constant class tables, shared by all threads. The BaseChar, Digit and
 * Extender groups hold only the ranges at or above U+0100. */
QUARNIX_API extern const xmlCharRangeGroup xmlIsBaseCharGroup;
QUARNIX_API extern const xmlCharRangeGroup xmlIsCharGroup;
QUARNIX_API extern const xmlCharRangeGroup xmlIsCombiningGroup;
QUARNIX_API extern const xmlCharRangeGroup xmlIsDigitGroup;
QUARNIX_API extern const xmlCharRangeGroup xmlIsExtenderGroup;
QUARNIX_API extern const xmlCharRangeGroup xmlIsIdeographicGroup;

/* 1 for the PubidChar bytes (space, CR, LF, ASCII letters and digits and
 * -'()+,./:=?;!*#@$_%), 0 for every other byte. */
QUARNIX_API extern const unsigned char xmlIsPubidChar_tab[256];

/* 1 if c lies in one of group's ranges, else 0; 0 for a null group. */
QUARNIX_API int xmlCharInRange(unsigned int c, const xmlCharRangeGroup *group);

/* Class predicates on a code point: 1 if c belongs to the class, else 0. */
QUARNIX_API int xmlIsBaseChar(unsigned int c);
QUARNIX_API int xmlIsBlank(unsigned int c);
QUARNIX_API int xmlIsChar(unsigned int c);
QUARNIX_API int xmlIsCombining(unsigned int c);
QUARNIX_API int xmlIsDigit(unsigned int c);
QUARNIX_API int xmlIsExtender(unsigned int c);
QUARNIX_API int xmlIsIdeographic(unsigned int c);
QUARNIX_API int xmlIsPubidChar(unsigned int c);

QUARNIX_END_DECLS

#endif /* QUARNIX_TEXT_H */
