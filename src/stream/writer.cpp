// The text writer: construction over an output buffer, a file or an
// xmlBuffer, settings, the document, element, attribute, text, comment,
// PI and CDATA calls. Text is escaped for where it goes: content with the
// entity encoder, attribute values with the serializer's attribute rules,
// and comments, PIs and CDATA sections as they are, with the sequences
// that would end them early broken up.
#include "stream/writer.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <new>

#include "io/encoding.h"
#include "quarnix/encoding.h"
#include "quarnix/entities.h"
#include "quarnix/error.h"
#include "quarnix/text.h"
#include "runtime/error.h"
#include "save/save.h"
#include "text/buf.h"

namespace qx::writer {

// Open entries keep their names end to end in one byte array, each followed by a zero byte; an
// entry records its offset and length, both of which must fit in 32 bits with room for the
// terminator. Example: pushing "a" and then "bc" stores a\0bc\0 at offsets 0 and 2. A null name
// stores only the terminator.
bool push(xmlTextWriter* w, const xmlChar* name, State state) {
  size_t off = w->names.size();
  size_t len = name != nullptr ? strlen(reinterpret_cast<const char*>(name)) : 0;
  if (off > UINT32_MAX - 1 || len > UINT32_MAX - 1 - off) return false;
  // Reserving before pushing the entry means a failure leaves both the stack and the name array
  // unchanged.
  if (!w->names.reserve(off + len + 1)) return false;
  if (!w->stack.push(Entry{uint32_t(off), uint32_t(len), state, 0})) return false;
  // Room was reserved: these cannot fail.
  if (len > 0) (void)w->names.append(name, len);
  (void)w->names.push(0);
  return true;
}

// Truncates the name array back to the top entry's offset, dropping its name and terminator along
// with the entry.
void pop(xmlTextWriter* w) {
  (void)w->names.resize(w->stack.back().name_off);  // shrinking never fails
  w->stack.pop_back();
}

// A memory error with no message goes to the memory reporter. Any other error is raised as fatal,
// with the message passed through "%s" so that a % in it is not read as a format.
void report(int code, const char* msg) {
  if (code == XML_ERR_NO_MEMORY && msg == nullptr) {
    xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_WRITER, nullptr);
    return;
  }
  int res = xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_WRITER, code,
                          XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", msg);
  // If raising the error fails, a memory error is reported instead.
  if (res < 0) xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_WRITER, nullptr);
}

void report_output(xmlTextWriter* w) {
  // Records that the output error was reported, then raises the output buffer's stored code with
  // the standard message for that code.
  w->outputReported = true;
  int code = w->out->error;
  if (code == XML_ERR_NO_MEMORY) {
    report(code, nullptr);
    return;
  }
  int res = xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_WRITER, code,
                          XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s\n",
                          xmlErrorMessageOfCode(code));
  if (res < 0) xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_WRITER, nullptr);
}

// Writes one indent string for each open entry after the first. Called after push, the new entry
// counts: the root, at size 1, gets none, and its child, at size 2, gets one.
void write_indent(xmlTextWriter* w, Out& o) {
  for (size_t i = 1; i < w->stack.size(); ++i) o.put(w->indentString, size_t(w->indentLen));
}

void put_quoted(xmlTextWriter* w, Out& o, const xmlChar* s) {
  o.put(char(w->quoteChar));
  o.put(s);
  o.put(char(w->quoteChar));
}

// Relies on the DTD states lying next to each other, from kDtd to kDtdPent, in State.
bool in_dtd(State s) { return s >= kDtd && s <= kDtdPent; }

}  // namespace qx::writer

