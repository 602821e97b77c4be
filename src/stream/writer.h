// Internal side of the text writer: the writer record, its stack of open
// constructs and pending namespace declarations, the summing output helper
// and the pieces the element, DTD, format and tree-writer files share.
#ifndef QUARNIX_SRC_STREAM_WRITER_H
#define QUARNIX_SRC_STREAM_WRITER_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "quarnix/io.h"
#include "quarnix/parser.h"
#include "quarnix/tree.h"
#include "quarnix/xmlwriter.h"
#include "runtime/vec.h"

namespace qx::writer {

// What the innermost open construct is; the values are the interface's
// state numbers.
enum State : uint8_t {
  kNone = 0,
  kName = 1,       // start tag open, attributes may follow
  kAttribute = 2,  // inside an attribute value
  kText = 3,       // element content
  kPI = 4,         // PI target written
  kPIText = 5,     // PI content
  kCData = 6,
  kDtd = 7,      // DOCTYPE open
  kDtdText = 8,  // internal subset open
  kDtdElem = 9,  // element declaration open
  kDtdElemText = 10,
  kDtdAttl = 11,  // attribute-list declaration open
  kDtdAttlText = 12,
  kDtdEnty = 13,  // general entity declaration open
  kDtdEntyText = 14,
  kDtdPent = 15,  // parameter entity declaration open
  kComment = 16,
};

// One open construct. Names live in the writer's name arena (offsets stay
// valid when it grows); comments and CDATA sections have none.
struct Entry {
  uint32_t name_off;  // start of the name in the arena
  uint32_t name_len;  // bytes of the name (0: none)
  State state;
  uint8_t tail;  // comment: last byte was '-'; PI: '?'; CDATA: count of trailing ']'
};

// A namespace declaration waiting for its element's start tag to close.
struct PendingNs {
  xmlChar* name;  // "xmlns" or "xmlns:" prefix (owned)
  xmlChar* uri;   // namespace name (owned)
  size_t depth;   // stack depth of the element it was declared for
};

}  // namespace qx::writer

struct xmlTextWriter {
  xmlOutputBuffer* out;                      // destination, owned; null once closed
  qx::Vec<qx::writer::Entry> stack;          // open constructs, innermost last
  qx::Vec<xmlChar> names;                    // names of the open constructs, 0-terminated
  qx::Vec<qx::writer::PendingNs> pendingNs;  // declarations not yet written
  int indent;                                // non-zero: indentation on
  int needIndent;                            // 1: an end tag may be indented
  xmlChar* indentString;                     // one level of indentation (owned)
  int indentLen;                             // its length
  xmlChar quoteChar;                         // '"' or '\''
  xmlParserCtxt* parserCtxt;                 // push parser of the document and tree writers
  int callerOwnsDoc;                         // 1: the built document is not freed with the writer
  xmlParserCtxt* pushCtxt;                   // the parser the output feeds, or null
  xmlDoc* scratchDoc;                        // holds the output encoding for attribute escaping
  bool outputReported;                       // the output's failure was reported
};

