// Internal side of the lexical productions and of element parsing: the
// string builder shared with entity values, the name, reference, value and
// text productions the other parser stages call, the namespace database,
// the element stacks and the content loop.
#ifndef QUARNIX_SRC_PARSER_LEX_H
#define QUARNIX_SRC_PARSER_LEX_H

#include <climits>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quarnix/parser.h"
#include "text/dict.h"

// ---- Records the context points at (declared opaque in parser.h) ----

// One open element of the namespace-aware parser, parallel to nameStack.
struct xmlStartTag {
  const xmlChar* prefix;  // element prefix (dictionary) or null
  const xmlChar* URI;     // element namespace name (dictionary) or null
  int line;               // line of the start tag
  int nsNr;               // namespace bindings pushed by this tag
};

// Per-binding record, parallel to the context's nsStack pairs.
struct xmlParserNsExtra {
  void* saxData;             // attached by the tree builder
  unsigned prefixHashValue;  // dictionary hash of the prefix (0: default)
  unsigned uriHashValue;     // dictionary hash of the URI
  unsigned elementId;        // start tag that made the binding
  int oldIndex;              // binding it shadows, INT_MAX when none
};

// Bucket of the prefix hash: hashValue 0 marks an empty bucket, index
// INT_MAX a bucket whose binding was popped.
struct xmlParserNsBucket {
  unsigned hashValue;
  int index;
};

// Prefix lookup of the namespace-aware parser (ctxt->nsDatabase).
struct xmlParserNsData {
  xmlParserNsExtra* extra;  // nsCapacity entries
  unsigned hashSize;        // buckets: 0 or a power of two
  unsigned hashElems;       // buckets in use (live or popped)
  xmlParserNsBucket* hash;  // the buckets
  unsigned elementId;       // incremented by every start tag
  int defaultNsIndex;       // default-namespace binding, INT_MAX none
  int minNsIndex;           // bindings below are invisible
};

// Slot of the duplicate-attribute hash: attribute index, -1 empty.
struct xmlAttrHashBucket {
  int index;
};

namespace qx {

// ---- String builder (attribute values, entity values) ----

// Growable result with a length limit and a sticky error. Once error is
// set later additions are ignored.
struct xmlStringBuilder {
  xmlChar* data = nullptr;  // owned bytes or null
  uint32_t length = 0;      // bytes in use
  uint32_t capacity = 0;    // bytes allocated
  uint32_t maximum = 0;     // length limit
  int error = 0;            // 0, XML_ERR_NO_MEMORY or XML_ERR_RESOURCE_LIMIT

  explicit xmlStringBuilder(int max) : maximum(static_cast<uint32_t>(max)) {}
  ~xmlStringBuilder() { release(); }
  xmlStringBuilder(const xmlStringBuilder&) = delete;
  xmlStringBuilder& operator=(const xmlStringBuilder&) = delete;

  // Appends n bytes (over the limit: error 114, bytes dropped).
  void add(const xmlChar* s, size_t n);
  // Appends the UTF-8 form of a code point.
  void add_char(int c);
  // Terminates and hands the data over (length through *len when given).
  // A pending error is reported on ctxt (114 with limit_msg as extra
  // text), the data freed and null returned.
  xmlChar* finish(xmlParserCtxt* ctxt, int* len, const char* limit_msg);
  // Reports a pending error on ctxt (as finish does) without finishing.
  void report(xmlParserCtxt* ctxt, const char* limit_msg) const;
  // Frees the data.
  void release();

 private:
  bool grow(size_t n);
};

// ---- Lexical productions ----

// Skips a run of bytes 16 at a time: stops at the first 16-byte block that
// holds a byte below low (bytes >= 0x80 count as below: the comparison is
// signed) or equal to one of a, b, c, d, returning the address of that
// byte, or at the last block that ends before end. Only ever reads before
// end; the caller's byte loop finishes the run.
inline const xmlChar* skip_run16(const xmlChar* p, const xmlChar* end, char low, char a, char b,
                                 char c, char d) {
#if defined(__SSE2__)
  const __m128i vlow = _mm_set1_epi8(low);
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  const __m128i vd = _mm_set1_epi8(d);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, vlow), _mm_cmpeq_epi8(v, va)),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vb), _mm_cmpeq_epi8(v, vc)),
                                  _mm_cmpeq_epi8(v, vd)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#else
  (void)end, (void)low, (void)a, (void)b, (void)c, (void)d;
