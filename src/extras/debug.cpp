// Debug dumps of trees, DTDs and entity tables to a stdio stream, and the
// structural check that reuses the same walk in a silent mode printing
// only numbered errors. Nothing here allocates; subtree walks are
// iterative and go down only through children whose parent link points
// back, so a broken tree is reported, never followed astray.
#include "quarnix/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/hash.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"

namespace {

// X and C reinterpret a pointer between the byte-string and char-string views of the same bytes,
// so the result aliases its argument and must not outlive it.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Indentation is two spaces per level, capped here: depth 3 prints 6 spaces, and depth 50 or
// deeper always prints all 100.
constexpr int kShiftSpaces = 100;
// print_string shows at most this many bytes of any value and marks anything longer with "...".
constexpr int kMaxStringBytes = 40;
// Only dump_document and xmlDebugDumpDocumentHead set this bit, and only the TEXT branch of
// dump_one_node reads it, to add " compact" or " interned".
constexpr int kOptionTextStorage = 1;  // text lines tell how content is stored

// Check numbers.
enum : int {
  // report_misplaced adds an index from 0 to 10 to this base, so ELEMENT gives 5000 and NOTATION
  // gives 5010; keep 5001-5010 free for that.
  kErrMisplacedElement = 5000,  // 5000-5010 by node kind
  kErrUnknownNode = 5011,
  kErrUnknownEntity = 5012,
  kErrNoParent = 5013,
  kErrNoDoc = 5014,
  kErrNoName = 5015,
  kErrNoElemName = 5016,
  kErrWrongDoc = 5017,
  kErrNoPrev = 5018,
  kErrWrongPrev = 5019,
  kErrNoNext = 5020,
  kErrWrongNext = 5021,
  kErrNotDtd = 5022,
  kErrNotAttrDecl = 5024,
  kErrNotElemDecl = 5025,
  kErrNotEntityDecl = 5026,
  kErrNotNsDecl = 5027,
  kErrNoHref = 5028,
  kErrWrongParent = 5029,
  kErrNsScope = 5030,
  kErrNsAncestor = 5031,
  kErrNotUtf8 = 5032,
  kErrNameNotNcName = 5034,
  kErrNameNotDict = 5035,
  kErrWrongName = 5036,
  kErrCdataName = 5037,
};

// Each public entry point builds one of these on its own stack, so calls share nothing; doc and
// dict start null and are filled by the first document or checked node that supplies them.
struct DebugCtxt {
  FILE* out;
  // A row of 100 spaces plus a terminator; indent prints a suffix of it rather than looping.
  char shift[kShiftSpaces + 1];
  // Nesting level used only for indentation; callers raise it around children and must restore it.
  int depth = 0;
  // Incremented by every report call in both modes; xmlDebugCheckDocument returns it.
  int errors = 0;
  const xmlDoc* doc = nullptr;
  const xmlNode* node = nullptr;
  xmlDict* dict = nullptr;
  // When true, every plain line is suppressed and only report output remains.
  bool check = false;
  int options = 0;

  // A null stream falls back to stdout, which is why the entry points that do not test output
  // still print somewhere.
  explicit DebugCtxt(FILE* output) : out(output != nullptr ? output : stdout) {
    memset(shift, ' ', kShiftSpaces);
    shift[kShiftSpaces] = 0;
  }
};

void indent(DebugCtxt* c) {
  // No indentation in check mode keeps ERROR lines flush left; depth zero or below prints nothing.
  if (c->check || c->depth <= 0) return;
  int n = 2 * c->depth;
  if (n > kShiftSpaces) n = kShiftSpaces;
  // Starting at shift + 100 - n leaves exactly n spaces before the terminator; depth 3 gives n = 6
  // and prints from offset 94.
  fputs(c->shift + kShiftSpaces - n, c->out);
}

// Prints "ERROR n: " and the message as one line, and counts it.
[[gnu::format(printf, 3, 4)]] void report(DebugCtxt* c, int code, const char* fmt, ...) {
  // The count rises even outside check mode, so a plain dump also prints and counts ERROR lines
  // mixed into its output.
  c->errors++;
  fprintf(c->out, "ERROR %d: ", code);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(c->out, fmt, ap);
  va_end(ap);
  // The newline test looks at the format string, not the formatted text, so an argument that ends
  // in a newline still gets one more.
  size_t len = strlen(fmt);
  if (len == 0 || fmt[len - 1] != '\n') fputc('\n', c->out);
}

// The first 40 bytes of s with blanks as spaces and bytes from 0x80 as
// "#XX"; "..." when cut.
void print_string(FILE* out, const xmlChar* s) {
  if (s == nullptr) {
    fputs("(NULL)", out);
    return;
  }
  int i = 0;
  // The loop stops at the limit or at the terminator, whichever comes first; 0xC3 prints as "#C3"
  // and a tab as a space.
  for (; i < kMaxStringBytes && s[i] != 0; i++) {
    xmlChar b = s[i];
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r')
      fputc(' ', out);
    else if (b >= 0x80)
      fprintf(out, "#%X", b);
    else
      fputc(b, out);
  }
  // After the loop s[i] is the terminator unless the limit cut the string: a 40-byte value prints
  // whole, a 45-byte one prints 40 bytes and "...".
  if (s[i] != 0) fputs("...", out);
}

// Whether ns is usable at node: 1 declared on an ancestor (or reserved by
// the document), -3 hidden by a nearer declaration of its prefix, -2 not
// found.
int ns_check_scope(const xmlNode* node, const xmlNs* ns) {
  // The walk starts at the node itself, so an element's own declarations count as in scope for its
  // own name.
  const xmlNode* cur = node;
  for (; cur != nullptr; cur = cur->parent) {
    // A document ends the search: only the namespaces it reserves can match there, since nothing
    // lies above it.
    if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) {
      for (const xmlNs* r = reinterpret_cast<const xmlDoc*>(cur)->oldNs; r != nullptr; r = r->next)
        if (r == ns) return 1;
      return -2;
    }
    if (cur->type != XML_ELEMENT_NODE) {
      // Attributes and the starting node are passed over, so a text node or attribute is judged by
      // its enclosing element; any other non-element ancestor stops the search with -2.
      if (cur->type == XML_ATTRIBUTE_NODE || cur == node) continue;
      return -2;
    }
    for (const xmlNs* d = cur->nsDefs; d != nullptr; d = d->next) {
      // Identity matters here: a match returns 1 before any later same-prefix entry on the same
      // element is looked at.
      if (d == ns) return 1;
      // A different declaration whose prefix compares equal lies nearer than ns, so ns is
      // shadowed; the walk stops without looking further up.
      if (xmlStrEqual(d->prefix, ns->prefix)) return -3;
    }
  }
  // A detached tree: the namespace may be one its document reserves.
  if (node->doc != nullptr)
    for (const xmlNs* r = node->doc->oldNs; r != nullptr; r = r->next)
      if (r == ns) return 1;
  // Neither an ancestor nor the owning document declared or reserved ns.
  return -2;
}