namespace {

using namespace qx::writer;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Bytes the content escaper changes: the markup characters, the double
// quote and carriage return. Text without them is written as it is.
constexpr std::array<bool, 256> kContentSpecial = [] {
  std::array<bool, 256> t{};
  t['&'] = t['<'] = t['>'] = t['"'] = t['\r'] = true;
  return t;
}();

// Writes the queued namespace declarations, newest first, as attributes of
// the start tag being closed. On failure the rest are discarded.
void flush_pending_ns(xmlTextWriter* w, Out& o) {
  // Each declaration is written through xmlTextWriterWriteAttribute while the entry is still in
  // name state. Its strings are freed whether or not the write succeeds.
  while (!w->pendingNs.empty()) {
    PendingNs ns = w->pendingNs.back();
    w->pendingNs.pop_back();
    // Once the output has failed, no more writes are tried, and -1 is recorded for the
    // declaration.
    int r = o.ok() ? xmlTextWriterWriteAttribute(w, ns.name, ns.uri) : -1;
    xmlFree(ns.name);
    xmlFree(ns.uri);
    o.add(r);
    if (r < 0) {
      for (PendingNs& rest : w->pendingNs) {
        xmlFree(rest.name);
        xmlFree(rest.uri);
      }
      w->pendingNs.clear();
      return;
    }
  }
}

// Frees every queued declaration, at any depth, and empties the queue.
void discard_pending_ns(xmlTextWriter* w) {
  for (PendingNs& ns : w->pendingNs) {
    xmlFree(ns.name);
    xmlFree(ns.uri);
  }
  w->pendingNs.clear();
}

// Closes the start tag of the innermost element (in name or attribute
// state): ends the attribute, writes the pending declarations and ">",
// and a line break when indenting and newline is set.
void close_start_tag(xmlTextWriter* w, Out& o, bool newline) {
  // An open attribute is closed first, so its closing quote comes before the declarations and the
  // '>'.
  if (top(w)->state == kAttribute) o.add(xmlTextWriterEndAttribute(w));
  flush_pending_ns(w, o);
  o.put('>');
  if (newline && w->indent != 0) o.put('\n');
  top(w)->state = kText;
}

// Keeps the tail of text written into a comment, PI or CDATA section up to
// date, for the breaking-up of closing sequences across calls.
void track_tail(Entry* e, const xmlChar* text, size_t len) {
  // The tail is what the next call's escaping must carry over: for comments, whether the last byte
  // was a hyphen; for PIs, whether it was a question mark; for CDATA, the number of trailing ']'
  // bytes, up to 2.
  if (e == nullptr || len == 0) return;
  switch (e->state) {
    case kComment:
      e->tail = text[len - 1] == '-';
      break;
    case kPIText:
      e->tail = text[len - 1] == '?';
      break;
    case kCData: {
      size_t n = 0;
      while (n < 2 && n < len && text[len - 1 - n] == ']') ++n;
      // When the whole text is brackets, the run continues the stored tail; otherwise only the new
      // trailing run counts. Example: with tail 1, "]" gives 2, while "x]" gives 1.
      size_t t = n == len ? e->tail + n : n;
      e->tail = uint8_t(t > 2 ? 2 : t);
      break;
    }
    default:
      break;
  }
}

// Writes text into a comment, PI or CDATA section: "--" becomes "- -" in
// comments, "?>" becomes "? >" in PIs, and "]]>" ends the CDATA section
// and opens a new one before the ">".
void put_protected(Out& o, Entry* e, const xmlChar* text) {
  // Copies text in runs. Each run is written up to the byte that would complete a closing
  // sequence, then the break is written, and the next run starts at that byte. Starting from the
  // stored tail catches sequences split across calls. Example: after a comment text ending in '-',
  // "-x" is written as " -x".
  const xmlChar* run = text;
  const xmlChar* p = text;
  unsigned tail = e->tail;
  switch (e->state) {
    case kComment:
      for (; *p != 0; ++p) {
        if (*p != '-') {
          tail = 0;
          continue;
        }
        if (tail != 0) {
          o.put(run, size_t(p - run));
          o.put(' ');
          run = p;
        }
        tail = 1;
      }
      break;
    case kPIText:
      for (; *p != 0; ++p) {
        // A '>' right after a '?' gets a space before it, so "a?>b" becomes "a? >b".
        if (*p == '>' && tail != 0) {
          o.put(run, size_t(p - run));
          o.put(' ');
          run = p;
        }
        tail = *p == '?';
      }
      break;
    default:  // CDATA
      for (; *p != 0; ++p) {
        // The bracket count stops at 2, so "]]]>" is still caught. The '>' then opens the new
        // section, and "]]>" comes out as "]]]]><![CDATA[>", which reads back as "]]>".
        if (*p == ']') {
          if (tail < 2) ++tail;
          continue;
        }
        if (*p == '>' && tail == 2) {
          o.put(run, size_t(p - run));
          o.put("]]><![CDATA[");
          run = p;
        }
        tail = 0;
      }
      break;
  }
  o.put(run, size_t(p - run));
  // Stores the tail for the next call on the same entry.
  e->tail = uint8_t(tail);
}

// Writes an attribute value. With single quotes around values, the single
// quotes inside become references; the rest goes through the serializer's
// attribute escaping.
void put_attr_text(xmlTextWriter* w, Out& o, const xmlChar* text) {
  xmlOutputBuffer* out = o.output();
  // With single quotes, each apostrophe becomes &apos; and the pieces between go to
  // xmlSerializeAttrText separately. Example: "it's" becomes "it", "&apos;", "s". Each piece is
  // copied, because that call takes a zero-terminated string.
  if (w->quoteChar == '\'' && strchr(reinterpret_cast<const char*>(text), '\'') != nullptr) {
    const xmlChar* p = text;
    for (;;) {
      const char* q = strchr(reinterpret_cast<const char*>(p), '\'');
      size_t n = q != nullptr ? size_t(reinterpret_cast<const xmlChar*>(q) - p)
                              : strlen(reinterpret_cast<const char*>(p));
      if (n > 0) {
        xmlChar* part = xmlStrndup(p, int(n));
        // A failed copy reports a memory error and fails the output; pieces already written stay
        // in it.
        if (part == nullptr) {
          report(XML_ERR_NO_MEMORY, nullptr);
          o.fail();
          return;
        }
        qx::xmlSerializeAttrText(out, w->scratchDoc, part);
        xmlFree(part);
      }
      if (q == nullptr) break;
      o.put("&apos;");
      p = reinterpret_cast<const xmlChar*>(q) + 1;
    }
  } else {
    // With double quotes, the whole value goes through the serializer's attribute escaping in one
    // call.
    qx::xmlSerializeAttrText(out, w->scratchDoc, text);
  }
}

// Writes text escaped as element content (after open_content). Text
// without special characters is written in place; other text goes through
// the entity encoder.
int write_content_text(xmlTextWriter* w, const xmlChar* text) {
  const xmlChar* p = text;
  while (*p != 0 && !kContentSpecial[*p]) ++p;
  if (*p == 0) return write_raw(w, text, size_t(p - text));
  xmlChar* escaped = xmlEncodeSpecialChars(nullptr, text);
  if (escaped == nullptr) {
    report(XML_ERR_NO_MEMORY, nullptr);
    return -1;
  }
  int r = write_raw(w, escaped, strlen(reinterpret_cast<const char*>(escaped)));
  xmlFree(escaped);
  return r;
}

}  // namespace

