// DTD validation, declarations and values: the validation context, the
// lexical checks of attribute types, content models compiled into
// automata, checks of element and attribute declarations, attribute
// values with their ID/IDREF/ENTITY/NOTATION rules, and normalisation.
#include <cstdio>
#include <cstring>
#include <new>

#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "runtime/vec.h"
#include "valid/regexp_internal.h"
#include "valid/valid_internal.h"

namespace qx::valid {
namespace {

// Views a char literal as xmlChar so it can be passed to the xmlChar-based calls below.
inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// ---- Name characters ----

bool new_name_start(int c) {
  // ASCII start characters are letters, underscore and colon only; digits, '-' and '.' may follow
  // but never begin a name.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  // Fifth-edition start ranges; the gaps at 0xD7 and 0xF7 leave out those two code points, so 0xD6
  // qualifies but 0xD7 does not.
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

// Every start character is also a name character; this adds digits, '-', '.', 0xB7 and the ranges
// 0x300–0x36F and 0x203F–0x2040.
bool new_name_char(int c) {
  return new_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Letter class of the older rules, built from the base-character and ideographic tests.
bool old_letter(int c) { return xmlIsBaseChar(c) || xmlIsIdeographic(c); }

// old selects the older character classes; otherwise the fifth-edition ranges above apply.
bool name_start(int c, bool old) {
  return old ? (old_letter(c) || c == '_' || c == ':') : new_name_start(c);
}

// The older rule set adds digits, combining characters and extenders to letters and the '.', '-',
// '_', ':' punctuation.
bool name_char(int c, bool old) {
  if (!old) return new_name_char(c);
  return old_letter(c) || xmlIsDigit(c) || c == '.' || c == '-' || c == '_' || c == ':' ||
         xmlIsCombining(c) || xmlIsExtender(c);
}

// The character at *p, advancing past it; -1 for bad UTF-8.
int next_char(const xmlChar** p) {
  // len receives the byte length of the decoded character, so *p moves by one whole UTF-8
  // sequence.
  int len;
  // A negative result marks bad UTF-8; *p is then left unmoved.
  int c = decode_text_char(*p, &len);
  if (c < 0) return -1;
  *p += len;
  return c;
}

// Scans a Name (start char then name chars) or an Nmtoken at *p.
bool scan_token(const xmlChar** p, bool name, bool old) {
  // Decoding goes through the copy q, so *p only ever moves past characters that were accepted. If
  // the first character is rejected, the result is false and *p is unchanged.
  const xmlChar* q = *p;
  int c = next_char(&q);
  if (c < 0 || !(name ? name_start(c, old) : name_char(c, old))) return false;
  *p = q;
  // On the first character that is not a name character, *p stays in front of it, so "ab c" stops
  // at the space and callers can inspect what follows.
  while (**p != 0) {
    q = *p;
    c = next_char(&q);
    if (c < 0 || !name_char(c, old)) break;
    *p = q;
  }
  // True once at least one character was taken, whatever stopped the scan; callers decide whether
  // the stop point is acceptable.
  return true;
}

// Tokens separated by single-or-more spaces (0x20).
bool scan_list(const xmlChar* p, bool name, bool old) {
  // A leading space fails here, since a space is never a name character; only check_nmtokens skips
  // leading whitespace before calling this.
  if (!scan_token(&p, name, old)) return false;
  // Separators are 0x20 only: "a\tb" stops at the tab and fails the final NUL test, while "a   b"
  // passes.
  while (*p == ' ') {
    while (*p == ' ') ++p;
    // "a b " is rejected as Names but accepted as Nmtokens, because a space followed by the end is
    // taken as a trailing run.
    if (*p == 0) return !name;  // trailing spaces: allowed for Nmtokens only
    if (!scan_token(&p, name, old)) return false;
  }
  // The list is valid only if the scan reached the terminating NUL, so any stray character after a
  // token fails it.
  return *p == 0;
}

}  // namespace

// The whole string must be exactly one Name: the scan must succeed and end at the NUL. A null
// value gives 0.
int check_name(const xmlChar* v, bool old) {
  if (v == nullptr) return 0;
  // Example: "a:b" passes, but "a b" stops at the space and fails the NUL test.
  return scan_token(&v, true, old) && *v == 0;
}

// Space-separated Names; a null value gives 0.
int check_names(const xmlChar* v, bool old) { return v != nullptr && scan_list(v, true, old); }

// Same as check_name, except that the first character need only be a name character, so "1abc"
// passes here but not as a Name.
int check_nmtoken(const xmlChar* v, bool old) {
  if (v == nullptr) return 0;
  return scan_token(&v, false, old) && *v == 0;
}

// A null value gives 0.
int check_nmtokens(const xmlChar* v, bool old) {
  if (v == nullptr) return 0;
  while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r') ++v;
  // Leading tabs, newlines and carriage returns are skipped before the list, but separators
  // between tokens must still be 0x20.
  return scan_list(v, false, old);
}

// Maps a declared attribute type to its lexical rule: single-Name types, Name-list types and
// Nmtoken types. ENUMERATION values use the Nmtokens rule. CDATA always passes, and any other type
// returns 0.
int check_typed_value(int type, const xmlChar* v, bool old) {
  switch (type) {
    case XML_ATTR_TYPE_ID:
    case XML_ATTR_TYPE_IDREF:
    case XML_ATTR_TYPE_ENTITY:
    case XML_ATTR_TYPE_NOTATION:
      return check_name(v, old);
    case XML_ATTR_TYPE_IDREFS:
    case XML_ATTR_TYPE_ENTITIES:
      return check_names(v, old);
    case XML_ATTR_TYPE_NMTOKEN:
      return check_nmtoken(v, old);
    case XML_ATTR_TYPE_NMTOKENS:
    case XML_ATTR_TYPE_ENUMERATION:
      return check_nmtokens(v, old);
    case XML_ATTR_TYPE_CDATA:
      return 1;
    default:
      return 0;
  }
}

// With no prefix, the node's own name is returned and must not be freed. Otherwise xmlBuildQName
// fills buf or allocates; callers treat null as a memory failure and release the result with
// free_qname.
xmlChar* node_qname(const xmlNode* node, xmlChar* buf, int len) {
  if (node->ns == nullptr || node->ns->prefix == nullptr) return const_cast<xmlChar*>(node->name);
  return xmlBuildQName(node->name, node->ns->prefix, buf, len);
}

// Looks up the prefixed declaration first (internal subset, then external), then the plain name
// (internal, then external). *ext becomes true only when the declaration returned came from the
// external subset.
xmlElement* find_elem_decl(xmlDoc* doc, xmlNode* elem, bool* ext) {
  *ext = false;
  if (doc == nullptr || elem == nullptr || elem->name == nullptr) return nullptr;
  if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
    xmlElement* d = xmlGetDtdQElementDesc(doc->intSubset, elem->name, elem->ns->prefix);
    if (d == nullptr &&
        (d = xmlGetDtdQElementDesc(doc->extSubset, elem->name, elem->ns->prefix)) != nullptr)
      *ext = true;
    if (d != nullptr) return d;
  }
  xmlElement* d = xmlGetDtdElementDesc(doc->intSubset, elem->name);
  if (d == nullptr && (d = xmlGetDtdElementDesc(doc->extSubset, elem->name)) != nullptr)
    *ext = true;
  return d;
}

// ---- Reference checks ----

int check_references(xmlValidCtxt* ctxt, xmlDoc* doc, const xmlChar* name, int type,
                     const xmlChar* value) {
  // A null value has nothing to check and counts as valid.
  if (value == nullptr) return 1;
  int ret = 1;
  switch (type) {
    case XML_ATTR_TYPE_ENTITY: {
      // ENTITY: the value must name an unparsed external general entity.
      xmlEntity* ent = xmlGetDocEntity(doc, value);
      // After a miss in a standalone document, doc->standalone is cleared to 0 and the lookup
      // repeated; the cleared flag stays on the document after this call returns.
      if (ent == nullptr && doc->standalone == 1) {
        doc->standalone = 0;
        ent = xmlGetDocEntity(doc, value);
      }
      if (ent == nullptr) {
        QX_VERR(ctxt, doc, kErrUnknownEntity, name, value, nullptr,
                "ENTITY attribute %s reference an unknown entity \"%s\"\n", name, value);
        ret = 0;
      } else if (ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
        QX_VERR(ctxt, doc, kErrEntityType, name, value, nullptr,
                "ENTITY attribute %s reference an entity \"%s\" of wrong type\n", name, value);
        ret = 0;
      }
      break;
    }
    case XML_ATTR_TYPE_ENTITIES: {
      // Each space-separated token is checked the same way as a single ENTITY value; errors
      // accumulate in ret rather than stopping the walk.
      bool ok = for_each_token(value, [&](const xmlChar* start) {
        xmlEntity* ent = xmlGetDocEntity(doc, start);
        if (ent == nullptr) {
          QX_VERR(ctxt, doc, kErrUnknownEntity, name, start, nullptr,
                  "ENTITIES attribute %s reference an unknown entity \"%s\"\n", name, start);
          ret = 0;
        } else if (ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
          QX_VERR(ctxt, doc, kErrEntityType, name, start, nullptr,
                  "ENTITIES attribute %s reference an entity \"%s\" of wrong type\n", name, start);
          ret = 0;
        }
      });
      // A false result from for_each_token is treated as a memory failure, and 0 is returned
      // regardless of the per-token results.
      if (!ok) {
        qx::valid_oom(ctxt);
        return 0;
      }
      break;
    }
    case XML_ATTR_TYPE_NOTATION: {
      // NOTATION: the value must be declared in either subset, internal first.
      xmlNotation* n = xmlGetDtdNotationDesc(doc->intSubset, value);
      if (n == nullptr) n = xmlGetDtdNotationDesc(doc->extSubset, value);
      if (n == nullptr) {
        QX_VERR(ctxt, doc, kErrUnknownNotation, name, value, nullptr,
                "NOTATION attribute %s reference an unknown notation \"%s\"\n", name, value);
        ret = 0;
      }
      break;
    }
    default:
      break;
  }
  return ret;
}

// ---- Content models ----

namespace {

// Nesting limit for walk; a deeper content model is reported as broken instead of recursing
// further.
constexpr int kMaxModelDepth = 1000;

// Compiles a content-model tree into the automaton am. state is the point reached after the
// content built so far: each walk call extends the automaton from state and leaves state at the
// end of what it added. failed latches the first error, so later steps do nothing and memory
// failure is reported at most once.
struct ModelBuilder {
  xmlValidCtxt* ctxt;
  xmlAutomata* am;
  xmlAutomataState* state;
  const xmlChar* elem_name;
  bool failed = false;