void check_ns_scope(DebugCtxt* c, const xmlNode* node, const xmlNs* ns) {
  // Result 1 reports nothing; -2 becomes 5031 and -3 becomes 5030, with wording that depends on
  // whether the prefix is null.
  int ret = ns_check_scope(node, ns);
  if (ret == -2) {
    if (ns->prefix == nullptr)
      report(c, kErrNsAncestor, "Reference to default namespace not on ancestor\n");
    else
      report(c, kErrNsAncestor, "Reference to namespace '%s' not on ancestor\n", C(ns->prefix));
  } else if (ret == -3) {
    if (ns->prefix == nullptr)
      report(c, kErrNsScope, "Reference to default namespace not in scope\n");
    else
      report(c, kErrNsScope, "Reference to namespace '%s' not in scope\n", C(ns->prefix));
  }
}

void check_string(DebugCtxt* c, const xmlChar* s) {
  // UTF-8 validity is tested only in check mode; a null string passes.
  if (s != nullptr && c->check && !xmlCheckUTF8(s))
    report(c, kErrNotUtf8, "String is not UTF-8 %s", C(s));
}

void check_name(DebugCtxt* c, const xmlChar* name) {
  // The name checks are check-mode only, unlike the link and scope checks in generic_check, which
  // report in both modes.
  if (!c->check) return;
  if (name == nullptr) {
    report(c, kErrNoName, "Name is NULL");
    return;
  }
  if (xmlValidateName(name, 0) != 0)
    report(c, kErrNameNotNcName, "Name is not an NCName '%s'", C(name));
  // xmlDictOwns returning anything but 1 counts as not owned, but the test is skipped when no
  // dictionary is known or the document was parsed with SAX1 or NO_DICT, where names are not
  // expected to be interned.
  if (c->dict != nullptr && xmlDictOwns(c->dict, name) != 1 &&
      (c->doc == nullptr || (c->doc->parseFlags & (XML_PARSE_SAX1 | XML_PARSE_NO_DICT)) == 0))
    report(c, kErrNameNotDict, "Name is not from the document dictionary '%s'", C(name));
}