namespace qx::writer {

void open_content(xmlTextWriter* w, Out& o) {
  // Moves the innermost entry from its opening state to its content state and writes what
  // separates them: '>' after the pending declarations for a start tag, a space after a PI target,
  // " [" for the DOCTYPE, a space for element and attribute-list declarations, and a space plus
  // the quote for entities. Content states are left alone, so repeated calls add nothing.
  Entry* e = top(w);
  if (e == nullptr) return;
  switch (e->state) {
    case kName:
      flush_pending_ns(w, o);
      o.put('>');
      // Writing the declarations goes through the attribute calls, which leave the entry in name
      // state, so the state is set to text afterwards.
      top(w)->state = kText;
      break;
    case kPI:
      o.put(' ');
      e->state = kPIText;
      break;
    case kDtd:
      o.put(" [");
      e->state = kDtdText;
      break;
    case kDtdElem:
      o.put(' ');
      e->state = kDtdElemText;
      break;
    case kDtdAttl:
      o.put(' ');
      e->state = kDtdAttlText;
      break;
    case kDtdEnty:
    case kDtdPent:
      o.put(' ');
      o.put(char(w->quoteChar));
      e->state = kDtdEntyText;
      break;
    default:
      break;
  }
}

// Shared by raw and unescaped writes: opens content, writes the bytes unescaped, updates the
// closing-sequence tail, and clears needIndent so the next end tag stays on the same line as the
// text.
int write_raw(xmlTextWriter* w, const xmlChar* text, size_t len) {
  Out o(w);
  open_content(w, o);
  o.put(text, len);
  track_tail(top(w), text, len);
  w->needIndent = 0;
  return o.result();
}

int finish_write(xmlTextWriter* w, int started, const xmlChar* content,
                 int (*end)(xmlTextWriter*)) {
  // Start, then optional content, then end. Each result is added to the chain, and the first
  // failure returns -1 without the later steps, so a failed start is never ended. Null content
  // skips the string step.
  Chain c;
  if (!c.add(started)) return -1;
  if (content != nullptr && !c.add(xmlTextWriterWriteString(w, content))) return -1;
  if (!c.add(end(w))) return -1;
  return c.result();
}

xmlChar* format_text(const char* format, va_list ap) {
  // Grows by 1024 bytes from 1024 until the text fits with a byte to spare.
  size_t size = 1024;
  for (;;) {
    auto* buf = static_cast<char*>(xmlMallocAtomic(size));
    if (buf == nullptr) {
      report(XML_ERR_NO_MEMORY, "xmlTextWriterVSprintf : out of memory!\n");
      return nullptr;
    }
    va_list copy;
    va_copy(copy, ap);
    // ap is copied for each try, because vsnprintf consumes the list it is given.
    int n = vsnprintf(buf, size, format, copy);
    va_end(copy);
    // A formatting error returns null without a report.
    if (n < 0) {
      xmlFree(buf);
      return nullptr;
    }
    // The text is kept only when its length is at least two below the size. Example: 1500
    // characters at size 1024 gives need 1502, and the size is rounded up to 2048.
    if (size_t(n) < size - 1) return reinterpret_cast<xmlChar*>(buf);
    xmlFree(buf);
    size_t need = size_t(n) + 2;
    size = (need + 1023) / 1024 * 1024;
  }
}

}  // namespace qx::writer