  // Reports the memory failure only on the first call.
  [[gnu::cold]] void fail_oom() {
    if (!failed) qx::valid_oom(ctxt);
    failed = true;
  }
  // Passes s through and marks the builder failed when it is null, so calls can be chained.
  xmlAutomataState* check(xmlAutomataState* s) {
    if (s == nullptr) fail_oom();
    return s;
  }
  // Adds no edge once a failure has been recorded.
  void eps(xmlAutomataState* from, xmlAutomataState* to) {
    if (!failed) check(xmlAutomataNewEpsilon(am, from, to));
  }

  // Applies the occurrence of a group between its entry o and its end.
  void occurrence(int occ, xmlAutomataState* o, xmlAutomataState* end) {
    // OPT adds a skip edge o→end; MULT adds the skip plus a loop back end→o; PLUS adds the loop
    // only. Example: (a,b)* gets both o→end and end→o.
    switch (occ) {
      case XML_OCCUR_OPT:
        eps(o, end);
        break;
      case XML_OCCUR_MULT:
        eps(o, end);
        eps(end, o);
        break;
      case XML_OCCUR_PLUS:
        eps(end, o);
        break;
      default:
        break;
    }
  }

  // depth counts nesting from the model root and is checked against kMaxModelDepth.
  void walk(xmlElementContent* c, int depth) {
    if (failed) return;
    // A null child is a broken model and stops the build with an internal error.
    if (c == nullptr) {
      QX_VERR(ctxt, nullptr, kErrInternal, elem_name, nullptr, nullptr,
              "Found NULL content in content model of %s\n", elem_name);
      failed = true;
      return;
    }
    if (depth > kMaxModelDepth) {
      QX_VERR(ctxt, nullptr, kErrInternal, elem_name, nullptr, nullptr,
              "ContentModel broken for element %s\n", elem_name);
      failed = true;
      return;
    }
    switch (c->kind) {
      // #PCDATA cannot appear in an element-only model, which is the only kind compiled here.
      case XML_CONTENT_PCDATA:
        QX_VERR(ctxt, nullptr, kErrInternal, elem_name, nullptr, nullptr,
                "Found PCDATA in content model of %s\n", elem_name);
        failed = true;
        return;
      case XML_CONTENT_ELEMENT: {
        // Prefixed names are built in the 50-byte stack buffer, or allocated when longer; null
        // means memory failure.
        xmlChar buf[50];
        xmlChar* token = c->prefix != nullptr ? xmlBuildQName(c->name, c->prefix, buf, 50)
                                              : const_cast<xmlChar*>(c->name);
        if (token == nullptr) {
          fail_oom();
          return;
        }
        xmlAutomataState* t = nullptr;
        switch (c->occurrence) {
          // OPT: the transition on token reaches t, and an extra epsilon state→t lets the element
          // be skipped.
          case XML_OCCUR_OPT:
            t = check(xmlAutomataNewTransition(am, state, nullptr, token, nullptr));
            if (t != nullptr) eps(state, t);
            break;
          // MULT: an epsilon reaches t, and t loops on token, so zero or more repetitions end at
          // t.
          case XML_OCCUR_MULT:
            t = check(xmlAutomataNewEpsilon(am, state, nullptr));
            if (t != nullptr) check(xmlAutomataNewTransition(am, t, t, token, nullptr));
            break;
          // PLUS: one required transition to t, then a self-loop on t for further repetitions.
          case XML_OCCUR_PLUS:
            t = check(xmlAutomataNewTransition(am, state, nullptr, token, nullptr));
            if (t != nullptr) check(xmlAutomataNewTransition(am, t, t, token, nullptr));
            break;
          // ONCE: a single transition on token.
          default:
            t = check(xmlAutomataNewTransition(am, state, nullptr, token, nullptr));
            break;
        }
        // Frees the name only when xmlBuildQName allocated it, not when it is the stack buffer or
        // the node's own name.
        if (token != buf && token != c->name) xmlFree(token);
        // On failure state is left alone; failed is already set, so nothing further is built.
        if (t != nullptr) state = t;
        return;
      }
      case XML_CONTENT_SEQ: {
        xmlAutomataState* o = state;
        // A repeated or optional sequence gets its own entry state reached by epsilon. The skip
        // and loop edges added by occurrence then touch only this group and not other edges
        // leaving the previous state.
        if (c->occurrence != XML_OCCUR_ONCE) {
          if ((o = check(xmlAutomataNewEpsilon(am, state, nullptr))) == nullptr) return;
          state = o;
        }
        // Right-nested sequences are followed in a loop instead of by recursion. For (a,b,c),
        // stored as SEQ(a, SEQ(b,c)), this walks a and b here and c on the next line.
        xmlElementContent* cur = c;
        do {
          walk(cur->firstOperand, depth + 1);
          cur = cur->secondOperand;
        } while (!failed && cur != nullptr && cur->kind == XML_CONTENT_SEQ &&
                 cur->occurrence == XML_OCCUR_ONCE);
        walk(cur, depth + 1);
        // state now ends the whole sequence, so it is the end passed to occurrence.
        if (!failed) occurrence(c->occurrence, o, state);
        return;
      }
      case XML_CONTENT_OR: {
        xmlAutomataState* o = state;
        // Only MULT and PLUS add the loop edge end→o and so need a private entry state; OPT adds
        // only o→end.
        if (c->occurrence == XML_OCCUR_MULT || c->occurrence == XML_OCCUR_PLUS) {
          if ((o = check(xmlAutomataNewEpsilon(am, state, nullptr))) == nullptr) return;
        }
        // end joins all alternatives: each one starts again from o and reaches end by epsilon. For
        // (a|b|c) that gives three transitions from o, all joined at end.
        xmlAutomataState* end = check(xmlAutomataNewState(am));
        if (end == nullptr) return;
        xmlElementContent* cur = c;
        do {
          state = o;
          walk(cur->firstOperand, depth + 1);
          eps(state, end);
          cur = cur->secondOperand;
        } while (!failed && cur != nullptr && cur->kind == XML_CONTENT_OR &&
                 cur->occurrence == XML_OCCUR_ONCE);
        // The final operand also restarts from o.
        state = o;
        walk(cur, depth + 1);
        eps(state, end);
        // Whatever follows the choice continues from the join state.
        state = end;
        if (!failed) occurrence(c->occurrence, o, end);
        return;
      }
      default:
        // Any other node kind makes the model unusable.
        QX_VERR(ctxt, nullptr, kErrInternal, elem_name, nullptr, nullptr,
                "ContentModel broken for element %s\n", elem_name);
        failed = true;
        return;
    }
  }
};

}  // namespace

// Renders elem's full name (prefix:name) into buf.
static const xmlChar* decl_qname(const xmlElement* elem, xmlChar* buf, int len) {
  // Unprefixed names are returned as they are; otherwise "prefix:name" is written into buf, and
  // snprintf cuts it to len bytes.
  if (elem->prefix == nullptr) return elem->name;
  std::snprintf(reinterpret_cast<char*>(buf), static_cast<size_t>(len), "%s:%s",
                reinterpret_cast<const char*>(elem->prefix),
                reinterpret_cast<const char*>(elem->name));
  return buf;
}

}  // namespace qx::valid

using namespace qx::valid;

QUARNIX_API int xmlValidBuildContentModel(xmlValidCtxtPtr ctxt, xmlElementPtr elem) {
  // Returns 0 for missing arguments or a node that is not an element declaration.
  if (ctxt == nullptr || elem == nullptr || elem->type != XML_ELEMENT_DECL) return 0;
  // Only element-only (children) content needs an automaton; the other content types succeed at
  // once.
  if (elem->contentType != XML_DECL_CHILDREN) return 1;
  // An automaton compiled earlier is only rechecked for determinism. A non-deterministic one marks
  // the context invalid, so repeated calls keep failing without rebuilding.
  if (elem->contentAutomaton != nullptr) {
    if (xmlRegexpIsDeterminist(elem->contentAutomaton) == 1) return 1;
    set_invalid(ctxt);
    return 0;
  }
  xmlAutomata* am = xmlNewAutomata();
  if (am == nullptr) {
    qx::valid_oom(ctxt);
    return 0;
  }
  xmlChar nbuf[100];
  // nbuf holds prefix:name for the messages; it is cut to 100 bytes.
  const xmlChar* name = decl_qname(elem, nbuf, sizeof(nbuf));
  // The build starts at the automaton's initial state. ctxt->automaton holds am while the walk
  // runs and is reset below.
  ModelBuilder b{ctxt, am, xmlAutomataGetInitState(am), name};
  ctxt->automaton = am;
  b.walk(elem->contentModel, 0);
  int ret = 0;
  if (!b.failed) {
    // The state where the walk ended becomes accepting, so a child sequence is valid only if it
    // drives the automaton there.
    xmlAutomataSetFinalState(am, b.state);
    elem->contentAutomaton = xmlAutomataCompile(am);
    if (elem->contentAutomaton == nullptr) {
      qx::valid_oom(ctxt);
    } else {
      // A negative result is treated as a memory failure.
      int det = xmlRegexpIsDeterminist(elem->contentAutomaton);
      if (det < 0) {
        qx::valid_oom(ctxt);
      } else if (det == 0) {
        char expr[5000];
        expr[0] = 0;
        xmlSnprintfElementContent(expr, sizeof(expr), elem->contentModel, 1);
        QX_VERR(ctxt, nullptr, kErrNotDeterminist, name, X(expr), nullptr,
                "Content model of %s is not deterministic: %s\n", name, expr);
      } else {
        ret = 1;
      }
    }
  }
  // The build fields of the context are reset and am is freed on every path; only the compiled
  // result kept in elem->contentAutomaton remains.
  ctxt->automaton = nullptr;
  ctxt->buildState = nullptr;
  xmlFreeAutomata(am);
  return ret;
}

// The context is zero-filled, so every field starts null or zero, including the stacks and their
// depths.
QUARNIX_API xmlValidCtxtPtr xmlNewValidCtxt(void) {
  auto* ctxt = static_cast<xmlValidCtxt*>(xmlMalloc(sizeof(xmlValidCtxt)));
  if (ctxt == nullptr) {
    qx::valid_oom(nullptr);
    return nullptr;
  }
  std::memset(ctxt, 0, sizeof(*ctxt));
  return ctxt;
}

// A null context is ignored.
QUARNIX_API void xmlFreeValidCtxt(xmlValidCtxtPtr ctxt) {
  if (ctxt == nullptr) return;
  // Frees the exec context of each of the vstateDepth stacked entries before the stacks
  // themselves.
  for (int i = 0; i < ctxt->vstateDepth; ++i) xmlRegFreeExecCtxt(ctxt->vstateStack[i].exec);
  xmlFree(ctxt->vstateStack);
  xmlFree(ctxt->nodeStack);
  xmlFree(ctxt);
}

// ---- Lexical checks (public forms, fifth-edition rules) ----

QUARNIX_API int xmlValidateNameValue(const xmlChar* value) { return check_name(value, false); }
// The public lexical checks always use the fifth-edition rules (old = false); document-level
// checks use old_rules(doc).
QUARNIX_API int xmlValidateNamesValue(const xmlChar* value) { return check_names(value, false); }
QUARNIX_API int xmlValidateNmtokenValue(const xmlChar* value) {
  return check_nmtoken(value, false);
}
QUARNIX_API int xmlValidateNmtokensValue(const xmlChar* value) {
  return check_nmtokens(value, false);
}
// Applies the same type-to-rule mapping as check_typed_value, so CDATA always passes and unknown
// types fail.
QUARNIX_API int xmlValidateAttributeValue(xmlAttributeType type, const xmlChar* value) {
  return check_typed_value(type, value, false);
}

// ---- Declarations ----

QUARNIX_API int xmlValidateNotationDecl(xmlValidCtxtPtr, xmlDocPtr, xmlNotationPtr) { return 1; }

// Returns -1 for missing inputs, including a document without an internal subset even when it has
// an external one.
QUARNIX_API int xmlValidateNotationUse(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                       const xmlChar* notationName) {
  if (doc == nullptr || doc->intSubset == nullptr || notationName == nullptr) return -1;
  // Looks in the internal subset first, then the external one.
  xmlNotation* n = xmlGetDtdNotationDesc(doc->intSubset, notationName);
  if (n == nullptr) n = xmlGetDtdNotationDesc(doc->extSubset, notationName);
  if (n != nullptr) return 1;
  QX_VERR(ctxt, doc, kErrUnknownNotation, notationName, nullptr, nullptr,
          "NOTATION %s is not declared\n", notationName);
  return 0;
}

QUARNIX_API int xmlValidateElementDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlElementPtr elem) {
  // 0 when the document has no DTD subset at all; a null declaration counts as valid.
  if (doc == nullptr || (doc->intSubset == nullptr && doc->extSubset == nullptr)) return 0;
  if (elem == nullptr) return 1;
  int ret = 1;
  // A mixed model such as (#PCDATA|a|b)* is a chain of OR nodes. Each element name is compared
  // with every name after it, so (#PCDATA|a|b|a) reports a once.
  if (elem->contentType == XML_DECL_MIXED && elem->contentModel != nullptr) {
    // Names of the choice list, each compared with the ones after it.
    for (xmlElementContent* cur = elem->contentModel; cur != nullptr && ret >= 0;
         cur = cur->kind == XML_CONTENT_OR ? cur->secondOperand : nullptr) {
      xmlElementContent* item = cur->kind == XML_CONTENT_OR ? cur->firstOperand : cur;
      if (item == nullptr || item->kind != XML_CONTENT_ELEMENT) continue;
      for (xmlElementContent* next = cur->kind == XML_CONTENT_OR ? cur->secondOperand : nullptr;
           next != nullptr; next = next->kind == XML_CONTENT_OR ? next->secondOperand : nullptr) {
        // The message says "to" when the later match sits inside an OR node and "of" when it is
        // the chain's last operand.
        bool in_choice = next->kind == XML_CONTENT_OR;
        xmlElementContent* other = in_choice ? next->firstOperand : next;
        if (other == nullptr || other->kind != XML_CONTENT_ELEMENT) continue;
        // A duplicate requires both the local name and the prefix to match; a null prefix matches
        // only another null prefix.
        if (!xmlStrEqual(other->name, item->name) || !xmlStrEqual(other->prefix, item->prefix))
          continue;
        if (item->prefix == nullptr) {
          if (in_choice)
            QX_VERR(ctxt, nullptr, kErrDupName, elem->name, item->name, nullptr,
                    "Definition of %s has duplicate references to %s\n", elem->name, item->name);
          else
            QX_VERR(ctxt, nullptr, kErrDupName, elem->name, item->name, nullptr,
                    "Definition of %s has duplicate references of %s\n", elem->name, item->name);
        } else {
          if (in_choice)
            QX_VERR(ctxt, nullptr, kErrDupName, elem->name, item->prefix, item->name,
                    "Definition of %s has duplicate references to %s:%s\n", elem->name,
                    item->prefix, item->name);
          else
            QX_VERR(ctxt, nullptr, kErrDupName, elem->name, item->prefix, item->name,
                    "Definition of %s has duplicate references of %s:%s\n", elem->name,
                    item->prefix, item->name);
        }
        ret = 0;
      }
    }
  }
  // Redefinition: a different declaration with the same name and prefix, whose content type is
  // defined, in either subset.
  xmlDtd* subsets[2] = {doc->intSubset, doc->extSubset};
  for (xmlDtd* dtd : subsets) {
    xmlElement* other = xmlGetDtdQElementDesc(dtd, elem->name, elem->prefix);
    if (other != nullptr && other != elem && xmlStrEqual(other->prefix, elem->prefix) &&
        other->contentType != XML_DECL_UNDEFINED) {
      // The error is reported against the subset where the other declaration was found.
      QX_VERR(ctxt, dtd, kErrRedefined, elem->name, nullptr, nullptr,
              "Redefinition of element %s\n", elem->name);
      ret = 0;
    }
  }
  return ret;
}