// The structural checks every dumped node goes through.
void generic_check(DebugCtxt* c, const xmlNode* node) {
  const xmlDoc* doc = node->doc;
  // A top-level node of a detached subtree, with no parent, is reported here like any other node.
  if (node->parent == nullptr) report(c, kErrNoParent, "Node has no parent\n");
  if (doc == nullptr) {
    report(c, kErrNoDoc, "Node has no doc\n");
  } else {
    // Only the first document seen in a call fixes doc and dict, so later name checks use that
    // document's dictionary even for nodes of another document.
    if (c->doc == nullptr) c->doc = doc;
    if (c->dict == nullptr) c->dict = doc->dict;
  }
  // A node named pseudoroot may belong to a different document than its parent.
  if (node->parent != nullptr && node->doc != node->parent->doc &&
      !xmlStrEqual(node->name, X("pseudoroot")))
    report(c, kErrWrongDoc, "Node doc differs from parent's one\n");
  // A node with no previous sibling must head its parent's list: for an attribute that is the
  // parent's properties list, for anything else firstChild.
  if (node->prevSibling == nullptr) {
    if (node->type == XML_ATTRIBUTE_NODE) {
      if (node->parent != nullptr &&
          node != reinterpret_cast<const xmlNode*>(node->parent->properties))
        report(c, kErrNoPrev, "Attr has no prev and not first of attr list\n");
    } else if (node->parent != nullptr && node->parent->firstChild != node) {
      report(c, kErrNoPrev, "Node has no prev and not first of parent list\n");
    }
  } else if (node->prevSibling->nextSibling != node) {
    report(c, kErrWrongPrev, "Node prev->next : back link wrong\n");
  }
  // Missing next links are reported only under element parents and never for attributes.
  if (node->nextSibling == nullptr) {
    if (node->parent != nullptr && node->type != XML_ATTRIBUTE_NODE &&
        node->parent->lastChild != node && node->parent->type == XML_ELEMENT_NODE)
      report(c, kErrNoNext, "Node has no next and not last of parent list\n");
  } else {
    if (node->nextSibling->prevSibling != node)
      report(c, kErrWrongNext, "Node next->prev : forward link wrong\n");
    // A next sibling must share this node's parent; this reports code 5029.
    if (node->nextSibling->parent != node->parent)
      report(c, kErrWrongParent, "Node next->prev : forward link wrong\n");
  }
  if (node->type == XML_ELEMENT_NODE) {
    if (node->ns != nullptr) check_ns_scope(c, node, node->ns);
    // The element's own namespace and every declaration it carries must resolve from the element,
    // each through ns_check_scope.
    for (const xmlNs* d = node->nsDefs; d != nullptr; d = d->next) check_ns_scope(c, node, d);
  } else if (node->type == XML_ATTRIBUTE_NODE) {
    const xmlAttr* a = reinterpret_cast<const xmlAttr*>(node);
    // ns_check_scope skips the attribute node and judges the reference from its owning element.
    if (a->ns != nullptr) check_ns_scope(c, node, a->ns);
  }
  switch (node->type) {
    // Only these four character-data kinds have their content checked as UTF-8.
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      check_string(c, node->content);
      break;
    default:
      break;
  }
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
      check_name(c, node->name);
      break;
    case XML_TEXT_NODE:
      // Text names are compared by pointer against the shared name strings; the only other name
      // allowed is an "nbktext" that the known dictionary owns.
      if (node->name != xmlStringText && node->name != xmlStringTextNoenc &&
          !(xmlStrEqual(node->name, X("nbktext")) && c->dict != nullptr &&
            xmlDictOwns(c->dict, node->name) == 1))
        report(c, kErrWrongName, "Text node has wrong name '%s'",
               node->name != nullptr ? C(node->name) : "(NULL)");
      break;
    case XML_COMMENT_NODE:
      // Comment names are likewise compared by pointer, so an equal string stored elsewhere is
      // still reported.
      if (node->name != xmlStringComment)
        report(c, kErrWrongName, "Comment node has wrong name '%s'",
               node->name != nullptr ? C(node->name) : "(NULL)");
      break;
    case XML_CDATA_SECTION_NODE:
      if (node->name != nullptr)
        report(c, kErrCdataName, "CData section has non NULL name '%s'", C(node->name));
      break;
    default:
      break;
  }
}

void dump_namespace(DebugCtxt* c, const xmlNs* ns) {
  // Indentation comes before the null test, so the error line for a bad type is indented like the
  // node line it replaces.
  indent(c);
  if (ns == nullptr) {
    if (!c->check) fputs("namespace node is NULL\n", c->out);
    return;
  }
  if (ns->type != XML_NAMESPACE_DECL) {
    report(c, kErrNotNsDecl, "Node is not a namespace declaration");
    return;
  }
  // A namespace without href is reported in both modes and nothing more is printed.
  if (ns->href == nullptr) {
    if (ns->prefix != nullptr)
      report(c, kErrNoHref, "Incomplete namespace %s href=NULL\n", C(ns->prefix));
    else
      report(c, kErrNoHref, "Incomplete default namespace href=NULL\n");
    return;
  }
  // A well-formed namespace prints nothing in check mode.
  if (c->check) return;
  if (ns->prefix != nullptr)
    fprintf(c->out, "namespace %s href=", C(ns->prefix));
  else
    fputs("default namespace href=", c->out);
  print_string(c->out, ns->href);
  fputc('\n', c->out);
}

void dump_namespace_list(DebugCtxt* c, const xmlNs* ns) {
  for (; ns != nullptr; ns = ns->next) dump_namespace(c, ns);
}

// The identifier and content lines of an entity, each when present, each
// starting with lead.
void dump_entity_fields(DebugCtxt* c, const xmlEntity* ent, const char* lead) {
  // The three identifiers print with %s, unlike content, which goes through print_string and is
  // cut at 40 bytes.
  const struct {
    const char* label;
    const xmlChar* value;
  } ids[] = {{"ExternalID=", ent->ExternalID}, {"SystemID=", ent->SystemID}, {"URI=", ent->URI}};
  for (const auto& id : ids) {
    if (id.value == nullptr) continue;
    indent(c);
    // lead is "" under an entity reference and " " under an entity declaration, so declaration
    // fields sit one column further right.
    fprintf(c->out, "%s%s%s\n", lead, id.label, C(id.value));
  }
  if (ent->content != nullptr) {
    indent(c);
    fprintf(c->out, "%scontent=", lead);
    print_string(c->out, ent->content);
    fputc('\n', c->out);
  }
}