extern "C" {

// ---- Construction ----

QUARNIX_API xmlTextWriterPtr xmlNewTextWriter(xmlOutputBufferPtr out) {
  if (out == nullptr) return nullptr;
  void* mem = xmlMalloc(sizeof(xmlTextWriter));
  if (mem == nullptr) {
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriter : out of memory!\n");
    return nullptr;
  }
  // Built in xmlMalloc memory with placement new, so it is released by an explicit destructor call
  // followed by xmlFree, as both this function and xmlFreeTextWriter do.
  auto* w = new (mem) xmlTextWriter{};
  // Defaults: a one-space indent string and double quotes around values.
  w->indentString = xmlStrdup(X(" "));
  w->indentLen = 1;
  w->quoteChar = '"';
  // The scratch document is created only if the indent string was, so one check covers both
  // allocation failures. On failure, out is left to the caller.
  w->scratchDoc = w->indentString != nullptr ? xmlNewDoc(nullptr) : nullptr;
  if (w->scratchDoc == nullptr) {
    xmlFree(w->indentString);
    w->~xmlTextWriter();
    xmlFree(w);
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriter : out of memory!\n");
    return nullptr;
  }
  w->out = out;
  return w;
}

QUARNIX_API xmlTextWriterPtr xmlNewTextWriterFilename(const char* uri, int compression) {
  // errno is cleared so that, after a failure, a set errno other than ENOMEM is reported as an I/O
  // error; a clear errno or ENOMEM is reported as a memory error.
  errno = 0;
  xmlOutputBuffer* out = xmlOutputBufferCreateFilename(uri, nullptr, compression);
  if (out == nullptr) {
    if (uri != nullptr && errno != 0 && errno != ENOMEM)
      report(XML_IO_EIO, "xmlNewTextWriterFilename : cannot open uri\n");
    else
      report(XML_ERR_NO_MEMORY, "xmlNewTextWriterFilename : out of memory!\n");
    return nullptr;
  }
  xmlTextWriter* w = xmlNewTextWriter(out);
  if (w == nullptr) {
    // The writer never took the buffer, so it is closed here.
    xmlOutputBufferClose(out);
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterFilename : out of memory!\n");
  }
  return w;
}

QUARNIX_API xmlTextWriterPtr xmlNewTextWriterMemory(xmlBufferPtr buf) {
  if (buf == nullptr) return nullptr;
  xmlOutputBuffer* out = xmlOutputBufferCreateBuffer(buf, nullptr);
  if (out == nullptr) {
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterMemory : out of memory!\n");
    return nullptr;
  }
  xmlTextWriter* w = xmlNewTextWriter(out);
  if (w == nullptr) {
    xmlOutputBufferClose(out);
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterMemory : out of memory!\n");
  }
  return w;
}

QUARNIX_API void xmlFreeTextWriter(xmlTextWriterPtr writer) {
  if (writer == nullptr) return;
  // Closes the output and frees the queued declarations. The parser context's document is freed
  // only if the caller does not own it, and the pointer is cleared before the context is freed.
  if (writer->out != nullptr) xmlOutputBufferClose(writer->out);
  writer->out = nullptr;
  discard_pending_ns(writer);
  if (writer->parserCtxt != nullptr) {
    xmlParserCtxt* ctxt = writer->parserCtxt;
    if (ctxt->document != nullptr && writer->callerOwnsDoc == 0) xmlFreeDoc(ctxt->document);
    ctxt->document = nullptr;
    xmlFreeParserCtxt(ctxt);
  }
  xmlFreeDoc(writer->scratchDoc);
  xmlFree(writer->indentString);
  writer->~xmlTextWriter();
  xmlFree(writer);
}

// ---- Settings and output ----

QUARNIX_API int xmlTextWriterClose(xmlTextWriterPtr writer) {
  if (writer == nullptr || writer->out == nullptr) return XML_ERR_ARGUMENT;
  // A negative close result comes back as a positive code, anything else as 0. Clearing out keeps
  // xmlFreeTextWriter from closing the buffer again.
  int r = xmlOutputBufferClose(writer->out);
  writer->out = nullptr;
  return r < 0 ? -r : 0;
}

QUARNIX_API int xmlTextWriterFlush(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  // A closed writer has nothing to flush and succeeds.
  if (writer->out == nullptr) return 0;
  return xmlOutputBufferFlush(writer->out);
}

QUARNIX_API int xmlTextWriterSetIndent(xmlTextWriterPtr writer, int indent) {
  if (writer == nullptr || indent < 0) return -1;
  writer->indent = indent;
  // needIndent is set so the next end tag is indented.
  writer->needIndent = 1;
  return 0;
}

QUARNIX_API int xmlTextWriterSetIndentString(xmlTextWriterPtr writer, const xmlChar* str) {
  if (writer == nullptr || str == nullptr) return -1;
  // The length is stored with the copy, because write_indent writes indentLen bytes.
  int len = xmlStrlen(str);
  xmlChar* copy = xmlStrndup(str, len);
  if (copy == nullptr) {
    report(XML_ERR_NO_MEMORY, nullptr);
    return -1;
  }
  xmlFree(writer->indentString);
  writer->indentString = copy;
  writer->indentLen = len;
  return 0;
}

QUARNIX_API int xmlTextWriterSetQuoteChar(xmlTextWriterPtr writer, xmlChar quotechar) {
  // Only a single or a double quote is accepted.
  if (writer == nullptr || (quotechar != '\'' && quotechar != '"')) return -1;
  writer->quoteChar = quotechar;
  return 0;
}

// ---- Document ----

QUARNIX_API int xmlTextWriterStartDocument(xmlTextWriterPtr writer, const char* version,
                                           const char* encoding, const char* standalone) {
  if (writer == nullptr || writer->out == nullptr) {
    report(XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartDocument : invalid writer!\n");
    return -1;
  }
  // A document may start only while nothing is open.
  if (!writer->stack.empty()) {
    report(XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartDocument : not allowed in this context!\n");
    return -1;
  }
  xmlOutputBuffer* out = writer->out;
  if (encoding != nullptr) {
    // The handler is looked up first, so an unknown encoding fails before anything changes.
    xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(encoding);
    if (handler == nullptr) {
      report(XML_ERR_UNSUPPORTED_ENCODING, "xmlTextWriterStartDocument : unsupported encoding\n");
      return -1;
    }
    // The encoder needs a conversion buffer; a 4000-byte one is created if the output has none.
    if (out->conv == nullptr) {
      out->conv = qx::xmlBufCreate(4000);
      if (out->conv == nullptr) {
        xmlCharEncCloseFunc(handler);
        report(XML_ERR_NO_MEMORY, nullptr);
        return -1;
      }
    }
    // The scratch document's encoding is set only by the first call that names one.
    if (writer->scratchDoc->encoding == nullptr) {
      xmlChar* name = xmlStrdup(X(handler->name));
      if (name == nullptr) {
        xmlCharEncCloseFunc(handler);
        report(XML_ERR_NO_MEMORY, nullptr);
        return -1;
      }
      writer->scratchDoc->encoding = name;
    }
    // What is pending was written before the encoding was chosen.
    if (out->writeCallback != nullptr) xmlOutputBufferFlush(out);
    // An encoder already installed is closed and replaced.
    if (out->encoder != nullptr) xmlCharEncCloseFunc(out->encoder);
    out->encoder = handler;
    qx::xmlCharEncOutput(out, 1);
  } else if (out->encoder != nullptr) {
    if (out->writeCallback != nullptr) xmlOutputBufferFlush(out);
    xmlCharEncCloseFunc(out->encoder);
    out->encoder = nullptr;
  }
  Out o(writer);
  char q = char(writer->quoteChar);
  // Uses the writer's quote character, with version "1.0" by default. The encoding written is the
  // handler's name, not the caller's spelling.
  o.put("<?xml version=");
  o.put(q);
  o.put(version != nullptr ? version : "1.0");
  o.put(q);
  if (out->encoder != nullptr) {
    o.put(" encoding=");
    o.put(q);
    o.put(out->encoder->name);
    o.put(q);
  }
  if (standalone != nullptr) {
    o.put(" standalone=");
    o.put(q);
    o.put(standalone);
    o.put(q);
  }
  o.put("?>\n");
  return o.result();
}

QUARNIX_API int xmlTextWriterEndDocument(xmlTextWriterPtr writer) {
  if (writer == nullptr || writer->out == nullptr) return -1;
  Chain c;
  // Closes every open entry from the innermost outward, using the end call for its state; any
  // other state goes to xmlTextWriterEndDTD. A failing end call stops the loop with -1.
  while (Entry* e = top(writer)) {
    int r;
    switch (e->state) {
      case kName:
      case kAttribute:
      case kText:
        r = xmlTextWriterEndElement(writer);
        break;
      case kPI:
      case kPIText:
        r = xmlTextWriterEndPI(writer);
        break;
      case kCData:
        r = xmlTextWriterEndCDATA(writer);
        break;
      case kComment:
        r = xmlTextWriterEndComment(writer);
        break;
      default:
        r = xmlTextWriterEndDTD(writer);
        break;
    }
    if (!c.add(r)) return -1;
  }
  // Without indenting, a final newline is added; with indenting, end tags already finish their
  // lines.
  if (writer->indent == 0) {
    Out o(writer);
    o.put('\n');
    if (!c.add(o.result())) return -1;
  }
  if (!c.add(xmlTextWriterFlush(writer))) return -1;
  return c.result();
}

// ---- Elements ----

QUARNIX_API int xmlTextWriterStartElement(xmlTextWriterPtr writer, const xmlChar* name) {
  // An open start tag is closed first. A new element may only go into element content or at top
  // level, where nothing is open.
  if (writer == nullptr || empty_name(name)) return -1;
  Out o(writer);
  if (Entry* e = top(writer)) {
    switch (e->state) {
      case kName:
      case kAttribute:
        close_start_tag(writer, o, true);
        break;
      case kText:
        break;
      default:
        // Markup inside a PI, comment, CDATA section or the DOCTYPE would
        // not be an element.
        return -1;
    }
  }
  // Stops if closing the parent's start tag failed.
  if (!o.ok()) return -1;
  // Pushed before anything is written, so write_indent counts the new level and the name is
  // written from the length push measured.
  if (!push(writer, name, kName)) {
    report(XML_ERR_NO_MEMORY, "xmlTextWriterStartElement : out of memory!\n");
    return -1;
  }
  if (writer->indent != 0) write_indent(writer, o);
  const Entry* e = top(writer);
  o.put_all({{"<", 1}, {name, e->name_len}});
  return o.result();
}

QUARNIX_API int xmlTextWriterStartElementNS(xmlTextWriterPtr writer, const xmlChar* prefix,
                                            const xmlChar* name, const xmlChar* namespaceURI) {
  if (writer == nullptr || empty_name(name)) return -1;
  // The qualified name and the xmlns declaration are built before anything is written. The
  // declaration is queued, not written, and goes out when this start tag closes.
  xmlChar* qname = prefix != nullptr ? xmlBuildQName(name, prefix, nullptr, 0) : nullptr;
  if (prefix != nullptr && qname == nullptr) {
    report(XML_ERR_NO_MEMORY, "xmlTextWriterStartElementNS : out of memory!\n");
    return -1;
  }
  PendingNs ns{nullptr, nullptr, 0};
  if (namespaceURI != nullptr) {
    ns.name = prefix != nullptr ? xmlStrncatNew(X("xmlns:"), prefix, -1) : xmlStrdup(X("xmlns"));
    ns.uri = xmlStrdup(namespaceURI);
    // Room in pendingNs is reserved now, so the push after the element has started cannot fail and
    // leave a written tag without its declaration.
    if (ns.name == nullptr || ns.uri == nullptr ||
        !writer->pendingNs.reserve(writer->pendingNs.size() + 1)) {
      xmlFree(ns.name);
      xmlFree(ns.uri);
      xmlFree(qname);
      report(XML_ERR_NO_MEMORY, "xmlTextWriterStartElementNS : out of memory!\n");
      return -1;
    }
  }
  int r = xmlTextWriterStartElement(writer, qname != nullptr ? qname : name);
  xmlFree(qname);
  // Without a URI, or when the start failed, nothing is queued.
  if (r < 0 || ns.name == nullptr) {
    xmlFree(ns.name);
    xmlFree(ns.uri);
    return r;
  }
  // The depth is the stack size including the new element, the same value StartAttributeNS
  // compares against for this element.
  ns.depth = writer->stack.size();
  (void)writer->pendingNs.push(ns);  // room reserved above
  return r;
}

QUARNIX_API int xmlTextWriterEndElement(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  Entry* e = top(writer);
  // With no element on top, the call fails and queued declarations are dropped.
  if (e == nullptr || (e->state != kName && e->state != kAttribute && e->state != kText)) {
    discard_pending_ns(writer);
    return -1;
  }
  Out o(writer);
  // nl picks how much of ">\n" or "/>\n" is written, so the newline goes out only when indenting.
  const size_t nl = writer->indent != 0 ? 1 : 0;
  // An element with content gets a separate end tag, indented only if needIndent is set. One still
  // in its start tag is closed as empty with "/>", after its attribute and declarations.
  if (e->state == kText) {
    if (writer->indent != 0 && writer->needIndent != 0) write_indent(writer, o);
    o.put_all({{"</", 2}, {entry_name(writer, *e), e->name_len}, {">\n", 1 + nl}});
  } else {
    if (e->state == kAttribute) o.add(xmlTextWriterEndAttribute(writer));
    flush_pending_ns(writer, o);
    o.put("/>\n", 2 + nl);
  }
  writer->needIndent = 1;
  // Declarations left over from a failed write are dropped, so they cannot attach to a later tag.
  if (!o.ok()) discard_pending_ns(writer);
  pop(writer);
  return o.result();
}

QUARNIX_API int xmlTextWriterFullEndElement(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  Entry* e = top(writer);
  if (e == nullptr || (e->state != kName && e->state != kAttribute && e->state != kText)) return -1;
  Out o(writer);
  // Always writes a separate end tag. An open start tag is closed without a line break, so
  // "<a></a>" stays on one line, and the indent is written only if the element had content.
  bool allow_indent = e->state == kText;
  if (!allow_indent) close_start_tag(writer, o, false);
  e = top(writer);
  if (allow_indent && writer->indent != 0 && writer->needIndent != 0) write_indent(writer, o);
  o.put("</");
  o.put(entry_name(writer, *e), e->name_len);
  o.put('>');
  writer->needIndent = 1;
  if (writer->indent != 0) o.put('\n');
  pop(writer);
  return o.result();
}

QUARNIX_API int xmlTextWriterWriteElement(xmlTextWriterPtr writer, const xmlChar* name,
                                          const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartElement(writer, name), content,
                      xmlTextWriterEndElement);
}

QUARNIX_API int xmlTextWriterWriteElementNS(xmlTextWriterPtr writer, const xmlChar* prefix,
                                            const xmlChar* name, const xmlChar* namespaceURI,
                                            const xmlChar* content) {
  if (writer == nullptr || empty_name(name)) return -1;
  // Checks the name itself, then chains start, string and end, stopping at the first failure.
  Chain c;
  if (!c.add(xmlTextWriterStartElementNS(writer, prefix, name, namespaceURI))) return -1;
  if (!c.add(xmlTextWriterWriteString(writer, content))) return -1;
  if (!c.add(xmlTextWriterEndElement(writer))) return -1;
  return c.result();
}

// ---- Attributes ----

QUARNIX_API int xmlTextWriterStartAttribute(xmlTextWriterPtr writer, const xmlChar* name) {
  if (writer == nullptr || empty_name(name)) return -1;
  Entry* e = top(writer);
  // Attributes go only on a start tag that is still open; an attribute already open is closed
  // first.
  if (e == nullptr || (e->state != kName && e->state != kAttribute)) return -1;
  Out o(writer);
  if (e->state == kAttribute) o.add(xmlTextWriterEndAttribute(writer));
  if (!o.ok()) return -1;
  // Writes a space, the name, '=' and the opening quote; the value follows through WriteString.
  o.put_all({{" ", 1},
             {name, strlen(reinterpret_cast<const char*>(name))},
             {"=", 1},
             {&writer->quoteChar, 1}});
  top(writer)->state = kAttribute;
  return o.result();
}

QUARNIX_API int xmlTextWriterStartAttributeNS(xmlTextWriterPtr writer, const xmlChar* prefix,
                                              const xmlChar* name, const xmlChar* namespaceURI) {
  if (writer == nullptr || empty_name(name)) return -1;
  Entry* e = top(writer);
  if (e == nullptr || (e->state != kName && e->state != kAttribute)) return -1;
  // Queues the xmlns declaration for the URI at this element's depth, unless the same name is
  // already queued there. The same name queued with a different URI fails.
  if (namespaceURI != nullptr) {
    xmlChar* decl =
        prefix != nullptr ? xmlStrncatNew(X("xmlns:"), prefix, -1) : xmlStrdup(X("xmlns"));
    if (decl == nullptr) {
      report(XML_ERR_NO_MEMORY, "xmlTextWriterStartAttributeNS : out of memory!\n");
      return -1;
    }
    const size_t depth = writer->stack.size();
    bool queued = false;
    for (const PendingNs& ns : writer->pendingNs) {
      if (ns.depth != depth || !xmlStrEqual(ns.name, decl)) continue;
      if (!xmlStrEqual(ns.uri, namespaceURI)) {
        xmlFree(decl);
        return -1;
      }
      queued = true;
    }
    if (queued) {
      xmlFree(decl);
    } else {
      PendingNs ns{decl, xmlStrdup(namespaceURI), depth};
      if (ns.uri == nullptr || !writer->pendingNs.push(ns)) {
        xmlFree(ns.name);
        xmlFree(ns.uri);
        report(XML_ERR_NO_MEMORY, "xmlTextWriterStartAttributeNS : out of memory!\n");
        return -1;
      }
    }
  }
  // The attribute is written under its qualified name when a prefix is given.
  xmlChar* qname = prefix != nullptr ? xmlBuildQName(name, prefix, nullptr, 0) : nullptr;
  if (prefix != nullptr && qname == nullptr) {
    report(XML_ERR_NO_MEMORY, "xmlTextWriterStartAttributeNS : out of memory!\n");
    return -1;
  }
  int r = xmlTextWriterStartAttribute(writer, qname != nullptr ? qname : name);
  xmlFree(qname);
  return r;
}

QUARNIX_API int xmlTextWriterEndAttribute(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  Entry* e = top(writer);
  if (e == nullptr || e->state != kAttribute) return -1;
  Out o(writer);
  // Writes the closing quote and returns the entry to name state, so another attribute or the
  // tag's end can follow.
  o.put(char(writer->quoteChar));
  e->state = kName;
  return o.result();
}

QUARNIX_API int xmlTextWriterWriteAttribute(xmlTextWriterPtr writer, const xmlChar* name,
                                            const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartAttribute(writer, name), content,
                      xmlTextWriterEndAttribute);
}

QUARNIX_API int xmlTextWriterWriteAttributeNS(xmlTextWriterPtr writer, const xmlChar* prefix,
                                              const xmlChar* name, const xmlChar* namespaceURI,
                                              const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartAttributeNS(writer, prefix, name, namespaceURI),
                      content, xmlTextWriterEndAttribute);
}