namespace {

// ID attributes declared for element name in dtd (through the element's
// declaration, or the whole attribute table without one).
struct IdCount {
  // Element name whose ID attributes are counted.
  const xmlChar* elem;
  // Running count, incremented by count_id_scan.
  int count;
};

// Hash-scan callback: counts ID-typed attribute declarations made for ic->elem.
void count_id_scan(void* payload, void* data, const xmlChar*) {
  auto* a = static_cast<xmlAttribute*>(payload);
  auto* ic = static_cast<IdCount*>(data);
  if (a->valueType == XML_ATTR_TYPE_ID && xmlStrEqual(a->elementName, ic->elem)) ic->count++;
}

// Counts ID attribute declarations for the element in one subset; a null subset counts as 0.
int count_ids(xmlDtd* dtd, const xmlChar* elem_name) {
  if (dtd == nullptr) return 0;
  xmlElement* e = xmlGetDtdElementDesc(dtd, elem_name);
  // A declared element gives the count through its own attribute list; otherwise the whole
  // attribute table is scanned by element name.
  if (e != nullptr) {
    int n = 0;
    for (xmlAttribute* a = e->attributeDecls; a != nullptr; a = a->nextInElement)
      if (a->valueType == XML_ATTR_TYPE_ID) ++n;
    return n;
  }
  if (dtd->attributes == nullptr) return 0;
  IdCount ic{elem_name, 0};
  xmlHashScan(dtd->attributes, count_id_scan, &ic);
  return ic.count;
}

}  // namespace