// The entity an entity reference names, as the lines under the reference.
void dump_entity(DebugCtxt* c, const xmlEntity* ent) {
  indent(c);
  if (ent == nullptr) {
    if (!c->check) fputs("Entity is NULL\n", c->out);
    return;
  }
  // Check mode validates nothing about the referenced entity; it only prints it.
  if (c->check) return;
  switch (ent->etype) {
    case XML_INTERNAL_GENERAL_ENTITY:
      fputs("INTERNAL_GENERAL_ENTITY ", c->out);
      break;
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
      fputs("EXTERNAL_GENERAL_PARSED_ENTITY ", c->out);
      break;
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
      fputs("EXTERNAL_GENERAL_UNPARSED_ENTITY ", c->out);
      break;
    case XML_INTERNAL_PARAMETER_ENTITY:
      fputs("INTERNAL_PARAMETER_ENTITY ", c->out);
      break;
    case XML_EXTERNAL_PARAMETER_ENTITY:
      fputs("EXTERNAL_PARAMETER_ENTITY ", c->out);
      break;
    default:
      fprintf(c->out, "ENTITY_%d ! ", static_cast<int>(ent->etype));
      break;
  }
  // The name is printed with %s; a null name is passed straight to fprintf.
  fprintf(c->out, "%s\n", C(ent->name));
  dump_entity_fields(c, ent, "");
}

void dump_dtd_node(DebugCtxt* c, const xmlDtd* dtd) {
  indent(c);
  // A node of the wrong type gets the error only; generic_check is skipped for it.
  if (dtd->type != XML_DTD_NODE) {
    report(c, kErrNotDtd, "Node is not a DTD");
    return;
  }
  if (!c->check) {
    if (dtd->name != nullptr)
      fprintf(c->out, "DTD(%s)", C(dtd->name));
    else
      fputs("DTD", c->out);
    if (dtd->ExternalID != nullptr) fprintf(c->out, ", PUBLIC %s", C(dtd->ExternalID));
    if (dtd->SystemID != nullptr) fprintf(c->out, ", SYSTEM %s", C(dtd->SystemID));
    fputc('\n', c->out);
  }
  // The structural checks run after the header line, so their ERROR lines follow the DTD line.
  generic_check(c, reinterpret_cast<const xmlNode*>(dtd));
}

void dump_elem_decl(DebugCtxt* c, const xmlElement* elem) {
  indent(c);
  if (elem->type != XML_ELEMENT_DECL) {
    report(c, kErrNotElemDecl, "Node is not an element declaration");
    return;
  }
  if (elem->name == nullptr) {
    report(c, kErrNoName, "Element declaration has no name");
  } else if (!c->check) {
    fputs("ELEMDECL(", c->out);
    print_string(c->out, elem->name);
    fputc(')', c->out);
  }
  if (!c->check) {
    switch (elem->contentType) {
      case XML_DECL_UNDEFINED:
        fputs(", UNDEFINED", c->out);
        break;
      case XML_DECL_EMPTY:
        fputs(", EMPTY", c->out);
        break;
      case XML_DECL_ANY:
        fputs(", ANY", c->out);
        break;
      case XML_DECL_MIXED:
      // Mixed and element-only content both print as ", MIXED "; the content model that follows
      // tells them apart.
      case XML_DECL_CHILDREN:
        fputs(", MIXED ", c->out);
        break;
    }
    if ((elem->contentType == XML_DECL_MIXED || elem->contentType == XML_DECL_CHILDREN) &&
        elem->contentModel != nullptr) {
      // The length passed is one less than the buffer, and buf starts empty so fputs prints
      // nothing if the call writes nothing.
      char buf[5001];
      buf[0] = 0;
      xmlSnprintfElementContent(buf, 5000, elem->contentModel, 1);
      fputs(buf, c->out);
    }
    fputc('\n', c->out);
  }
  generic_check(c, reinterpret_cast<const xmlNode*>(elem));
}

void dump_attr_decl(DebugCtxt* c, const xmlAttribute* attr) {
  indent(c);
  if (attr->type != XML_ATTRIBUTE_DECL) {
    report(c, kErrNotAttrDecl, "Node is not an attribute declaration");
    return;
  }
  if (attr->name == nullptr)
    report(c, kErrNoName, "Node attribute declaration has no name");
  else if (!c->check)
    fprintf(c->out, "ATTRDECL(%s)", C(attr->name));
  if (attr->elementName == nullptr)
    report(c, kErrNoElemName, "Node attribute declaration has no element name");
  else if (!c->check)
    fprintf(c->out, " for %s", C(attr->elementName));
  if (!c->check) {
    // Indexed by the numeric value type, with slot 0 empty; the order must match the enumeration,
    // and values outside 1-10 print no type.
    static constexpr const char* kTypes[] = {"",          " CDATA",       " ID",       " IDREF",
                                             " IDREFS",   " ENTITY",      " ENTITIES", " NMTOKEN",
                                             " NMTOKENS", " ENUMERATION", " NOTATION "};
    int t = static_cast<int>(attr->valueType);
    if (t >= 1 && t <= 10) fputs(kTypes[t], c->out);
    // CDATA attributes never list values; other types list up to five.
    if (attr->valueType != XML_ATTR_TYPE_CDATA && attr->enumValues != nullptr) {
      const xmlEnumeration* e = attr->enumValues;
      // The loop prints at most five values: with six or more e is still set afterwards, so "
      // (a|b|c|d|e...)" is printed; with five or fewer it closes with ")".
      for (int i = 0; i < 5 && e != nullptr; i++, e = e->next)
        fprintf(c->out, i == 0 ? " (%s" : "|%s", C(e->value));
      fputs(e == nullptr ? ")" : "...)", c->out);
    }
    // Any other default mode adds no keyword, only the quoted default value if one exists.
    switch (attr->defaultMode) {
      case XML_ATTR_DEFAULT_FIXED:
        fputs(" FIXED", c->out);
        break;
      case XML_ATTR_DEFAULT_IMPLIED:
        fputs(" IMPLIED", c->out);
        break;
      case XML_ATTR_DEFAULT_REQUIRED:
        fputs(" REQUIRED", c->out);
        break;
      default:
        break;
    }
    if (attr->defaultValue != nullptr) {
      fputs(" \"", c->out);
      print_string(c->out, attr->defaultValue);
      fputc('"', c->out);
    }
    fputc('\n', c->out);
  }
  generic_check(c, reinterpret_cast<const xmlNode*>(attr));
}