#endif
  return p;
}

// Length of the UTF-8 sequence at p (lead byte >= 0x80) when it is well
// formed, complete before the terminating 0 of the buffer and encodes a
// Char; 0 for anything the decoding path must look at (malformed, cut
// short, surrogates, U+FFFE, U+FFFF). Continuation tests stop at the 0
// that ends the buffer, so nothing past it is read.
inline int text_sequence_length(const xmlChar* p) {
  unsigned c = p[0];
  if (c < 0xC2 || (p[1] & 0xC0) != 0x80) return 0;
  if (c < 0xE0) return 2;
  if ((p[2] & 0xC0) != 0x80) return 0;
  if (c < 0xF0) {
    if (c == 0xE0 && p[1] < 0xA0) return 0;                   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;                  // surrogate
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if ((p[3] & 0xC0) != 0x80) return 0;
  if (c == 0xF0 && p[1] < 0x90) return 0;                 // overlong
  if (c > 0xF4 || (c == 0xF4 && p[1] >= 0x90)) return 0;  // above U+10FFFF
  return 4;
}

// Checks the UTF-8 sequence at cur inside text: 2, 3 or 4 for a valid one
// (U+FFFE and U+FFFF raise error 9 with msg and still give 3); 0 for a
// malformed one, after reporting the invalid encoding once per input.
int xmlParserMultibyteLength(xmlParserCtxt* ctxt, const xmlChar* cur, const char* msg);

// Name production tests under the active rules (old rules with
// XML_PARSE_OLD_XML10).
bool is_name_start_char(const xmlParserCtxt* ctxt, int c);
bool is_name_char(const xmlParserCtxt* ctxt, int c);

// NCName at the cursor, interned with its hash; {null, 0} when none (or
// on error, which is reported).
xmlHashedString xmlParseNCName(xmlParserCtxt* ctxt);
// QName at the cursor: the local part is returned and the prefix stored in
// *prefix ({null, 0} without). A malformed QName is interned whole as the
// local name with a namespace error 202. {null, 0}: no name.
xmlHashedString xmlParseQName(xmlParserCtxt* ctxt, xmlHashedString* prefix);
// Name at *str (advanced past it); allocated, null when none.
xmlChar* xmlParseStringName(xmlParserCtxt* ctxt, const xmlChar** str);
// Character reference "&#...;" at *str (advanced); 0 on error (reported).
int xmlParseStringCharRef(xmlParserCtxt* ctxt, const xmlChar** str);

// Attribute value at the cursor (quote included). With alloc given the
// value may be returned in place in the input buffer (*alloc = 0, not
// zero-terminated, *len bytes); otherwise it is allocated (*alloc = 1).
// normalize: collapse blanks (non-CDATA type); is_ns_decl: value of an
// xmlns attribute (references always expanded). Null on error.
const xmlChar* xmlParseAttValueInternal(xmlParserCtxt* ctxt, int* len, int* alloc, int normalize,
                                        int is_ns_decl);

// Character data at the cursor up to the next '<' or '&'. partial: more
// input may follow (push parser): a trailing ']' or cut UTF-8 waits.
void xmlParseCharDataInternal(xmlParserCtxt* ctxt, int partial);
// Delivers text through characters or ignorableWhitespace (blank rule);
// is_blank: the caller knows the text is blanks only.
void xmlCharacters(xmlParserCtxt* ctxt, const xmlChar* text, int len, int is_blank);

// Reads the data of an oasis-xml-catalog PI: the catalog URL (allocated,
// for the context's local catalogs) or null. Malformed data raises warning
// 93; data whose "catalog" keyword is not followed by '=' is ignored
// silently.
xmlChar* xmlParseCatalogPI(xmlParserCtxt* ctxt, const xmlChar* data);

// ---- Element stacks ----

// Pushes an open element: name (dictionary), its prefix, namespace and
// start line, and the number of bindings its tag pushed (startTagStack is
// kept only on the namespace-aware path). -1 on memory failure (reported).
int xmlParserPushName(xmlParserCtxt* ctxt, const xmlChar* name, const xmlChar* prefix,
                      const xmlChar* URI, int line, int nsNr);
// Start line of the innermost open element (0 when none is known).
int innermost_line(const xmlParserCtxt* ctxt);
// Pops the innermost name; returns it (null when the stack is empty).
const xmlChar* xmlParserPopName(xmlParserCtxt* ctxt);
// xml:space stack: push a value (-1 on failure, reported), pop one.
int xmlParserPushSpace(xmlParserCtxt* ctxt, int value);
int xmlParserPopSpace(xmlParserCtxt* ctxt);
// Grows the start-tag work array (attrArray, attrAllocs) by one step
// (10 attributes, then half again): 0 or -1 (memory error, or error 114
// past the attribute limit; reported).
int xmlCtxtGrowAttrs(xmlParserCtxt* ctxt);

// ---- Namespace database ----
// The context creates one with xmlParserNsCreate, resets it with
// xmlParserNsReset (with nsCount = 0) and frees it with xmlParserNsFree.
// The arrays nsStack, attrArray, attrAllocs, attrHash and startTagStack
// grow here and are released by the context with xmlFree.

xmlParserNsData* xmlParserNsCreate();
void xmlParserNsReset(xmlParserNsData* nsdb);
void xmlParserNsFree(xmlParserNsData* nsdb);

// Binds prefix (null: the default namespace) to uri for the current start
// tag. 1 pushed, 0 not pushed ("xml", a repeat in the same tag, or a
// redundant binding under XML_PARSE_NS_CLEAN), -1 memory (reported).
// from_default: a DTD-defaulted declaration (a repeat is silent).
int xmlParserNsPush(xmlParserCtxt* ctxt, const xmlHashedString* prefix, const xmlHashedString* uri,
                    void* saxData, int from_default);
// Pops the n newest bindings, restoring what they shadowed.
void xmlParserNsPop(xmlParserCtxt* ctxt, int n);
// Index of the binding of prefix (null name: the default namespace), or
// INT_MAX. *bucket (when given) gets the prefix's bucket or null. Callers
// treat an index below minNsIndex as not found.
int xmlParserNsLookup(xmlParserCtxt* ctxt, const xmlHashedString* prefix,
                      xmlParserNsBucket** bucket);
// Namespace name bound to prefix ("xml" included), or null.
const xmlChar* xmlParserNsLookupUri(xmlParserCtxt* ctxt, const xmlHashedString* prefix);
// SAX data of the visible binding of prefix (null: default), or null.
void* xmlParserNsLookupSax(xmlParserCtxt* ctxt, const xmlChar* prefix);
// Attaches saxData to the visible binding of prefix: 0, or -1 when there
// is none or the prefix is "xml".
int xmlParserNsUpdateSax(xmlParserCtxt* ctxt, const xmlChar* prefix, void* saxData);

// ---- Elements ----

// The content loop: references, CDATA, comments, PIs, elements and text
// until the input ends, the parser stops, or an end tag that closes an
// element opened outside this call.
void xmlParseContentInternal(xmlParserCtxt* ctxt);
// Start of an element: -1 error, 0 content follows, 1 empty element.
int xmlParseElementStart(xmlParserCtxt* ctxt);
// End tag of the innermost element.
void xmlParseElementEnd(xmlParserCtxt* ctxt);
// Namespace-aware start tag: the local name (dictionary) or null; prefix,
// namespace name and number of bindings pushed through the out-pointers.
const xmlChar* xmlParseStartTag2(xmlParserCtxt* ctxt, const xmlChar** prefix, const xmlChar** URI,
                                 int* nbNs);
// Namespace-aware end tag of the element described by tag.
void xmlParseEndTag2(xmlParserCtxt* ctxt, const xmlStartTag* tag);
// Plain end tag; line goes into the mismatch message. Pops name and space.
void xmlParseEndTag1(xmlParserCtxt* ctxt, int line);

}  // namespace qx

#endif  // QUARNIX_SRC_PARSER_LEX_H
