// The text writer's DOCTYPE calls: the declaration itself with its
// identifiers, and the element, attribute-list, entity and notation
// declarations of the internal subset (or of a DTD written on its own).
#include "quarnix/error.h"
#include "quarnix/text.h"
#include "stream/writer.h"

namespace {

using namespace qx::writer;

// Declarations may start with nothing open (a DTD written on its own), in
// the DOCTYPE (which first opens its internal subset) or in the internal
// subset. False for any other place.
bool enter_subset(xmlTextWriter* w, Out& o) {
  // A null top means nothing is open, as when a DTD is written on its own; kDtdText means the
  // subset bracket is already out, so the declaration goes straight in.
  Entry* e = top(w);
  if (e == nullptr || e->state == kDtdText) return true;
  if (e->state != kDtd) return false;
  // A DOCTYPE still in kDtd has written only its name and identifiers, so the first declaration
  // opens the subset. For example, '<!DOCTYPE doc' becomes '<!DOCTYPE doc [', followed by a
  // newline when indenting.
  o.put(" [");
  if (w->indent != 0) o.put('\n');
  // This switch makes later declarations skip the bracket, and it makes xmlTextWriterEndDTD close
  // with ']>' rather than '>'.
  e->state = kDtdText;
  return true;
}

// Starts a declaration: checks the place, pushes the entry, indents and
// writes keyword and name. oom_msg null: out of memory reported without
// text.
int start_decl(xmlTextWriter* w, const xmlChar* name, State state, const char* keyword,
               const char* oom_msg) {
  // A null writer or an empty name fails before anything is written or pushed.
  if (w == nullptr || empty_name(name)) return -1;
  Out o(w);
  // The place is checked before the push, so a refused place leaves the stack unchanged. The Out
  // must also be ok before any entry is pushed.
  if (!enter_subset(w, o) || !o.ok()) return -1;
  // The entry is pushed before any text, so write_indent runs with the new entry on the stack, and
  // end_decl later finds its state on top.
  if (!push(w, name, state)) {
    // Entity declarations pass a null message here.
    report(XML_ERR_NO_MEMORY, oom_msg);
    return -1;
  }
  if (w->indent != 0) write_indent(w, o);
  // The keyword carries its trailing space, so the name follows directly: '<!ELEMENT ' and 'item'
  // give '<!ELEMENT item'. No '>' is written here; end_decl adds it.
  o.put(keyword);
  o.put(name);
  return o.result();
}

// Ends the innermost declaration when it is in one of the given states.
int end_decl(xmlTextWriter* w, State a, State b, State c) {
  // Callers with only two states repeat one of them; the element and attribute-list ends pass
  // their text state twice.
  if (w == nullptr) return -1;
  Entry* e = top(w);
  // Only the innermost entry is tested, so a declaration with something else open above it is
  // refused and nothing is written.
  if (e == nullptr || (e->state != a && e->state != b && e->state != c)) return -1;
  Out o(w);
  // Only an entity in kDtdEntyText gets the writer's quoteChar before '>'; every other accepted
  // state ends with '>' alone.
  if (e->state == kDtdEntyText) o.put(char(w->quoteChar));
  o.put('>');
  if (w->indent != 0) o.put('\n');
  // The entry is popped whatever the output did; the output's result is still what gets returned.
  pop(w);
  return o.result();
}

}  // namespace

