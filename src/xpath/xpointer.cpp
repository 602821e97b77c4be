// XPointer evaluation: shorthand pointers, element() child sequences,
// xmlns() bindings and the xpointer() / xpath1() schemes, run on an XPath
// parser context whose value stack carries the intermediate node sets.
#include "quarnix/xpointer.h"

#include <climits>
#include <cstring>

#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "runtime/error.h"
#include "runtime/owner.h"
#include "xpath/xpath_internal.h"

namespace qx::xpath {
namespace {

constexpr int kUnknownScheme = XML_XPTR_UNKNOWN_SCHEME;
constexpr int kChildSeqStart = XML_XPTR_CHILDSEQ_START;
constexpr int kEvalFailed = XML_XPTR_EVAL_FAILED;
constexpr int kExtraObjects = XML_XPTR_EXTRA_OBJECTS;

bool is_blank(xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }
void skip_blanks(xmlXPathParserContext* p) {
  while (is_blank(*p->cursor)) ++p->cursor;
}

// Reports an XPointer error once per evaluation: nothing when the context
// already records an error. scheme (1900 only) is the first string, expr
// the whole pointer.
[[gnu::cold]] void xptr_err(xmlXPathParserContext* p, int code, const xmlChar* expr,
                            const xmlChar* scheme = nullptr) {
  xmlXPathContext* c = p->context;
  if (c->lastError.code != 0) return;
  p->errorCode = code;
  int offset = static_cast<int>(p->cursor - p->exprBase);
  xmlGenericErrorFunc channel = c->errorFunc != nullptr ? nullptr : xmlDefaultGenericErrorHandler;
  const char* text = code == kChildSeqStart ? "warning: ChildSeq not starting by /1\n"
                     : code == kEvalFailed ? "xmlXPtrEval: evaluation failed to return a node set\n"
                                           : "xmlXPtrEval: object(s) left on the eval stack\n";
  int res = code == kUnknownScheme
                ? qx::xmlRaiseError(c->errorFunc, channel, c->errorData, nullptr, nullptr,
                                    XML_FROM_XPOINTER, code, XML_ERR_ERROR, nullptr, 0, scheme,
                                    expr, nullptr, offset, 0, "unsupported scheme '%s'\n",
                                    reinterpret_cast<const char*>(scheme))
                : qx::xmlRaiseError(c->errorFunc, channel, c->errorData, nullptr, nullptr,
                                    XML_FROM_XPOINTER, code, XML_ERR_ERROR, nullptr, 0, nullptr,
                                    expr, nullptr, offset, 0, "%s", text);
  if (res < 0 || xmlCopyError(xmlGetLastError(), &c->lastError) < 0) err_memory(c);
}

// True when the evaluation must stop: an error other than an unknown scheme.
bool failed(const xmlXPathParserContext* p) {
  return p->errorCode != 0 && p->errorCode != kUnknownScheme;
}

// The n-th child of node that is an element or a document, or null.
xmlNode* nth_element_child(xmlNode* node, int n) {
  for (xmlNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->type != XML_ELEMENT_NODE && c->type != XML_DOCUMENT_NODE &&
        c->type != XML_HTML_DOCUMENT_NODE)
      continue;
    if (--n == 0) return c;
  }
  return nullptr;
}

// Child sequence: the start is the element with ID name (when given) or
// the node set already on top; each /n steps to the n-th element child.
void child_seq(xmlXPathParserContext* p, const xmlChar* name, const xmlChar* expr) {
  if (name != nullptr) {
    if (!push_new(p, new_string(p->context, name))) return;
    xmlXPathIdFunction(p, 1);
    if (failed(p)) return;
  } else if (p->cursor[0] != '/' || p->cursor[1] != '1') {
    xptr_err(p, kChildSeqStart, expr);
    return;
  }
  while (*p->cursor == '/') {
    ++p->cursor;
    long n = 0;
    bool overflow = false;
    while (*p->cursor >= '0' && *p->cursor <= '9') {
      if (n > (INT_MAX - 9) / 10) overflow = true;
      if (!overflow) n = n * 10 + (*p->cursor - '0');
      ++p->cursor;
    }
    if (overflow) n = 0;
    if (p->top == nullptr || p->top->kind != XPATH_VALUE_NODESET) {
      xmlXPathErr(p, XPATH_INVALID_TYPE);
      return;
    }
    xmlXPathObject* obj = xmlXPathValuePop(p);
    xmlNode* next = nullptr;
    if (n > 0 && obj->nodes != nullptr && obj->nodes->nodeCount == 1) {
      xmlNode* cur = obj->nodes->nodeArray[0];
      if (cur->type == XML_NAMESPACE_DECL) {
        // A namespace node stays the result; it is owned by the set.
        if (!push(p, obj)) return;
        continue;
      }
      next = nth_element_child(cur, static_cast<int>(n));
    }
    release(p->context, obj);
    if (!push_new(p, new_nodeset(p->context, next))) return;
  }
}

// Evaluates body as an XPath expression with the document as the context
// node, moving its value onto p's stack.
void eval_xpath_part(xmlXPathParserContext* p, const xmlChar* body) {
  xmlXPathContext* c = p->context;
  // An earlier unknown-scheme report must not block this part; it comes
  // back when the part itself records nothing.
  xmlError saved = c->lastError;
  std::memset(&c->lastError, 0, sizeof(c->lastError));
  xmlNode* node = c->node;
  int size = c->contextSize;
  int pos = c->proximityPosition;
  c->node = reinterpret_cast<xmlNode*>(c->doc);
  c->contextSize = 1;
  c->proximityPosition = 1;
  xmlXPathParserContext* q = xmlXPathNewParserContext(body, c);
  if (q == nullptr) {
    p->errorCode = XPATH_MEMORY_ERROR;
  } else {
    xmlXPathEvalExpr(q);
    if (q->errorCode != 0) {
      p->errorCode = q->errorCode;
    } else {
      // Move the values over, bottom first.
      for (int i = 0; i < q->valueCount; ++i) {
        if (!push(p, q->valueStack[i])) {
          for (int j = i + 1; j < q->valueCount; ++j) release(c, q->valueStack[j]);
          break;
        }
      }
      q->valueCount = 0;
      q->top = nullptr;
    }
    xmlXPathFreeParserContext(q);
  }
  c->node = node;
  c->contextSize = size;
  c->proximityPosition = pos;
  if (c->lastError.code == 0) {
    c->lastError = saved;
  } else {
    xmlResetError(&saved);
  }
}

// xmlns(prefix=uri): binds the prefix on the context for later parts.
void xmlns_part(xmlXPathParserContext* p) {
  qx::Owner<xmlChar> prefix(xmlXPathParseNCName(p));
  if (prefix.get() == nullptr) {
    xmlXPathErr(p, XPATH_SYNTAX_ERROR);
    return;
  }
  skip_blanks(p);
  if (*p->cursor != '=') {
    xmlXPathErr(p, XPATH_SYNTAX_ERROR);
    return;
  }
  ++p->cursor;
  skip_blanks(p);
  if (xmlXPathRegisterNs(p->context, prefix.get(), p->cursor) < 0) {
    perr_memory(p);
    return;
  }
  p->cursor += xmlStrlen(p->cursor);
}

// Copies the body of a scheme part that starts at p->cursor (just after
// the opening parenthesis), dropping escaping circumflexes, and moves the
// cursor past the closing parenthesis. Null (error raised) when the text
// ends first or memory runs out.
xmlChar* scheme_body(xmlXPathParserContext* p) {
  int len = xmlStrlen(p->cursor);
  auto* out = static_cast<xmlChar*>(xmlMallocAtomic(static_cast<size_t>(len) + 1));
  if (out == nullptr) {
    perr_memory(p);
    return nullptr;
  }
  int level = 1;
  int k = 0;
  const xmlChar* s = p->cursor;
  while (*s != 0) {
    if (*s == '^' && (s[1] == '(' || s[1] == ')' || s[1] == '^')) {
      out[k++] = s[1];
      s += 2;
      continue;
    }
    if (*s == '(') {
      ++level;
    } else if (*s == ')' && --level == 0) {
      break;
    }
    out[k++] = *s++;
  }
  if (*s == 0) {
    xmlFree(out);
    p->cursor = s;
    xmlXPathErr(p, XPATH_SYNTAX_ERROR);
    return nullptr;
  }
  out[k] = 0;
  p->cursor = s + 1;
  return out;
}

// Runs one scheme part named scheme whose body starts at the cursor.
void scheme_part(xmlXPathParserContext* p, const xmlChar* scheme, const xmlChar* expr) {
  qx::Owner<xmlChar> body(scheme_body(p));
  if (body.get() == nullptr) return;
  auto is = [scheme](const char* name) {
    return xmlStrEqual(scheme, reinterpret_cast<const xmlChar*>(name)) != 0;
  };
  if (is("xpointer") || is("xpath1")) {
    eval_xpath_part(p, body.get());
    return;
  }
  if (!is("element") && !is("xmlns")) {
    xptr_err(p, kUnknownScheme, expr, scheme);
    return;
  }
  // The body is parsed in place of the pointer text, then the cursor comes
  // back to just after the part.
  const xmlChar* cursor = p->cursor;
  const xmlChar* base = p->exprBase;
  p->cursor = p->exprBase = body.get();
  if (is("xmlns")) {
    xmlns_part(p);
  } else if (*p->cursor == '/') {
    xmlXPathRoot(p);
    if (!failed(p)) child_seq(p, nullptr, expr);
  } else {
    qx::Owner<xmlChar> name(xmlXPathParseName(p));
    if (name.get() == nullptr) {
      xmlXPathErr(p, XPATH_EXPR_ERROR);
    } else {
      child_seq(p, name.get(), expr);
    }
  }
  if (!failed(p) && *p->cursor != 0) xmlXPathErr(p, XPATH_EXPR_ERROR);
  p->cursor = cursor;
  p->exprBase = base;
}

void clear_stack(xmlXPathParserContext* p) {
  while (p->valueCount > 0) release(p->context, xmlXPathValuePop(p));
}

// Evaluates the whole pointer, leaving its value on the stack.
void eval_pointer(xmlXPathParserContext* p, const xmlChar* expr) {
  skip_blanks(p);
  if (*p->cursor == '/') {
    xmlXPathRoot(p);
    if (!failed(p)) child_seq(p, nullptr, expr);
    return;
  }
  qx::Owner<xmlChar> name(xmlXPathParseName(p));
  if (name.get() == nullptr) {
    xmlXPathErr(p, XPATH_EXPR_ERROR);
    return;
  }
  if (*p->cursor != '(') {
    child_seq(p, name.get(), expr);
    if (failed(p)) return;
    skip_blanks(p);
    if (*p->cursor != 0) xmlXPathErr(p, XPATH_EXPR_ERROR);
    return;
  }
  while (name.get() != nullptr) {
    ++p->cursor;
    scheme_part(p, name.get(), expr);
    if (failed(p)) return;
    p->errorCode = 0;  // an unknown scheme only skips its part
    if (p->top != nullptr && p->top->kind == XPATH_VALUE_NODESET && p->top->nodes != nullptr &&
        p->top->nodes->nodeCount > 0)
      return;
    clear_stack(p);
    skip_blanks(p);
    if (*p->cursor == 0) return;
    name.reset(xmlXPathParseName(p));
    if (name.get() == nullptr || *p->cursor != '(') {
      xmlXPathErr(p, XPATH_EXPR_ERROR);
      return;
    }
  }
}

}  // namespace
}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