QUARNIX_API int xmlValidateAttributeDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                         xmlAttributePtr attr) {
  // 0 when there is no DTD subset; a null declaration counts as valid.
  if (doc == nullptr || (doc->intSubset == nullptr && doc->extSubset == nullptr)) return 0;
  if (attr == nullptr) return 1;
  int ret = 1;
  // The default value must match the lexical rule of the declared type, under the rule set
  // old_rules picks for the document.
  if (attr->defaultValue != nullptr &&
      !check_typed_value(attr->valueType, attr->defaultValue, old_rules(doc))) {
    QX_VERR(ctxt, attr, kErrAttrDefault, attr->name, attr->elementName, nullptr,
            "Syntax of default value for attribute %s of %s is not valid\n", attr->name,
            attr->elementName);
    ret = 0;
  }
  // An ID attribute may be neither defaulted nor #FIXED.
  if (attr->valueType == XML_ATTR_TYPE_ID) {
    if (attr->defaultMode != XML_ATTR_DEFAULT_IMPLIED &&
        attr->defaultMode != XML_ATTR_DEFAULT_REQUIRED) {
      QX_VERR(ctxt, attr, kErrIdFixed, attr->name, attr->elementName, nullptr,
              "ID attribute %s of %s is not valid must be #IMPLIED or #REQUIRED\n", attr->name,
              attr->elementName);
      ret = 0;
    }
    // Counts are per subset. One ID in each subset skips the first two branches and hits the
    // third, since 1 + 1 > 1.
    int in_int = count_ids(doc->intSubset, attr->elementName);
    int in_ext = count_ids(doc->extSubset, attr->elementName);
    if (in_int > 1) {
      QX_VERR(ctxt, attr, kErrMultipleId, attr->elementName, attr->name, nullptr,
              "Element %s has %d ID attribute defined in the internal subset : %s\n",
              attr->elementName, in_int, attr->name);
      ret = 0;
    } else if (in_ext > 1) {
      QX_VERR(ctxt, attr, kErrMultipleId, attr->elementName, attr->name, nullptr,
              "Element %s has %d ID attribute defined in the external subset : %s\n",
              attr->elementName, in_ext, attr->name);
      ret = 0;
    } else if (in_int + in_ext > 1) {
      QX_VERR(ctxt, attr, kErrMultipleId, attr->elementName, attr->name, nullptr,
              "Element %s has ID attributes defined in the internal and external subset : %s\n",
              attr->elementName, attr->name);
      ret = 0;
    }
  }
  // A default outside the enumerated values returns 0 at once, ending the checks.
  if (attr->defaultValue != nullptr && attr->enumValues != nullptr) {
    xmlEnumeration* e = attr->enumValues;
    while (e != nullptr && !xmlStrEqual(e->value, attr->defaultValue)) e = e->next;
    if (e == nullptr) {
      QX_VERR(ctxt, attr, kErrAttrValue, attr->defaultValue, attr->name, attr->elementName,
              "Default value \"%s\" for attribute %s of %s is not among the enumerated set\n",
              attr->defaultValue, attr->name, attr->elementName);
      return 0;
    }
  }
  return ret;
}

