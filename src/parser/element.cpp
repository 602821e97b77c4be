// Elements: the content loop, element start and end with the name, space
// and start-tag stacks, the namespace-aware start tag (attribute work
// array, namespace declarations, defaulted attributes, duplicate
// detection), end tags, the plain (non-namespace) start tag and
// attributes, and the xml:lang syntax check.
#include <climits>
#include <cstdint>
#include <cstring>

#include "parser/dtd.h"
#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "parser/sax2.h"
#include "quarnix/hash.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/uri.h"
#include "runtime/vec.h"
#include "text/dict.h"

namespace qx {
namespace {

// Starting capacity of the name and space stacks; later growth goes through grow_capacity, which
// is capped by the limits below.
constexpr int kInitialStack = 10;
// Cap on the name stack capacity. When grow_capacity returns a negative value against this cap,
// xmlParserPushName reports out of memory and returns -1.
constexpr int kMaxNames = 999999999;
constexpr int kMaxSpaces = 1000000000;
constexpr int kInitialAttrs = 10;
// Cap on the attribute work array, counted in attributes. xmlCtxtGrowAttrs reports
// XML_ERR_RESOURCE_LIMIT beyond it, and xmlParseStartTag2 uses it to stop counting defaulted
// attributes.
constexpr int kMaxAttrs = 99999999;
// Cap on name/value pairs in the plain start tag. The vector's maximum is two slots per pair plus
// one for the terminating null.
constexpr int kMaxPlainAttrPairs = 100000000;
// Binding index stand-ins while a start tag is parsed.
constexpr int kNsNone = INT_MAX;
constexpr int kNsXml = INT_MAX - 1;
// Hashes standing for no namespace and the XML namespace in the duplicate
// hash: dictionary hashes always have the top bit set, these never do.
constexpr uint32_t kHashNoNs = 0x1;
// The two constants differ from each other and from every dictionary hash, so unprefixed,
// xml-prefixed and bound attributes never share a namespace hash by accident.
constexpr uint32_t kHashXmlNs = 0x2;
// Top bit of an attrAllocs word: set when the parser allocated the value. The low 31 bits hold the
// local name's hash, so every use masks this bit off first.
constexpr uint32_t kAllocBit = 0x80000000u;

constexpr const char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";
// Byte length of the literal above, without its terminator. is_xmlns_namespace checks the length
// before comparing, so a longer value that merely starts with it does not match.
constexpr int kXmlnsNamespaceLen = 29;

// attrArray slots are pointers, but during a start tag they also carry integers (prefix hashes,
// binding indexes, buffer offsets). These casts store and read them, and everything is turned back
// into real pointers before the event.
inline const xmlChar* int_slot(intptr_t v) { return reinterpret_cast<const xmlChar*>(v); }
inline intptr_t slot_int(const xmlChar* p) { return reinterpret_cast<intptr_t>(p); }

// The value may not be zero-terminated, so the length is compared first and then exactly that many
// bytes.
bool is_xmlns_namespace(const xmlChar* uri, int len) {
  return len == kXmlnsNamespaceLen && std::memcmp(uri, kXmlnsNamespace, kXmlnsNamespaceLen) == 0;
}

// Whether the text is a URI and whether it has a scheme: 1 absolute, 0
// relative, -1 not a URI. A memory failure reads as absolute (no report).
int uri_kind(const xmlChar* text) {
  xmlURI* uri = nullptr;
  // A positive result means the text did not parse as a URI. A negative result is a memory
  // failure, and then uri is never read because of the short-circuit in the next test.
  int rc = xmlParseURISafe(reinterpret_cast<const char*>(text), &uri);
  if (rc > 0) return -1;
  int kind = (rc < 0 || uri->scheme != nullptr) ? 1 : 0;
  xmlFreeURI(uri);
  return kind;
}

// Namespace name of a binding index of the start-tag parser.
const xmlChar* binding_uri(xmlParserCtxt* ctxt, intptr_t index) {
  // nsStack holds (prefix, URI) pairs, so binding i keeps its URI at 2*i+1. An empty URI is what
  // xmlns="" pushes, and it reads as no namespace.
  if (index == kNsNone) return nullptr;
  if (index == kNsXml) return ctxt->strXmlNamespace;
  const xmlChar* uri = ctxt->nsStack[2 * index + 1];
  return uri[0] == 0 ? nullptr : uri;
}

// Binding index of a hashed prefix for an attribute: kNsNone without a
// prefix or when unbound (bound: reported by the caller), kNsXml for xml.
int resolve_prefix(xmlParserCtxt* ctxt, const xmlHashedString& prefix, bool* undefined) {
  *undefined = false;
  // Unprefixed attributes are in no namespace even when a default namespace is bound, so the
  // lookup is skipped.
  if (prefix.name == nullptr) return kNsNone;
  if (prefix.name == ctxt->strXml) return kNsXml;
  int index = xmlParserNsLookup(ctxt, &prefix, nullptr);
  // A binding index below minNsIndex is treated exactly like a failed lookup.
  if (index == INT_MAX || index < ctxt->nsDatabase->minNsIndex) {
    *undefined = true;
    return kNsNone;
  }
  return index;
}

uint32_t ns_hash(xmlParserCtxt* ctxt, intptr_t index) {
  // Real bindings use the stored hash of their URI. Two prefixes bound to the same URI therefore
  // hash alike, which is how the duplicate check finds them.
  if (index == kNsNone) return kHashNoNs;
  if (index == kNsXml) return kHashXmlNs;
  return ctxt->nsDatabase->extra[index].uriHashValue;
}

// Sizes the duplicate hash for n attributes and empties it.
bool attr_hash_prepare(xmlParserCtxt* ctxt, unsigned n) {
  // Picks the smallest power of two, at least 4, whose half covers n. For n = 5: 4 → 8 → 16, since
  // 8/2 = 4 < 5. The table is then at most half full, so linear probing always meets an empty
  // bucket.
  unsigned size = 4;
  while (size / 2 < n) {
    // Doubling stops beyond 2^29 buckets and the call fails, which keeps the byte size of the
    // realloc within range.
    if (size > (1u << 29)) return false;
    size *= 2;
  }
  // The table only ever grows. A smaller request reuses the buffer, and only the first size
  // buckets are emptied.
  if (size > ctxt->attrHashCapacity) {
    auto* table = static_cast<xmlAttrHashBucket*>(
        xmlRealloc(ctxt->attrHash, size * sizeof(xmlAttrHashBucket)));
    if (table == nullptr) return false;
    ctxt->attrHash = table;
    ctxt->attrHashCapacity = size;
  }
  for (unsigned i = 0; i < size; ++i) ctxt->attrHash[i].index = -1;
  return true;
}

// Probes the duplicate hash for the attribute with local name `name`
// (hash hv) in namespace `uri`; returns the index of a match or -1 and
// the bucket to fill through *slot.
int attr_hash_find(xmlParserCtxt* ctxt, unsigned size, uint32_t hv, const xmlChar* name,
                   const xmlChar* uri, xmlAttrHashBucket** slot) {
  // Linear probing from hv & mask. A match needs the same local name and the same namespace name,
  // both compared by address because both come from the dictionary.
  unsigned mask = size - 1;
  unsigned i = hv & mask;
  for (;;) {
    xmlAttrHashBucket* b = &ctxt->attrHash[i];
    if (b->index < 0) {
      *slot = b;
      return -1;
    }
    // At this stage slot 2 of the other attribute holds its binding index, which binding_uri turns
    // back into a namespace name.
    const xmlChar** other = &ctxt->attrArray[b->index * 5];
    if (other[0] == name && binding_uri(ctxt, slot_int(other[2])) == uri) {
      *slot = b;
      return b->index;
    }
    i = (i + 1) & mask;
  }
}

// Recomputes the size attr_hash_prepare chose, without its limit. Callers use it only after
// prepare succeeded, so the two always agree.
unsigned hash_size_for(unsigned n) {
  unsigned size = 4;
  while (size / 2 < n) size *= 2;
  return size;
}

// Copies a value that may not be zero-terminated, for messages and tests.
xmlChar* value_copy(xmlParserCtxt* ctxt, const xmlChar* v, int len) {
  xmlChar* copy = xmlStrndup(v, len);
  if (copy == nullptr) err_memory(ctxt);
  return copy;
}

// xml:lang (pedantic) and xml:space values; name is the attribute's local
// part (prefix xml) or the whole name on the plain path.
void check_xml_attr(xmlParserCtxt* ctxt, bool is_lang, bool is_space, const xmlChar* v, int len) {
  // xml:lang is checked only in pedantic mode. xml:space writes 0 (default) or 1 (preserve) into
  // the top of the space stack, which the element just pushed.
  if (is_lang && ctxt->pedantic) {
    xmlChar* copy = value_copy(ctxt, v, len);
    if (copy != nullptr && !xmlCheckLanguageID(copy)) {
      err_warning(ctxt, XML_WAR_LANG_VALUE, "Malformed value for xml:lang : %s\n", copy);
    }
    xmlFree(copy);
  } else if (is_space && ctxt->space != nullptr) {
    // Compared by length and bytes because the value may not be zero-terminated.
    if (len == 7 && std::memcmp(v, "default", 7) == 0) {
      *ctxt->space = 0;
    } else if (len == 8 && std::memcmp(v, "preserve", 8) == 0) {
      *ctxt->space = 1;
    } else {
      xmlChar* copy = value_copy(ctxt, v, len);
      if (copy != nullptr) {
        err_warning(ctxt, XML_WAR_SPACE_VALUE,
                    "Invalid value \"%s\" for xml:space : \"default\" or \"preserve\" expected\n",
                    copy);
      }
      xmlFree(copy);
    }
  }
}

bool str_is(const xmlChar* s, const char* lit) {
  return xmlStrEqual(s, reinterpret_cast<const xmlChar*>(lit)) != 0;
}

// A namespace declaration of a start tag: checks and pushes the binding.
// Returns 1 when a binding was pushed.
int namespace_decl(xmlParserCtxt* ctxt, const xmlChar* pname, const xmlHashedString* hpname,
                   const xmlChar* value, int len) {
  // Interning the URI lets the xml-namespace checks below compare addresses with strXmlNamespace.
  xmlHashedString uri = xmlDictLookupHashed(ctxt->dict, value, len);
  if (uri.name == nullptr) {
    err_memory(ctxt);
    return 0;
  }
  // Default namespace. With len 0 this is xmlns="", pushed as an empty URI without the checks,
  // which undeclares the default.
  if (pname == nullptr) {
    if (len > 0) {
      int kind = uri_kind(uri.name);
      // For the default namespace a relative URI always gets a warning, whereas for a prefix
      // (below) only in pedantic mode. Neither an invalid nor a relative URI stops the push.
      if (kind < 0) {
        err_ns(ctxt, XML_WAR_NS_URI, "xmlns: '%s' is not a valid URI\n", uri.name);
      } else if (kind == 0) {
        err_ns_warning(ctxt, XML_WAR_NS_URI_RELATIVE, "xmlns: URI %s is not absolute\n", uri.name);
      }
      if (uri.name == ctxt->strXmlNamespace) {
        err_ns(ctxt, XML_NS_ERR_XML_NAMESPACE,
               "xml namespace URI cannot be the default namespace\n");
        return 0;
      }
      if (is_xmlns_namespace(uri.name, len)) {
        err_ns(ctxt, XML_NS_ERR_XML_NAMESPACE, "reuse of the xmlns namespace name is forbidden\n");
        return 0;
      }
    }
    // Only a positive result from the push counts as a binding for the caller's nbNs.
    return xmlParserNsPush(ctxt, nullptr, &uri, nullptr, 0) > 0 ? 1 : 0;
  }
  // The xml prefix is never pushed. resolve_prefix and the element lookup map it directly, so even
  // a correct declaration returns 0.
  if (pname == ctxt->strXml) {
    if (uri.name != ctxt->strXmlNamespace) {
      err_ns(ctxt, XML_NS_ERR_XML_NAMESPACE, "xml namespace prefix mapped to wrong URI\n");
    }
    return 0;
  }
  if (uri.name == ctxt->strXmlNamespace) {
    err_ns(ctxt, XML_NS_ERR_XML_NAMESPACE, "xml namespace URI mapped to wrong prefix\n");
    return 0;
  }
  if (pname == ctxt->strXmlns) {
    err_ns(ctxt, XML_NS_ERR_XML_NAMESPACE, "redefinition of the xmlns prefix is forbidden\n");
    return 0;
  }
  if (is_xmlns_namespace(uri.name, len)) {
    err_ns(ctxt, XML_NS_ERR_XML_NAMESPACE, "reuse of the xmlns namespace name is forbidden\n");
    return 0;
  }
  // A prefix cannot be undeclared: xmlns:p="" is an error and nothing is pushed.
  if (len == 0) {
    err_ns(ctxt, XML_NS_ERR_XML_NAMESPACE, "xmlns:%s: Empty XML namespace is not allowed\n", pname);
    return 0;
  }
  int kind = uri_kind(uri.name);
  if (kind < 0) {
    err_ns(ctxt, XML_WAR_NS_URI, "xmlns:%s: '%s' is not a valid URI\n", pname, uri.name);
  } else if (kind == 0 && ctxt->pedantic) {
    err_ns_warning(ctxt, XML_WAR_NS_URI_RELATIVE, "xmlns:%s: URI %s is not absolute\n", pname,
                   uri.name);
  }
  return xmlParserNsPush(ctxt, hpname, &uri, nullptr, 0) > 0 ? 1 : 0;
}

void send_end_element(xmlParserCtxt* ctxt, const xmlChar* name, const xmlChar* prefix,
                      const xmlChar* uri) {
  // In SAX2 mode only the namespace-aware callback is called, otherwise only the plain one.
  if (!sax_enabled(ctxt)) return;
  if (ctxt->sax2) {
    if (ctxt->sax->endElementNs != nullptr)
      ctxt->sax->endElementNs(ctxt->userData, name, prefix, uri);
  } else if (ctxt->sax->endElement != nullptr) {
    ctxt->sax->endElement(ctxt->userData, name);
  }
}

// Input at the cursor equals name followed by a blank or '>': consumes
// the name and returns the sentinel 1. Otherwise parses a Name and returns
// the sentinel when it is name itself, else the Name found (or null).
const xmlChar* parse_name_and_compare(xmlParserCtxt* ctxt, const xmlChar* name) {
  // Fast path: the bytes of name are compared in place. For name "doc" and input "doc>", three
  // bytes are consumed and the sentinel returned. For "docs>" the compare stops at 's', and
  // xmlParseName then yields "docs", which is returned as the mismatch.
  grow(ctxt);
  const xmlChar* in = ctxt->input->cur;
  const xmlChar* p = name;
  while (*p != 0 && *in == *p) {
    ++in;
    ++p;
  }
  if (*p == 0 && (*in == '>' || is_blank_byte(*in))) {
    ctxt->input->column += static_cast<int>(in - ctxt->input->cur);
    ctxt->input->cur = in;
    return reinterpret_cast<const xmlChar*>(1);
  }
  const xmlChar* found = xmlParseName(ctxt);
  // The parsed name is compared with name by address.
  if (found == name) return reinterpret_cast<const xmlChar*>(1);
  return found;
}

// Records the end of an element's node information.
void record_end_info(xmlParserCtxt* ctxt, xmlNode* node) {
  // Updates the record made at the start tag with the end position and line. An element without a
  // record is left alone.
  if (!ctxt->recordInfo || node == nullptr || ctxt->input == nullptr) return;
  const xmlParserNodeInfo* found = xmlParserFindNodeInfo(ctxt, node);
  if (found == nullptr) return;
  xmlParserNodeInfo info = *found;
  info.endPos = input_position(ctxt->input);
  info.endLine = static_cast<unsigned long long>(ctxt->input->line);
  xmlParserAddNodeInfo(ctxt, &info);
}

// Pops the name and bindings of the innermost element (no event).
void pop_element(xmlParserCtxt* ctxt) {
  // Bindings are popped only on the SAX2 path, where the start tag pushed them and noted their
  // count in the start-tag entry.
  if (ctxt->nameCount <= 0) return;
  if (ctxt->sax2 && ctxt->startTagStack != nullptr)
    xmlParserNsPop(ctxt, ctxt->startTagStack[ctxt->nameCount - 1].nsNr);
  xmlParserPopName(ctxt);
}

// Resizes one of the context's stacks to count entries; on failure reports
// out of memory and leaves the stack as it was.
template <typename T>
bool resize_stack(xmlParserCtxt* ctxt, T*& stack, size_t count) {
  // On realloc failure the old block is still valid, so the stack and its recorded capacity stay
  // consistent.
  auto* grown = static_cast<T*>(xmlRealloc(stack, count * sizeof(T)));
  if (grown == nullptr) {
    err_memory(ctxt);
    return false;
  }
  stack = grown;
  return true;
}

}  // namespace

// ---- Stacks ----

int innermost_line(const xmlParserCtxt* ctxt) {
  // Line of the innermost open start tag, used in premature-end messages; 0 when nothing is open.
  if (ctxt->nameCount <= 0 || ctxt->startTagStack == nullptr) return 0;
  return ctxt->startTagStack[ctxt->nameCount - 1].line;
}

int xmlParserPushName(xmlParserCtxt* ctxt, const xmlChar* name, const xmlChar* prefix,
                      const xmlChar* URI, int line, int nsNr) {
  // Also taken when nameStack already has room but no start-tag stack exists yet. The start-tag
  // stack is then allocated at the same capacity, so one index serves both stacks.
  if (ctxt->nameCount >= ctxt->nameCapacity || ctxt->startTagStack == nullptr) {
    int cap = ctxt->nameCapacity;
    if (ctxt->nameCount >= cap) {
      cap = cap == 0 ? kInitialStack : grow_capacity(cap, kMaxNames);
      if (cap < 0) {
        err_memory(ctxt);
        return -1;
      }
      // nameStack is grown only when full; the start-tag stack is resized to cap in either case.
      if (!resize_stack(ctxt, ctxt->nameStack, static_cast<size_t>(cap))) return -1;
    }
    // startTagStack always has the capacity of nameStack once allocated.
    if (!resize_stack(ctxt, ctxt->startTagStack, static_cast<size_t>(cap))) return -1;
    ctxt->nameCapacity = cap;
  }
  // The start-tag entry shares its index with the name pushed below.
  xmlStartTag& tag = ctxt->startTagStack[ctxt->nameCount];
  tag.prefix = prefix;
  tag.URI = URI;
  tag.line = line;
  tag.nsNr = nsNr;
  ctxt->nameStack[ctxt->nameCount++] = name;
  // ctxt->name always mirrors the top of nameStack; pop resets it to the new top or null.
  ctxt->name = name;
  return 0;
}

const xmlChar* xmlParserPopName(xmlParserCtxt* ctxt) {
  if (ctxt->nameCount <= 0) return nullptr;
  const xmlChar* name = ctxt->nameStack[--ctxt->nameCount];
  ctxt->name = ctxt->nameCount > 0 ? ctxt->nameStack[ctxt->nameCount - 1] : nullptr;
  return name;
}

// ctxt->space points into spaceStack. It is set again after every push, so a pointer left stale by
// realloc is replaced.
int xmlParserPushSpace(xmlParserCtxt* ctxt, int value) {
  if (ctxt->spaceCount >= ctxt->spaceCapacity) {
    int cap =
        ctxt->spaceCapacity == 0 ? kInitialStack : grow_capacity(ctxt->spaceCapacity, kMaxSpaces);
    if (cap < 0) {
      err_memory(ctxt);
      return -1;
    }
    if (!resize_stack(ctxt, ctxt->spaceStack, static_cast<size_t>(cap))) return -1;
    ctxt->spaceCapacity = cap;
  }
  ctxt->spaceStack[ctxt->spaceCount] = value;
  ctxt->space = &ctxt->spaceStack[ctxt->spaceCount];
  ctxt->spaceCount++;
  return 0;
}

int xmlParserPopSpace(xmlParserCtxt* ctxt) {
  if (ctxt->spaceCount <= 0) return -1;
  int value = ctxt->spaceStack[--ctxt->spaceCount];
  // With the stack emptied, space points at slot 0 rather than becoming null.
  ctxt->space = &ctxt->spaceStack[ctxt->spaceCount > 0 ? ctxt->spaceCount - 1 : 0];
  return value;
}

int xmlCtxtGrowAttrs(xmlParserCtxt* ctxt) {
  // Capacity is counted in attributes. The work array gets five slots per attribute and attrAllocs
  // one word each, and the capacity is recorded only after both resizes succeed.
  int cap = ctxt->attrCapacity == 0 ? kInitialAttrs : grow_capacity(ctxt->attrCapacity, kMaxAttrs);
  if (cap < 0) {
    err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "Maximum number of attributes exceeded");
    return -1;
  }
  // Five slots per attribute in the work array, one word in attrAllocs.
  if (!resize_stack(ctxt, ctxt->attrArray, static_cast<size_t>(cap) * 5) ||
      !resize_stack(ctxt, ctxt->attrAllocs, static_cast<size_t>(cap)))
    return -1;
  ctxt->attrCapacity = cap;
  return 0;
}