QUARNIX_API xmlXPathContextPtr xmlXPtrNewContext(xmlDocPtr doc, xmlNodePtr here,
                                                 xmlNodePtr origin) {
  (void)here;
  (void)origin;
  return xmlXPathNewContext(doc);
}

QUARNIX_API xmlXPathObjectPtr xmlXPtrEval(const xmlChar* str, xmlXPathContextPtr ctxt) {
  xmlInitParser();
  if (str == nullptr || ctxt == nullptr) return nullptr;
  xmlResetError(&ctxt->lastError);
  xmlXPathParserContext* p = xmlXPathNewParserContext(str, ctxt);
  if (p == nullptr) return nullptr;
  eval_pointer(p, str);

  xmlXPathObject* res = nullptr;
  int code = ctxt->lastError.code;
  if (code == 0 || code == kUnknownScheme) {
    if (p->top != nullptr && p->top->kind == XPATH_VALUE_NODESET) {
      res = xmlXPathValuePop(p);
    } else {
      xptr_err(p, kEvalFailed, str);
    }
  }
  bool extra = false;
  while (p->valueCount > 0) {
    xmlXPathObject* obj = xmlXPathValuePop(p);
    if (obj->kind != XPATH_VALUE_NODESET || obj->nodes == nullptr || obj->nodes->nodeCount != 1 ||
        obj->nodes->nodeArray[0] != reinterpret_cast<xmlNode*>(ctxt->doc))
      extra = true;
    release(ctxt, obj);
  }
  if (extra && res != nullptr) xptr_err(p, kExtraObjects, str);
  if (res != nullptr) {
    if (ctxt->lastError.code == kUnknownScheme) {
      // A later part answered: the skipped scheme was only reported.
      xmlResetError(&ctxt->lastError);
    } else if (ctxt->lastError.code != 0) {
      xmlXPathFreeObject(res);
      res = nullptr;
    }
  }
  xmlXPathFreeParserContext(p);
  return res;
}

}  // extern "C"
