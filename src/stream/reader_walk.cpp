// The text reader's cursor: moving through the growing tree the push
// parser builds (freeing what was passed), walking an existing document,
// skipping subtrees, expanding, preserving, and the validation calls made
// as nodes are met.
#include <cstring>

#include "quarnix/tree.h"
#include "quarnix/valid.h"
#include "runtime/error.h"
#include "stream/reader.h"
#include "stream/reader_hooks.h"
#include "tree/tree_internal.h"

namespace qx::reader {

namespace {

// A disableSAX value above 1 counts as the parser having stopped; 0 and 1 both count as still
// running.
bool stopped(const xmlParserCtxt* ctxt) { return ctxt->disableSAX > 1; }

// The next node after node's subtree, or null.
xmlNode* successor(xmlNode* node) {
  // Climbs from node through its ancestors and returns the first next sibling it finds. Reaching a
  // document node ends the climb with null, so the result never leaves the document. Example: for
  // the last child of B, where B has a next sibling C, the loop moves up to B and returns C.
  for (; node != nullptr; node = node->parent) {
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return nullptr;
    if (node->nextSibling != nullptr) return node->nextSibling;
  }
  return nullptr;
}

// Reads until the cursor's subtree is complete. 0, or -1 (error mode).
int do_expand(xmlTextReader* r) {
  xmlParserCtxt* ctxt = r->ctxt;
  if (r->node == nullptr || ctxt == nullptr) return -1;
  // Keeps pushing input until one stop condition holds: the parser stopped, the cursor's node
  // already has a successor (so its subtree can no longer grow), the parser's open-node count fell
  // under the cursor's depth, or the input ended.
  while (true) {
    if (stopped(ctxt)) return 0;
    if (successor(r->node) != nullptr) return 0;
    if (ctxt->nodeCount < r->depth) return 0;
    if (r->mode == XML_READER_MODE_EOF) return 0;
    if (push_data(r) < 0) {
      set_error(r);
      return -1;
    }
    // Checked again after the push, so the loop ends as soon as the last chunk has been taken,
    // without another push.
    if (r->mode == XML_READER_MODE_EOF) return 0;
  }
}

// ---- DTD validation as the cursor moves ----

bool dtd_validating(const xmlTextReader* r) {
  const xmlParserCtxt* ctxt = r->ctxt;
  // Validation needs three things: DTD validation requested of the reader, a context that
  // validates, and a document with an internal or external subset to check against.
  if (r->validate != kValidateDtd || ctxt == nullptr || ctxt->validate != 1) return false;
  const xmlDoc* doc = ctxt->document;
  return doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr);
}

// Calls f with the element's qualified name.
template <typename F>
void with_qname(xmlTextReader* r, xmlNode* node, F&& f) {
  // Unprefixed names are passed as they are, and no string is built.
  if (node->ns == nullptr || node->ns->prefix == nullptr) {
    f(node->name);
    return;
  }
  // The 50-byte stack buffer serves short qualified names. xmlBuildQName returns that buffer, the
  // bare name, or new heap memory, and only the heap case is freed at the end.
  xmlChar buf[50];
  xmlChar* q = xmlBuildQName(node->name, node->ns->prefix, buf, sizeof(buf));
  // On allocation failure f is not called, so that element goes unchecked and the reader records
  // the memory error.
  if (q == nullptr) {
    mem_error(r);
    return;
  }
  f(q);
  if (q != buf && q != node->name) xmlFree(q);
}

// Results are folded into ctxt->valid with &=, so one failure keeps the document marked invalid
// for the rest of the read.
void validate_push(xmlTextReader* r, xmlNode* node) {
  xmlParserCtxt* ctxt = r->ctxt;
  with_qname(r, node, [&](const xmlChar* q) {
    ctxt->valid &= xmlValidatePushElement(&ctxt->validCtxt, ctxt->document, node, q);
  });
}

void validate_pop(xmlTextReader* r, xmlNode* node) {
  xmlParserCtxt* ctxt = r->ctxt;
  with_qname(r, node, [&](const xmlChar* q) {
    ctxt->valid &= xmlValidatePopElement(&ctxt->validCtxt, ctxt->document, node, q);
  });
}

// Null content is skipped rather than pushed with zero length; the length passed to the validator
// comes from strlen, narrowed to int.
void validate_cdata(xmlTextReader* r, const xmlChar* data) {
  xmlParserCtxt* ctxt = r->ctxt;
  if (data == nullptr) return;
  ctxt->valid &= xmlValidatePushCData(
      &ctxt->validCtxt, data, static_cast<int>(strlen(reinterpret_cast<const char*>(data))));
}

// Pops the validation of an element the cursor leaves.
void leave_element(xmlTextReader* r, xmlNode* node) {
  if (node->type == XML_ELEMENT_NODE && dtd_validating(r)) validate_pop(r, node);
}

// Walks the content of an entity that is not substituted, for validation
// only: elements are pushed and popped, text pushed. Nested references
// are followed up to the entity stack's limit.
void validate_entity(xmlTextReader* r, xmlNode* ref) {
  // Only a reference whose first child is an entity declaration with content is walked; any other
  // reference returns at once.
  xmlNode* decl = ref->firstChild;
  if (decl == nullptr || decl->type != XML_ENTITY_DECL || decl->firstChild == nullptr) return;
  // base is the entity stack height on entry. The loop check and the final clean-up only touch
  // references that this walk pushed.
  size_t base = r->entities.size();
  xmlNode* node = decl->firstChild;
  while (node != nullptr) {
    bool descend = false;
    if (node->type == XML_ENTITY_REF_NODE) {
      xmlNode* d = node->firstChild;
      if (d != nullptr && d->type == XML_ENTITY_DECL && d->firstChild != nullptr) {
        bool looping = false;
        // A reference already stacked above base would lead back into itself, so it is not entered
        // again. A failed push also just steps over the reference.
        for (size_t i = base; i < r->entities.size(); ++i) looping |= r->entities[i] == node;
        // Entering pushes the reference, so that climbing out of the declaration can resume at
        // that reference's next sibling.
        if (!looping && r->entities.push(node)) {
          node = d->firstChild;
          continue;
        }
      }
    } else if (node->type == XML_ELEMENT_NODE) {
      validate_push(r, node);
      // An element with children is popped later, when the climb leaves its last child; a
      // childless element is popped at once.
      descend = node->firstChild != nullptr;
      if (descend) {
        node = node->firstChild;
        continue;
      }
      validate_pop(r, node);
    } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      validate_cdata(r, node->content);
    }
    // Next node, climbing out of finished elements and entities.
    while (node != nullptr && node->nextSibling == nullptr) {
      xmlNode* parent = node->parent;
      if (parent == nullptr) {
        node = nullptr;
        break;
      }
      // Reaching the top of a declaration resumes at the reference that led into it, taken off the
      // stack; at base, the outer entity's content is finished. After the continue, that
      // reference's own next sibling is tested.
      if (parent->type == XML_ENTITY_DECL) {
        if (r->entities.size() == base) {
          node = nullptr;
          break;
        }
        node = r->entities.back();
        r->entities.pop_back();
        continue;
      }
      // Climbing past an element's last child closes that element for validation.
      node = parent;
      if (node->type == XML_ELEMENT_NODE) validate_pop(r, node);
    }
    if (node != nullptr) node = node->nextSibling;
  }
  while (r->entities.size() > base) r->entities.pop_back();
}

