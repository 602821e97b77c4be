// The XPath evaluation context and its registries (functions, variables,
// namespace prefixes), the object cache settings, parser contexts and the
// debug dumps of values.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "quarnix/dict.h"
#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "xpath/xpath_internal.h"

namespace qx::xpath {
namespace {

// Default pool limits for a new object cache, also used when xmlXPathContextSetCache gets a
// negative value.
constexpr int kCacheDefaultMax = 100;

// Function pointers are stored in the hash table as data pointers.
void* fn_to_ptr(xmlXPathFunction f) {
  void* p;
  // memcpy moves a function pointer through a data pointer's bytes for hash storage; the assertion
  // requires both to have the same size, and ptr_to_fn reverses the conversion on lookup.
  static_assert(sizeof(p) == sizeof(f));
  std::memcpy(&p, &f, sizeof(p));
  return p;
}
xmlXPathFunction ptr_to_fn(void* p) {
  xmlXPathFunction f;
  std::memcpy(&f, &p, sizeof(f));
  return f;
}

// Deallocator for the variable table, whose values are XPath objects owned by the table.
void free_var_entry(void* payload, const xmlChar*) {
  xmlXPathFreeObject(static_cast<xmlXPathObject*>(payload));
}

void indent(FILE* out, int depth) {
  if (depth > 25) depth = 25;
  for (int i = 0; i < depth; ++i) std::fputs("  ", out);
}

// Prints one line per node; namespace declarations are read as xmlNs, and unlisted node types
// print their numeric type.
void dump_node(FILE* out, xmlNode* n, int depth) {
  indent(out, depth);
  if (n == nullptr) {
    std::fputs("Node is NULL !\n", out);
    return;
  }
  switch (n->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      std::fputs(" /\n", out);
      return;
    case XML_ATTRIBUTE_NODE:
      std::fprintf(out, "ATTRIBUTE %s\n", reinterpret_cast<const char*>(n->name));
      return;
    case XML_ELEMENT_NODE:
      std::fprintf(out, "ELEMENT %s\n", reinterpret_cast<const char*>(n->name));
      return;
    case XML_NAMESPACE_DECL: {
      const xmlNs* ns = reinterpret_cast<const xmlNs*>(n);
      std::fprintf(out, "namespace %s href=%s\n",
                   ns->prefix != nullptr ? reinterpret_cast<const char*>(ns->prefix) : "",
                   ns->href != nullptr ? reinterpret_cast<const char*>(ns->href) : "");
      return;
    }
    default:
      std::fprintf(out, "NODE type %d\n", static_cast<int>(n->type));
      return;
  }
}

}  // namespace
}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

QUARNIX_API xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc) {
  auto* c = static_cast<xmlXPathContext*>(xmlMalloc(sizeof(xmlXPathContext)));
  if (c == nullptr) {
    err_memory(nullptr);
    return nullptr;
  }
  std::memset(c, 0, sizeof(*c));
  c->doc = doc;
  // contextSize and proximityPosition start at -1, while everything else, including all registries
  // and the cache, starts zeroed.
  c->contextSize = -1;
  c->proximityPosition = -1;
  return c;
}

QUARNIX_API void xmlXPathFreeContext(xmlXPathContextPtr ctxt) {
  if (ctxt == nullptr) return;
  // Teardown order: cache pools, then namespace, function and variable tables, then the stored
  // error, before the context itself.
  xmlXPathContextSetCache(ctxt, 0, 0, 0);
  xmlXPathRegisteredNsCleanup(ctxt);
  xmlXPathRegisteredFuncsCleanup(ctxt);
  xmlXPathRegisteredVariablesCleanup(ctxt);
  xmlResetError(&ctxt->lastError);
  xmlFree(ctxt);
}

QUARNIX_API void xmlXPathSetErrorHandler(xmlXPathContextPtr ctxt, xmlStructuredErrorFunc handler,
                                         void* data) {
  if (ctxt == nullptr) return;
  ctxt->errorFunc = handler;
  ctxt->errorData = data;
}

