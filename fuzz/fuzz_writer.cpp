// Fuzz target for the text writer: the input is a program of writer calls
// (one byte picks the call, the following bytes its arguments), run
// against a memory writer or, when the first byte is odd, a document
// writer whose push parser reads the text as it is produced. Calls in the
// wrong place must be refused cleanly; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarnix/quarnix.h"

namespace {

// Only reinterprets the pointer for the library's xmlChar API; no copy is made, so the string must
// outlive the call.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// name() indexes this with byte() % 6, so the array must keep exactly six entries: adding one
// leaves it unreachable, and removing one reads past the end.
constexpr const char* kNames[] = {"a", "b", "p:c", "xml", "d-e", "q"};
// uri() indexes this with byte() % 3; the empty string lets namespace calls receive an empty URI.
constexpr const char* kUris[] = {"urn:a", "urn:b", ""};

// Decodes the writer program: a cursor over the input hands out operation codes and arguments, and
// every argument is derived from the next bytes.
class Program {
 public:
  Program(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }
  // Past the end it yields 0 without advancing, so a truncated program still produces valid
  // arguments: name "a", no prefix, empty text, count 0.
  unsigned byte() { return p_ < end_ ? *p_++ : 0; }
  const xmlChar* name() { return X(kNames[byte() % 6]); }
  const xmlChar* uri() { return X(kUris[byte() % 3]); }
  const xmlChar* prefix() { return byte() % 2 ? X("p") : nullptr; }
  // A string of the next n input bytes (n from the input, at most 64);
  // it stays valid until the next call.
  const xmlChar* text() {
    // The length runs from 0 to 64 and is clamped to the bytes left. For example, byte 70 gives 5,
    // but with only 3 bytes remaining it gives 3. Embedded 0 bytes shorten what callers see.
    size_t n = byte() % 65;
    if (n > size_t(end_ - p_)) n = size_t(end_ - p_);
    memcpy(buf_, p_, n);
    buf_[n] = 0;
    p_ += n;
    return reinterpret_cast<const xmlChar*>(buf_);
  }
  int count() { return int(byte() % 80); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  // 64 bytes plus the terminator; text() reuses it, so each returned pointer is overwritten by the
  // next call.
  char buf_[66];
};

// Each step's byte % 30 selects one writer call. Results are ignored, so refused calls just move
// on to the next step.
void run(xmlTextWriter* w, Program& prog) {
  while (!prog.done()) {
    switch (prog.byte() % 30) {
      case 0:
        xmlTextWriterStartElement(w, prog.name());
        break;
      case 1:
        xmlTextWriterEndElement(w);
        break;
      case 2:
        xmlTextWriterFullEndElement(w);
        break;
      case 3:
        xmlTextWriterStartAttribute(w, prog.name());
        break;
      case 4:
        xmlTextWriterEndAttribute(w);
        break;
      case 5:
        xmlTextWriterWriteString(w, prog.text());
        break;
      case 6:
        xmlTextWriterWriteRaw(w, prog.text());
        break;
      case 7:
        xmlTextWriterStartComment(w);
        break;
      case 8:
        xmlTextWriterEndComment(w);
        break;
      case 9:
        xmlTextWriterStartPI(w, prog.name());
        break;
      case 10:
        xmlTextWriterEndPI(w);
        break;
      case 11:
        xmlTextWriterStartCDATA(w);
        break;
      case 12:
        xmlTextWriterEndCDATA(w);
        break;
      case 13: {
        // Arguments are read into locals first because C++ leaves the evaluation order of call
        // arguments unspecified; this fixes which input byte feeds which argument.
        const xmlChar* n = prog.name();
        bool pub = prog.byte() % 2;
        xmlTextWriterStartDTD(w, n, pub ? X("-//P//EN") : nullptr, X("s.dtd"));
        break;
      }
      case 14:
        xmlTextWriterEndDTD(w);
        break;
      case 15:
        xmlTextWriterStartDTDElement(w, prog.name());
        break;
      case 16:
        xmlTextWriterEndDTDElement(w);
        break;
      case 17: {
        int pe = int(prog.byte() % 2);
        xmlTextWriterStartDTDEntity(w, pe, prog.name());
        break;
      }
      case 18:
        xmlTextWriterEndDTDEntity(w);
        break;
      case 19: {
        const xmlChar* pre = prog.prefix();
        const xmlChar* n = prog.name();
        xmlTextWriterStartElementNS(w, pre, n, prog.uri());
        break;
      }
      case 20: {
        const xmlChar* pre = prog.prefix();
        const xmlChar* n = prog.name();
        xmlTextWriterStartAttributeNS(w, pre, n, prog.uri());
        break;
      }
      case 21: {
        // The count is read before the text, and the length is clamped to the text's length up to
        // its first 0 byte. For example, count 50 with text "abc" encodes 3 bytes, never past the
        // buffer.
        int len = prog.count();
        const xmlChar* t = prog.text();
        int avail = int(strlen(reinterpret_cast<const char*>(t)));
        xmlTextWriterWriteBase64(w, reinterpret_cast<const char*>(t), 0, len < avail ? len : avail);
        break;
      }
      case 22:
        xmlTextWriterSetIndent(w, int(prog.byte() % 2));
        break;
      case 23:
        xmlTextWriterStartDocument(w, nullptr, prog.byte() % 2 ? "ISO-8859-1" : nullptr, nullptr);
        break;
      case 24:
        xmlTextWriterEndDocument(w);
        break;
      case 25:
        xmlTextWriterWriteDTDNotation(w, prog.name(), nullptr, X("n"));
        break;
      case 26:
        xmlTextWriterWriteDTDExternalEntityContents(w, nullptr, X("e.xml"), nullptr);
        break;
      case 27:
        xmlTextWriterStartDTDAttlist(w, prog.name());
        break;
      case 28:
        xmlTextWriterSetQuoteChar(w, prog.byte() % 2 ? '\'' : '"');
        break;
      // Only value 29 reaches this, since the switch takes byte % 30.
      default:
        xmlTextWriterWriteFormatString(w, "%d", prog.count());
        break;
    }
  }
  // Runs once more after the program so anything still open is closed before the writer is freed.
  xmlTextWriterEndDocument(w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // data[0] is read as the mode byte, so empty input is skipped.
  if (size == 0 || size > (1 << 16)) return 0;
  Program prog(data + 1, size - 1);
  if (data[0] % 2 != 0) {
    xmlDoc* doc = nullptr;
    xmlTextWriter* w = xmlNewTextWriterDoc(&doc, 0);
    if (w != nullptr) run(w, prog);
    xmlFreeTextWriter(w);
    xmlFreeDoc(doc);
  } else {
    xmlBuffer* buf = xmlBufferCreate();
    // The writer is created only if the buffer exists; xmlBufferFree accepts the null left when
    // creation fails.
    xmlTextWriter* w = buf != nullptr ? xmlNewTextWriterMemory(buf) : nullptr;
    if (w != nullptr) run(w, prog);
    xmlFreeTextWriter(w);
    xmlBufferFree(buf);
  }
  // Clears the last-error state so errors from refused calls in one input do not carry into the
  // next run.
  xmlResetLastError();
  return 0;
}