// ---- Attribute values ----

namespace {

// Declaration of attribute (name, prefix) on elem: with the element's
// prefixed name first, internal subset before external. *ext: found in
// the external subset.
xmlAttribute* find_attr_decl(xmlDoc* doc, xmlNode* elem, const xmlChar* name, const xmlChar* prefix,
                             bool* ext) {
  *ext = false;
  // The element's prefixed name is tried first; if it cannot be built, the result is null, the
  // same as no declaration.
  if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
    xmlChar buf[50];
    xmlChar* full = xmlBuildQName(elem->name, elem->ns->prefix, buf, 50);
    if (full == nullptr) return nullptr;
    xmlAttribute* a = xmlGetDtdQAttrDesc(doc->intSubset, full, name, prefix);
    if (a == nullptr && (a = xmlGetDtdQAttrDesc(doc->extSubset, full, name, prefix)) != nullptr)
      *ext = true;
    // Frees the built name only when it did not fit the stack buffer.
    if (full != buf) xmlFree(full);
    if (a != nullptr) return a;
  }
  // Falls back to the unprefixed element name, internal subset before external.
  xmlAttribute* a = xmlGetDtdQAttrDesc(doc->intSubset, elem->name, name, prefix);
  if (a == nullptr && (a = xmlGetDtdQAttrDesc(doc->extSubset, elem->name, name, prefix)) != nullptr)
    *ext = true;
  return a;
}