// ---- Namespace-aware start and end tags ----

const xmlChar* xmlParseStartTag2(xmlParserCtxt* ctxt, const xmlChar** pref, const xmlChar** URI,
                                 int* nbNsOut) {
  *pref = nullptr;
  *URI = nullptr;
  *nbNsOut = 0;
  xmlParserNsData* nsdb = ctxt->nsDatabase;
  // Skips the '<' the caller found.
  skip_bytes(ctxt, 1);
  // elementId is bumped once per start tag. At UINT_MAX it would wrap, so that case is reported as
  // a memory error instead.
  if (nsdb->elementId == UINT_MAX) {
    err_memory(ctxt);
    return nullptr;
  }
  nsdb->elementId++;

  xmlHashedString hprefix;
  xmlHashedString hlocal = xmlParseQName(ctxt, &hprefix);
  if (hlocal.name == nullptr) {
    err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "StartTag: invalid element name\n");
    return nullptr;
  }
  const xmlChar* localname = hlocal.name;
  const xmlChar* prefix = hprefix.name;
  skip_blanks(ctxt);
  grow(ctxt);

  // Counts slots, not attributes: the attribute count is nbatts / 5 throughout.
  int nbatts = 0;  // slots used (5 per attribute)
  int nbNs = 0;
  int nbdef = 0;
  // Defaulted non-namespace attributes the DTD may add; only used to size the duplicate hash.
  int nbTotalDef = 0;
  int numDupErr = 0;
  int numNsErr = 0;
  const xmlChar* uri = nullptr;
  const xmlDefAttrs* defaults = nullptr;

  // The loop ends at '>' or "/>", or at a control byte that is not a blank, which is left at the
  // cursor for the caller to report.
  while (!parser_stopped(ctxt)) {
    xmlChar c = cur_byte(ctxt);
    if (c == '>' || (c == '/' && peek_byte(ctxt, 1) == '>')) break;
    if (c < 0x20 && !is_blank_byte(c)) break;
    grow(ctxt);
    xmlHashedString haprefix;
    xmlHashedString hattname = xmlParseQName(ctxt, &haprefix);
    if (hattname.name == nullptr) {
      err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "error parsing attribute name\n");
      break;
    }
    const xmlChar* attname = hattname.name;
    const xmlChar* aprefix = haprefix.name;
    int normalize = 0;
    if (ctxt->specialAttrs != nullptr) {
      // specialAttrs is keyed by the qualified names as written. Any declared type other than
      // CDATA turns on value normalisation.
      void* type = xmlHashQLookup2(ctxt->specialAttrs, prefix, localname, aprefix, attname);
      normalize = type != nullptr && special_attr_type(type) != XML_ATTR_TYPE_CDATA;
    }
    skip_blanks(ctxt);
    if (cur_byte(ctxt) != '=') {
      err_fatal_str(ctxt, XML_ERR_ATTRIBUTE_WITHOUT_VALUE,
                    "Specification mandates value for attribute %s\n", attname);
    } else {
      skip_bytes(ctxt, 1);
      skip_blanks(ctxt);
      // Either xmlns itself or any xmlns:p attribute. Their values go to namespace_decl and never
      // into attrArray.
      bool is_ns = (aprefix == nullptr && attname == ctxt->strXmlns) || aprefix == ctxt->strXmlns;
      int len = 0;
      int alloc = 0;
      // alloc tells whether the returned value is a new buffer (freed later) or points into the
      // input buffer.
      const xmlChar* value = xmlParseAttValueInternal(ctxt, &len, &alloc, normalize, is_ns);
      if (value != nullptr) {
        if (aprefix == ctxt->strXml) {
          check_xml_attr(ctxt, str_is(attname, "lang"), str_is(attname, "space"), value, len);
        }
        if (is_ns) {
          // For xmlns:p the local name p is the declared prefix; a plain xmlns passes null for the
          // default namespace.
          nbNs +=
              namespace_decl(ctxt, aprefix == nullptr ? nullptr : attname, &hattname, value, len);
          if (alloc) xmlFree(const_cast<xmlChar*>(value));
        } else if (nbatts / 5 >= ctxt->attrCapacity && xmlCtxtGrowAttrs(ctxt) < 0) {
          if (alloc) xmlFree(const_cast<xmlChar*>(value));
        } else {
          // Slot layout: 0 local name, 1 prefix, 2 the prefix hash (later a binding index, finally
          // the namespace name), and 3 and 4 the start and end of the value.
          const xmlChar** slot = &ctxt->attrArray[nbatts];
          slot[0] = attname;
          slot[1] = aprefix;
          slot[2] = int_slot(static_cast<intptr_t>(haprefix.hashValue));
          if (alloc) {
            slot[3] = value;
            slot[4] = value + len;
          } else {
            // In place: kept as offsets, the buffer may move meanwhile.
            intptr_t off = value - ctxt->input->base;
            slot[3] = int_slot(off);
            slot[4] = int_slot(off + len);
          }
          // Packs the allocation flag with the local name's hash, which the duplicate check
          // reuses.
          ctxt->attrAllocs[nbatts / 5] =
              (alloc ? kAllocBit : 0u) | (hattname.hashValue & ~kAllocBit);
          nbatts += 5;
        }
      }
    }
    grow(ctxt);
    if (parser_stopped(ctxt)) break;
    c = cur_byte(ctxt);
    if (c == '>' || (c == '/' && peek_byte(ctxt, 1) == '>')) break;
    // Attributes must be separated by blanks; a missing blank ends the tag with an error.
    if (skip_blanks(ctxt) == 0) {
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "attributes construct error\n");
      break;
    }
  }
  // After a halt, goto done still frees allocated values and pops the bindings.
  if (parser_stopped(ctxt)) goto done;

  // Namespace declarations defaulted by the DTD.
  if (ctxt->defaultAttrs != nullptr) {
    // Defaults are keyed by the element's local name and prefix, matching how xmlAddDefAttrs
    // stores them.
    defaults =
        static_cast<const xmlDefAttrs*>(xmlHashLookup2(ctxt->defaultAttrs, localname, prefix));
  }
  if (defaults != nullptr) {
    for (int i = 0; i < defaults->nbAttrs; ++i) {
      const xmlDefAttr& def = defaults->attrs()[i];
      bool is_default_ns = def.prefix.name == nullptr && def.name.name == ctxt->strXmlns;
      // Defaulted namespace declarations are pushed here, before any prefix is resolved, so they
      // bind attribute and element prefixes just like declarations written in the tag. Each is
      // charged against the amplification limit.
      if (is_default_ns || def.prefix.name == ctxt->strXmlns) {
        if (xmlParserEntityCheck(ctxt, static_cast<unsigned long long>(def.expandedSize)))
          goto done;
        int rc = xmlParserNsPush(ctxt, is_default_ns ? nullptr : &def.name, &def.value, nullptr, 1);
        if (rc < 0) goto done;
        nbNs += rc;
      } else if (nbTotalDef >= 0) {
        if (nbTotalDef + nbatts / 5 >= kMaxAttrs) {
          err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "Maximum number of attributes exceeded");
          nbTotalDef = -1;  // no more are counted
        } else {
          nbTotalDef++;
        }
      }
    }
    if (nbTotalDef < 0) nbTotalDef = 0;
  }

  // Attribute prefixes to binding indexes.
  for (int i = 0; i < nbatts; i += 5) {
    const xmlChar** slot = &ctxt->attrArray[i];
    xmlHashedString ap{slot[1], static_cast<uint32_t>(slot_int(slot[2]))};
    bool undefined = false;
    int index = resolve_prefix(ctxt, ap, &undefined);
    if (undefined) {
      err_ns(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
             "Namespace prefix %s for %s on %s is not defined\n", slot[1], slot[0], localname);
    }
    // From here slot 2 holds the binding index rather than the prefix hash.
    slot[2] = int_slot(index);
  }

  {
    // Duplicates: (local name, namespace name) through the attribute hash.
    unsigned maxAtts = static_cast<unsigned>(nbatts / 5 + nbTotalDef);
    unsigned hsize = 0;
    // With fewer than two possible attributes no duplicate can exist, so the hash is skipped and
    // hsize stays 0.
    if (maxAtts > 1) {
      if (!attr_hash_prepare(ctxt, maxAtts)) {
        err_memory(ctxt);
        goto done;
      }
      hsize = hash_size_for(maxAtts);
      for (int i = 0; i < nbatts; i += 5) {
        const xmlChar** slot = &ctxt->attrArray[i];
        intptr_t index = slot_int(slot[2]);
        // An unbound prefixed attribute was already reported and takes no part in the duplicate
        // check.
        if (index == kNsNone && slot[1] != nullptr) continue;  // unbound prefix
        const xmlChar* nsname = binding_uri(ctxt, index);
        // The key combines the local name's hash with the namespace hash, so a:x and b:x collide
        // when a and b are bound to the same URI.
        uint32_t hv =
            xmlDictCombineHash(ctxt->attrAllocs[i / 5] & ~kAllocBit, ns_hash(ctxt, index));
        xmlAttrHashBucket* bucket = nullptr;
        int other = attr_hash_find(ctxt, hsize, hv, slot[0], nsname, &bucket);
        if (other < 0) {
          bucket->index = i / 5;
          continue;
        }
        const xmlChar* oprefix = ctxt->attrArray[other * 5 + 1];
        // The same prefix means a literal repeat (well-formedness error). A different prefix with
        // the same namespace is a namespace error, as with a:x and b:x both bound to one URI.
        if (oprefix == slot[1]) {
          if (slot[1] != nullptr) {
            err_fatal_str_str(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s:%s redefined\n",
                              slot[1], slot[0]);
          } else {
            err_fatal_str(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s redefined\n", slot[0]);
          }
          numDupErr++;
        } else {
          err_ns(ctxt, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                 "Namespaced Attribute %s in '%s' redefined\n", slot[0], nsname);
          numNsErr++;
        }
      }
    }

    // Defaulted attributes the tag did not specify.
    if (defaults != nullptr) {
      for (int i = 0; i < defaults->nbAttrs; ++i) {
        const xmlDefAttr& def = defaults->attrs()[i];
        if ((def.prefix.name == nullptr && def.name.name == ctxt->strXmlns) ||
            def.prefix.name == ctxt->strXmlns)
          continue;
        bool undefined = false;
        int index = resolve_prefix(ctxt, def.prefix, &undefined);
        if (undefined) {
          err_ns(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                 "Namespace prefix %s for %s on %s is not defined\n", def.prefix.name,
                 def.name.name, localname);
        }
        if (maxAtts > 1) {
          const xmlChar* nsname = binding_uri(ctxt, index);
          uint32_t hv = xmlDictCombineHash(def.name.hashValue & ~kAllocBit, ns_hash(ctxt, index));
          xmlAttrHashBucket* bucket = nullptr;
          int other = attr_hash_find(ctxt, hsize, hv, def.name.name, nsname, &bucket);
          // An attribute the tag specified with the same prefix wins over the default. Different
          // prefixes for the same namespace are reported, and the default is still added.
          if (other >= 0) {
            if (ctxt->attrArray[other * 5 + 1] == def.prefix.name) continue;  // specified
            err_ns(ctxt, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                   "Namespaced Attribute %s in '%s' redefined\n", def.name.name, nsname);
          }
        }
        if (xmlParserEntityCheck(ctxt, static_cast<unsigned long long>(def.expandedSize)))
          goto done;
        // Each default that is added is charged by its expanded size first, then stored.
        if (nbatts / 5 >= ctxt->attrCapacity && xmlCtxtGrowAttrs(ctxt) < 0) goto done;
        const xmlChar** slot = &ctxt->attrArray[nbatts];
        slot[0] = def.name.name;
        slot[1] = def.prefix.name;
        slot[2] = int_slot(index);
        // Default values are dictionary strings that already end at valueEnd. They are never
        // freed, so their attrAllocs word carries no allocation bit.
        slot[3] = def.value.name;
        slot[4] = def.valueEnd;
        ctxt->attrAllocs[nbatts / 5] = def.name.hashValue & ~kAllocBit;
        nbatts += 5;
        nbdef++;
        // The standalone check flags defaults that came from the external subset.
        if (ctxt->standalone == 1 && def.external) {
          err_validity(ctxt, XML_DTD_STANDALONE_DEFAULTED,
                       "standalone: attribute %s on %s defaulted from external subset\n",
                       def.name.name, localname);
        }
      }
    }

    // Prefixes bound to one namespace hid literal repeats: look again by
    // (local name, prefix).
    int nbparsed = (nbatts / 5) - nbdef;
    // The first pass stops at the first match. With a:x, b:x, b:x (a and b bound to one URI), both
    // b:x match a:x and count as namespace errors, which hides the literal repeat. A second pass
    // keyed by prefix address finds it.
    if (numDupErr == 0 && numNsErr > 1 &&
        attr_hash_prepare(ctxt, static_cast<unsigned>(nbparsed))) {
      unsigned size = hash_size_for(static_cast<unsigned>(nbparsed));
      for (int j = 0; j < nbparsed; ++j) {
        const xmlChar** slot = &ctxt->attrArray[j * 5];
        if (slot[1] == nullptr) continue;
        // Prefixes are hashed by their dictionary address, so equal prefixes hash equally.
        uint32_t ph =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot[1]) >> 3) * 2654435761u;
        unsigned k = xmlDictCombineHash(ctxt->attrAllocs[j] & ~kAllocBit, ph) & (size - 1);
        for (;;) {
          xmlAttrHashBucket* b = &ctxt->attrHash[k];
          if (b->index < 0) {
            b->index = j;
            break;
          }
          const xmlChar** other = &ctxt->attrArray[b->index * 5];
          // A true repeat has the same local name and the same prefix, both compared by address.
          if (other[0] == slot[0] && other[1] == slot[1]) {
            err_fatal_str_str(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s:%s redefined\n",
                              slot[1], slot[0]);
            break;
          }
          k = (k + 1) & (size - 1);
        }
      }
    }
  }

  // Binding indexes to namespace names, offsets to pointers.
  for (int i = 0; i < nbatts; i += 5) {
    const xmlChar** slot = &ctxt->attrArray[i];
    slot[2] = binding_uri(ctxt, slot_int(slot[2]));
    // Only parsed in-place values hold offsets. Allocated values and defaults already hold
    // pointers.
    if (i / 5 < nbatts / 5 - nbdef && !(ctxt->attrAllocs[i / 5] & kAllocBit)) {
      slot[3] = ctxt->input->base + slot_int(slot[3]);
      slot[4] = ctxt->input->base + slot_int(slot[4]);
    }
  }

  // The element's namespace.
  if (prefix == ctxt->strXml) {
    uri = ctxt->strXmlNamespace;
  } else {
    int index = xmlParserNsLookup(ctxt, &hprefix, nullptr);
    // Not finding a binding matters only for a prefixed element. An unprefixed element with no
    // default namespace simply has no URI.
    if (index == INT_MAX || index < nsdb->minNsIndex) {
      if (prefix != nullptr) {
        err_ns(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE, "Namespace prefix %s on %s is not defined\n",
               prefix, localname);
      }
    } else {
      uri = ctxt->nsStack[2 * index + 1];
      if (uri[0] == 0) uri = nullptr;
    }
  }

  if (sax_enabled(ctxt) && ctxt->sax->startElementNs != nullptr) {
    // This tag's bindings are the last nbNs pairs on nsStack.
    const xmlChar** namespaces = nbNs > 0 ? &ctxt->nsStack[2 * (ctxt->nsCount - nbNs)] : nullptr;
    // The handler receives the total attribute count, how many of them are defaulted, and the work
    // array with five slots per attribute.
    ctxt->sax->startElementNs(ctxt->userData, localname, prefix, uri, nbNs, namespaces, nbatts / 5,
                              nbdef, ctxt->attrArray);
  }