void dump_entity_decl(DebugCtxt* c, const xmlEntity* ent) {
  indent(c);
  if (ent->type != XML_ENTITY_DECL) {
    report(c, kErrNotEntityDecl, "Node is not an entity declaration");
    return;
  }
  if (ent->name == nullptr) {
    report(c, kErrNoName, "Entity declaration has no name");
  } else if (!c->check) {
    fputs("ENTITYDECL(", c->out);
    print_string(c->out, ent->name);
    fputc(')', c->out);
  }
  if (!c->check) {
    // Every branch ends the line, so dump_entity_fields always starts on a fresh one.
    switch (ent->etype) {
      case XML_INTERNAL_GENERAL_ENTITY:
        fputs(", internal\n", c->out);
        break;
      case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        fputs(", external parsed\n", c->out);
        break;
      case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
        fputs(", unparsed\n", c->out);
        break;
      case XML_INTERNAL_PARAMETER_ENTITY:
        fputs(", parameter\n", c->out);
        break;
      case XML_EXTERNAL_PARAMETER_ENTITY:
        fputs(", external parameter\n", c->out);
        break;
      case XML_INTERNAL_PREDEFINED_ENTITY:
        fputs(", predefined\n", c->out);
        break;
      default:
        fputc('\n', c->out);
        break;
    }
    // The identifier and content lines are skipped in check mode; the declaration still goes
    // through generic_check.
    dump_entity_fields(c, ent, " ");
  }
  generic_check(c, reinterpret_cast<const xmlNode*>(ent));
}

void dump_node_list(DebugCtxt* c, const xmlNode* node);

void dump_attr(DebugCtxt* c, const xmlAttr* attr) {
  indent(c);
  // Unlike the other null messages this one ends without a newline.
  if (attr == nullptr) {
    if (!c->check) fputs("Attr is NULL", c->out);
    return;
  }
  if (!c->check) {
    fputs("ATTRIBUTE ", c->out);
    print_string(c->out, attr->name);
    fputc('\n', c->out);
  }
  // The attribute's value children are dumped one level deeper, using the full subtree walk,
  // before the attribute's own checks run.
  if (attr->firstChild != nullptr) {
    c->depth++;
    dump_node_list(c, attr->firstChild);
    c->depth--;
  }
  // A missing name is reported in both modes, after the children, so it follows them in the
  // output.
  if (attr->name == nullptr) report(c, kErrNoName, "Attribute has no name");
  generic_check(c, reinterpret_cast<const xmlNode*>(attr));
}

void dump_attr_list(DebugCtxt* c, const xmlAttr* attr) {
  for (; attr != nullptr; attr = attr->nextSibling) dump_attr(c, attr);
}

// Prints "Misplaced ..." (5000-5010) for a kind that cannot be a document.
void report_misplaced(DebugCtxt* c, int type) {
  // Slots 0-7 follow the node-type numbers from element to comment (type minus one); the last
  // three are placed by hand.
  static constexpr const char* kNames[] = {"ELEMENT",   "ATTRIBUTE", "TEXT",    "CDATA",
                                           "ENTITYREF", "ENTITY",    "PI",      "COMMENT",
                                           "DOCTYPE",   "FRAGMENT",  "NOTATION"};
  int index = -1;
  // A type two above XML_ELEMENT_NODE gets index 2, TEXT, and code 5002; types outside the listed
  // kinds become code 5011.
  if (type >= XML_ELEMENT_NODE && type <= XML_COMMENT_NODE)
    index = type - 1;
  else if (type == XML_DOCUMENT_TYPE_NODE)
    index = 8;
  else if (type == XML_DOCUMENT_FRAG_NODE)
    index = 9;
  else if (type == XML_NOTATION_NODE)
    index = 10;
  if (index < 0)
    report(c, kErrUnknownNode, "Unknown node type %d\n", type);
  else
    report(c, kErrMisplacedElement + index, "Misplaced %s node\n", kNames[index]);
}