QUARNIX_API int xmlXPathContextSetCache(xmlXPathContextPtr ctxt, int active, int value,
                                        int options) {
  if (ctxt == nullptr) return -1;
  // Deactivating frees both pools; pooled objects are chained through their stringValue field,
  // which holds the next object, and each may still own a node set.
  if (!active) {
    xmlXPathCache* c = ctxt->cache;
    ctxt->cache = nullptr;
    if (c != nullptr) {
      for (xmlXPathObject** pool : {&c->nodesetPool, &c->miscPool}) {
        xmlXPathObject* o = *pool;
        while (o != nullptr) {
          auto* next = reinterpret_cast<xmlXPathObject*>(o->stringValue);
          xmlXPathFreeNodeSet(o->nodes);
          xmlFree(o);
          o = next;
        }
      }
      xmlFree(c);
    }
    return 0;
  }
  // The cache is created once with both limits at kCacheDefaultMax; a later call keeps the
  // existing pools.
  if (ctxt->cache == nullptr) {
    auto* c = static_cast<xmlXPathCache*>(xmlMalloc(sizeof(xmlXPathCache)));
    if (c == nullptr) {
      err_memory(ctxt);
      return -1;
    }
    std::memset(c, 0, sizeof(*c));
    c->nodesetPoolMax = kCacheDefaultMax;
    c->miscPoolMax = kCacheDefaultMax;
    ctxt->cache = c;
  }
  // Only options 0 changes the limits, setting both to value, or to kCacheDefaultMax (100) when
  // value is negative; other options leave them unchanged.
  if (options == 0) {
    int v = value < 0 ? kCacheDefaultMax : value;
    ctxt->cache->nodesetPoolMax = v;
    ctxt->cache->miscPoolMax = v;
  }
  return 0;
}

// ---- Functions ----

QUARNIX_API int xmlXPathRegisterFuncNS(xmlXPathContextPtr ctxt, const xmlChar* name,
                                       const xmlChar* nsName, xmlXPathFunction f) {
  if (ctxt == nullptr || name == nullptr) return -1;
  if (ctxt->funcTable == nullptr) {
    ctxt->funcTable = xmlHashCreate(0);
    if (ctxt->funcTable == nullptr) {
      err_memory(ctxt);
      return -1;
    }
  }
  // A null function removes the name from the table instead of registering it.
  if (f == nullptr) return xmlHashRemoveEntry2(ctxt->funcTable, name, nsName, nullptr);
  int res = xmlHashAdd2(ctxt->funcTable, name, nsName, fn_to_ptr(f));
  if (res < 0) {
    err_memory(ctxt);
    return -1;
  }
  // Negative results from xmlHashAdd2 are reported as out of memory; otherwise a result of 0 maps
  // to -1 and a positive one to 0.
  return res == 0 ? -1 : 0;
}

QUARNIX_API int xmlXPathRegisterFunc(xmlXPathContextPtr ctxt, const xmlChar* name,
                                     xmlXPathFunction f) {
  return xmlXPathRegisterFuncNS(ctxt, name, nullptr, f);
}

QUARNIX_API void xmlXPathRegisterFuncLookup(xmlXPathContextPtr ctxt, xmlXPathFuncLookupFunc f,
                                            void* funcCtxt) {
  if (ctxt == nullptr) return;
  ctxt->funcLookupFunc = f;
  ctxt->funcLookupData = funcCtxt;
}

QUARNIX_API xmlXPathFunction xmlXPathFunctionLookupNS(xmlXPathContextPtr ctxt, const xmlChar* name,
                                                      const xmlChar* nsName) {
  if (ctxt == nullptr || name == nullptr) return nullptr;
  // Lookup order: core functions for names without a namespace come first, so they take precedence
  // over registrations; then the lookup callback; then the registered table.
  if (nsName == nullptr) {
    if (xmlXPathFunction f = core_function(name)) return f;
  }
  if (ctxt->funcLookupFunc != nullptr) {
    if (xmlXPathFunction f = ctxt->funcLookupFunc(ctxt->funcLookupData, name, nsName)) return f;
  }
  if (ctxt->funcTable == nullptr) return nullptr;
  return ptr_to_fn(xmlHashLookup2(ctxt->funcTable, name, nsName));
}

