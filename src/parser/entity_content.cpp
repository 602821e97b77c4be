// Well-balanced content parsed outside the document loop: the replacement
// text of entities, external parsed entities, memory chunks, and content in
// the context of an existing node (its in-scope namespaces and dictionary).
#include <climits>
#include <cstring>

#include "parser/dtd.h"
#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "parser/sax2.h"
#include "quarnix/dict.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"

namespace qx {
namespace {

// Views a char literal as xmlChar text, so literals can be passed to the tree and string calls
// below without a cast at each site.
inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Name of the temporary element that holds parsed content; it never
// matches a name read from the input.
constexpr const char* kRootName = "#root";

// The version content is checked against: the document's declaration.
const xmlChar* document_version(const xmlParserCtxt* ctxt) {
  // A version recorded on the context itself wins over the document's; with neither set the result
  // is null, and the version check below then never fires.
  if (ctxt->version != nullptr) return ctxt->version;
  return ctxt->document != nullptr ? ctxt->document->version : nullptr;
}

// Makes a fresh context build nodes for doc: node names come from doc's
// dictionary, or are plain copies when doc has none (or there is no doc).
void use_document_dict(xmlParserCtxt* ctxt, xmlDoc* doc) {
  if (doc != nullptr && doc->dict != nullptr) {
    xmlCtxtSetDict(ctxt, doc->dict);
  } else {
    // Without a document dictionary, names are allocated per node rather than interned in the
    // context's own dictionary.
    ctxt->options |= XML_PARSE_NO_DICT;
    ctxt->dictNames = 0;
  }
}

}  // namespace

// Parses input as element content under a temporary #root and hands back root's children as a
// detached sibling list, which the caller then owns. The result is null when no tree is built, on
// a push failure, or when the content is not well-formed and recovery is off or hit a catastrophic
// error. The input is popped but never freed here; inputs pushed above it and left open by the
// parse are freed.
xmlNode* xmlCtxtParseContentInternal(xmlParserCtxt* ctxt, xmlParserInput* input, int has_text_decl,
                                     int build_tree) {
  xmlNode* root = nullptr;
  if (build_tree) {
    root = xmlNewDocNode(ctxt->document, nullptr, X(kRootName), nullptr);
    if (root == nullptr) {
      err_memory(ctxt);
      return nullptr;
    }
  }
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeNode(root);
    return nullptr;
  }
  // Stack depths are recorded before the pushes so the cleanup below unwinds exactly what this
  // call added, even when the content leaves elements open.
  int nameCount = ctxt->nameCount;
  int spaceCount = ctxt->spaceCount;
  int nodeCount = ctxt->nodeCount;
  // The pushes short-circuit, so a later one happens only after the earlier ones succeeded. The
  // root goes on the node stack only when building a tree, which makes each parsed top-level node
  // a child of it.
  bool pushed = xmlParserPushName(ctxt, X(kRootName), nullptr, nullptr, input->line, 0) >= 0 &&
                xmlParserPushSpace(ctxt, -1) >= 0 &&
                (root == nullptr || node_push(ctxt, root) >= 0);

  xmlNode* list = nullptr;
  if (pushed) {
    if (has_text_decl) {
      xmlParserDetectEncoding(ctxt);
      // The blank after "<?xml" keeps a processing instruction such as <?xml-stylesheet from being
      // read as a text declaration.
      if (looking_at(ctxt, "<?xml") && is_blank_byte(peek_byte(ctxt, 5))) {
        xmlParseTextDecl(ctxt);
        // The check applies only to a 1.0 document: an entity declaring 1.1 there is an error,
        // while a 1.1 document takes a 1.0 entity without complaint.
        if (xmlStrEqual(document_version(ctxt), X("1.0")) &&
            !xmlStrEqual(input->inputVersion, X("1.0")))
          err_fatal_msg(ctxt, XML_ERR_VERSION_MISMATCH,
                        "Version mismatch between document and entity\n");
      }
    }
    xmlParseContentInternal(ctxt);
    // Parsing returned while this input is still current and has unread bytes, as with an end tag
    // that has no start tag inside the content.
    if (ctxt->input == input && input->cur < input->end && !parser_stopped(ctxt))
      err_fatal(ctxt, XML_ERR_NOT_WELL_BALANCED);
    if (root != nullptr &&
        (ctxt->wellFormed || (ctxt->recovery && !xmlCtxtIsCatastrophicError(ctxt)))) {
      list = root->firstChild;
      // Each detached node loses its parent pointer because root is freed below, while the nodes
      // stay linked to each other as siblings.
      for (xmlNode* n = list; n != nullptr; n = n->nextSibling) n->parent = nullptr;
      // Emptying root keeps xmlFreeNode(root) from freeing the nodes handed back in list.
      root->firstChild = nullptr;
      root->lastChild = nullptr;
    }
  }

