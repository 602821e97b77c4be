// XInclude resource loading: reading an include element's attributes,
// building its reference, parsing and caching included documents with
// entity merging and recursive processing, selecting XPointer results,
// and loading text resources with their encodings.
#include <cstdint>
#include <cstring>

#include "extras/xinclude_internal.h"
#include "parser/parser_internal.h"
#include "quarnix/buffer.h"
#include "quarnix/encoding.h"
#include "quarnix/entities.h"
#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "quarnix/xpointer.h"
#include "runtime/error.h"
#include "runtime/owner.h"

namespace qx::xinclude {
namespace {

const xmlChar* U(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Looks an XInclude attribute up: the draft namespace, then (legacy) the
// 2001 one, then no namespace. 0 with *out set (null when absent), or -1
// on memory failure (reported).
int get_attr(xmlXIncludeCtxt* c, const xmlNode* elem, const xmlChar* name, xmlChar** out) {
  *out = nullptr;
  // Namespaces are tried in array order, and XINCLUDE_NS only when legacy is set. The first lookup
  // returning 0 wins, and a positive result moves on to the next namespace. Example: an href with
  // no namespace is found on the last try.
  const xmlChar* spaces[] = {XINCLUDE_OLD_NS, c->legacy ? XINCLUDE_NS : nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    if (i == 1 && spaces[1] == nullptr) continue;
    int rc = xmlNodeGetAttrValue(elem, name, spaces[i], out);
    if (rc < 0) {
      report_memory(c);
      return -1;
    }
    if (rc == 0) return 0;
  }
  return 0;
}

// A parser context made for loading: the context's error handler,
// resource loader and application pointer installed.
xmlParserCtxt* new_load_ctxt(xmlXIncludeCtxt* c) {
  xmlParserCtxt* p = xmlNewParserCtxt();
  if (p == nullptr) {
    report_memory(c);
    return nullptr;
  }
  if (c->errorHandler != nullptr) xmlCtxtSetErrorHandler(p, c->errorHandler, c->errorData);
  if (c->resourceLoader != nullptr) xmlCtxtSetResourceLoader(p, c->resourceLoader, c->resourceData);
  // The data given to xmlXIncludeProcessTreeFlagsData reaches the loading parser here.
  p->appPrivate = c->appPrivate;
  return p;
}

// Codes of a failed open after which the fallback takes over silently.
bool silent_open_failure(int code) {
  // 0 covers a failure that recorded no error code.
  return code == 0 || code == XML_IO_UNKNOWN || code == XML_IO_ENOENT || code == XML_IO_LOAD_ERROR;
}

// Parses url as a document; null when it cannot be loaded or is not well
// formed.
xmlDoc* parse_doc(xmlXIncludeCtxt* c, const xmlChar* url) {
  xmlParserCtxt* p = new_load_ctxt(c);
  if (p == nullptr) return nullptr;
  // Sharing the including document's dictionary makes strings of both documents come from the same
  // dictionary.
  if (c->doc->dict != nullptr) xmlCtxtSetDict(p, c->doc->dict);
  // XML_PARSE_LOAD_DTD is always added, so the external subset's entities are there for
  // merge_entities.
  xmlCtxtUseOptions(p, c->parseFlags | XML_PARSE_LOAD_DTD);
  xmlDoc* doc = nullptr;
  xmlParserInput* input = qx::xmlParserLoadResource(p, C(url), nullptr, XML_RESOURCE_XINCLUDE);
  if (input != nullptr) {
    doc = xmlCtxtParseDocument(p, input);
    // A document parsed with well-formedness errors is discarded.
    if (doc != nullptr && !p->wellFormed) {
      xmlFreeDoc(doc);
      doc = nullptr;
    }
  }
  const xmlError* last = xmlCtxtGetLastError(p);
  // Only catastrophic errors are reported. When the resource never opened and its code is one of
  // silent_open_failure, nothing is reported, and load_include turns to the fallback.
  if (last != nullptr && qx::xmlIsCatastrophicError(last->level, last->code)) {
    if (last->code == XML_ERR_NO_MEMORY) {
      report_memory(c);
    } else if (input != nullptr || !silent_open_failure(last->code)) {
      report(c, nullptr, last->code, "parser error");
    }
  }
  xmlFreeParserCtxt(p);
  return doc;
}

// Carries the context, for reporting, and the target document through xmlHashScan to merge_entity.
struct MergeData {
  xmlXIncludeCtxt* c;
  xmlDoc* target;
};

bool same(const xmlChar* a, const xmlChar* b) { return xmlStrEqual(a, b) != 0; }

void merge_entity(void* payload, void* data, const xmlChar* name) {
  (void)name;
  auto* ent = static_cast<xmlEntity*>(payload);
  auto* m = static_cast<MergeData*>(data);
  // Called once per entity of a source table; after a fatal error it does nothing.
  if (m->c->fatalError) return;
  switch (ent->etype) {
    // Parameter and predefined entities are never copied.
    case XML_INTERNAL_PARAMETER_ENTITY:
    case XML_EXTERNAL_PARAMETER_ENTITY:
    case XML_INTERNAL_PREDEFINED_ENTITY:
      return;
    default:
      break;
  }
  xmlEntity* prev = xmlGetDocEntity(m->target, ent->name);
  // A new name is added to the target with the source's identifiers and content. Its URI is copied
  // only when xmlAddEntity left none.
  if (prev == nullptr) {
    xmlEntity* added = nullptr;
    int rc = xmlAddEntity(m->target, 0, ent->name, ent->etype, ent->ExternalID, ent->SystemID,
                          ent->content, &added);
    if (rc == XML_ERR_NO_MEMORY) {
      report_memory(m->c);
    } else if (rc == 0 && added != nullptr && ent->URI != nullptr && added->URI == nullptr) {
      added->URI = xmlStrdup(ent->URI);
      if (added->URI == nullptr) report_memory(m->c);
    }
    return;
  }
  // The same type plus one equal pair counts as the same definition. Pairs are checked in the
  // order SystemID, ExternalID, then content, and only the first pair present on both sides is
  // compared. Example: two differing SystemIDs lead to no ExternalID comparison.
  if (prev->etype == ent->etype) {
    if (prev->SystemID != nullptr && ent->SystemID != nullptr) {
      if (same(prev->SystemID, ent->SystemID)) return;
    } else if (prev->ExternalID != nullptr && ent->ExternalID != nullptr) {
      if (same(prev->ExternalID, ent->ExternalID)) return;
    } else if (prev->content != nullptr && ent->content != nullptr) {
      if (same(prev->content, ent->content)) return;
    }
  }
  // A differing internal or external parsed general entity keeps the target's definition without
  // an error; other types are reported as a mismatch.
  if (ent->etype == XML_INTERNAL_GENERAL_ENTITY || ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY)
    return;
  report(m->c, nullptr, XML_XINCLUDE_ENTITY_DEF_MISMATCH, "mismatch in redefinition of entity %s\n",
         C(ent->name));
}

// Merges the general entities of an included document into c->doc.
void merge_entities(xmlXIncludeCtxt* c, xmlDoc* src) {
  xmlDoc* target = c->doc;
  if (src->intSubset == nullptr) return;
  // A target without an internal subset gets one named after its root element. With no root there
  // is nowhere to put entities.
  if (target->intSubset == nullptr) {
    xmlNode* root = xmlDocGetRootElement(target);
    if (root == nullptr) return;
    if (xmlCreateIntSubset(target, root->name, nullptr, nullptr) == nullptr) {
      report_memory(c);
      return;
    }
  }
  MergeData m{c, target};
  if (src->intSubset->entities != nullptr) xmlHashScan(src->intSubset->entities, merge_entity, &m);
  // Entities of the external subset are merged only when neither its ExternalID nor its SystemID
  // equals that of the target's internal subset.
  xmlDtd* ext = src->extSubset;
  if (ext != nullptr && ext->entities != nullptr &&
      !same(ext->ExternalID, target->intSubset->ExternalID) &&
      !same(ext->SystemID, target->intSubset->SystemID))
    xmlHashScan(ext->entities, merge_entity, &m);
}

// Appends the copies of the XPointer-selected nodes to *out.
int copy_selection(xmlXIncludeCtxt* c, xmlXIncludeRef* ref, xmlNodeSet* set) {
  // Copies supported nodes in set order into one detached list. The list is stored in ref->result
  // even when empty. A failure frees the copies made so far and leaves result unset.
  xmlNode* first = nullptr;
  xmlNode* last = nullptr;
  for (int i = 0; set != nullptr && i < set->nodeCount; ++i) {
    xmlNode* node = set->nodeArray[i];
    xmlNode* copy = nullptr;
    switch (node->type) {
      case XML_ELEMENT_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_PI_NODE:
      case XML_COMMENT_NODE:
        // Elements and character-like nodes are copied with nested includes expanded and top-level
        // xml:base handled.
        if (!copy_with_includes(c, node, false, ref, &copy)) {
          xmlFreeNodeList(first);
          return -1;
        }
        break;
      case XML_DOCUMENT_NODE:
      // A selected document gives a deep copy of its root element only, without include expansion
      // or xml:base handling.
      case XML_HTML_DOCUMENT_NODE: {
        xmlNode* root = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(node));
        if (root == nullptr) {
          report(c, ref->element, XML_ERR_INTERNAL_ERROR, "document without root\n");
          continue;
        }
        copy = xmlDocCopyNode(root, c->doc, 1);
        if (copy == nullptr) {
          report_memory(c);
          xmlFreeNodeList(first);
          return -1;
        }
        break;
      }
      // Any other type is reported and skipped, and the remaining nodes are still copied.
      default:
        report(c, ref->element, XML_XINCLUDE_XPTR_RESULT, "invalid node type in XPtr result\n");
        continue;
    }
    append_list(&first, &last, copy);
  }
  ref->result = first;
  return 0;
}

// Evaluates the reference's XPointer on doc and copies what it selects.
int select_xpointer(xmlXIncludeCtxt* c, xmlXIncludeRef* ref, xmlDoc* doc) {
  // The XPath context is made on first use and kept on the XInclude context. doc and node are
  // reset on every call.
  if (c->xpathContext == nullptr) {
    c->xpathContext = xmlXPtrNewContext(doc, nullptr, nullptr);
    if (c->xpathContext == nullptr) {
      report_memory(c);
      return -1;
    }
    xmlXPathSetErrorHandler(c->xpathContext, c->errorHandler, c->errorData);
  }
  xmlXPathContext* xc = c->xpathContext;
  xc->doc = doc;
  xc->node = nullptr;
  xmlXPathObject* res = xmlXPtrEval(ref->fragment, xc);
  // Errors are read from the XPath context, not from the returned object, and are cleared so the
  // reused context starts clean next time.
  if (xc->lastError.code != 0) {
    if (xc->lastError.code == XML_ERR_NO_MEMORY) {
      report_memory(c);
    } else {
      report(c, ref->element, XML_XINCLUDE_XPTR_FAILED, "XPointer evaluation failed: #%s\n",
             C(ref->fragment));
    }
    xmlResetError(&xc->lastError);
    xmlXPathFreeObject(res);
    return -1;
  }
  // No object means nothing was selected: success with no result.
  if (res == nullptr) return 0;
  if (res->kind != XPATH_VALUE_NODESET) {
    report(c, ref->element, XML_XINCLUDE_XPTR_RESULT, "XPointer is not a range: #%s\n",
           C(ref->fragment));
    xmlXPathFreeObject(res);
    return -1;
  }
  xmlNodeSet* set = res->nodes;
  // Nodes that cannot be included are reported and removed. i steps back because removal shifts
  // later nodes down. Example: in [element, attribute, text] the attribute at 1 is removed, and
  // the loop comes back to 1 for the text.
  for (int i = 0; set != nullptr && i < set->nodeCount; ++i) {
    xmlNode* node = set->nodeArray[i];
    const char* what = nullptr;
    switch (node->type) {
      case XML_ATTRIBUTE_NODE:
        what = "XPointer selects an attribute: #%s\n";
        break;
      case XML_NAMESPACE_DECL:
        what = "XPointer selects a namespace: #%s\n";
        break;
      case XML_DOCUMENT_TYPE_NODE:
      case XML_DOCUMENT_FRAG_NODE:
      case XML_NOTATION_NODE:
      case XML_DTD_NODE:
      case XML_ELEMENT_DECL:
      case XML_ATTRIBUTE_DECL:
      case XML_ENTITY_DECL:
      case XML_XINCLUDE_START:
      case XML_XINCLUDE_END:
        what = "XPointer selects unexpected nodes: #%s\n";
        break;
      default:
        break;
    }
    if (what == nullptr) continue;
    if (node->type == XML_ATTRIBUTE_NODE) {
      report(c, ref->element, XML_XINCLUDE_XPTR_RESULT, "XPointer selects an attribute: #%s\n",
             C(ref->fragment));
    } else if (node->type == XML_NAMESPACE_DECL) {
      report(c, ref->element, XML_XINCLUDE_XPTR_RESULT, "XPointer selects a namespace: #%s\n",
             C(ref->fragment));
    } else {
      report(c, ref->element, XML_XINCLUDE_XPTR_RESULT, "XPointer selects unexpected nodes: #%s\n",
             C(ref->fragment));
    }
    xmlXPathNodeSetRemove(set, i);
    --i;
  }
  int rc = copy_selection(c, ref, set);
  xmlXPathFreeObject(res);
  return rc;
}

// Processes doc (just loaded, cache entry index) with a fresh reference
// table, restoring the context's state afterwards.
void process_loaded(xmlXIncludeCtxt* c, xmlDoc* doc, int index) {
  // The cache entry is marked by index, not by pointer, so the mark stays valid when nested loads
  // grow urlTab. While marked, load_doc treats an include of the same URL as a loop.
  c->urlTab[index].expanding = 1;
  xmlDoc* saved_doc = c->doc;
  int saved_streaming = c->streaming;
  xmlXIncludeRef** saved_tab = c->incTab;
  int saved_count = c->incCount;
  int saved_capacity = c->incCapacity;
  // The nested run sees doc as the current document with an empty reference table and streaming
  // off. depth is not reset, so kMaxDepth bounds the whole nesting.
  c->doc = doc;
  c->streaming = 0;
  c->incTab = nullptr;
  c->incCount = c->incCapacity = 0;
  // Running from the document node expands includes inside the loaded document in place, before
  // any of it is copied.
  run(c, reinterpret_cast<xmlNode*>(doc));
  // The nested references are freed here, because their results already sit in doc.
  for (int i = 0; i < c->incCount; ++i) free_ref(c->incTab[i]);
  xmlFree(c->incTab);
  c->doc = saved_doc;
  c->streaming = saved_streaming;
  c->incTab = saved_tab;
  c->incCount = saved_count;
  c->incCapacity = saved_capacity;
  c->urlTab[index].expanding = 0;
}

bool valid_text(const xmlChar* s, int len) {
  int i = 0;
  while (i < len) {
    // n goes in as the number of bytes left and comes back as the length of the decoded character.
    // Example: a control character such as U+0001 fails the xmlIsChar test, and so does any
    // malformed sequence.
    int n = len - i;
    int ch = xmlGetUTF8Char(s + i, &n);
    if (ch < 0 || n == 0 || !xmlIsChar(static_cast<unsigned>(ch))) return false;
    i += n;
  }
  return true;
}

}  // namespace

// Finds the document for ref, then puts either a copy of its root or its XPointer selection into
// ref->result.
int load_doc(xmlXIncludeCtxt* c, xmlXIncludeRef* ref) {
  const xmlChar* url = ref->uri;
  xmlDoc* doc = nullptr;
  // An empty URI, one starting with '#', or one equal to the current document's URL all name the
  // document being processed, which is used without parsing.
  if (url[0] == 0 || url[0] == '#' || (c->doc->URL != nullptr && same(url, c->doc->URL))) {
    doc = c->doc;
  } else {
    int found = -1;
    for (int i = 0; i < c->urlCount; ++i) {
      if (same(c->urlTab[i].url, url)) {
        found = i;
        break;
      }
    }
    if (found >= 0) {
      // A cached document still being processed means this include reaches back into it.
      if (c->urlTab[found].expanding) {
        report(c, ref->element, XML_XINCLUDE_RECURSION, "inclusion loop detected\n");
        return -1;
      }
      doc = c->urlTab[found].doc;
      // A cached failed load fails again without parsing or a new report.
      if (doc == nullptr) return -1;
    } else {
      int saved = c->parseFlags;
      // With an XPointer, entities are substituted while parsing; the flags are restored right
      // after.
      if (ref->fragment != nullptr) c->parseFlags |= XML_PARSE_SUBST_ENTITIES;
      doc = parse_doc(c, url);
      c->parseFlags = saved;
      xmlChar* copy = xmlStrdup(url);
      // The entry is recorded even when parsing failed, so later includes of the same URL fail at
      // once.
      if (copy == nullptr || !grow_table(&c->urlTab, &c->urlCapacity, c->urlCount, 8)) {
        xmlFree(copy);
        xmlFreeDoc(doc);
        report_memory(c);
        return -1;
      }
      int index = c->urlCount++;
      c->urlTab[index] = xmlXIncludeDoc{doc, copy, 0};
      if (doc == nullptr) return -1;
      // The loaded document's entities go to the including one before its own includes are
      // processed.
      merge_entities(c, doc);
      process_loaded(c, doc, index);
    }
  }

  // Without an XPointer, the document contributes a deep copy of its root element.
  if (ref->fragment == nullptr) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
      report(c, ref->element, XML_ERR_INTERNAL_ERROR, "document without root\n");
      return -1;
    }
    xmlNode* copy = xmlDocCopyNode(root, c->doc, 1);
    if (copy == nullptr) {
      report_memory(c);
      return -1;
    }
    if (ref->base != nullptr) fix_base(c, root, copy, ref->base);
    ref->result = copy;
    return 0;
  }
  if (c->streaming && doc == c->doc) {
    report(c, ref->element, XML_XINCLUDE_XPTR_FAILED,
           "XPointer expressions not allowed in streaming mode\n");
    return -1;
  }
  return select_xpointer(c, ref, doc);
}