// ---- Text ----

QUARNIX_API int xmlTextWriterWriteString(xmlTextWriterPtr writer, const xmlChar* content) {
  if (writer == nullptr || content == nullptr) return -1;
  Entry* e = top(writer);
  State state = e != nullptr ? e->state : kNone;
  // Escaping depends on the innermost entry: content escaping for elements, attribute escaping for
  // values, and broken-up closing sequences for comments, PIs and CDATA. DTD states, or no open
  // entry, get the text unescaped.
  switch (state) {
    case kName:
    case kText:
      // In name state, write_raw's open_content closes the start tag before the text.
      return write_content_text(writer, content);
    case kAttribute: {
      Out o(writer);
      // Written without open_content, because the value belongs inside the quote already open.
      // Success returns 0.
      if (!o.ok()) return -1;
      put_attr_text(writer, o, content);
      return o.ok() ? 0 : -1;
    }
    case kComment:
    case kPI:
    case kPIText:
    case kCData: {
      Out o(writer);
      // For a PI still at its target, open_content writes the space before the data.
      open_content(writer, o);
      put_protected(o, top(writer), content);
      writer->needIndent = 0;
      return o.result();
    }
    default:
      return write_raw(writer, content, strlen(reinterpret_cast<const char*>(content)));
  }
}