  // Read what is left so that the whole input is counted.
  if (ctxt->input == input) {
    // Shrinking before each grow keeps the buffer from accumulating the rest of the input while it
    // is being drained.
    for (;;) {
      input->cur = input->end;
      xmlParserShrinkInput(ctxt);
      if (xmlParserGrowInput(ctxt) <= 0) break;
    }
  }
  while (ctxt->nodeCount > nodeCount) node_pop(ctxt);
  while (ctxt->nameCount > nameCount) xmlParserPopName(ctxt);
  while (ctxt->spaceCount > spaceCount) xmlParserPopSpace(ctxt);
  while (ctxt->inputCount > 0 && ctxt->input != input) xmlFreeInputStream(xmlCtxtPopInput(ctxt));
  // The input is popped but not freed: every caller frees it after this returns.
  if (ctxt->input == input) xmlCtxtPopInput(ctxt);
  // Root is freed on every path; when the content was rejected, the parsed children go with it.
  xmlFreeNode(root);
  return list;
}

}  // namespace qx

using namespace qx;

// Loads the entity by URL and public ID and parses it as content that may open with a text
// declaration. The return value is the context's error code, 0 only when none is recorded. The
// nodes go to *list, or are freed when list is null.
int xmlParseCtxtExternalEntity(xmlParserCtxt* ctxt, const xmlChar* URL, const xmlChar* ID,
                               xmlNode** list) {
  // Clearing *list first gives the caller a null list on every early return.
  if (list != nullptr) *list = nullptr;
  if (ctxt == nullptr) return XML_ERR_ARGUMENT;
  xmlParserInput* input =
      xmlParserLoadResource(ctxt, reinterpret_cast<const char*>(URL),
                            reinterpret_cast<const char*>(ID), XML_RESOURCE_GENERAL_ENTITY);
  if (input == nullptr) {
    // A resource that could not be read is a failure even when the loader
    // reported it only as a warning.
    return ctxt->errNo != 0 ? ctxt->errNo : XML_IO_LOAD_ERROR;
  }
  xmlCtxtInitializeLate(ctxt);
  xmlNode* l = xmlCtxtParseContentInternal(ctxt, input, 1, 1);
  if (list != nullptr) {
    *list = l;
  } else {
    xmlFreeNodeList(l);
  }
  // The input is freed here because the content parser only pops it.
  xmlFreeInputStream(input);
  return ctxt->errNo;
}

// Parses an external entity with a throwaway SAX context that names its nodes through doc's
// dictionary; depth is carried over so nesting limits count across entity levels.
int xmlParseExternalEntity(xmlDoc* doc, xmlSAXHandler* sax, void* user_data, int depth,
                           const xmlChar* URL, const xmlChar* ID, xmlNode** list) {
  if (list != nullptr) *list = nullptr;
  if (doc == nullptr) return XML_ERR_ARGUMENT;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, user_data);
  if (ctxt == nullptr) return XML_ERR_NO_MEMORY;
  use_document_dict(ctxt, doc);
  ctxt->depth = depth;
  ctxt->document = doc;
  int ret = xmlParseCtxtExternalEntity(ctxt, URL, ID, list);
  // The document belongs to the caller, so the context lets go of it before the context is freed.
  ctxt->document = nullptr;
  xmlFreeParserCtxt(ctxt);
  return ret;
}