done:
  // Allocated values of the parsed attributes.
  for (int i = 0; i < nbatts / 5 - nbdef; ++i) {
    if (ctxt->attrAllocs[i] & kAllocBit) xmlFree(const_cast<xmlChar*>(ctxt->attrArray[i * 5 + 3]));
  }
  // On a halt the bindings are popped and nbNs reported as 0, so the caller has none left to pop.
  if (parser_stopped(ctxt) && nbNs > 0) {
    xmlParserNsPop(ctxt, nbNs);
    nbNs = 0;
  }
  *pref = prefix;
  *URI = uri;
  *nbNsOut = nbNs;
  return localname;
}

void xmlParseEndTag2(xmlParserCtxt* ctxt, const xmlStartTag* tag) {
  // The opening tag's prefix and ctxt->name are compared in place first, so a matching end tag
  // needs no parsed name.
  grow(ctxt);
  if (!looking_at(ctxt, "</")) {
    err_fatal(ctxt, XML_ERR_LTSLASH_REQUIRED);
    return;
  }
  skip_bytes(ctxt, 2);
  const xmlChar* found = reinterpret_cast<const xmlChar*>(1);
  if (tag->prefix != nullptr) {
    grow(ctxt);
    const xmlChar* in = ctxt->input->cur;
    const xmlChar* p = tag->prefix;
    while (*p != 0 && *in == *p) ++in, ++p;
    bool match = *p == 0 && *in == ':';
    if (match) {
      ++in;
      p = ctxt->name;
      while (*p != 0 && *in == *p) ++in, ++p;
      match = *p == 0 && (*in == '>' || is_blank_byte(*in));
    }
    if (match) {
      ctxt->input->column += static_cast<int>(in - ctxt->input->cur);
      ctxt->input->cur = in;
    } else {
      xmlHashedString hp;
      xmlHashedString hl = xmlParseQName(ctxt, &hp);
      // Falling back to a parsed QName, both parts are compared by address. On any difference the
      // parsed local name (or null) becomes the reported mismatch.
      if (hl.name != ctxt->name || hp.name != tag->prefix) found = hl.name;
    }
  } else {
    found = parse_name_and_compare(ctxt, ctxt->name);
  }
  // Blanks are allowed between the name and '>'.
  grow(ctxt);
  skip_blanks(ctxt);
  if (cur_byte(ctxt) != '>') {
    err_fatal(ctxt, XML_ERR_GT_REQUIRED);
  } else {
    skip_bytes(ctxt, 1);
  }
  // A mismatch is reported, but the end event still names the open element, so start and end
  // events stay paired.
  if (found != reinterpret_cast<const xmlChar*>(1)) {
    err_fatal_str_int_str(
        ctxt, XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: %s line %d and %s\n",
        ctxt->name, tag->line,
        found != nullptr ? found : reinterpret_cast<const xmlChar*>("unparsable"));
  }
  if (sax_enabled(ctxt) && ctxt->sax->endElementNs != nullptr)
    ctxt->sax->endElementNs(ctxt->userData, ctxt->name, tag->prefix, tag->URI);
  // Pops the space entry and this element's bindings; xmlParseElementEnd pops the name afterwards.
  xmlParserPopSpace(ctxt);
  if (tag->nsNr != 0) xmlParserNsPop(ctxt, tag->nsNr);
}