QUARNIX_API int xmlTextWriterWriteRawLen(xmlTextWriterPtr writer, const xmlChar* content, int len) {
  if (writer == nullptr) {
    report(XML_ERR_INTERNAL_ERROR, "xmlTextWriterWriteRawLen : invalid writer!\n");
    return -1;
  }
  // Null content and negative lengths are refused with a report.
  if (content == nullptr || len < 0) {
    report(XML_ERR_INTERNAL_ERROR, "xmlTextWriterWriteRawLen : invalid content!\n");
    return -1;
  }
  return write_raw(writer, content, size_t(len));
}

QUARNIX_API int xmlTextWriterWriteRaw(xmlTextWriterPtr writer, const xmlChar* content) {
  return xmlTextWriterWriteRawLen(writer, content, xmlStrlen(content));
}

QUARNIX_API int xmlTextWriterWriteBase64(xmlTextWriterPtr writer, const char* data, int start,
                                         int len) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (writer == nullptr || data == nullptr || start < 0 || len < 0) return -1;
  Out o(writer);
  open_content(writer, o);
  writer->needIndent = 0;
  // Each 3-byte group becomes 4 characters; the 80-byte line holds 72 characters plus CRLF.
  const auto* p = reinterpret_cast<const unsigned char*>(data) + start;
  // Encoded in blocks of whole lines, so each output write is large.
  char line[80];
  int used = 0;
  int line_len = 0;
  const size_t n = size_t(len);
  // Stops early once the output has failed.
  for (size_t i = 0; i < n && o.ok(); i += 3) {
    // The CRLF is added before the next group once a line reaches 72 characters, so no break
    // follows the last group.
    if (line_len >= 72) {
      line[used++] = '\r';
      line[used++] = '\n';
      o.put(line, size_t(used));
      used = 0;
      line_len = 0;
    }
    unsigned b0 = p[i];
    // Bytes past the end count as zero, and the characters that stand only for them become '='.
    // Example: the single byte 0x4D gives "TQ==".
    unsigned b1 = i + 1 < n ? p[i + 1] : 0;
    unsigned b2 = i + 2 < n ? p[i + 2] : 0;
    line[used++] = kAlphabet[b0 >> 2];
    line[used++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    line[used++] = i + 1 < n ? kAlphabet[((b1 & 0xF) << 2) | (b2 >> 6)] : '=';
    line[used++] = i + 2 < n ? kAlphabet[b2 & 0x3F] : '=';
    line_len += 4;
  }
  o.put(line, size_t(used));
  return o.result();
}

