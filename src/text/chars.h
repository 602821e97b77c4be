// Inline XML 1.0 character-class tests for the scanners. Code points below
// U+0100 are answered by one lookup in a class table; larger ones fall back
// to the exported predicates and their range groups.
#ifndef QUARNIX_SRC_TEXT_CHARS_H
#define QUARNIX_SRC_TEXT_CHARS_H

#include <cstdint>

#include "quarnix/text.h"

namespace qx {

// Bits of kLatin1Class; tools/gen_char_tables.py writes the table.
enum : uint8_t {
  kClassBaseChar = 0x01,  // BaseChar
  kClassDigit = 0x02,     // Digit
  kClassExtender = 0x04,  // Extender
  kClassBlank = 0x08,     // S: space, tab, LF, CR
  kClassChar = 0x10,      // Char
  kClassPubid = 0x20,     // PubidChar
};

// Class bits of every code point below U+0100.
extern const uint8_t kLatin1Class[256];

inline bool char_has(unsigned int c, uint8_t bits) { return (kLatin1Class[c] & bits) != 0; }

inline bool is_blank(unsigned int c) { return c < 0x100 && char_has(c, kClassBlank); }

inline bool is_char(unsigned int c) {
  if (c < 0x100) return char_has(c, kClassChar);
  return c < 0xD800 || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

inline bool is_base_char(unsigned int c) {
  return c < 0x100 ? char_has(c, kClassBaseChar) : xmlCharInRange(c, &xmlIsBaseCharGroup) != 0;
}

inline bool is_digit(unsigned int c) {
  return c < 0x100 ? char_has(c, kClassDigit) : xmlCharInRange(c, &xmlIsDigitGroup) != 0;
}

inline bool is_extender(unsigned int c) {
  return c < 0x100 ? char_has(c, kClassExtender) : xmlCharInRange(c, &xmlIsExtenderGroup) != 0;
}

inline bool is_combining(unsigned int c) {
  return c >= 0x100 && xmlCharInRange(c, &xmlIsCombiningGroup) != 0;
}

inline bool is_ideographic(unsigned int c) {
  return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0x3021 && c <= 0x3029) || c == 0x3007;
}

// Letter of XML 1.0 Appendix B: BaseChar or Ideographic.
inline bool is_letter(unsigned int c) { return is_base_char(c) || is_ideographic(c); }

}  // namespace qx

#endif  // QUARNIX_SRC_TEXT_CHARS_H