void xmlParseEndTag1(xmlParserCtxt* ctxt, int line) {
  grow(ctxt);
  if (!looking_at(ctxt, "</")) {
    err_fatal_msg(ctxt, XML_ERR_LTSLASH_REQUIRED, "xmlParseEndTag: '</' not found\n");
    return;
  }
  skip_bytes(ctxt, 2);
  // With no open element there is nothing to compare, so any name is reported as a mismatch.
  const xmlChar* found =
      ctxt->name != nullptr ? parse_name_and_compare(ctxt, ctxt->name) : xmlParseName(ctxt);
  grow(ctxt);
  skip_blanks(ctxt);
  if (cur_byte(ctxt) != '>') {
    err_fatal(ctxt, XML_ERR_GT_REQUIRED);
  } else {
    skip_bytes(ctxt, 1);
  }
  if (found != reinterpret_cast<const xmlChar*>(1)) {
    err_fatal_str_int_str(
        ctxt, XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: %s line %d and %s\n",
        ctxt->name, line,
        found != nullptr ? found : reinterpret_cast<const xmlChar*>("unparsable"));
  }
  if (sax_enabled(ctxt) && ctxt->sax->endElement != nullptr && ctxt->name != nullptr)
    ctxt->sax->endElement(ctxt->userData, ctxt->name);
  // Unlike xmlParseEndTag2, the plain path pops the name itself.
  xmlParserPopName(ctxt);
  xmlParserPopSpace(ctxt);
}