// doc may be null, in which case names are plain copies. With recover set, *list can receive nodes
// even though the return value is a non-zero error code; without it the return is 0 exactly when
// the chunk was well-formed.
int xmlParseBalancedChunkMemoryRecover(xmlDoc* doc, xmlSAXHandler* sax, void* user_data, int depth,
                                       const xmlChar* string, xmlNode** list, int recover) {
  if (list != nullptr) *list = nullptr;
  if (string == nullptr) return XML_ERR_ARGUMENT;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, user_data);
  if (ctxt == nullptr) return XML_ERR_NO_MEMORY;
  use_document_dict(ctxt, doc);
  xmlCtxtInitializeLate(ctxt);
  ctxt->depth = depth;
  ctxt->document = doc;
  if (recover) {
    ctxt->options |= XML_PARSE_RECOVER;
    ctxt->recovery = 1;
  }
  int ret;
  xmlParserInput* input = xmlNewStringInputStream(ctxt, string);
  if (input == nullptr) {
    // Creating the stream reports a memory failure on the context, so errNo usually carries the
    // code; the fallback covers a failure that recorded none.
    ret = ctxt->errNo != 0 ? ctxt->errNo : XML_ERR_NO_MEMORY;
  } else {
    xmlNode* l = xmlCtxtParseContentInternal(ctxt, input, 0, 1);
    if (list != nullptr) {
      *list = l;
    } else {
      xmlFreeNodeList(l);
    }
    ret = ctxt->wellFormed ? 0 : ctxt->errNo;
    xmlFreeInputStream(input);
  }
  ctxt->document = nullptr;
  xmlFreeParserCtxt(ctxt);
  return ret;
}

int xmlParseBalancedChunkMemory(xmlDoc* doc, xmlSAXHandler* sax, void* user_data, int depth,
                                const xmlChar* string, xmlNode** list) {
  // Same as the recovering variant with recovery off, so malformed content yields no list.
  return xmlParseBalancedChunkMemoryRecover(doc, sax, user_data, depth, string, list, 0);
}

