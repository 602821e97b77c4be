// Streaming contexts: a compiled pattern fed start events (xmlStreamPush*)
// and end events (xmlStreamPop) decides for each pushed node whether it is
// selected. Each alternative keeps a list of states (a step expected at a
// level) and a block level below which nothing can match any more.
#include <cstring>

#include "quarnix/pattern.h"
#include "quarnix/text.h"
#include "stream/pattern_internal.h"

namespace qx::pattern {
namespace {

constexpr int kInitialStates = 4;

void free_contexts(xmlStreamCtxt* ctxt) {
  while (ctxt != nullptr) {
    xmlStreamCtxt* next = ctxt->next;
    if (ctxt->states != nullptr) xmlFree(ctxt->states);
    xmlFree(ctxt);
    ctxt = next;
  }
}

xmlStreamCtxt* new_context(xmlStreamComp* comp, int flags) {
  auto* ctxt = static_cast<xmlStreamCtxt*>(xmlMalloc(sizeof(xmlStreamCtxt)));
  if (ctxt == nullptr) return nullptr;
  std::memset(ctxt, 0, sizeof(*ctxt));
  ctxt->states = static_cast<int*>(xmlMalloc(2 * kInitialStates * sizeof(int)));
  if (ctxt->states == nullptr) {
    xmlFree(ctxt);
    return nullptr;
  }
  ctxt->stateCapacity = kInitialStates;
  ctxt->comp = comp;
  ctxt->flags = flags;
  ctxt->blockLevel = -1;
  return ctxt;
}

// Records that step is expected at level; false when memory runs out.
// States from index fresh on were added by the current push; one already
// among them is not added twice, so that "//" steps over deep nesting keep
// at most one state per step and level.
bool add_state(xmlStreamCtxt* ctxt, int step, int level, int fresh = 0) {
  for (int k = fresh; k < ctxt->stateCount; ++k) {
    if (ctxt->states[2 * k] == step && ctxt->states[2 * k + 1] == level) return true;
  }
  if (ctxt->stateCount >= ctxt->stateCapacity) {
    int cap = grown_capacity(ctxt->stateCapacity, kInitialStates);
    if (cap == 0) return false;
    void* mem = xmlRealloc(ctxt->states, 2 * static_cast<size_t>(cap) * sizeof(int));
    if (mem == nullptr) return false;
    ctxt->states = static_cast<int*>(mem);
    ctxt->stateCapacity = cap;
  }
  ctxt->states[2 * ctxt->stateCount] = step;
  ctxt->states[2 * ctxt->stateCount + 1] = level;
  ++ctxt->stateCount;
  return true;
}

// Whether a pushed node of this kind, name and namespace passes the
// step's test. An any-node step takes every kind but attributes (they are
// not descendants).
bool step_matches(const xmlStreamStep& step, int node_type, const xmlChar* name,
                  const xmlChar* ns) {
  if (step.nodeType == kStreamAnyNode) return node_type != XML_ATTRIBUTE_NODE;
  if (step.nodeType != node_type) return false;
  if (step.name == nullptr) {
    return step.ns == nullptr || (ns != nullptr && xmlStrEqual(step.ns, ns) != 0);
  }
  if (name == nullptr || (step.ns == nullptr) != (ns == nullptr)) return false;
  return xmlStrEqual(step.name, name) != 0 && (step.ns == nullptr || xmlStrEqual(step.ns, ns) != 0);
}

// A document start: resets the context; a rooted form may select the
// document or expect its first step at level 0. 1 selected, 0 not, -1
// memory.
int start_document(xmlStreamCtxt* ctxt) {
  const xmlStreamComp* comp = ctxt->comp;
  ctxt->stateCount = 0;
  ctxt->level = 0;
  ctxt->blockLevel = -1;
  if ((comp->flags & kStreamFromRoot) == 0) return 0;
  if (comp->stepCount == 0) return 1;
  int ret = 0;
  const xmlStreamStep& first = comp->steps[0];
  if (comp->stepCount == 1 && first.nodeType == kStreamAnyNode && (first.flags & kStepDesc) != 0) {
    ret = 1;  // "//." selects the document too
  }
  if ((first.flags & kStepRoot) != 0 && !add_state(ctxt, 0, 0, 0)) return -1;
  return ret;
}

// Pushes one node into one alternative's context.
int push_one(xmlStreamCtxt* ctxt, const xmlChar* name, const xmlChar* ns, int node_type) {
  const xmlStreamComp* comp = ctxt->comp;
  const int mode = ctxt->flags & kModeMask;
  int ret = 0;
  if (comp->stepCount == 0) {
    // "." alone: in the XPath-like mode the context node is never pushed.
    if ((ctxt->flags & PATTERN_FLAG_XPATH) != 0 && (ctxt->flags & kIdcMask) == 0) return 0;
    if (node_type != XML_ATTRIBUTE_NODE && (mode == 0 || ctxt->level == 0)) ret = 1;
    ++ctxt->level;
    return ret;
  }
  if (ctxt->blockLevel != -1 || (node_type != XML_ELEMENT_NODE && node_type != XML_ATTRIBUTE_NODE &&
                                 (comp->flags & kStreamFinalIsAnyNode) == 0)) {
    ++ctxt->level;
    return 0;
  }
  const bool desc = (comp->flags & kStreamDesc) != 0;
  const int level = ctxt->level;
  const int count = ctxt->stateCount;
  bool failed = false;
  if (desc) {
    for (int k = 0; k < count; ++k) {
      int si = ctxt->states[2 * k];
      int sl = ctxt->states[2 * k + 1];
      if (sl > level) continue;
      const xmlStreamStep& step = comp->steps[si];
      if (sl < level && (step.flags & kStepDesc) == 0) continue;
      if (!step_matches(step, node_type, name, ns)) continue;
      if ((step.flags & kStepFinal) != 0) {
        ret = 1;
      } else {
        if (!add_state(ctxt, si + 1, level + 1, count)) failed = true;
        if ((step.flags & kStepInSet) != 0) ret = 1;
      }
    }
  } else if (count > 0) {
    int si = ctxt->states[2 * (count - 1)];
    int sl = ctxt->states[2 * (count - 1) + 1];
    if (sl < level) {
      failed = true;  // pushed out of order: the expected level was left
    } else if (sl == level) {
      const xmlStreamStep& step = comp->steps[si];
      if (!step_matches(step, node_type, name, ns)) {
        ctxt->blockLevel = level + 1;
      } else if ((step.flags & kStepFinal) != 0) {
        ret = 1;
        ctxt->blockLevel = level + 1;
      } else {
        if (!add_state(ctxt, si + 1, level + 1, count)) failed = true;
        if ((step.flags & kStepInSet) != 0) ret = 1;
      }
    }
  }
  ++ctxt->level;
  // Enter the alternative afresh at this node where the mode allows it.
  const xmlStreamStep& first = comp->steps[0];
  if ((first.flags & kStepRoot) == 0) {
    bool enter;
    const bool first_desc = (first.flags & kStepDesc) != 0;
    if (mode == 0) {
      enter = true;
    } else if ((mode & kIdcMask) != 0) {
      enter = ctxt->level != 1 && (first_desc || ctxt->level == 2);
    } else {
      enter = ctxt->level == 1 || first_desc;
    }
    if (enter) {
      if (!step_matches(first, node_type, name, ns)) {
        if (!desc) ctxt->blockLevel = ctxt->level;
      } else if ((first.flags & kStepFinal) != 0) {
        ret = 1;
        if (!desc) ctxt->blockLevel = ctxt->level;
      } else {
        if (!add_state(ctxt, 1, ctxt->level, count)) failed = true;
        if ((first.flags & kStepInSet) != 0) ret = 1;
      }
    }
  }
  return failed ? -1 : ret;
}

int push(xmlStreamCtxt* stream, const xmlChar* name, const xmlChar* ns, int node_type) {
  if (stream == nullptr) return -1;
  const bool doc_start = node_type == XML_ELEMENT_NODE && name == nullptr && ns == nullptr;
  int ret = 0;
  bool failed = false;
  // Every context sees the event, even after one has failed, so that the
  // levels stay in step with the caller's pops.
  for (xmlStreamCtxt* ctxt = stream; ctxt != nullptr; ctxt = ctxt->next) {
    int r = doc_start ? start_document(ctxt) : push_one(ctxt, name, ns, node_type);
    if (r < 0) failed = true;
    if (r > 0) ret = 1;
  }
  return failed ? -1 : ret;
}

}  // namespace
}  // namespace qx::pattern