// ---- Elements and content ----

int xmlParseElementStart(xmlParserCtxt* ctxt) {
  // Nesting deeper than max_depth halts the parser instead of only recording an error.
  if (ctxt->nameCount > max_depth(ctxt)) {
    err_fatal_int(ctxt, XML_ERR_RESOURCE_LIMIT,
                  "Excessive depth in document: %d use XML_PARSE_HUGE option\n", ctxt->nameCount);
    xmlHaltParser(ctxt);
    return -1;
  }
  unsigned long long begin_pos = 0;
  unsigned long long begin_line = 0;
  // Start position and line are taken before the start tag is consumed.
  if (ctxt->recordInfo) {
    begin_pos = input_position(ctxt->input);
    begin_line = static_cast<unsigned long long>(ctxt->input->line);
  }
  // The child starts with the parent's xml:space value, or -1 without a parent. A parent value of
  // -2 is not passed on.
  int parent_space = -1;
  if (ctxt->spaceCount > 0 && ctxt->space != nullptr && *ctxt->space != -2)
    parent_space = *ctxt->space;
  if (xmlParserPushSpace(ctxt, parent_space) < 0) return -1;
  int line = ctxt->input->line;
  // A node count above this later shows that the start-element handler pushed a node.
  int node_depth = ctxt->nodeCount;

  const xmlChar* prefix = nullptr;
  const xmlChar* uri = nullptr;
  int nbNs = 0;
  const xmlChar* name =
      ctxt->sax2 ? xmlParseStartTag2(ctxt, &prefix, &uri, &nbNs) : xmlParseStartTag(ctxt);
  if (name == nullptr) {
    xmlParserPopSpace(ctxt);
    return -1;
  }
  // If the name cannot be pushed, the bindings and space entry just pushed are undone, so the
  // stacks stay level.
  if (xmlParserPushName(ctxt, name, prefix, uri, line, nbNs) < 0) {
    xmlParserNsPop(ctxt, nbNs);
    xmlParserPopSpace(ctxt);
    return -1;
  }
  xmlNode* node = ctxt->node;
  // Root validation runs once, when the node just created is the document's first child.
  if (ctxt->validate && ctxt->wellFormed && node != nullptr && ctxt->document != nullptr &&
      node == ctxt->document->firstChild)
    ctxt->valid &= xmlValidateRoot(&ctxt->validCtxt, ctxt->document);

  // Returns 0: content and an end tag follow. The node record gets its end later from
  // record_end_info.
  if (cur_byte(ctxt) == '>') {
    skip_bytes(ctxt, 1);
    if (ctxt->recordInfo && node != nullptr && ctxt->nodeCount > node_depth) {
      xmlParserNodeInfo info{node, begin_pos, begin_line, 0, 0};
      xmlParserAddNodeInfo(ctxt, &info);
    }
    return 0;
  }
  // Returns 1 for an empty element: the end event is sent at once and everything pushed for it is
  // popped.
  if (looking_at(ctxt, "/>")) {
    skip_bytes(ctxt, 2);
    send_end_element(ctxt, name, prefix, uri);
    pop_element(ctxt);
    xmlParserPopSpace(ctxt);
    if (ctxt->recordInfo && node != nullptr && node != ctxt->node) {
      xmlParserNodeInfo info{node, begin_pos, begin_line, input_position(ctxt->input),
                             static_cast<unsigned long long>(ctxt->input->line)};
      xmlParserAddNodeInfo(ctxt, &info);
    }
    return 1;
  }
  // No '>' or "/>": a node the handler pushed is popped, along with the name, bindings and space
  // entry, and -1 is returned.
  err_fatal_str_int_str(ctxt, XML_ERR_GT_REQUIRED, "Couldn't find end of Start Tag %s line %d\n",
                        name, line, nullptr);
  if (ctxt->nodeCount > node_depth) node_pop(ctxt);
  pop_element(ctxt);
  xmlParserPopSpace(ctxt);
  return -1;
}