// Parses input as content of node and takes ownership of input, which is freed on every path,
// including argument errors. The context is reset, then borrows node's document, its dictionary
// and the namespaces in scope; its own dictionary, options and subset flags are restored before
// returning.
xmlNode* xmlCtxtParseContent(xmlParserCtxt* ctxt, xmlParserInput* input, xmlNode* node,
                             int hasTextDecl) {
  if (ctxt == nullptr || input == nullptr || node == nullptr || node->doc == nullptr ||
      ctxt->html) {
    // No HTML content parser exists in this library yet.
    if (ctxt != nullptr) err_fatal(ctxt, XML_ERR_ARGUMENT);
    xmlFreeInputStream(input);
    return nullptr;
  }
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      break;
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      // A non-container node is replaced by its nearest element or document ancestor. For a text
      // node inside <a>, content is parsed as if inside <a>. A node with no such ancestor is kept,
      // and the namespace walk below then finds nothing to push.
      for (xmlNode* cur = node->parent; cur != nullptr; cur = cur->parent) {
        if (cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_NODE ||
            cur->type == XML_HTML_DOCUMENT_NODE) {
          node = cur;
          break;
        }
      }
      break;
    default:
      err_fatal(ctxt, XML_ERR_ARGUMENT);
      xmlFreeInputStream(input);
      return nullptr;
  }
  xmlDoc* doc = node->doc;

  // The old settings are saved after the reset, so the values restored at the end are the ones the
  // reset left.
  xmlCtxtReset(ctxt);
  xmlDict* oldDict = ctxt->dict;
  int oldOptions = ctxt->options;
  int oldDictNames = ctxt->dictNames;
  int oldLoadSubset = ctxt->loadSubset;
  if (doc->dict != nullptr) {
    ctxt->dict = doc->dict;
  } else {
    ctxt->options |= XML_PARSE_NO_DICT;
    ctxt->dictNames = 0;
  }
  ctxt->document = doc;
  // Parsed content registers no IDs.
  ctxt->loadSubset |= XML_SUBSET_SKIP_IDS;

  xmlCtxtInitializeLate(ctxt);
  // The namespaces in scope at node, innermost first: a repeated prefix
  // from an outer element is then ignored.
  int nsPushed = 0;
  // The walk stops at the first non-element, which is normally the document node, so only element
  // ancestors contribute bindings.
  for (xmlNode* cur = node;
       cur != nullptr && cur->type == XML_ELEMENT_NODE && !parser_stopped(ctxt);
       cur = cur->parent) {
    for (xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next) {
      if (ns->href == nullptr) continue;
      xmlHashedString prefix = {nullptr, 0};
      if (ns->prefix != nullptr) {
        prefix = xmlDictLookupHashed(ctxt->dict, ns->prefix, -1);
        if (prefix.name == nullptr) {
          err_memory(ctxt);
          break;
        }
      }
      xmlHashedString uri = xmlDictLookupHashed(ctxt->dict, ns->href, -1);
      if (uri.name == nullptr) {
        err_memory(ctxt);
        break;
      }
      // The count added for each binding is summed so that exactly those bindings are popped after
      // parsing, however many were skipped.
      int r = xmlParserNsPush(ctxt, ns->prefix != nullptr ? &prefix : nullptr, &uri, ns, 1);
      if (r < 0) break;
      nsPushed += r;
    }
  }

  xmlNode* list = nullptr;
  // A memory failure while pushing namespaces can stop the parser, in which case no content is
  // parsed.
  if (!parser_stopped(ctxt)) list = xmlCtxtParseContentInternal(ctxt, input, hasTextDecl, 1);
  if (nsPushed > 0) xmlParserNsPop(ctxt, nsPushed);

  ctxt->loadSubset = oldLoadSubset;
  ctxt->options = oldOptions;
  ctxt->dictNames = oldDictNames;
  ctxt->dict = oldDict;
  ctxt->document = nullptr;
  // Clearing node keeps the reused context from pointing into the caller's tree.
  ctxt->node = nullptr;
  xmlFreeInputStream(input);
  return list;
}

// Returns 0 and sets *list on success, 1 for bad arguments, an HTML document or an argument error
// during parsing, and otherwise the parser's error code. The bytes are decoded with the document's
// declared encoding and must stay valid until this returns.
int xmlParseInNodeContext(xmlNode* node, const char* data, int datalen, int options,
                          xmlNode** list) {
  if (list == nullptr) return 1;
  *list = nullptr;
  if (node == nullptr || data == nullptr || datalen < 0 || node->doc == nullptr) return 1;
  xmlDoc* doc = node->doc;
  // Without an HTML parser, HTML documents cannot take parsed content.
  if (doc->type == XML_HTML_DOCUMENT_NODE) return 1;
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return XML_ERR_NO_MEMORY;
  xmlParserInput* input =
      xmlCtxtInputFromMemory(ctxt, nullptr, data, static_cast<size_t>(datalen),
                             reinterpret_cast<const char*>(doc->encoding), XML_INPUT_BUF_STATIC);
  if (input == nullptr) {
    xmlFreeParserCtxt(ctxt);
    return XML_ERR_NO_MEMORY;
  }
  // The options take effect for this parse only. xmlCtxtParseContent restores its saved options
  // afterwards, and the context is freed here anyway.
  xmlCtxtUseOptions(ctxt, options);
  xmlNode* l = xmlCtxtParseContent(ctxt, input, node, 0);
  int ret;
  if (l != nullptr) {
    *list = l;
    ret = 0;
  } else {
    // Empty data gives a null list with no error recorded, so this returns 0 and *list stays null.
    ret = ctxt->errNo == XML_ERR_ARGUMENT ? 1 : ctxt->errNo;
  }
  xmlFreeParserCtxt(ctxt);
  return ret;
}