extern "C" {

QUARNIX_API int xmlTextWriterStartDTD(xmlTextWriterPtr writer, const xmlChar* name,
                                      const xmlChar* pubid, const xmlChar* sysid) {
  if (writer == nullptr || empty_name(name)) return -1;
  // A DOCTYPE may only start with nothing open; any entry on the stack refuses it.
  if (!writer->stack.empty()) {
    report(XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartDTD : DTD allowed only in prolog!\n");
    return -1;
  }
  // A public identifier needs a system identifier, but a system identifier alone is accepted.
  if (pubid != nullptr && sysid == nullptr) {
    report(XML_ERR_INTERNAL_ERROR, "xmlTextWriterStartDTD : system identifier needed!\n");
    return -1;
  }
  Out o(writer);
  if (!o.ok()) return -1;
  // kDtd records that the subset bracket is not yet written; enter_subset and xmlTextWriterEndDTD
  // both read this state.
  if (!push(writer, name, kDtd)) {
    report(XML_ERR_NO_MEMORY, "xmlTextWriterStartDTD : out of memory!\n");
    return -1;
  }
  o.put("<!DOCTYPE ");
  o.put(name);
  // With indentation, each identifier gets its own line; without it, they are joined by single
  // spaces. For example, name doc with both identifiers gives '<!DOCTYPE doc', a newline, 'PUBLIC'
  // and the quoted public id, then a newline and the quoted system id.
  const char* sep = writer->indent != 0 ? "\n" : " ";
  if (pubid != nullptr) {
    o.put(sep);
    o.put("PUBLIC ");
    put_quoted(writer, o, pubid);
    // The seven spaces match the width of 'PUBLIC ', so the system identifier lines up under the
    // public one.
    o.put(writer->indent != 0 ? "\n       " : " ");
    put_quoted(writer, o, sysid);
  } else if (sysid != nullptr) {
    o.put(sep);
    o.put("SYSTEM ");
    put_quoted(writer, o, sysid);
  }
  // The DOCTYPE stays open with no '>' yet; declarations or xmlTextWriterEndDTD follow.
  return o.result();
}

QUARNIX_API int xmlTextWriterEndDTD(xmlTextWriterPtr writer) {
  if (writer == nullptr) return -1;
  // Refused unless a DOCTYPE is open below the declarations and PIs on top.
  size_t i = writer->stack.size();
  // The scan runs from the top down. It stops at the first DOCTYPE entry and fails on any entry
  // that is neither in_dtd nor a PI. If it runs out of entries, i ends at 0.
  while (i > 0) {
    State st = writer->stack[i - 1].state;
    if (st == kDtd || st == kDtdText) break;
    if (!in_dtd(st) && st != kPI && st != kPIText) return -1;
    --i;
  }
  // No DOCTYPE was found, so nothing is written.
  if (i == 0) return -1;
  // The Chain gathers the result of each close. When add returns false, the call ends with -1.
  Chain c;
  bool closed = false;
  // Each inner End call pops one entry, so the loop works down the stack until the DOCTYPE entry
  // itself is closed.
  while (!closed) {
    Entry* e = top(writer);
    if (e == nullptr) break;
    int r;
    switch (e->state) {
      case kDtdText:
      case kDtd: {
        Out o(writer);
        // kDtdText means ' [' was written, so ']' must come first. A DOCTYPE without declarations
        // ends with '>' alone.
        if (e->state == kDtdText) o.put(']');
        o.put('>');
        if (writer->indent != 0) o.put('\n');
        pop(writer);
        r = o.result();
        closed = true;
        break;
      }
      case kDtdElem:
      case kDtdElemText:
        // Open declarations are closed through their own End calls, so each one ends exactly as it
        // would when closed directly.
        r = xmlTextWriterEndDTDElement(writer);
        break;
      case kDtdAttl:
      case kDtdAttlText:
        r = xmlTextWriterEndDTDAttlist(writer);
        break;
      case kDtdEnty:
      case kDtdPent:
      case kDtdEntyText:
        r = xmlTextWriterEndDTDEntity(writer);
        break;
      case kComment:
        r = xmlTextWriterEndComment(writer);
        break;
      case kPI:
      case kPIText:
        r = xmlTextWriterEndPI(writer);
        break;
      default:
        // Not part of a DTD: nothing more to close.
        return closed ? c.result() : -1;
    }
    // A failed inner close returns before the DOCTYPE is reached, so the DOCTYPE stays on the
    // stack.
    if (!c.add(r)) return -1;
  }
  // closed stays false only if the stack emptied before the DOCTYPE entry was closed.
  return closed ? c.result() : -1;
}

QUARNIX_API int xmlTextWriterWriteDTD(xmlTextWriterPtr writer, const xmlChar* name,
                                      const xmlChar* pubid, const xmlChar* sysid,
                                      const xmlChar* subset) {
  // finish_write receives the start's result, the subset text and the end call; subset is the
  // whole internal subset.
  return finish_write(writer, xmlTextWriterStartDTD(writer, name, pubid, sysid), subset,
                      xmlTextWriterEndDTD);
}

// ---- Element declarations ----

QUARNIX_API int xmlTextWriterStartDTDElement(xmlTextWriterPtr writer, const xmlChar* name) {
  // The entry's kDtdElem state is the one xmlTextWriterEndDTDElement accepts.
  return start_decl(writer, name, kDtdElem, "<!ELEMENT ",
                    "xmlTextWriterStartDTDElement : out of memory!\n");
}

QUARNIX_API int xmlTextWriterEndDTDElement(xmlTextWriterPtr writer) {
  return end_decl(writer, kDtdElem, kDtdElemText, kDtdElemText);
}

QUARNIX_API int xmlTextWriterWriteDTDElement(xmlTextWriterPtr writer, const xmlChar* name,
                                             const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartDTDElement(writer, name), content,
                      xmlTextWriterEndDTDElement);
}

// ---- Attribute-list declarations ----

QUARNIX_API int xmlTextWriterStartDTDAttlist(xmlTextWriterPtr writer, const xmlChar* name) {
  // The kDtdAttl entry is matched later by xmlTextWriterEndDTDAttlist.
  return start_decl(writer, name, kDtdAttl, "<!ATTLIST ",
                    "xmlTextWriterStartDTDAttlist : out of memory!\n");
}

QUARNIX_API int xmlTextWriterEndDTDAttlist(xmlTextWriterPtr writer) {
  return end_decl(writer, kDtdAttl, kDtdAttlText, kDtdAttlText);
}

QUARNIX_API int xmlTextWriterWriteDTDAttlist(xmlTextWriterPtr writer, const xmlChar* name,
                                             const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartDTDAttlist(writer, name), content,
                      xmlTextWriterEndDTDAttlist);
}