// Exact string match against each enumerated value; an empty list matches nothing.
bool in_enum(const xmlEnumeration* e, const xmlChar* v) {
  for (; e != nullptr; e = e->next)
    if (xmlStrEqual(e->value, v)) return true;
  return false;
}

}  // namespace

QUARNIX_API int xmlValidateOneAttribute(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                        xmlAttrPtr attr, const xmlChar* value) {
  // Returns 0 when there is no DTD subset or a required argument is missing.
  if (doc == nullptr || (doc->intSubset == nullptr && doc->extSubset == nullptr) ||
      elem == nullptr || elem->name == nullptr || attr == nullptr || attr->name == nullptr)
    return 0;
  // A null value is checked as the empty string.
  if (value == nullptr) value = X("");
  bool ext;
  // The attribute's own namespace prefix, if any, is part of the lookup key.
  xmlAttribute* decl =
      find_attr_decl(doc, elem, attr->name, attr->ns != nullptr ? attr->ns->prefix : nullptr, &ext);
  xmlChar qbuf[50];
  xmlChar* ename = node_qname(elem, qbuf, 50);
  if (ename == nullptr) {
    qx::valid_oom(ctxt);
    return 0;
  }
  int ret = 1;
  if (decl == nullptr) {
    QX_VERR(ctxt, elem, kErrUnknownAttr, attr->name, ename, nullptr,
            "No declaration for attribute %s of element %s\n", attr->name, ename);
    free_qname(ename, qbuf, elem);
    return 0;
  }
  // Any ID already registered for this attribute is removed before re-registration below, and the
  // attribute takes the declared type.
  if (attr->id != nullptr) xmlRemoveID(doc, attr);
  attr->attrType = decl->valueType;

  // All checks run even after one fails, so a single value can produce several errors.
  if (!check_typed_value(decl->valueType, value, old_rules(doc))) {
    QX_VERR(ctxt, elem, kErrAttrValue, attr->name, ename, nullptr,
            "Syntax of value for attribute %s of %s is not valid\n", attr->name, ename);
    ret = 0;
  }
  // Computed once and used for two reports, under different error codes, further down.
  bool fixed_differs =
      decl->defaultMode == XML_ATTR_DEFAULT_FIXED && !xmlStrEqual(value, decl->defaultValue);
  if (fixed_differs) {
    QX_VERR(ctxt, elem, kErrAttrDefault, attr->name, ename, decl->defaultValue,
            "Value for attribute %s of %s is different from default \"%s\"\n", attr->name, ename,
            decl->defaultValue);
    ret = 0;
  }
  if (decl->valueType == XML_ATTR_TYPE_ID) {
    // ID values are registered in the document through xmlAddID; a null result fails validation.
    if (xmlAddID(ctxt, doc, value, attr) == nullptr) ret = 0;
  } else if (decl->valueType == XML_ATTR_TYPE_IDREF || decl->valueType == XML_ATTR_TYPE_IDREFS) {
    // IDREF and IDREFS values are recorded with xmlAddRef.
    if (xmlAddRef(ctxt, doc, value, attr) == nullptr) ret = 0;
  }
  // A NOTATION value must both be declared in a subset and be one of the notations enumerated for
  // the attribute; the two checks are independent.
  if (decl->valueType == XML_ATTR_TYPE_NOTATION) {
    xmlNotation* n = xmlGetDtdNotationDesc(doc->intSubset, value);
    if (n == nullptr) n = xmlGetDtdNotationDesc(doc->extSubset, value);
    if (n == nullptr) {
      QX_VERR(ctxt, elem, kErrUnknownNotation, value, attr->name, ename,
              "Value \"%s\" for attribute %s of %s is not a declared Notation\n", value, attr->name,
              ename);
      ret = 0;
    }
    if (!in_enum(decl->enumValues, value)) {
      QX_VERR(ctxt, elem, kErrNotationEnum, value, attr->name, ename,
              "Value \"%s\" for attribute %s of %s is not among the enumerated notations\n", value,
              attr->name, ename);
      ret = 0;
    }
  }
  if (decl->valueType == XML_ATTR_TYPE_ENUMERATION && !in_enum(decl->enumValues, value)) {
    QX_VERR(ctxt, elem, kErrAttrValue, value, attr->name, ename,
            "Value \"%s\" for attribute %s of %s is not among the enumerated set\n", value,
            attr->name, ename);
    ret = 0;
  }
  if (fixed_differs) {
    QX_VERR(ctxt, elem, kErrAttrValue, attr->name, ename, decl->defaultValue,
            "Value for attribute %s of %s must be \"%s\"\n", attr->name, ename, decl->defaultValue);
    ret = 0;
  }
  // Runs the ENTITY, ENTITIES and NOTATION reference checks on the value.
  if (!check_references(ctxt, doc, attr->name, decl->valueType, value)) ret = 0;
  free_qname(ename, qbuf, elem);
  return ret;
}