// Whether the node just left may be freed now.
bool may_free(const xmlTextReader* r, const xmlNode* node) {
  // Nothing is freed while any subtree is preserved, while inside an XInclude range, or while
  // walking entity content. DTD nodes, and nodes marked preserved (preserved roots and their
  // element ancestors), are kept as well.
  return r->preserveCount == 0 && r->xincludeDepth == 0 && r->entities.empty() && node != nullptr &&
         node->type != XML_DTD_NODE && (node->extra & XML_NODE_EXTRA_PRESERVED) == 0;
}

// Unlinks first, so the parent's child list no longer points at the node when free_node releases
// it.
void unlink_and_free(xmlTextReader* r, xmlNode* node) {
  xmlUnlinkNodeInternal(node);
  free_node(r, node);
}

// Counts down the preserved subtrees as their roots are left.
void leave_preserved(xmlTextReader* r, const xmlNode* node) {
  // Only a root marked by xmlTextReaderPreserve lowers the count. Leaving nodes inside a preserved
  // subtree does not change it.
  if (r->preserveCount > 0 && (node->extra & XML_NODE_EXTRA_PRESERVE_ROOT) != 0) r->preserveCount--;
}

// ---- Walker mode ----

int walk_read(xmlTextReader* r) {
  // Pre-order walk over a finished document. kStateElement is set on arrival going down or across;
  // kStateBacktrack is set on return to a parent whose children are done. So an element with
  // children is reported twice.
  if (r->state == kStateEnd) return 0;
  while (true) {
    xmlNode* node = r->node;
    // A null node means the walk has not started: it begins at the document's first child at depth
    // 0. An empty document ends at once.
    if (node == nullptr) {
      if (r->walked->firstChild == nullptr) {
        r->state = kStateEnd;
        return 0;
      }
      r->node = r->walked->firstChild;
      r->depth = 0;
      r->state = kStateElement;
    } else if (r->state != kStateBacktrack && node->firstChild != nullptr &&
               node->type != XML_DTD_NODE && node->type != XML_ENTITY_REF_NODE &&
               node->type != XML_XINCLUDE_START) {
      // Descent is refused for a node reached in backtrack state, whose children were already
      // walked, and for DTD, entity reference and XInclude start nodes, whose children are stepped
      // over.
      r->node = node->firstChild;
      r->depth++;
      r->state = kStateElement;
    } else if (node->nextSibling != nullptr) {
      r->node = node->nextSibling;
      r->state = kStateElement;
    } else {
      // With no sibling left, the walk climbs to the parent. A top-level node's parent is the
      // document, which ends the walk.
      xmlNode* parent = node->parent;
      if (parent == nullptr || parent->type == XML_DOCUMENT_NODE ||
          parent->type == XML_HTML_DOCUMENT_NODE) {
        r->state = kStateEnd;
        return 0;
      }
      r->node = parent;
      r->depth--;
      r->state = kStateBacktrack;
    }
    xmlElementType t = r->node->type;
    // XInclude markers are never reported; the loop moves past them.
    if (t != XML_XINCLUDE_START && t != XML_XINCLUDE_END) return 1;
  }
}