// The node alone: its line, then its declarations, attributes and content
// one level deeper, then the checks.
void dump_one_node(DebugCtxt* c, const xmlNode* node) {
  if (node == nullptr) {
    if (!c->check) {
      indent(c);
      fputs("node is NULL\n", c->out);
    }
    return;
  }
  c->node = node;
  // For kinds whose line is a fixed label: nothing in check mode, else indented text.
  auto line = [&](const char* text) {
    if (c->check) return;
    indent(c);
    fputs(text, c->out);
  };
  switch (node->type) {
    case XML_ELEMENT_NODE:
      if (!c->check) {
        indent(c);
        fputs("ELEMENT ", c->out);
        if (node->ns != nullptr && node->ns->prefix != nullptr) {
          print_string(c->out, node->ns->prefix);
          fputc(':', c->out);
        }
        print_string(c->out, node->name);
        fputc('\n', c->out);
      }
      break;
    case XML_ATTRIBUTE_NODE:
      // This label is plain text, not a report, so it adds nothing to the error count; the
      // attribute gets only generic checks and no children.
      line("Error, ATTRIBUTE found here\n");
      generic_check(c, node);
      return;
    case XML_TEXT_NODE:
      if (!c->check) {
        indent(c);
        fputs(node->name == xmlStringTextNoenc ? "TEXT no enc" : "TEXT", c->out);
        // content pointing at the node's own properties field means the text lives inside the
        // node; the dictionary test then marks interned text.
        if ((c->options & kOptionTextStorage) != 0 && node->content != nullptr &&
            node->content == reinterpret_cast<const xmlChar*>(&node->properties))
          fputs(" compact\n", c->out);
        else if ((c->options & kOptionTextStorage) != 0 && node->content != nullptr &&
                 c->dict != nullptr && xmlDictOwns(c->dict, node->content) == 1)
          fputs(" interned\n", c->out);
        else
          fputc('\n', c->out);
      }
      break;
    case XML_CDATA_SECTION_NODE:
      line("CDATA_SECTION\n");
      break;
    case XML_ENTITY_NODE:
      line("ENTITY\n");
      break;
    case XML_COMMENT_NODE:
      line("COMMENT\n");
      break;
    case XML_DOCUMENT_TYPE_NODE:
      line("DOCUMENT_TYPE\n");
      break;
    case XML_DOCUMENT_FRAG_NODE:
      line("DOCUMENT_FRAG\n");
      break;
    case XML_NOTATION_NODE:
      line("NOTATION\n");
      break;
    case XML_XINCLUDE_START:
      line("INCLUDE START\n");
      break;
    case XML_XINCLUDE_END:
      line("INCLUDE END\n");
      break;
    case XML_ENTITY_REF_NODE:
      if (!c->check) {
        indent(c);
        fprintf(c->out, "ENTITY_REF(%s)\n", C(node->name));
      }
      break;
    case XML_PI_NODE:
      if (!c->check) {
        indent(c);
        fprintf(c->out, "PI %s\n", C(node->name));
      }
      break;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      // A document inside a tree is labelled and checked but not descended into.
      line("Error, DOCUMENT found here\n");
      generic_check(c, node);
      return;
    case XML_DTD_NODE:
      // Each declaration kind prints, indents and checks itself and returns here, skipping the
      // shared namespaces, attributes and content part below.
      dump_dtd_node(c, reinterpret_cast<const xmlDtd*>(node));
      return;
    case XML_ELEMENT_DECL:
      dump_elem_decl(c, reinterpret_cast<const xmlElement*>(node));
      return;
    case XML_ATTRIBUTE_DECL:
      dump_attr_decl(c, reinterpret_cast<const xmlAttribute*>(node));
      return;
    case XML_ENTITY_DECL:
      dump_entity_decl(c, reinterpret_cast<const xmlEntity*>(node));
      return;
    case XML_NAMESPACE_DECL:
      dump_namespace(c, reinterpret_cast<const xmlNs*>(node));
      return;
    default:
      // Indentation is applied only in dump mode, so the unknown-type ERROR line lines up with
      // node lines.
      if (!c->check) indent(c);
      report(c, kErrUnknownNode, "Unknown node type %d\n", static_cast<int>(node->type));
      return;
  }
  // Like the attribute label, this line is text only and is not counted as an error.
  if (node->doc == nullptr && !c->check) {
    indent(c);
    fputs("PBM: doc == NULL !!!\n", c->out);
  }
  // Namespace declarations, attributes, the entity and content print one level deeper; depth drops
  // back before the node's own checks.
  c->depth++;
  if (node->type == XML_ELEMENT_NODE) {
    dump_namespace_list(c, node->nsDefs);
    dump_attr_list(c, node->properties);
  }
  if (node->type == XML_ENTITY_REF_NODE) {
    // The reference prints the entity found by name in the node's own document; no content line is
    // printed for it.
    const xmlEntity* ent = xmlGetDocEntity(node->doc, node->name);
    if (ent != nullptr) dump_entity(c, ent);
  } else if (node->type != XML_ELEMENT_NODE && node->content != nullptr && !c->check) {
    indent(c);
    fputs("content=", c->out);
    print_string(c->out, node->content);
    fputc('\n', c->out);
  }
  c->depth--;
  generic_check(c, node);
}

bool has_dumped_children(const xmlNode* node) {
  // Entity references and namespace declarations are never descended into, even when firstChild is
  // set.
  return node->type != XML_ENTITY_REF_NODE && node->type != XML_NAMESPACE_DECL &&
         node->firstChild != nullptr;
}