// ---- Entity declarations ----

QUARNIX_API int xmlTextWriterStartDTDEntity(xmlTextWriterPtr writer, int pe, const xmlChar* name) {
  // A nonzero pe selects a parameter entity, with state kDtdPent and its own keyword. For example,
  // name x gives '<!ENTITY % x'. Out of memory is reported without text.
  return start_decl(writer, name, pe != 0 ? kDtdPent : kDtdEnty,
                    pe != 0 ? "<!ENTITY % " : "<!ENTITY ", nullptr);
}

QUARNIX_API int xmlTextWriterEndDTDEntity(xmlTextWriterPtr writer) {
  // Both general and parameter entities are accepted, as is entity text. Only kDtdEntyText writes
  // the closing quote.
  return end_decl(writer, kDtdEnty, kDtdPent, kDtdEntyText);
}

QUARNIX_API int xmlTextWriterWriteDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                    const xmlChar* name, const xmlChar* content) {
  return finish_write(writer, xmlTextWriterStartDTDEntity(writer, pe, name), content,
                      xmlTextWriterEndDTDEntity);
}

QUARNIX_API int xmlTextWriterWriteDTDExternalEntityContents(xmlTextWriterPtr writer,
                                                            const xmlChar* pubid,
                                                            const xmlChar* sysid,
                                                            const xmlChar* ndataid) {
  if (writer == nullptr) {
    report(XML_ERR_INTERNAL_ERROR,
           "xmlTextWriterWriteDTDExternalEntityContents: xmlTextWriterPtr invalid!\n");
    return -1;
  }
  Entry* e = top(writer);
  // kNone stands for an empty stack, so the checks below reject it.
  State state = e != nullptr ? e->state : kNone;
  // This is tested before the state check, so NDATA on a parameter entity gets its own report.
  if (state == kDtdPent && ndataid != nullptr) {
    report(XML_ERR_INTERNAL_ERROR,
           "xmlTextWriterWriteDTDExternalEntityContents: notation not allowed with parameter "
           "entities!\n");
    return -1;
  }
  // The call must come straight after xmlTextWriterStartDTDEntity. An entity already in
  // kDtdEntyText is refused.
  if (state != kDtdEnty && state != kDtdPent) {
    report(XML_ERR_INTERNAL_ERROR,
           "xmlTextWriterWriteDTDExternalEntityContents: you must call "
           "xmlTextWriterStartDTDEntity before the call to this function!\n");
    return -1;
  }
  if (pubid != nullptr && sysid == nullptr) {
    report(XML_ERR_INTERNAL_ERROR,
           "xmlTextWriterWriteDTDExternalEntityContents: system identifier needed!\n");
    return -1;
  }
  Out o(writer);
  // The two identifiers share the space written before sysid. Both give ' PUBLIC', the quoted
  // pubid, a space and the quoted sysid. sysid alone gives ' SYSTEM', a space and the quoted
  // sysid.
  if (pubid != nullptr) {
    o.put(" PUBLIC ");
    put_quoted(writer, o, pubid);
  } else if (sysid != nullptr) {
    o.put(" SYSTEM");
  }
  if (sysid != nullptr) {
    o.put(' ');
    put_quoted(writer, o, sysid);
  }
  // The notation name is written unquoted after the identifiers.
  if (ndataid != nullptr) {
    o.put(" NDATA ");
    o.put(ndataid);
  }
  return o.result();
}