QUARNIX_API xmlXPathFunction xmlXPathFunctionLookup(xmlXPathContextPtr ctxt, const xmlChar* name) {
  return xmlXPathFunctionLookupNS(ctxt, name, nullptr);
}

QUARNIX_API void xmlXPathRegisteredFuncsCleanup(xmlXPathContextPtr ctxt) {
  if (ctxt == nullptr) return;
  // Function entries are plain pointers, so no deallocator is passed.
  xmlHashFree(ctxt->funcTable, nullptr);
  ctxt->funcTable = nullptr;
}

// ---- Variables ----

QUARNIX_API int xmlXPathRegisterVariableNS(xmlXPathContextPtr ctxt, const xmlChar* name,
                                           const xmlChar* nsName, xmlXPathObjectPtr value) {
  // The value is consumed on every path: stored, freed on error, or, when null, the named entry is
  // removed.
  if (ctxt == nullptr || name == nullptr) {
    xmlXPathFreeObject(value);
    return -1;
  }
  if (ctxt->varTable == nullptr) {
    ctxt->varTable = xmlHashCreate(0);
    if (ctxt->varTable == nullptr) {
      err_memory(ctxt);
      xmlXPathFreeObject(value);
      return -1;
    }
  }
  if (value == nullptr) return xmlHashRemoveEntry2(ctxt->varTable, name, nsName, free_var_entry);
  // An existing entry is replaced and its old object freed through free_var_entry.
  if (xmlHashUpdateEntry2(ctxt->varTable, name, nsName, value, free_var_entry) < 0) {
    err_memory(ctxt);
    xmlXPathFreeObject(value);
    return -1;
  }
  return 0;
}

QUARNIX_API int xmlXPathRegisterVariable(xmlXPathContextPtr ctxt, const xmlChar* name,
                                         xmlXPathObjectPtr value) {
  return xmlXPathRegisterVariableNS(ctxt, name, nullptr, value);
}

QUARNIX_API void xmlXPathRegisterVariableLookup(xmlXPathContextPtr ctxt,
                                                xmlXPathVariableLookupFunc f, void* data) {
  if (ctxt == nullptr) return;
  ctxt->varLookupFunc = f;
  ctxt->varLookupData = data;
}

QUARNIX_API xmlXPathObjectPtr xmlXPathVariableLookup(xmlXPathContextPtr ctxt, const xmlChar* name) {
  if (ctxt == nullptr) return nullptr;
  // When a lookup callback is set its result is returned as is, even null, and the table is not
  // searched; xmlXPathVariableLookupNS instead falls back to the table.
  if (ctxt->varLookupFunc != nullptr)
    return ctxt->varLookupFunc(ctxt->varLookupData, name, nullptr);
  return xmlXPathVariableLookupNS(ctxt, name, nullptr);
}

QUARNIX_API xmlXPathObjectPtr xmlXPathVariableLookupNS(xmlXPathContextPtr ctxt, const xmlChar* name,
                                                       const xmlChar* nsName) {
  if (ctxt == nullptr || name == nullptr) return nullptr;
  if (ctxt->varLookupFunc != nullptr) {
    if (xmlXPathObject* v = ctxt->varLookupFunc(ctxt->varLookupData, name, nsName)) return v;
  }
  if (ctxt->varTable == nullptr) return nullptr;
  auto* v = static_cast<xmlXPathObject*>(xmlHashLookup2(ctxt->varTable, name, nsName));
  if (v == nullptr) return nullptr;
  // The caller receives a copy it owns; the registered object stays in the table.
  xmlXPathObject* copy = xmlXPathObjectCopy(v);
  if (copy == nullptr) err_memory(ctxt);
  return copy;
}