using namespace qx::pattern;

extern "C" {

QUARNIX_API xmlStreamCtxtPtr xmlPatternGetStreamCtxt(xmlPatternPtr comp) {
  if (comp == nullptr) return nullptr;
  xmlStreamCtxt* head = nullptr;
  // The pattern keeps its head first and later alternatives right after
  // it in reverse; inserting each context after the head restores the
  // order of the source text.
  for (xmlPattern* alt = comp; alt != nullptr; alt = alt->next) {
    if (alt->stream == nullptr) {
      free_contexts(head);
      return nullptr;
    }
    xmlStreamCtxt* ctxt = new_context(alt->stream, alt->flags);
    if (ctxt == nullptr) {
      free_contexts(head);
      return nullptr;
    }
    if (head == nullptr) {
      head = ctxt;
    } else {
      ctxt->next = head->next;
      head->next = ctxt;
    }
  }
  return head;
}

QUARNIX_API void xmlFreeStreamCtxt(xmlStreamCtxtPtr stream) { free_contexts(stream); }

QUARNIX_API int xmlStreamPush(xmlStreamCtxtPtr stream, const xmlChar* name, const xmlChar* ns) {
  return push(stream, name, ns, XML_ELEMENT_NODE);
}

QUARNIX_API int xmlStreamPushNode(xmlStreamCtxtPtr stream, const xmlChar* name, const xmlChar* ns,
                                  int nodeType) {
  return push(stream, name, ns, nodeType);
}

QUARNIX_API int xmlStreamPushAttr(xmlStreamCtxtPtr stream, const xmlChar* name, const xmlChar* ns) {
  return push(stream, name, ns, XML_ATTRIBUTE_NODE);
}

QUARNIX_API int xmlStreamPop(xmlStreamCtxtPtr stream) {
  if (stream == nullptr) return -1;
  for (xmlStreamCtxt* ctxt = stream; ctxt != nullptr; ctxt = ctxt->next) {
    if (ctxt->blockLevel == ctxt->level) ctxt->blockLevel = -1;
    if (ctxt->level > 0) --ctxt->level;
    while (ctxt->stateCount > 0 && ctxt->states[2 * (ctxt->stateCount - 1) + 1] > ctxt->level) {
      --ctxt->stateCount;
    }
  }
  return 0;
}

QUARNIX_API int xmlStreamWantsAnyNode(xmlStreamCtxtPtr stream) {
  if (stream == nullptr) return -1;
  for (; stream != nullptr; stream = stream->next) {
    if ((stream->comp->flags & kStreamFinalIsAnyNode) != 0) return 1;
  }
  return 0;
}

}  // extern "C"