// The node and its subtree, iteratively. The walk goes into a node's
// children only when the node's parent link is the one it came through,
// so the way back up is always the way down.
void dump_node(DebugCtxt* c, const xmlNode* root) {
  if (root == nullptr) {
    if (!c->check) {
      indent(c);
      fputs("node is NULL\n", c->out);
    }
    return;
  }
  // The caller's depth is restored at the end, whatever depth the walk reached.
  int base = c->depth;
  dump_one_node(c, root);
  if (!has_dumped_children(root)) return;
  const xmlNode* owner = root;
  const xmlNode* cur = root->firstChild;
  int depth = base + 1;
  // Tree R with children A (child B) and C: R, A, then B at depth+2; B's list ends, so the walk
  // resumes at A's next sibling C with owner R, and stops after C.
  for (;;) {
    while (cur != nullptr) {
      c->depth = depth;
      dump_one_node(c, cur);
      // A child whose parent link does not point at owner is dumped but not entered, so its
      // subtree is skipped and climbing back never takes a wrong path.
      if (has_dumped_children(cur) && cur->parent == owner) {
        owner = cur;
        cur = cur->firstChild;
        depth++;
        continue;
      }
      cur = cur->nextSibling;
    }
    // Stopping at root keeps the walk inside root's subtree; root's own siblings are left to
    // dump_node_list.
    if (owner == root) break;
    cur = owner->nextSibling;
    // Descent checked cur->parent == owner, so this parent link leads back to the previous owner.
    owner = owner->parent;
    depth--;
  }
  c->depth = base;
}

void dump_node_list(DebugCtxt* c, const xmlNode* node) {
  // The top-level list follows nextSibling links with no parent test, each item walked as its own
  // subtree.
  for (; node != nullptr; node = node->nextSibling) dump_node(c, node);
}

// "DOCUMENT" or "HTML DOCUMENT", or the misplaced-kind check.
bool dump_doc_head(DebugCtxt* c, const xmlDoc* doc) {
  // false tells callers to stop; a null document prints a notice but is not counted as an error.
  if (doc == nullptr) {
    if (!c->check) fputs("DOCUMENT == NULL !\n", c->out);
    return false;
  }
  c->node = reinterpret_cast<const xmlNode*>(doc);
  switch (doc->type) {
    case XML_DOCUMENT_NODE:
      if (!c->check) fputs("DOCUMENT\n", c->out);
      return true;
    case XML_HTML_DOCUMENT_NODE:
      if (!c->check) fputs("HTML DOCUMENT\n", c->out);
      return true;
    default:
      // Any non-document kind is counted and reported with its misplaced code.
      report_misplaced(c, static_cast<int>(doc->type));
      return false;
  }
}

void dump_document_head(DebugCtxt* c, const xmlDoc* doc) {
  if (!dump_doc_head(c, doc)) return;
  // Setting doc and dict before any node is checked makes name checks use this document's
  // dictionary.
  if (c->doc == nullptr) c->doc = doc;
  if (c->dict == nullptr) c->dict = doc->dict;
  if (!c->check) {
    auto field = [&](const char* label, const xmlChar* value) {
      if (value == nullptr) return;
      fputs(label, c->out);
      print_string(c->out, value);
      fputc('\n', c->out);
    };
    field("name=", doc->name);
    field("version=", doc->version);
    field("encoding=", doc->encoding);
    field("URL=", doc->URL);
    // Only the value 1 prints; any other standalone value prints nothing.
    if (doc->standalone == 1) fputs("standalone=true\n", c->out);
  }
  // Reserved namespaces run even in check mode, because dump_namespace checks them silently.
  dump_namespace_list(c, doc->oldNs);
}

void dump_document(DebugCtxt* c, const xmlDoc* doc) {
  // The same routine serves dump and check; the option only changes TEXT lines, which check mode
  // suppresses anyway.
  c->options |= kOptionTextStorage;
  dump_document_head(c, doc);
  // The type test is repeated because dump_document_head does not say whether it stopped.
  if (doc == nullptr || (doc->type != XML_DOCUMENT_NODE && doc->type != XML_HTML_DOCUMENT_NODE))
    return;
  // Top-level children print one level below the DOCUMENT line.
  c->depth++;
  dump_node_list(c, doc->firstChild);
  c->depth--;
}

// Callback for xmlHashScan: payload is the table entry, data is the DebugCtxt, and the key is
// ignored in favour of the entity's own name.
void dump_table_entity(void* payload, void* data, const xmlChar*) {
  const xmlEntity* ent = static_cast<const xmlEntity*>(payload);
  DebugCtxt* c = static_cast<DebugCtxt*>(data);
  if (ent == nullptr) {
    if (!c->check) fputs("Entity is NULL", c->out);
    return;
  }
  if (!c->check) fprintf(c->out, "%s : ", C(ent->name));
  switch (ent->etype) {
    case XML_INTERNAL_GENERAL_ENTITY:
      if (!c->check) fputs("INTERNAL GENERAL, ", c->out);
      break;
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
      if (!c->check) fputs("EXTERNAL PARSED, ", c->out);
      break;
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
      if (!c->check) fputs("EXTERNAL UNPARSED, ", c->out);
      break;
    case XML_INTERNAL_PARAMETER_ENTITY:
      if (!c->check) fputs("INTERNAL PARAMETER, ", c->out);
      break;
    case XML_EXTERNAL_PARAMETER_ENTITY:
      if (!c->check) fputs("EXTERNAL PARAMETER, ", c->out);
      break;
    default:
      // Any type besides the five listed is reported in both modes; the line is still finished
      // below in dump mode.
      report(c, kErrUnknownEntity, "Unknown entity type %d\n", static_cast<int>(ent->etype));
      break;
  }
  if (c->check) return;
  // ID and SYSTEM share a line with one space between them when both exist; orig and content
  // follow on their own lines, in full, not cut at 40 bytes.
  if (ent->ExternalID != nullptr) fprintf(c->out, "ID \"%s\"", C(ent->ExternalID));
  if (ent->SystemID != nullptr)
    fprintf(c->out, "%sSYSTEM \"%s\"", ent->ExternalID != nullptr ? " " : "", C(ent->SystemID));
  if (ent->orig != nullptr) fprintf(c->out, "\n orig \"%s\"", C(ent->orig));
  if (ent->content != nullptr) fprintf(c->out, "\n content \"%s\"", C(ent->content));
  fputc('\n', c->out);
}