QUARNIX_API void xmlXPathRegisteredVariablesCleanup(xmlXPathContextPtr ctxt) {
  if (ctxt == nullptr) return;
  xmlHashFree(ctxt->varTable, free_var_entry);
  ctxt->varTable = nullptr;
}

// ---- Namespaces ----

QUARNIX_API int xmlXPathRegisterNs(xmlXPathContextPtr ctxt, const xmlChar* prefix,
                                   const xmlChar* nsName) {
  // A null or empty prefix cannot be registered.
  if (ctxt == nullptr || prefix == nullptr || prefix[0] == 0) return -1;
  if (ctxt->nsTable == nullptr) {
    ctxt->nsTable = xmlHashCreate(10);
    if (ctxt->nsTable == nullptr) {
      err_memory(ctxt);
      return -1;
    }
  }
  // A null URI removes the prefix.
  if (nsName == nullptr)
    return xmlHashRemoveEntry(ctxt->nsTable, prefix, xmlHashDefaultDeallocator);
  // The table keeps its own copy of the URI, released with the default deallocator; on failure the
  // copy is freed here.
  xmlChar* copy = xmlStrdup(nsName);
  if (copy == nullptr ||
      xmlHashUpdateEntry(ctxt->nsTable, prefix, copy, xmlHashDefaultDeallocator) < 0) {
    xmlFree(copy);
    err_memory(ctxt);
    return -1;
  }
  return 0;
}

QUARNIX_API const xmlChar* xmlXPathNsLookup(xmlXPathContextPtr ctxt, const xmlChar* prefix) {
  if (ctxt == nullptr || prefix == nullptr) return nullptr;
  // The xml prefix always maps to kXmlNamespace, and namespaces set on the context are searched
  // before registered ones.
  if (xmlStrEqual(prefix, reinterpret_cast<const xmlChar*>("xml"))) return kXmlNamespace;
  if (ctxt->namespaces != nullptr) {
    for (int i = 0; i < ctxt->nsCount; ++i) {
      xmlNs* ns = ctxt->namespaces[i];
      if (ns != nullptr && xmlStrEqual(ns->prefix, prefix)) return ns->href;
    }
  }
  if (ctxt->nsTable == nullptr) return nullptr;
  return static_cast<const xmlChar*>(xmlHashLookup(ctxt->nsTable, prefix));
}

QUARNIX_API void xmlXPathRegisteredNsCleanup(xmlXPathContextPtr ctxt) {
  if (ctxt == nullptr) return;
  xmlHashFree(ctxt->nsTable, xmlHashDefaultDeallocator);
  ctxt->nsTable = nullptr;
}

// ---- Parser contexts ----

QUARNIX_API xmlXPathParserContextPtr xmlXPathNewParserContext(const xmlChar* str,
                                                              xmlXPathContextPtr ctxt) {
  auto* p = static_cast<xmlXPathParserContext*>(xmlMalloc(sizeof(xmlXPathParserContext)));
  if (p == nullptr) {
    err_memory(ctxt);
    return nullptr;
  }
  std::memset(p, 0, sizeof(*p));
  p->cursor = str;
  p->exprBase = str;
  p->context = ctxt;
  auto* comp = static_cast<xmlXPathCompExpr*>(xmlMalloc(sizeof(xmlXPathCompExpr)));
  // The compiled expression starts with room for 10 zeroed steps and lastStep -1, matching
  // add_step's growth from 10.
  auto* steps = static_cast<xmlXPathStep*>(xmlMalloc(sizeof(xmlXPathStep) * 10));
  if (comp == nullptr || steps == nullptr) {
    xmlFree(comp);
    xmlFree(steps);
    xmlFree(p);
    err_memory(ctxt);
    return nullptr;
  }
  std::memset(comp, 0, sizeof(*comp));
  std::memset(steps, 0, sizeof(xmlXPathStep) * 10);
  comp->steps = steps;
  comp->stepCapacity = 10;
  comp->lastStep = -1;
  // Sharing the context's dictionary, with a reference taken, lets add_step intern names;
  // xmlXPathFreeCompExpr drops the reference.
  if (ctxt != nullptr && ctxt->dict != nullptr) {
    comp->dict = ctxt->dict;
    xmlDictReference(comp->dict);
  }
  p->compiled = comp;
  return p;
}