// Skips the current node's subtree. Climbing does not return, so the result is the next sibling of
// the nearest ancestor that has one, and depth drops once per level climbed. Example: at the last
// child of B, where B has a next sibling C, the cursor climbs to B and returns at C.
int walk_next(xmlTextReader* r) {
  if (r->state == kStateEnd) return 0;
  if (r->node == nullptr) return walk_read(r);
  while (true) {
    xmlNode* node = r->node;
    if (node->nextSibling != nullptr) {
      r->node = node->nextSibling;
      r->state = kStateElement;
      xmlElementType t = r->node->type;
      if (t == XML_XINCLUDE_START || t == XML_XINCLUDE_END) continue;
      return 1;
    }
    xmlNode* parent = node->parent;
    if (parent == nullptr || parent->type == XML_DOCUMENT_NODE ||
        parent->type == XML_HTML_DOCUMENT_NODE) {
      r->state = kStateEnd;
      return 0;
    }
    r->node = parent;
    r->depth--;
    r->state = kStateBacktrack;
  }
}

// ---- Parser mode ----

// The first call: read until the document has a node to stand on.
int read_first(xmlTextReader* r) {
  xmlParserCtxt* ctxt = r->ctxt;
  r->mode = XML_READER_MODE_INTERACTIVE;
  // Pushes input until the parser has an open node, the input ends or the reader is done. A failed
  // push puts the reader into its error state.
  do {
    if (push_data(r) < 0) {
      set_error(r);
      return -1;
    }
  } while (ctxt->node == nullptr && r->mode != XML_READER_MODE_EOF && r->state != kStateDone);
  xmlDoc* doc = ctxt->document;
  // The cursor starts at the document's first child. If the document has no child yet, it starts
  // at the bottom of the parser's node stack.
  r->node = doc != nullptr ? doc->firstChild : nullptr;
  if (r->node == nullptr && ctxt->node != nullptr && ctxt->nodeCount > 0)
    r->node = ctxt->nodeStack[0];
  if (r->node == nullptr) {
    set_error(r);
    return -1;
  }
  r->state = kStateElement;
  r->depth = 0;
  return 1;
}

