// Fuzz target for the converters: the first byte picks an encoding, among
// every built-in name (converted here or through iconv) and a few iconv-only
// ones. The rest is decoded to UTF-8 (text D), D is encoded back (E), and E
// decoded again must give D unless the encoder had to write character
// references for what the encoding lacks. The raw bytes are also encoded as
// if they were UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarnix/buffer.h"
#include "quarnix/encoding.h"

namespace {

constexpr const char* kNames[] = {
    "UTF-8",       "UTF-16LE",    "UTF-16BE",    "UTF-16",      "ISO-8859-1",  "US-ASCII",
    "HTML",        "UCS-4",       "UCS-4LE",     "UCS-4BE",     "UCS-2",       "IBM037",
    "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",  "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",
    "ISO-8859-8",  "ISO-8859-9",  "ISO-8859-10", "ISO-8859-11", "ISO-8859-13", "ISO-8859-14",
    "ISO-8859-15", "ISO-8859-16", "ISO-2022-JP", "SHIFT_JIS",   "EUC-JP",      "windows-1252",
    "ASCII",       "UTF16",       "UCS2",        "UTF-7",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

std::string text_of(xmlBufferPtr b) {
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(b)), xmlBufferLength(b));
}

// Decodes in (emptied) into out until the converter stops making progress;
// false when bytes were left over.
bool decode(xmlCharEncodingHandler* h, xmlBufferPtr out, xmlBufferPtr in) {
  for (int round = 0; round < 4 && xmlBufferLength(in) > 0; ++round) {
    if (xmlCharEncInFunc(h, out, in) <= 0) break;
  }
  bool whole = xmlBufferLength(in) == 0;
  xmlBufferEmpty(in);
  return whole;
}

// Encodes in (emptied) into out after the encoder's preamble; false when it
// stopped on an error before the end.
bool encode(xmlCharEncodingHandler* h, xmlBufferPtr out, xmlBufferPtr in) {
  xmlCharEncOutFunc(h, out, nullptr);
  for (int round = 0; round < 4 && xmlBufferLength(in) > 0; ++round) {
    if (xmlCharEncOutFunc(h, out, in) <= 0) break;
  }
  bool whole = xmlBufferLength(in) == 0;
  xmlBufferEmpty(in);
  return whole;
}

// A handler for one direction; UTF-8 has no converter of its own unless
// asked for by name.
xmlCharEncodingHandler* open(const char* name, xmlCharEncFlags dir) {
  xmlCharEncodingHandler* h = nullptr;
  if (std::strcmp(name, "UTF-8") == 0) return xmlFindCharEncodingHandler(name);
  if (xmlCreateCharEncodingHandler(name, dir, nullptr, nullptr, &h) != 0) return nullptr;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const char* name = kNames[data[0] % kNameCount];
  xmlCharEncodingHandler* in_h = open(name, XML_ENC_INPUT);
  xmlCharEncodingHandler* out_h = open(name, XML_ENC_OUTPUT);
  xmlBufferPtr in = xmlBufferCreate();
  xmlBufferPtr decoded = xmlBufferCreate();
  xmlBufferPtr encoded = xmlBufferCreate();
  xmlBufferPtr again = xmlBufferCreate();
  if (in != nullptr && decoded != nullptr && encoded != nullptr && again != nullptr) {
    if (in_h != nullptr) {
      xmlBufferAdd(in, data + 1, static_cast<int>(size - 1));
      decode(in_h, decoded, in);
    }
    if (out_h != nullptr) {
      std::string d = text_of(decoded);
      xmlBufferAdd(in, xmlBufferContent(decoded), xmlBufferLength(decoded));
      bool whole = encode(out_h, encoded, in);
      if (in_h != nullptr && whole) {
        // A fresh decoder: a stateful one (a byte order mark seen, an
        // ISO-2022-JP shift) must start over.
        xmlCharEncCloseFunc(in_h);
        in_h = open(name, XML_ENC_INPUT);
        if (in_h != nullptr) {
          xmlBufferAdd(in, xmlBufferContent(encoded), xmlBufferLength(encoded));
          bool again_whole = decode(in_h, again, in);
          std::string d2 = text_of(again);
          bool refs = d.find('&') == std::string::npos && d2.find('&') != std::string::npos;
          // An encoder may open with a byte order mark, which decodes as
          // U+FEFF.
          if (d2.compare(0, 3, "\xEF\xBB\xBF") == 0 && d2.size() == d.size() + 3) d2.erase(0, 3);
          // A decoder may hold back a tail that could still begin a longer
          // sequence (an ISO-2022-JP escape such as ESC ? at the very end,
          // passed through as text when more bytes follow): then what was
          // decoded must begin the text.
          if (!again_whole) d.resize(std::min(d.size(), d2.size()));
          if (!refs && d2 != d) {
            fprintf(stderr,
                    "%s: decoding the encoded text gives another text (%zu bytes, was %zu)\n", name,
                    d2.size(), d.size());
            abort();
          }
        }
      }
      // Raw bytes as if they were UTF-8.
      xmlBufferEmpty(encoded);
      xmlBufferAdd(in, data + 1, static_cast<int>(size - 1));
      encode(out_h, encoded, in);
    }
  }
  xmlBufferFree(in);
  xmlBufferFree(decoded);
  xmlBufferFree(encoded);
  xmlBufferFree(again);
  xmlCharEncCloseFunc(in_h);
  xmlCharEncCloseFunc(out_h);

  // The legacy Latin-1 converters with a cramped output.
  unsigned char out[64];
  int outlen = sizeof(out);
  int inlen = static_cast<int>(size - 1);
  xmlUTF8ToIsolat1(out, &outlen, data + 1, &inlen);
  outlen = sizeof(out);
  inlen = static_cast<int>(size - 1);
  xmlIsolat1ToUTF8(out, &outlen, data + 1, &inlen);
  return 0;
}