QUARNIX_API int xmlTextWriterWriteDTDExternalEntity(xmlTextWriterPtr writer, int pe,
                                                    const xmlChar* name, const xmlChar* pubid,
                                                    const xmlChar* sysid, const xmlChar* ndataid) {
  // These checks run before xmlTextWriterStartDTDEntity, so a refusal here writes nothing.
  if (pubid == nullptr && sysid == nullptr) return -1;
  if (pe != 0 && ndataid != nullptr) return -1;
  Chain c;
  // Each step runs only if the one before it succeeded.
  if (!c.add(xmlTextWriterStartDTDEntity(writer, pe, name))) return -1;
  if (!c.add(xmlTextWriterWriteDTDExternalEntityContents(writer, pubid, sysid, ndataid))) return -1;
  if (!c.add(xmlTextWriterEndDTDEntity(writer))) return -1;
  return c.result();
}

QUARNIX_API int xmlTextWriterWriteDTDEntity(xmlTextWriterPtr writer, int pe, const xmlChar* name,
                                            const xmlChar* pubid, const xmlChar* sysid,
                                            const xmlChar* ndataid, const xmlChar* content) {
  // When both are given, identifiers take precedence over content, and content is then ignored.
  if (content == nullptr && pubid == nullptr && sysid == nullptr) return -1;
  if (pe != 0 && ndataid != nullptr) return -1;
  if (pubid != nullptr || sysid != nullptr)
    return xmlTextWriterWriteDTDExternalEntity(writer, pe, name, pubid, sysid, ndataid);
  return xmlTextWriterWriteDTDInternalEntity(writer, pe, name, content);
}

// ---- Notation declarations ----

QUARNIX_API int xmlTextWriterWriteDTDNotation(xmlTextWriterPtr writer, const xmlChar* name,
                                              const xmlChar* pubid, const xmlChar* sysid) {
  // A notation is written in one call and never pushed, so no end call follows.
  if (writer == nullptr || empty_name(name)) return -1;
  Out o(writer);
  if (!enter_subset(writer, o) || !o.ok()) return -1;
  if (writer->indent != 0) {
    // The notation writes one indentString per open entry, for example one copy inside the
    // internal subset with nothing else open.
    for (size_t i = 0; i < writer->stack.size(); ++i)
      o.put(writer->indentString, size_t(writer->indentLen));
  }
  o.put("<!NOTATION ");
  o.put(name);
  if (pubid != nullptr) {
    o.put(" PUBLIC ");
    put_quoted(writer, o, pubid);
  } else if (sysid != nullptr) {
    o.put(" SYSTEM");
  }
  if (sysid != nullptr) {
    o.put(' ');
    put_quoted(writer, o, sysid);
  }
  // No newline follows '>', even when indenting; the end_decl declarations add one.
  o.put('>');
  return o.result();
}

}  // extern "C"