void xmlParseElementEnd(xmlParserCtxt* ctxt) {
  // With no open element, a stray "</" is skipped so the content loop still makes progress.
  if (ctxt->nameCount <= 0) {
    if (looking_at(ctxt, "</")) skip_bytes(ctxt, 2);
    return;
  }
  // Taken before the end event, because the handler may pop ctxt->node.
  xmlNode* node = ctxt->node;
  if (ctxt->sax2) {
    xmlStartTag tag = ctxt->startTagStack[ctxt->nameCount - 1];
    xmlParseEndTag2(ctxt, &tag);
    xmlParserPopName(ctxt);
  } else {
    // The plain path pops the name inside xmlParseEndTag1.
    xmlParseEndTag1(ctxt, 0);
  }
  record_end_info(ctxt, node);
}

void xmlParseContentInternal(xmlParserCtxt* ctxt) {
  // Depths at entry. An end tag at or below them belongs to an outer element and ends the loop.
  // For nameCount 2, "<a>" raises it to 3, "</a>" lowers it to 2, and a following "</" breaks out.
  int name_depth = ctxt->nameCount;
  int node_depth = ctxt->nodeCount;
  int space_depth = ctxt->spaceCount;
  while (!parser_stopped(ctxt)) {
    grow(ctxt);
    xmlParserInput* in = ctxt->input;
    if (in->cur >= in->end) break;
    const xmlChar* cur = in->cur;
    if (cur[0] == '<') {
      if (cur[1] == '/') {
        if (ctxt->nameCount <= name_depth) break;
        xmlParseElementEnd(ctxt);
      } else if (cur[1] == '?') {
        xmlParsePI(ctxt);
      } else if (cur[1] == '!' && looking_at(ctxt, "<![CDATA[")) {
        xmlParseCDSect(ctxt);
      } else if (cur[1] == '!' && looking_at(ctxt, "<!--")) {
        xmlParseComment(ctxt);
      } else {
        // Any other '<', including a "<!" that is neither CDATA nor a comment, is parsed as a
        // start tag, whose errors then report it.
        xmlParseElementStart(ctxt);
      }
    } else if (cur[0] == '&') {
      xmlParseReference(ctxt);
    } else {
      xmlParseCharDataInternal(ctxt, 0);
    }
    // Consumed input is released after each construct.
    shrink(ctxt);
  }
  xmlParserInput* in = ctxt->input;
  // Reported only while the document is still well formed, so an earlier error is not followed by
  // this one as well.
  if (ctxt->nameCount > name_depth && in->cur >= in->end && ctxt->wellFormed) {
    err_fatal_str_int_str(ctxt, XML_ERR_TAG_NOT_FINISHED,
                          "Premature end of data in tag %s line %d\n", ctxt->name,
                          innermost_line(ctxt), nullptr);
  }
  while (ctxt->nodeCount > node_depth && ctxt->nodeCount > 0) node_pop(ctxt);
  while (ctxt->nameCount > name_depth) pop_element(ctxt);
  while (ctxt->spaceCount > space_depth) xmlParserPopSpace(ctxt);
}

}  // namespace qx