namespace qx::writer {

// Reports the failure the output holds, once per writer.
[[gnu::cold]] void report_output(xmlTextWriter* w);

// Sums the results of output writes; after the first failure it writes
// nothing more and the result is -1.
class Out {
 public:
  explicit Out(xmlTextWriter* w)
      : w_(w), out_(w->out), ok_(w->out != nullptr && w->out->error == 0) {}
  ~Out() {
    if (out_ != nullptr && out_->error != 0 && !w_->outputReported) report_output(w_);
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  void put(const char* s, size_t n) {
    if (!ok_ || n == 0) return;
    if (n > size_t(INT_MAX)) {
      ok_ = false;
      return;
    }
    add(xmlOutputBufferWrite(out_, int(n), s));
  }
  void put(const xmlChar* s, size_t n) { put(reinterpret_cast<const char*>(s), n); }
  void put(const char* s) { put(s, strlen(s)); }
  void put(const xmlChar* s) { put(reinterpret_cast<const char*>(s)); }
  void put(char c) { put(&c, 1); }
  // Writes the pieces with one output call when they fit a small block:
  // markup is many short pieces, and each output call has a cost.
  struct Piece {
    const void* s;
    size_t n;
  };
  void put_all(std::initializer_list<Piece> pieces) {
    char block[256];
    size_t used = 0;
    for (const Piece& p : pieces) {
      if (p.n > sizeof block - used) {
        put(block, used);
        used = 0;
        if (p.n > sizeof block) {
          put(static_cast<const char*>(p.s), p.n);
          continue;
        }
      }
      memcpy(block + used, p.s, p.n);
      used += p.n;
    }
    put(block, used);
  }
  // Adds the result of a nested writer call.
  void add(int r) {
    if (r < 0)
      ok_ = false;
    else
      total_ = total_ > INT_MAX - r ? INT_MAX : total_ + r;
  }
  // True while nothing failed (and the output still takes text).
  bool ok() const { return ok_ && out_->error == 0; }
  void fail() { ok_ = false; }
  int result() const { return ok() ? total_ : -1; }
  xmlOutputBuffer* output() const { return out_; }

 private:
  xmlTextWriter* w_;
  xmlOutputBuffer* out_;
  bool ok_;
  int total_ = 0;
};

// Sum of a chain of writer calls; -1 as soon as one fails.
class Chain {
 public:
  bool add(int r) {
    if (r < 0) failed_ = true;
    if (!failed_) total_ = total_ > INT_MAX - r ? INT_MAX : total_ + r;
    return !failed_;
  }
  int result() const { return failed_ ? -1 : total_; }

 private:
  int total_ = 0;
  bool failed_ = false;
};

// Null and empty names are refused by every Start call.
inline bool empty_name(const xmlChar* name) { return name == nullptr || name[0] == 0; }

// Innermost open construct, or null.
inline Entry* top(xmlTextWriter* w) { return w->stack.empty() ? nullptr : &w->stack.back(); }
inline const xmlChar* entry_name(xmlTextWriter* w, const Entry& e) {
  return w->names.data() + e.name_off;
}

// Pushes a construct named name (may be null). False when memory runs out
// (nothing pushed; the caller reports).
[[nodiscard]] bool push(xmlTextWriter* w, const xmlChar* name, State state);
void pop(xmlTextWriter* w);

// Reports a writer failure (fatal, in the writer domain) with a fixed
// message; code XML_ERR_NO_MEMORY falls back to the non-allocating report.
[[gnu::cold]] void report(int code, const char* msg);

// Indentation of the innermost construct: the indent string depth - 1
// times.
void write_indent(xmlTextWriter* w, Out& o);

// What the first content of the innermost construct writes first.
void open_content(xmlTextWriter* w, Out& o);

// Writes len bytes after open_content: the text path shared by raw text,
// Base64 and BinHex.
int write_raw(xmlTextWriter* w, const xmlChar* text, size_t len);

// Writes s between the writer's quote characters.
void put_quoted(xmlTextWriter* w, Out& o, const xmlChar* s);

// True when the innermost construct belongs to the DOCTYPE.
bool in_dtd(State s);

// The Write calls: the result of their Start call, then the content (when
// not null) as xmlTextWriterWriteString writes it, then the End call. The
// sum, or -1 as soon as one step fails.
int finish_write(xmlTextWriter* w, int started, const xmlChar* content, int (*end)(xmlTextWriter*));

// Formats into a new string (xmlFree); null on failure (reported).
[[nodiscard]] xmlChar* format_text(const char* format, va_list ap)
    __attribute__((format(printf, 1, 0)));

}  // namespace qx::writer

#endif  // QUARNIX_SRC_STREAM_WRITER_H