QUARNIX_API int xmlTextWriterWriteBinHex(xmlTextWriterPtr writer, const char* data, int start,
                                         int len) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (writer == nullptr || data == nullptr || start < 0 || len < 0) return -1;
  Out o(writer);
  open_content(writer, o);
  writer->needIndent = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data) + start;
  char block[256];
  int used = 0;
  // Each byte becomes two uppercase hex digits; the block is written every 256 characters, that is
  // every 128 input bytes.
  for (int i = 0; i < len; ++i) {
    block[used++] = kHex[p[i] >> 4];
    block[used++] = kHex[p[i] & 0xF];
    if (used == int(sizeof block)) {
      o.put(block, size_t(used));
      used = 0;
    }
  }
  o.put(block, size_t(used));
  return o.result();
}

// ---- Comments ----

QUARNIX_API int xmlTextWriterStartComment(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  Out o(writer);
  // Comments may open at top level, in element content, or after a start tag, which is closed
  // first. An open attribute, or any other state, fails.
  if (Entry* e = top(writer)) {
    if (e->state == kName)
      close_start_tag(writer, o, true);
    else if (e->state != kText)
      return -1;
  }
  if (!o.ok()) return -1;
  // A comment entry stores no name.
  if (!push(writer, nullptr, kComment)) {
    report(XML_ERR_NO_MEMORY, nullptr);
    return -1;
  }
  if (writer->indent != 0) write_indent(writer, o);
  o.put("<!--");
  return o.result();
}