void dump_entities(DebugCtxt* c, const xmlDoc* doc) {
  // Internal subset first, then external; each prints its entities in whatever order the hash
  // table scans them.
  if (!dump_doc_head(c, doc)) return;
  const xmlDtd* in = doc->intSubset;
  if (in != nullptr && in->entities != nullptr) {
    if (!c->check) fputs("Entities in internal subset\n", c->out);
    xmlHashScan(in->entities, dump_table_entity, c);
  } else if (!c->check) {
    fputs("No entities in internal subset\n", c->out);
  }
  const xmlDtd* ext = doc->extSubset;
  if (ext != nullptr && ext->entities != nullptr) {
    if (!c->check) fputs("Entities in external subset\n", c->out);
    xmlHashScan(ext->entities, dump_table_entity, c);
  } else if (!c->check) {
    fputs("No entities in external subset\n", c->out);
  }
}

void dump_dtd(DebugCtxt* c, const xmlDtd* dtd) {
  if (dtd == nullptr) {
    if (!c->check) fputs("DTD is NULL\n", c->out);
    return;
  }
  // The DTD line and its checks come before any declaration; an empty DTD stops after that notice.
  dump_dtd_node(c, dtd);
  if (dtd->firstChild == nullptr) {
    if (!c->check) fputs("    DTD is empty\n", c->out);
    return;
  }
  c->depth++;
  // Declarations print one level below the DTD line.
  dump_node_list(c, dtd->firstChild);
  c->depth--;
}

}  // namespace

extern "C" {

QUARNIX_API void xmlDebugDumpString(FILE* output, const xmlChar* str) {
  // Unlike most entry points this needs no context; a null stream means stdout.
  print_string(output != nullptr ? output : stdout, str);
}

QUARNIX_API void xmlDebugDumpAttr(FILE* output, xmlAttrPtr attr, int depth) {
  // Attr, AttrList, OneNode and Entities do nothing on a null stream; the other entry points write
  // to stdout.
  if (output == nullptr) return;
  DebugCtxt c(output);
  // depth sets the starting indentation level, two spaces per level.
  c.depth = depth;
  dump_attr(&c, attr);
}

QUARNIX_API void xmlDebugDumpAttrList(FILE* output, xmlAttrPtr attr, int depth) {
  if (output == nullptr) return;
  DebugCtxt c(output);
  c.depth = depth;
  dump_attr_list(&c, attr);
}

QUARNIX_API void xmlDebugDumpOneNode(FILE* output, xmlNodePtr node, int depth) {
  if (output == nullptr) return;
  DebugCtxt c(output);
  c.depth = depth;
  dump_one_node(&c, node);
}

QUARNIX_API void xmlDebugDumpNode(FILE* output, xmlNodePtr node, int depth) {
  DebugCtxt c(output);
  c.depth = depth;
  dump_node(&c, node);
}

QUARNIX_API void xmlDebugDumpNodeList(FILE* output, xmlNodePtr node, int depth) {
  DebugCtxt c(output);
  c.depth = depth;
  dump_node_list(&c, node);
}

QUARNIX_API void xmlDebugDumpDocumentHead(FILE* output, xmlDocPtr doc) {
  DebugCtxt c(output);
  // The option is set as in dump_document, though the head itself prints no text nodes.
  c.options |= kOptionTextStorage;
  dump_document_head(&c, doc);
}

QUARNIX_API void xmlDebugDumpDocument(FILE* output, xmlDocPtr doc) {
  DebugCtxt c(output);
  dump_document(&c, doc);
}

QUARNIX_API void xmlDebugDumpDTD(FILE* output, xmlDtdPtr dtd) {
  DebugCtxt c(output);
  dump_dtd(&c, dtd);
}

QUARNIX_API void xmlDebugDumpEntities(FILE* output, xmlDocPtr doc) {
  if (output == nullptr) return;
  DebugCtxt c(output);
  dump_entities(&c, doc);
}

QUARNIX_API int xmlDebugCheckDocument(FILE* output, xmlDocPtr doc) {
  DebugCtxt c(output);
  // In check mode the walk prints only ERROR lines; the result is the number of report calls, 0
  // when none fired.
  c.check = true;
  dump_document(&c, doc);
  return c.errors;
}

}  // extern "C"