// What happens on arrival at the cursor's node. 1 to stop there, 0 to
// decide the next move from it, -1 on error.
int arrive(xmlTextReader* r) {
  xmlParserCtxt* ctxt = r->ctxt;
  xmlNode* node = r->node;
  // Text at the end of what was parsed may still grow.
  if (node->nextSibling == nullptr &&
      (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)) {
    // do_expand pushes until the text node has a successor or the parse ends, so the node is
    // reported whole and not just its first part.
    if (do_expand(r) < 0) return -1;
  }
  if (r->xinclude && r->xincludeDepth == 0 && r->state != kStateBacktrack &&
      node->type == XML_ELEMENT_NODE) {
    // XInclude processing runs only on elements met going down and outside any included range, so
    // elements inside an included range are left alone.
    int rc = process_xinclude(r, node);
    if (rc < 0) return -1;
  }
  if (node->type == XML_ENTITY_REF_NODE) {
    xmlNode* decl = node->firstChild;
    // With substitution on, the cursor moves into the declaration's content and stacks the
    // reference to come back to. Without substitution, the content is only walked for validation
    // and the reference node itself is reported.
    if (ctxt->replaceEntities == 1) {
      if (decl != nullptr && decl->type == XML_ENTITY_DECL && decl->firstChild != nullptr) {
        // A failed push is a memory error, because without the stacked reference the cursor could
        // not find its way back out of the content.
        if (!r->entities.push(node)) {
          mem_error(r);
          return -1;
        }
        r->node = decl->firstChild;
        node = r->node;
      }
    } else if (dtd_validating(r)) {
      validate_entity(r, node);
    }
  }
  // XInclude markers change the nesting count and return 0, so parser_read moves on without
  // reporting them.
  if (node->type == XML_XINCLUDE_START) {
    r->xincludeDepth++;
    return 0;
  }
  if (node->type == XML_XINCLUDE_END) {
    r->xincludeDepth--;
    return 0;
  }
  if (!r->entities.empty() && node->type == XML_ENTITY_DECL &&
      r->entities.back()->firstChild == node) {
    // Back from entity content: continue after the reference.
    r->node = r->entities.back();
    r->entities.pop_back();
    // Adding one undoes the decrement parser_read made when it climbed from the content up to the
    // declaration, which puts depth back at the reference's level.
    r->depth++;
    return 0;
  }
  // Elements are pushed for validation only when met going down; text and CDATA content is pushed
  // on arrival.
  if (dtd_validating(r)) {
    if (node->type == XML_ELEMENT_NODE && r->state != kStateEnd && r->state != kStateBacktrack)
      validate_push(r, node);
    else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
      validate_cdata(r, node->content);
  }
  // A node matching a registered pattern is preserved when it is met going down, so it survives as
  // the cursor frees the nodes it passes.
  if (!r->patterns.empty() && r->state != kStateEnd && r->state != kStateBacktrack &&
      match_patterns(r, node))
    xmlTextReaderPreserve(r);
  return 1;
}

// Ends the walk: the parser is told the input ended. 0, or -1.
int finish(xmlTextReader* r, xmlNode* last) {
  // Sends the empty final chunk only once. The reader goes to EOF and done even if that chunk
  // fails.
  if (r->mode != XML_READER_MODE_EOF) {
    int rc = xmlParseChunk(r->ctxt, "", 0, 1);
    r->mode = XML_READER_MODE_EOF;
    r->state = kStateDone;
    if (rc != 0) {
      set_error(r);
      return -1;
    }
  }
  r->node = nullptr;
  r->depth = -1;
  // last is the node this read started from. It is freed here when allowed, since no later move
  // will leave it.
  if (may_free(r, last)) unlink_and_free(r, last);
  r->state = kStateDone;
  return 0;
}