QUARNIX_API void xmlXPathFreeParserContext(xmlXPathParserContextPtr ctxt) {
  if (ctxt == nullptr) return;
  while (ctxt->valueCount > 0) release(ctxt->context, xmlXPathValuePop(ctxt));
  xmlFree(ctxt->valueStack);
  xmlXPathFreeCompExpr(ctxt->compiled);
  xmlFree(ctxt);
}

// ---- Debug dump ----

QUARNIX_API void xmlXPathDebugDumpObject(FILE* output, xmlXPathObjectPtr cur, int depth) {
  if (output == nullptr) return;
  indent(output, depth);
  if (cur == nullptr) {
    std::fputs("Object is empty (NULL)\n", output);
    return;
  }
  switch (cur->kind) {
    case XPATH_VALUE_UNDEFINED:
      std::fputs("Object is uninitialized\n", output);
      break;
    case XPATH_VALUE_NODESET:
      std::fputs("Object is a Node Set :\n", output);
      if (cur->nodes == nullptr) {
        indent(output, depth);
        std::fputs("NodeSet is NULL !\n", output);
        break;
      }
      indent(output, depth);
      // Nodes are numbered from 1, each followed by its one-line dump one level deeper.
      std::fprintf(output, "Set contains %d nodes:\n", cur->nodes->nodeCount);
      for (int i = 0; i < cur->nodes->nodeCount; ++i) {
        indent(output, depth);
        std::fprintf(output, "%d", i + 1);
        dump_node(output, cur->nodes->nodeArray[i], depth + 1);
      }
      break;
    case XPATH_VALUE_BOOLEAN:
      std::fprintf(output, "Object is a Boolean : %s\n", cur->boolValue ? "true" : "false");
      break;
    case XPATH_VALUE_NUMBER: {
      double v = cur->numberValue;
      // Infinities and NaN print as words and zero as "0", negative zero included; other numbers
      // use %g.
      if (std::isinf(v)) {
        std::fprintf(output, "Object is a number : %s\n", v > 0 ? "Infinity" : "-Infinity");
      } else if (std::isnan(v)) {
        std::fputs("Object is a number : NaN\n", output);
      } else if (v == 0) {
        std::fputs("Object is a number : 0\n", output);
      } else {
        std::fprintf(output, "Object is a number : %0g\n", v);
      }
      break;
    }
    case XPATH_VALUE_STRING:
      std::fprintf(
          output, "Object is a string : %s\n",
          cur->stringValue != nullptr ? reinterpret_cast<const char*>(cur->stringValue) : "");
      break;
    case XPATH_VALUE_USERS:
      std::fputs("Object is user defined\n", output);
      break;
    case XPATH_VALUE_TREE:
      std::fputs("Object is an XSLT value tree :\n", output);
      // A value tree is dumped through the children of its first node only.
      if (cur->nodes == nullptr || cur->nodes->nodeCount == 0) {
        indent(output, depth);
        std::fputs("Value Tree is NULL !\n", output);
      } else if (cur->nodes->nodeArray[0] == nullptr) {
        indent(output, depth);
        std::fputs("Node is NULL !\n", output);
      } else {
        for (xmlNode* c = cur->nodes->nodeArray[0]->firstChild; c != nullptr; c = c->nextSibling)
          dump_node(output, c, depth + 1);
      }
      break;
    default:
      break;
  }
}

}  // extern "C"