// Order: the text cache by URL, then the optional encoding, then a full read, then character
// checks, then one text node, which is also cached.
int load_txt(xmlXIncludeCtxt* c, xmlXIncludeRef* ref, const xmlChar* enc) {
  const xmlChar* url = ref->uri;
  // An empty URI names the including document itself, which has no text form here.
  if (url[0] == 0) {
    report(c, ref->element, XML_XINCLUDE_TEXT_DOCUMENT,
           "text serialization of document not available\n");
    return -1;
  }
  // A cached text gives a fresh text node on each use; the encoding of a later include of the same
  // URL is then not applied.
  for (int i = 0; i < c->txtCount; ++i) {
    if (same(c->txtTab[i].url, url)) {
      ref->result = xmlNewDocText(c->doc, c->txtTab[i].text);
      if (ref->result == nullptr) {
        report_memory(c);
        return -1;
      }
      return 0;
    }
  }
  xmlCharEncodingHandler* handler = nullptr;
  if (enc != nullptr) {
    // Unknown encoding, memory failure and other handler errors are reported apart. The handler
    // stays null when enc is absent.
    int code = xmlCreateCharEncodingHandler(C(enc), XML_ENC_INPUT, nullptr, nullptr, &handler);
    if (code == XML_ERR_UNSUPPORTED_ENCODING) {
      report(c, ref->element, XML_XINCLUDE_UNKNOWN_ENCODING, "encoding %s not supported\n", C(enc));
      return -1;
    }
    if (code == XML_ERR_NO_MEMORY) {
      report_memory(c);
      return -1;
    }
    if (code != 0) {
      report(c, ref->element, code, "unexpected error from iconv or ICU\n");
      return -1;
    }
  }
  xmlParserCtxt* p = new_load_ctxt(c);
  if (p == nullptr) {
    xmlCharEncCloseFunc(handler);
    return -1;
  }
  xmlParserInput* input = qx::xmlParserLoadResource(p, C(url), nullptr, XML_RESOURCE_XINCLUDE_TEXT);
  // On open failure the handler is closed, and the parser's last error decides between a memory
  // report, a load error and silence for codes that leave the work to the fallback.
  if (input == nullptr) {
    xmlCharEncCloseFunc(handler);
    const xmlError* last = xmlCtxtGetLastError(p);
    int code = last != nullptr ? last->code : 0;
    xmlFreeParserCtxt(p);
    if (code == XML_ERR_NO_MEMORY) {
      report_memory(c);
    } else if (!silent_open_failure(code)) {
      report(c, ref->element, code, "load error");
    }
    return -1;
  }
  int rc = -1;
  xmlParserInputBuffer* buf = input->inputBuffer;
  if (buf == nullptr) {
    xmlCharEncCloseFunc(handler);
    report(c, ref->element, XML_ERR_INTERNAL_ERROR, "load error");
  } else if (handler != nullptr && xmlInputSetEncodingHandler(input, handler) != 0) {
    report_memory(c);
  } else {
    int n;
    // Reads in 4096-byte steps until the buffer returns 0 at the end or a negative value on error;
    // the whole resource then sits in buf->buffer.
    while ((n = xmlParserInputBufferRead(buf, 4096)) > 0) {
    }
    if (n < 0) {
      if (buf->error == XML_ERR_NO_MEMORY) {
        report_memory(c);
      } else {
        report(c, ref->element, buf->error, "read error");
      }
    } else {
      const xmlChar* text = xmlBufContent(buf->buffer);
      size_t len = xmlBufUse(buf->buffer);
      // Lengths past INT32_MAX are refused before the int conversions below.
      if (len > INT32_MAX || !valid_text(text, static_cast<int>(len))) {
        report(c, ref->element, XML_XINCLUDE_INVALID_CHAR, "%s contains invalid char\n", C(url));
      } else {
        xmlNode* node = xmlNewDocTextLen(c->doc, text, static_cast<int>(len));
        xmlChar* text_copy = xmlStrndup(text, static_cast<int>(len));
        xmlChar* url_copy = xmlStrdup(url);
        // All three allocations and the table growth must succeed. Otherwise all are freed, and
        // nothing is cached or returned.
        if (node == nullptr || text_copy == nullptr || url_copy == nullptr ||
            !grow_table(&c->txtTab, &c->txtCapacity, c->txtCount, 8)) {
          xmlFreeNode(node);
          xmlFree(text_copy);
          xmlFree(url_copy);
          report_memory(c);
        } else {
          c->txtTab[c->txtCount++] = xmlXIncludeTxt{text_copy, url_copy};
          ref->result = node;
          rc = 0;
        }
      }
    }
  }
  // Input and parser context are freed on every path once the resource opened.
  xmlFreeInputStream(input);
  xmlFreeParserCtxt(p);
  return rc;
}