int parser_read(xmlTextReader* r) {
  xmlParserCtxt* ctxt = r->ctxt;
  // The first read finds the starting node and arrives at it. A result of 1 or -1 is returned; 0,
  // as for a marker, falls through to the move below.
  if (r->mode == XML_READER_MODE_INITIAL) {
    int rc = read_first(r);
    if (rc <= 0) return rc;
    rc = arrive(r);
    if (rc != 0) return rc;
  } else if (r->node == nullptr) {
    // After finish the cursor is null. At EOF that is a normal end; in any other mode it is an
    // error.
    if (r->mode == XML_READER_MODE_EOF) return 0;
    set_error(r);
    return -1;
  }
  // old_state decides whether the node's children are still to be visited. old_depth lets the wait
  // loop notice the parser closing or opening nodes.
  int old_state = r->state;
  int old_depth = ctxt->nodeCount;
  xmlNode* old_node = r->node;
  while (true) {
    xmlNode* node = r->node;
    // Wait for the parser while the next move cannot be told yet.
    while (node->nextSibling == nullptr && ctxt->nodeCount == old_depth &&
           (old_state == kStateBacktrack || node->firstChild == nullptr ||
            node->type == XML_ENTITY_REF_NODE ||
            (node->firstChild->type == XML_TEXT_NODE && node->firstChild->nextSibling == nullptr) ||
            node->type == XML_DTD_NODE || node->type == XML_DOCUMENT_NODE ||
            node->type == XML_HTML_DOCUMENT_NODE) &&
           (ctxt->node == nullptr || ctxt->node == node || ctxt->node == node->parent) &&
           ctxt->inputState != XML_STATE_EOF && !stopped(ctxt)) {
      // Each push may add a sibling or children to node, or change the parser's stack; any of
      // these ends the wait. EOF or a stopped parser ends it too.
      if (push_data(r) < 0) {
        set_error(r);
        return -1;
      }
    }
    // Goes down to the children unless the node was just backtracked to, or is an entity
    // reference, XInclude start or DTD node, whose children are not walked as content.
    if (old_state != kStateBacktrack && node->firstChild != nullptr &&
        node->type != XML_ENTITY_REF_NODE && node->type != XML_XINCLUDE_START &&
        node->type != XML_DTD_NODE) {
      r->node = node->firstChild;
      r->depth++;
      r->state = kStateElement;
    } else if (old_state == kStateElement && node->type == XML_ELEMENT_NODE &&
               node->firstChild == nullptr && (node->extra & XML_NODE_EXTRA_EMPTY) == 0 &&
               (r->xincludeDepth == 0 || node->nextSibling == nullptr)) {
      // The end of an element written with a separate end tag.
      r->state = kStateEnd;
    } else if (node->nextSibling != nullptr) {
      // Moving across: the validation pop and the preserve count are settled before the move, and
      // the node left behind is freed after it if nothing holds it.
      leave_element(r, node);
      leave_preserved(r, node);
      r->node = node->nextSibling;
      r->state = kStateElement;
      if (r->preserveCount == 0 && may_free(r, node)) unlink_and_free(r, node);
    } else {
      leave_element(r, node);
      leave_preserved(r, node);
      // With no sibling, the parent is visited again in backtrack state; a top-level node ends the
      // walk through finish.
      xmlNode* parent = node->parent;
      if (parent == nullptr || parent->type == XML_DOCUMENT_NODE ||
          parent->type == XML_HTML_DOCUMENT_NODE)
        return finish(r, old_node);
      r->node = parent;
      r->depth--;
      r->state = kStateBacktrack;
      // The child just left is the parent's last child. Freeing it here releases finished subtrees
      // one level at a time as the cursor climbs.
      if (may_free(r, parent->lastChild)) unlink_and_free(r, parent->lastChild);
    }
    // A 0 from arrive means the new node is a marker or a declaration being left. The loop decides
    // again from there, using the current state as the old state.
    int rc = arrive(r);
    if (rc != 0) return rc;
    // Markers and returns from entity content: decide again from here.
    old_state = r->state;
  }
}

}  // namespace

}  // namespace qx::reader