using namespace qx;

extern "C" {

QUARNIX_API int xmlCheckLanguageID(const xmlChar* lang) {
  if (lang == nullptr) return 0;
  auto letter = [](xmlChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](xmlChar c) { return c >= '0' && c <= '9'; };
  const xmlChar* p = lang;
  // An "i-" or "x-" tag must continue with letters only. "x-abc" gives 1, "x-a1" gives 0, and a
  // bare "x-" gives 1.
  if ((p[0] == 'i' || p[0] == 'I' || p[0] == 'x' || p[0] == 'X') && p[1] == '-') {
    p += 2;
    while (letter(*p)) ++p;
    return *p == 0;
  }
  int n = 0;
  while (letter(p[n])) ++n;
  // A primary subtag of 4 to 8 letters must be the whole tag: "abcde" gives 1, "abcde-US" gives 0.
  if (n >= 4) return n <= 8 && p[n] == 0;
  if (n < 2) return 0;
  p += n;
  // Subtags after the language, each optional, in this order: extended
  // language (3 letters), script (4), region (2 letters or 3 digits),
  // variant (5-8 letters; anything after it is accepted).
  int stage = 0;
  for (;;) {
    if (*p == 0) return 1;
    if (*p != '-') return 0;
    ++p;
    int letters = 0;
    while (letter(p[letters])) ++letters;
    int len = letters;
    int next;
    // Each subtag must come later than the previous one. "en-Latn-US" goes from stage 2 to stage 3
    // and reaches the end (1). "en-US-Latn" fails because four letters are refused once stage 3 is
    // reached.
    if (letters == 3 && stage < 1) {
      next = 1;
    } else if (letters == 4 && stage < 2) {
      next = 2;
    } else if (letters == 2 && stage < 3) {
      next = 3;
    } else if (letters == 0 && digit(p[0]) && digit(p[1]) && digit(p[2]) && stage < 3) {
      next = 3;
      len = 3;
    } else if (letters >= 5 && letters <= 8) {
      // A variant ends the check: it must be followed by the end or '-', and nothing after it is
      // examined.
      return p[letters] == 0 || p[letters] == '-';
    } else {
      return 0;
    }
    stage = next;
    p += len;
  }
}

QUARNIX_API void xmlParseElement(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  // Only 0 means content follows. An empty element (1) or an error (-1) ends the call here.
  if (xmlParseElementStart(ctxt) != 0) return;
  xmlParseContentInternal(ctxt);
  if (parser_stopped(ctxt)) return;
  xmlParserInput* in = ctxt->input;
  // Input remaining means the content loop stopped at an end tag, which is parsed now.
  if (in->cur < in->end) {
    xmlParseElementEnd(ctxt);
  } else if (ctxt->wellFormed && ctxt->nameCount > 0) {
    err_fatal_str_int_str(ctxt, XML_ERR_TAG_NOT_FINISHED,
                          "Premature end of data in tag %s line %d\n", ctxt->name,
                          innermost_line(ctxt), nullptr);
  }
}

QUARNIX_API void xmlParseContent(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  // Unlike xmlParseElement, this runs the late context set-up first, and afterwards reports any
  // leftover input as not well balanced.
  xmlCtxtInitializeLate(ctxt);
  xmlParseContentInternal(ctxt);
  xmlParserCheckTrailingInput(ctxt, XML_ERR_NOT_WELL_BALANCED);
}

QUARNIX_API const xmlChar* xmlParseAttribute(xmlParserCtxt* ctxt, xmlChar** value) {
  // *value is cleared first, so it is null after any early return, including a missing '='.
  if (value != nullptr) *value = nullptr;
  if (ctxt == nullptr || ctxt->input == nullptr || value == nullptr) return nullptr;
  grow(ctxt);
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) {
    err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "error parsing attribute name\n");
    return nullptr;
  }
  skip_blanks(ctxt);
  if (cur_byte(ctxt) != '=') {
    err_fatal_str(ctxt, XML_ERR_ATTRIBUTE_WITHOUT_VALUE,
                  "Specification mandates value for attribute %s\n", name);
    return name;
  }
  skip_bytes(ctxt, 1);
  skip_blanks(ctxt);
  int len = 0;
  // No alloc flag is requested. xmlParseStartTag frees every value it gets back from here.
  auto* val = const_cast<xmlChar*>(xmlParseAttValueInternal(ctxt, &len, nullptr, 0, 0));
  if (val != nullptr) {
    // Without prefix splitting, the whole names "xml:lang" and "xml:space" are compared.
    check_xml_attr(ctxt, str_is(name, "xml:lang"), str_is(name, "xml:space"), val, len);
  }
  *value = val;
  return name;
}