// A namespace declaration is validated as an attribute: "xmlns" with no prefix for the default
// namespace, or name = ns->prefix with prefix "xmlns" for xmlns:p. Unlike xmlValidateOneAttribute,
// no ID or IDREF registration is done here.
QUARNIX_API int xmlValidateOneNamespace(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                        const xmlChar* prefix, xmlNsPtr ns, const xmlChar* value) {
  (void)prefix;
  if (doc == nullptr || (doc->intSubset == nullptr && doc->extSubset == nullptr) ||
      elem == nullptr || elem->name == nullptr || ns == nullptr || value == nullptr)
    return 0;
  bool ext;
  // For xmlns:p the declared attribute is p in the xmlns prefix, matching how xmlns:p is declared
  // in the DTD.
  xmlAttribute* decl = ns->prefix == nullptr
                           ? find_attr_decl(doc, elem, X("xmlns"), nullptr, &ext)
                           : find_attr_decl(doc, elem, ns->prefix, X("xmlns"), &ext);
  xmlChar qbuf[50];
  xmlChar* ename = node_qname(elem, qbuf, 50);
  if (ename == nullptr) {
    qx::valid_oom(ctxt);
    return 0;
  }
  // p selects between the xmlns and xmlns:p forms of each message below.
  const xmlChar* p = ns->prefix;
  int ret = 1;
  if (decl == nullptr) {
    if (p == nullptr)
      QX_VERR(ctxt, elem, kErrUnknownAttr, ename, nullptr, nullptr,
              "No declaration for attribute xmlns of element %s\n", ename);
    else
      QX_VERR(ctxt, elem, kErrUnknownAttr, p, ename, nullptr,
              "No declaration for attribute xmlns:%s of element %s\n", p, ename);
    free_qname(ename, qbuf, elem);
    return 0;
  }
  if (!check_typed_value(decl->valueType, value, old_rules(doc))) {
    if (p == nullptr)
      QX_VERR(ctxt, elem, kErrNsValue, ename, nullptr, nullptr,
              "Syntax of value for attribute xmlns of %s is not valid\n", ename);
    else
      QX_VERR(ctxt, elem, kErrNsValue, p, ename, nullptr,
              "Syntax of value for attribute xmlns:%s of %s is not valid\n", p, ename);
    ret = 0;
  }
  bool fixed_differs =
      decl->defaultMode == XML_ATTR_DEFAULT_FIXED && !xmlStrEqual(value, decl->defaultValue);
  const xmlChar* dv = decl->defaultValue;
  if (fixed_differs) {
    if (p == nullptr)
      QX_VERR(ctxt, elem, kErrAttrDefault, ename, dv, nullptr,
              "Value for attribute xmlns of %s is different from default \"%s\"\n", ename, dv);
    else
      QX_VERR(ctxt, elem, kErrAttrDefault, p, ename, dv,
              "Value for attribute xmlns:%s of %s is different from default \"%s\"\n", p, ename,
              dv);
    ret = 0;
  }
  if (decl->valueType == XML_ATTR_TYPE_NOTATION) {
    xmlNotation* n = xmlGetDtdNotationDesc(doc->intSubset, value);
    if (n == nullptr) n = xmlGetDtdNotationDesc(doc->extSubset, value);
    if (n == nullptr) {
      if (p == nullptr)
        QX_VERR(ctxt, elem, kErrUnknownNotation, value, ename, nullptr,
                "Value \"%s\" for attribute xmlns of %s is not a declared Notation\n", value,
                ename);
      else
        QX_VERR(ctxt, elem, kErrUnknownNotation, value, p, ename,
                "Value \"%s\" for attribute xmlns:%s of %s is not a declared Notation\n", value, p,
                ename);
      ret = 0;
    }
    if (!in_enum(decl->enumValues, value)) {
      if (p == nullptr)
        QX_VERR(ctxt, elem, kErrNotationEnum, value, ename, nullptr,
                "Value \"%s\" for attribute xmlns of %s is not among the enumerated notations\n",
                value, ename);
      else
        QX_VERR(ctxt, elem, kErrNotationEnum, value, p, ename,
                "Value \"%s\" for attribute xmlns:%s of %s is not among the enumerated notations\n",
                value, p, ename);
      ret = 0;
    }
  }
  if (decl->valueType == XML_ATTR_TYPE_ENUMERATION && !in_enum(decl->enumValues, value)) {
    if (p == nullptr)
      QX_VERR(ctxt, elem, kErrAttrValue, value, ename, nullptr,
              "Value \"%s\" for attribute xmlns of %s is not among the enumerated set\n", value,
              ename);
    else
      QX_VERR(ctxt, elem, kErrAttrValue, value, p, ename,
              "Value \"%s\" for attribute xmlns:%s of %s is not among the enumerated set\n", value,
              p, ename);
    ret = 0;
  }
  if (fixed_differs) {
    if (p == nullptr)
      QX_VERR(ctxt, elem, kErrFixedValue, ename, dv, nullptr,
              "Value for attribute xmlns of %s must be \"%s\"\n", ename, dv);
    else
      QX_VERR(ctxt, elem, kErrFixedValue, p, ename, dv,
              "Value for attribute xmlns:%s of %s must be \"%s\"\n", p, ename, dv);
    ret = 0;
  }
  // The reference check names the attribute by the declared prefix, or by "xmlns" for the default
  // namespace.
  if (!check_references(ctxt, doc, p != nullptr ? p : X("xmlns"), decl->valueType, value)) ret = 0;
  free_qname(ename, qbuf, elem);
  return ret;
}