using namespace qx::reader;

QUARNIX_API int xmlTextReaderRead(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  // The current attribute is cleared on every read, so attribute navigation starts fresh at each
  // node.
  r->currentAttr = nullptr;
  // A reader over a finished document walks it without a parser. Otherwise a missing context, an
  // error state or a closed reader makes the read fail.
  if (r->walked != nullptr) return walk_read(r);
  if (r->ctxt == nullptr || r->state == kStateError || r->mode == XML_READER_MODE_ERROR ||
      r->mode == XML_READER_MODE_CLOSED)
    return -1;
  return parser_read(r);
}

QUARNIX_API int xmlTextReaderNext(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  if (r->walked != nullptr) {
    r->currentAttr = nullptr;
    return walk_next(r);
  }
  // Only an element met going down that has content or a separate end tag has a subtree to skip.
  // At any other position, Next reads once.
  xmlNode* cur = r->node;
  if (cur == nullptr || cur->type != XML_ELEMENT_NODE || r->state == kStateEnd ||
      r->state == kStateBacktrack || (cur->extra & XML_NODE_EXTRA_EMPTY) != 0)
    return xmlTextReaderRead(r);
  // Reads until the cursor comes back to the same element (its end or its backtrack), then reads
  // once more to move past it. A read returning 0 or -1 ends the skip with that value.
  do {
    int rc = xmlTextReaderRead(r);
    if (rc != 1) return rc;
  } while (r->node != cur);
  return xmlTextReaderRead(r);
}

QUARNIX_API int xmlTextReaderNextSibling(xmlTextReaderPtr r) {
  // Walker mode only. Moves to the next sibling without climbing or skipping markers, and returns
  // 0 at the last child.
  if (r == nullptr || r->walked == nullptr) return -1;
  r->currentAttr = nullptr;
  if (r->state == kStateEnd) return 0;
  if (r->node == nullptr) return walk_read(r);
  if (r->node->nextSibling == nullptr) return 0;
  r->node = r->node->nextSibling;
  r->state = kStateElement;
  return 1;
}

QUARNIX_API xmlNodePtr xmlTextReaderExpand(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return nullptr;
  // In walker mode the tree is already complete. Otherwise the parser is pushed until the node's
  // subtree is built, and null means a push failed.
  if (r->walked != nullptr) return r->node;
  if (r->ctxt == nullptr) return nullptr;
  if (do_expand(r) < 0) return nullptr;
  return r->node;
}

QUARNIX_API xmlNodePtr xmlTextReaderPreserve(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return nullptr;
  xmlNode* cur = r->node;
  // Marks the node as a preserved root and each element ancestor as preserved, so may_free keeps
  // the node and its path. The count rises even for document and DTD nodes, which are not marked,
  // and while the count is above zero nothing is freed.
  if (cur->type != XML_DOCUMENT_NODE && cur->type != XML_DTD_NODE)
    cur->extra |= XML_NODE_EXTRA_PRESERVED | XML_NODE_EXTRA_PRESERVE_ROOT;
  r->preserveCount++;
  for (xmlNode* p = cur->parent; p != nullptr; p = p->parent)
    if (p->type == XML_ELEMENT_NODE) p->extra |= XML_NODE_EXTRA_PRESERVED;
  return cur;
}

QUARNIX_API xmlNodePtr xmlTextReaderCurrentNode(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  // An attribute being visited takes precedence over the element it belongs to.
  return r->currentAttr != nullptr ? r->currentAttr : r->node;
}

QUARNIX_API xmlDocPtr xmlTextReaderCurrentDoc(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  if (r->walked != nullptr) return r->walked;
  if (r->ctxt == nullptr || r->ctxt->document == nullptr) return nullptr;
  // docPreserved records that the caller has been given the parser's document.
  r->docPreserved = 1;
  return r->ctxt->document;
}

// Returns the reader's mode, or -1 for a null reader.
QUARNIX_API int xmlTextReaderReadState(xmlTextReaderPtr r) { return r == nullptr ? -1 : r->mode; }