QUARNIX_API const xmlChar* xmlParseStartTag(xmlParserCtxt* ctxt) {
  // Unlike xmlParseStartTag2, this checks for the '<' itself.
  if (ctxt == nullptr || ctxt->input == nullptr || cur_byte(ctxt) != '<') return nullptr;
  skip_bytes(ctxt, 1);
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) {
    err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "xmlParseStartTag: invalid element name\n");
    return nullptr;
  }
  skip_blanks(ctxt);
  grow(ctxt);

  // name, value pairs and a terminating null; repeats are found through
  // the attribute hash keyed by the name's address.
  Vec<const xmlChar*> atts(2 * static_cast<size_t>(kMaxPlainAttrPairs) + 1, 22);
  unsigned hsize = 0;
  unsigned nb = 0;
  while (!parser_stopped(ctxt)) {
    xmlChar c = cur_byte(ctxt);
    if (c == '>' || (c == '/' && peek_byte(ctxt, 1) == '>')) break;
    if (c < 0x20 && !is_blank_byte(c)) break;
    xmlChar* attvalue = nullptr;
    const xmlChar* attname = xmlParseAttribute(ctxt, &attvalue);
    if (attname == nullptr) break;
    if (attvalue != nullptr) {
      // The address hash is rebuilt whenever it would pass half full. The first attribute gives 4
      // buckets, and the third ((2+1)*2 > 4) rebuilds with 8, reinserting all names so far.
      if ((nb + 1) * 2 > hsize) {
        // Rebuild a larger address hash of the names so far.
        if (!attr_hash_prepare(ctxt, nb + 1)) {
          xmlFree(attvalue);
          err_memory(ctxt);
          break;
        }
        hsize = hash_size_for(nb + 1);
        for (unsigned j = 0; j < nb; ++j) {
          // Names are hashed by address; equal dictionary names share an address.
          uintptr_t h = reinterpret_cast<uintptr_t>(atts[2 * j]) >> 3;
          unsigned k = static_cast<unsigned>(h * 2654435761u) & (hsize - 1);
          while (ctxt->attrHash[k].index >= 0) k = (k + 1) & (hsize - 1);
          ctxt->attrHash[k].index = static_cast<int>(j);
        }
      }
      uintptr_t h = reinterpret_cast<uintptr_t>(attname) >> 3;
      unsigned k = static_cast<unsigned>(h * 2654435761u) & (hsize - 1);
      bool dup = false;
      while (ctxt->attrHash[k].index >= 0) {
        // Repeats are found by comparing name addresses.
        if (atts[2 * static_cast<size_t>(ctxt->attrHash[k].index)] == attname) {
          dup = true;
          break;
        }
        k = (k + 1) & (hsize - 1);
      }
      if (dup) {
        err_fatal_str(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s redefined\n", attname);
        xmlFree(attvalue);
      } else if (!atts.push(attname) || !atts.push(attvalue)) {
        if (atts.size() % 2 == 1) atts.pop_back();
        xmlFree(attvalue);
        if (nb >= kMaxPlainAttrPairs) {
          err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "Maximum number of attributes exceeded");
        } else {
          err_memory(ctxt);
        }
        break;
      } else {
        // The empty bucket where the probe stopped is given the new pair's index.
        ctxt->attrHash[k].index = static_cast<int>(nb);
        nb++;
      }
    }
    grow(ctxt);
    c = cur_byte(ctxt);
    if (c == '>' || (c == '/' && peek_byte(ctxt, 1) == '>')) break;
    if (skip_blanks(ctxt) == 0) {
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "attributes construct error\n");
      break;
    }
  }

  // The null terminator is pushed only when there are attributes; with none the handler gets null.
  bool terminated = nb == 0 || atts.push(nullptr);
  if (!terminated) err_memory(ctxt);
  if (terminated && sax_enabled(ctxt) && ctxt->sax->startElement != nullptr)
    ctxt->sax->startElement(ctxt->userData, name, nb > 0 ? atts.data() : nullptr);
  // Values are freed once the event has been sent; names are not freed here.
  for (unsigned j = 0; j < nb; ++j) xmlFree(const_cast<xmlChar*>(atts[2 * j + 1]));
  return name;
}

QUARNIX_API void xmlParseEndTag(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  // Passes 0 as the start tag's line for mismatch messages.
  xmlParseEndTag1(ctxt, 0);
}

}  // extern "C"