// ---- Normalisation ----

namespace {

// Copy of value without leading and trailing spaces and with inner runs
// of spaces collapsed; null on memory failure.
xmlChar* collapse_spaces(const xmlChar* value) {
  // Works in place on a copy: dst never passes src, so the string can be compacted while it is
  // read.
  xmlChar* out = xmlStrdup(value);
  if (out == nullptr) return nullptr;
  const xmlChar* src = out;
  xmlChar* dst = out;
  while (*src == ' ') ++src;
  while (*src != 0) {
    if (*src == ' ') {
      while (*src == ' ') ++src;
      // A run of spaces becomes a single space only when more text follows, which drops trailing
      // spaces.
      if (*src != 0) *dst++ = ' ';
    } else {
      *dst++ = *src++;
    }
  }
  *dst = 0;
  return out;
}

}  // namespace

// Returns a new string the caller must free, or null when no change applies: no declaration, a
// CDATA declaration, or bad arguments.
QUARNIX_API xmlChar* xmlValidCtxtNormalizeAttributeValue(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                                         xmlNodePtr elem, const xmlChar* name,
                                                         const xmlChar* value) {
  if (doc == nullptr || elem == nullptr || name == nullptr || value == nullptr ||
      elem->name == nullptr)
    return nullptr;
  bool ext;
  xmlAttribute* decl = nullptr;
  // Without a DTD subset there is no declaration, so null is returned.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr)
    decl = find_attr_decl(doc, elem, name, nullptr, &ext);
  if (decl == nullptr || decl->valueType == XML_ATTR_TYPE_CDATA) return nullptr;
  xmlChar* out = collapse_spaces(value);
  if (out == nullptr) {
    qx::valid_oom(ctxt);
    return nullptr;
  }
  // In a standalone document, a value changed by a declaration from the external subset is a
  // validity error; the normalised value is still returned.
  if (ext && doc->standalone == 1 && !xmlStrEqual(out, value)) {
    xmlChar qbuf[50];
    xmlChar* ename = node_qname(elem, qbuf, 50);
    // If the qualified name cannot be built, the message uses the local name.
    const xmlChar* shown = ename != nullptr ? ename : elem->name;
    QX_VERR(ctxt, elem, kErrStandaloneNorm, name, shown, nullptr,
            "standalone: %s on %s value had to be normalized based on external subset "
            "declaration\n",
            name, shown);
    if (ename != nullptr) free_qname(ename, qbuf, elem);
  }
  return out;
}

// Looks up only the element's plain name, without the prefixed form or the standalone check. A
// null result here also covers memory failure, which is not reported.
QUARNIX_API xmlChar* xmlValidNormalizeAttributeValue(xmlDocPtr doc, xmlNodePtr elem,
                                                     const xmlChar* name, const xmlChar* value) {
  if (doc == nullptr || elem == nullptr || name == nullptr || value == nullptr ||
      elem->name == nullptr)
    return nullptr;
  xmlAttribute* decl = xmlGetDtdAttrDesc(doc->intSubset, elem->name, name);
  if (decl == nullptr) decl = xmlGetDtdAttrDesc(doc->extSubset, elem->name, name);
  if (decl == nullptr || decl->valueType == XML_ATTR_TYPE_CDATA) return nullptr;
  return collapse_spaces(value);
}