// Builds or finds the reference for an include element and loads its result, using the fallback
// child's content when loading fails. A non-null return may still hold a null result, and run then
// replaces the element with nothing.
xmlXIncludeRef* load_include(xmlXIncludeCtxt* c, xmlNode* elem) {
  if (c->fatalError) return nullptr;
  // kMaxDepth bounds nested loading. Passing it is made fatal, so no further load happens in this
  // context.
  if (c->depth >= kMaxDepth) {
    report(c, elem, XML_XINCLUDE_RECURSION, "maximum recursion depth exceeded\n");
    c->fatalError = 1;
    return nullptr;
  }
  // One reference per element: a second request returns the first, so run and copy_with_includes
  // share loaded results. An element still loading is a loop.
  for (int i = 0; i < c->incCount; ++i) {
    if (c->incTab[i]->element != elem) continue;
    if (c->incTab[i]->expanding) {
      report(c, elem, XML_XINCLUDE_RECURSION, "inclusion loop detected\n");
      return nullptr;
    }
    return c->incTab[i];
  }

  xmlChar* raw[4] = {};
  const xmlChar* names[4] = {XINCLUDE_PARSE_XPOINTER, XINCLUDE_HREF, XINCLUDE_PARSE,
                             XINCLUDE_PARSE_ENCODING};
  // Values are fetched in the order of names; on failure every value fetched so far is freed.
  for (int i = 0; i < 4; ++i) {
    if (get_attr(c, elem, names[i], &raw[i]) < 0) {
      for (xmlChar* s : raw) xmlFree(s);
      return nullptr;
    }
  }
  // From here the Owner holders free whatever is not released, on each early return.
  qx::Owner<xmlChar> xpointer(raw[0]), href(raw[1]), parse(raw[2]), enc(raw[3]);

  if (href.get() == nullptr) {
    if (xpointer.get() == nullptr) {
      report(c, elem, XML_XINCLUDE_NO_HREF, "href or xpointer must be present\n");
      return nullptr;
    }
    // With only an xpointer, href becomes empty, which names the current document.
    href.reset(xmlStrdup(U("")));
    if (href.get() == nullptr) {
      report_memory(c);
      return nullptr;
    }
  }
  if (xmlStrlen(href.get()) > kMaxUriLength) {
    report(c, elem, XML_XINCLUDE_HREF_URI, "URI too long\n");
    return nullptr;
  }
  int xml = 1;
  // parse defaults to xml, and only the text and xml values are accepted.
  if (parse.get() != nullptr) {
    if (same(parse.get(), XINCLUDE_PARSE_TEXT)) {
      xml = 0;
    } else if (!same(parse.get(), XINCLUDE_PARSE_XML)) {
      report(c, elem, XML_XINCLUDE_PARSE_VALUE, "invalid value %s for 'parse'\n", C(parse.get()));
      return nullptr;
    }
  }

  xmlURI* parsed = nullptr;
  int rc = xmlParseURISafe(C(href.get()), &parsed);
  if (rc < 0) {
    report_memory(c);
    return nullptr;
  }
  if (rc != 0 || parsed == nullptr) {
    report(c, elem, XML_XINCLUDE_HREF_URI, "invalid value href %s\n", C(href.get()));
    return nullptr;
  }
  qx::Owner<xmlURI> uri(parsed, xmlFreeURI);
  // A fragment in href is refused unless legacy is set. It then serves as the XPointer only when
  // no xpointer attribute exists. fragment is nulled so freeing the URI leaves the string that
  // xpointer now owns.
  if (uri->fragment != nullptr) {
    if (!c->legacy) {
      report(c, elem, XML_XINCLUDE_FRAGMENT_ID,
             "Invalid fragment identifier in URI %s use the xpointer attribute\n", C(href.get()));
      return nullptr;
    }
    if (xpointer.get() == nullptr) {
      xpointer.reset(reinterpret_cast<xmlChar*>(uri->fragment));
    } else {
      xmlFree(uri->fragment);
    }
    uri->fragment = nullptr;
  }
  // plain is href written back without its fragment.
  qx::Owner<xmlChar> plain(xmlSaveUri(uri.get()));
  if (plain.get() == nullptr) {
    report_memory(c);
    return nullptr;
  }

  xmlChar* base_raw = nullptr;
  if (xmlNodeGetBaseSafe(elem->doc, elem, &base_raw) < 0) {
    report_memory(c);
    return nullptr;
  }
  qx::Owner<xmlChar> base(base_raw);
  qx::Owner<xmlChar> url;
  // A non-empty href is resolved against the element's base; an empty one stays empty.
  if (plain.get()[0] != 0) {
    xmlChar* built = nullptr;
    rc = xmlBuildURISafe(plain.get(), base.get(), &built);
    if (rc < 0) {
      report_memory(c);
      return nullptr;
    }
    url.reset(built);
    if (rc != 0 || built == nullptr || built[0] == 0) {
      report(c, elem, XML_XINCLUDE_HREF_URI, "failed build URL\n");
      return nullptr;
    }
  } else {
    url.reset(xmlStrdup(U("")));
    if (url.get() == nullptr) {
      report_memory(c);
      return nullptr;
    }
  }
  bool local = plain.get()[0] == 0 || (c->doc->URL != nullptr && same(url.get(), c->doc->URL));
  // An XML include of the current document with a missing or empty XPointer would include itself,
  // so it is refused before any reference is made.
  if (local && xml && (xpointer.get() == nullptr || xpointer.get()[0] == 0)) {
    report(c, elem, XML_XINCLUDE_RECURSION, "detected a local recursion with no xpointer in %s\n",
           C(url.get()));
    return nullptr;
  }

  auto* ref = static_cast<xmlXIncludeRef*>(xmlMalloc(sizeof(xmlXIncludeRef)));
  if (ref == nullptr) {
    report_memory(c);
    return nullptr;
  }
  std::memset(ref, 0, sizeof(*ref));
  ref->element = elem;
  ref->parseXml = xml;
  ref->uri = url.release();
  ref->fragment = xpointer.release();
  // base is kept for the xml:base step unless XML_PARSE_NO_BASE_FIX is set on the context or the
  // document. An element without a base gets an empty string, so the step still runs.
  if (!(c->parseFlags & XML_PARSE_NO_BASE_FIX) && !(c->doc->parseFlags & XML_PARSE_NO_BASE_FIX)) {
    ref->base = base.get() != nullptr ? base.release() : xmlStrdup(U(""));
    if (ref->base == nullptr) {
      free_ref(ref);
      report_memory(c);
      return nullptr;
    }
  }
  // The reference enters the table before loading, so nested calls for the same element find it
  // marked as expanding.
  if (!grow_table(&c->incTab, &c->incCapacity, c->incCount, 4)) {
    free_ref(ref);
    report_memory(c);
    return nullptr;
  }
  c->incTab[c->incCount++] = ref;

  ref->expanding = 1;
  // depth and expanding cover the load together with any fallback copy.
  ++c->depth;
  rc = xml ? load_doc(c, ref) : load_txt(c, ref, enc.get());
  if (rc < 0) {
    // A partial result from a failed load is discarded before the fallback is tried.
    xmlFreeNodeList(ref->result);
    ref->result = nullptr;
    // Only the first fallback child is used.
    xmlNode* fallback = elem->firstChild;
    while (fallback != nullptr && !is_xi(fallback, XINCLUDE_FALLBACK))
      fallback = fallback->nextSibling;
    if (fallback != nullptr) {
      // fromFallback is set even when copying the fallback fails. Errors counted during the copy
      // also lead to a NO_FALLBACK report.
      int errors = c->errorCount;
      xmlNode* copy = nullptr;
      if (copy_with_includes(c, fallback, true, ref, &copy)) ref->result = copy;
      ref->fromFallback = 1;
      if (c->errorCount != errors)
        report(c, elem, XML_XINCLUDE_NO_FALLBACK, "could not load %s, and no fallback was found\n",
               C(ref->uri));
    } else {
      report(c, elem, XML_XINCLUDE_NO_FALLBACK, "could not load %s, and no fallback was found\n",
             C(ref->uri));
    }
  }
  --c->depth;
  ref->expanding = 0;
  return ref;
}

}  // namespace qx::xinclude
