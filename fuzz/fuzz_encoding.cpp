// Fuzz target for the converters: the first byte picks an encoding; the
// rest is decoded to UTF-8, and both that and the raw bytes are encoded
// back.
#include <cstddef>
#include <cstdint>

#include "quarnix/buffer.h"
#include "quarnix/encoding.h"

namespace {

constexpr const char* kNames[] = {
    "UTF-16LE",   "UTF-16BE",   "UTF-16",      "ISO-8859-1", "ASCII", "US-ASCII",
    "ISO-8859-2", "ISO-8859-7", "ISO-8859-15", "UCS-4",      "UCS-2", "EBCDIC",
    "SHIFT_JIS",  "EUC-JP",     "ISO-2022-JP", "HTML",       "UTF-8", "windows-1252",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const char* name = kNames[data[0] % kNameCount];
  xmlCharEncodingHandler* handler = nullptr;
  if (xmlCreateCharEncodingHandler(name,
                                   static_cast<xmlCharEncFlags>(XML_ENC_INPUT | XML_ENC_OUTPUT),
                                   nullptr, nullptr, &handler) != 0 ||
      handler == nullptr) {
    return 0;
  }
  xmlBufferPtr in = xmlBufferCreate();
  xmlBufferPtr decoded = xmlBufferCreate();
  xmlBufferPtr encoded = xmlBufferCreate();
  if (in != nullptr && decoded != nullptr && encoded != nullptr) {
    xmlBufferAdd(in, data + 1, static_cast<int>(size - 1));
    // Feed in until the converter stops making progress.
    for (int round = 0; round < 4 && xmlBufferLength(in) > 0; ++round) {
      if (xmlCharEncInFunc(handler, decoded, in) <= 0) break;
    }
    xmlBufferEmpty(in);
    xmlBufferAdd(in, xmlBufferContent(decoded), xmlBufferLength(decoded));
    xmlCharEncOutFunc(handler, encoded, nullptr);
    for (int round = 0; round < 4 && xmlBufferLength(in) > 0; ++round) {
      if (xmlCharEncOutFunc(handler, encoded, in) <= 0) break;
    }
    // Raw bytes as if they were UTF-8.
    xmlBufferEmpty(in);
    xmlBufferAdd(in, data + 1, static_cast<int>(size - 1));
    xmlCharEncOutFunc(handler, encoded, in);
  }
  xmlBufferFree(in);
  xmlBufferFree(decoded);
  xmlBufferFree(encoded);
  xmlCharEncCloseFunc(handler);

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