QUARNIX_API int xmlTextWriterEndComment(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  Entry* e = top(writer);
  if (e == nullptr) {
    report(XML_ERR_INTERNAL_ERROR, "xmlTextWriterEndComment : not allowed in this context!\n");
    return -1;
  }
  if (e->state != kComment) return -1;
  Out o(writer);
  // A comment must not end in a hyphen.
  if (e->tail != 0) o.put(' ');
  o.put("-->");
  if (writer->indent != 0) o.put('\n');
  pop(writer);
  return o.result();
}

QUARNIX_API int xmlTextWriterWriteComment(xmlTextWriterPtr writer, const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartComment(writer), content, xmlTextWriterEndComment);
}

// ---- Processing instructions ----

QUARNIX_API int xmlTextWriterStartPI(xmlTextWriterPtr writer, const xmlChar* target) {
  if (writer == nullptr || empty_name(target)) return -1;
  // Any target equal to "xml", ignoring case, is refused.
  if (xmlStrcasecmp(target, X("xml")) == 0) {
    report(XML_ERR_INTERNAL_ERROR,
           "xmlTextWriterStartPI : target name [Xx][Mm][Ll] is reserved for xml "
           "standardization!\n");
    return -1;
  }
  Out o(writer);
  if (Entry* e = top(writer)) {
    switch (e->state) {
      case kPI:
      case kPIText:
        report(XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartPI : nested PI!\n");
        return -1;
      case kName:
      case kAttribute:
        close_start_tag(writer, o, false);
        break;
      case kDtd:
        // A PI inside the DOCTYPE belongs to the internal subset.
        o.put(" [");
        if (writer->indent != 0) o.put('\n');
        e->state = kDtdText;
        break;
      case kText:
      case kDtdText:
        break;
      default:
        return -1;
    }
  }
  if (!o.ok()) return -1;
  if (!push(writer, target, kPI)) {
    report(XML_ERR_NO_MEMORY, "xmlTextWriterStartPI : out of memory!\n");
    return -1;
  }
  o.put("<?");
  o.put(target);
  return o.result();
}

QUARNIX_API int xmlTextWriterEndPI(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  Entry* e = top(writer);
  // With nothing open, ending a PI succeeds without writing anything.
  if (e == nullptr) return 0;
  if (e->state != kPI && e->state != kPIText) return -1;
  Out o(writer);
  o.put("?>");
  if (writer->indent != 0) o.put('\n');
  pop(writer);
  return o.result();
}

QUARNIX_API int xmlTextWriterWritePI(xmlTextWriterPtr writer, const xmlChar* target,
                                     const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartPI(writer, target), content, xmlTextWriterEndPI);
}

// ---- CDATA sections ----

QUARNIX_API int xmlTextWriterStartCDATA(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  Out o(writer);
  if (Entry* e = top(writer)) {
    // CDATA may open at top level, in element content or inside a PI, after closing an open start
    // tag. A section inside another CDATA section is reported; other states fail without a report.
    switch (e->state) {
      case kText:
      case kPI:
      case kPIText:
        break;
      case kName:
      case kAttribute:
        close_start_tag(writer, o, false);
        break;
      case kCData:
        report(XML_ERR_INTERNAL_ERROR,
               "xmlTextWriterStartCDATA : CDATA not allowed in this context!\n");
        return -1;
      default:
        return -1;
    }
  }
  if (!o.ok()) return -1;
  if (!push(writer, nullptr, kCData)) {
    report(XML_ERR_NO_MEMORY, "xmlTextWriterStartCDATA : out of memory!\n");
    return -1;
  }
  o.put("<![CDATA[");
  return o.result();
}

QUARNIX_API int xmlTextWriterEndCDATA(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  Entry* e = top(writer);
  if (e == nullptr || e->state != kCData) return -1;
  Out o(writer);
  // Only the closing marker is written; any "]]>" in the text was already broken up as it went in.
  o.put("]]>");
  pop(writer);
  return o.result();
}

QUARNIX_API int xmlTextWriterWriteCDATA(xmlTextWriterPtr writer, const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartCDATA(writer), content, xmlTextWriterEndCDATA);
}

}  // extern "C"
