// Tree dumps for end-to-end tests: iterative walk over a document or
// subtree, one line per node.
#include "support/tree_dump.h"

#include <cstdint>
#include <cstdio>

namespace qxtest {
namespace {

// Converts a stored string to std::string, printing the marker (null) for a null pointer so a
// missing name still yields a readable line.
std::string str(const xmlChar* s) {
  return s == nullptr ? std::string("(null)") : std::string(reinterpret_cast<const char*>(s));
}

// Wraps the text in double quotes after escape_visible, so embedded quotes and control bytes stay
// on one line; null prints (null) without quotes, which keeps null and empty ("") apart.
std::string quoted(const xmlChar* s) {
  if (s == nullptr) return "(null)";
  return "\"" + escape_visible(reinterpret_cast<const char*>(s)) + "\"";
}

// Gives the namespace URI in braces after a space, or nothing when there is no namespace; an empty
// href still prints " {}".
std::string ns_suffix(const xmlNs* ns) {
  if (ns == nullptr) return "";
  return " {" + str(ns->href) + "}";
}

// Gives prefix:name when the namespace has a prefix (prefix p and name e give p:e); no namespace
// or a null prefix gives the bare name.
std::string qualified(const xmlNs* ns, const xmlChar* name) {
  if (ns != nullptr && ns->prefix != nullptr) return str(ns->prefix) + ":" + str(name);
  return str(name);
}

// Gives a short label for an entity declaration's etype; any value outside the six listed kinds
// prints ?.
const char* entity_kind(int etype) {
  switch (etype) {
    case XML_INTERNAL_GENERAL_ENTITY:
      return "internal";
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
      return "external-parsed";
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
      return "external-unparsed";
    case XML_INTERNAL_PARAMETER_ENTITY:
      return "internal-pe";
    case XML_EXTERNAL_PARAMETER_ENTITY:
      return "external-pe";
    case XML_INTERNAL_PREDEFINED_ENTITY:
      return "predefined";
    default:
      return "?";
  }
}

// An attribute's value as written from its children: text as is, entity
// references as &name;.
std::string attr_value(const xmlAttr* attr) {
  std::string v;
  // Children with null content add nothing, so an attribute without children gives the empty
  // string.
  for (const xmlNode* c = attr->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->type == XML_ENTITY_REF_NODE)
      v += "&" + str(c->name) + ";";
    else if (c->content != nullptr)
      v += reinterpret_cast<const char*>(c->content);
  }
  return v;
}

void add_line(std::string& out, int depth, const std::string& text, const xmlNode* node,
              const DumpOptions& opts) {
  // Indents two spaces per level: depth 3 gives six spaces.
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += text;
  // A line number is appended only when asked for and only for lines tied to a node. Callers pass
  // nullptr for namespace, attribute, DTD and declaration lines, so those never carry @.
  if (opts.lines && node != nullptr) {
    long line = node->line;
    // A text node whose line field reads 65535 and whose psvi is set takes its line from psvi,
    // read as an integer, instead of the stored field.
    if (node->type == XML_TEXT_NODE && node->line == 65535 && node->psvi != nullptr)
      line = static_cast<long>(reinterpret_cast<intptr_t>(node->psvi));
    out += " @" + std::to_string(line);
  }
  out += '\n';
}

// Shared by the internal DTD line and the external subset line; a null ExternalID or SystemID
// prints (null).
std::string dtd_line(const char* label, const xmlDtd* dtd) {
  return std::string(label) + " " + str(dtd->name) + " public=" + quoted(dtd->ExternalID) +
         " system=" + quoted(dtd->SystemID);
}

// The line of one node (children are walked by the caller).
void dump_one(std::string& out, const xmlNode* node, int depth, const DumpOptions& opts) {
  // Each case writes only this node's own line. ELEMENT also writes its namespace declarations and
  // attributes at depth + 1, before dump_subtree visits the children at that same depth.
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      add_line(out, depth, "ELEMENT " + qualified(node->ns, node->name) + ns_suffix(node->ns), node,
               opts);
      for (const xmlNs* ns = node->nsDefs; ns != nullptr; ns = ns->next) {
        std::string pfx = ns->prefix != nullptr ? str(ns->prefix) : "";
        add_line(out, depth + 1, "NS " + pfx + "=" + quoted(ns->href), nullptr, opts);
      }
      for (const xmlAttr* a = node->properties; a != nullptr; a = a->nextSibling) {
        std::string value = attr_value(a);
        add_line(out, depth + 1,
                 "ATTR " + qualified(a->ns, a->name) + ns_suffix(a->ns) + " \"" +
                     escape_visible(value) + "\"",
                 nullptr, opts);
      }
      break;
    }
    case XML_TEXT_NODE:
      add_line(out, depth, "TEXT " + quoted(node->content), node, opts);
      break;
    case XML_CDATA_SECTION_NODE:
      add_line(out, depth, "CDATA " + quoted(node->content), node, opts);
      break;
    case XML_COMMENT_NODE:
      add_line(out, depth, "COMMENT " + quoted(node->content), node, opts);
      break;
    case XML_PI_NODE:
      add_line(out, depth, "PI " + str(node->name) + " " + quoted(node->content), node, opts);
      break;
    case XML_ENTITY_REF_NODE:
      add_line(out, depth, "ENTITY_REF " + str(node->name), node, opts);
      break;
    case XML_DTD_NODE:
      add_line(out, depth, dtd_line("DTD", reinterpret_cast<const xmlDtd*>(node)), nullptr, opts);
      break;
    case XML_ENTITY_DECL: {
      // The node is read as an entity declaration to reach etype, content and SystemID; the
      // content and system parts are added only when non-null.
      auto* ent = reinterpret_cast<const xmlEntity*>(node);
      std::string text = "ENTITY_DECL " + str(ent->name) + " " + entity_kind(ent->etype);
      if (ent->content != nullptr) text += " " + quoted(ent->content);
      if (ent->SystemID != nullptr) text += " system=" + quoted(ent->SystemID);
      add_line(out, depth, text, nullptr, opts);
      break;
    }
    case XML_ELEMENT_DECL:
      add_line(out, depth, "ELEMENT_DECL " + str(node->name), nullptr, opts);
      break;
    case XML_ATTRIBUTE_DECL: {
      auto* decl = reinterpret_cast<const xmlAttribute*>(node);
      // Attribute declarations keep their prefix apart from the name, so the two are joined here
      // as prefix:name.
      std::string name =
          decl->prefix != nullptr ? str(decl->prefix) + ":" + str(decl->name) : str(decl->name);
      std::string text = "ATTRIBUTE_DECL " + str(decl->elementName) + " " + name;
      if (decl->defaultValue != nullptr) text += " default=" + quoted(decl->defaultValue);
      add_line(out, depth, text, nullptr, opts);
      break;
    }
    case XML_DOCUMENT_FRAG_NODE:
      add_line(out, depth, "FRAGMENT", nullptr, opts);
      break;
    default:
      // Any other node type prints its numeric type, so unexpected nodes still show up in the
      // dump.
      add_line(out, depth, "NODE type=" + std::to_string(node->type), node, opts);
      break;
  }
}

// Kinds whose children the dump descends into. Entity references point
// at their declaration, which is not theirs to show.
bool descends(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE || node->type == XML_DTD_NODE ||
         node->type == XML_DOCUMENT_FRAG_NODE;
}

// Dumps root and its descendants without recursion.
void dump_subtree(std::string& out, const xmlNode* root, int depth, const DumpOptions& opts) {
  // Walks depth-first in pre-order using parent and sibling links, going to the first child when
  // descends allows and otherwise climbing until an ancestor has a next sibling; level tracks
  // indentation. Climbing stops at root, so root's own siblings are never visited. Example: root R
  // with children A and B prints R at depth, then A and B at depth + 1, then climbs from B to R
  // and returns.
  const xmlNode* cur = root;
  int level = depth;
  for (;;) {
    dump_one(out, cur, level, opts);
    if (descends(cur) && cur->firstChild != nullptr) {
      cur = cur->firstChild;
      ++level;
      continue;
    }
    while (cur != root && cur->nextSibling == nullptr) {
      cur = cur->parent;
      --level;
    }
    // Control is back at root, or root had nothing to descend into, so the subtree is finished.
    if (cur == root) return;
    cur = cur->nextSibling;
  }
}

}  // namespace

std::string escape_visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Reads unsigned bytes so that bytes 0x80 and above pass through unchanged while 0x00-0x1F and
  // 0x7F are escaped. For example, a, byte 0x01 and a quote give a\x01\".
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string dump_node(const xmlNode* node, DumpOptions opts) {
  std::string out;
  // A null node yields the single line (null).
  if (node == nullptr) return "(null)\n";
  dump_subtree(out, node, 0, opts);
  return out;
}

std::string dump_tree(const xmlDoc* doc, DumpOptions opts) {
  if (doc == nullptr) return "(null)\n";
  // Writes the header line, with standalone printed as the raw integer stored on the document.
  std::string out = "DOCUMENT version=" + quoted(doc->version) +
                    " encoding=" + quoted(doc->encoding) +
                    " standalone=" + std::to_string(doc->standalone) + "\n";
  // Top-level children start at depth 1, under the DOCUMENT line.
  for (const xmlNode* c = doc->firstChild; c != nullptr; c = c->nextSibling)
    dump_subtree(out, c, 1, opts);
  if (doc->extSubset != nullptr) {
    const xmlNode* ext = reinterpret_cast<const xmlNode*>(doc->extSubset);
    // Written directly with two spaces instead of through add_line, so this line never carries
    // @line; the subset's declarations follow at depth 2.
    out += "  " + dtd_line("EXTERNAL DTD", doc->extSubset) + "\n";
    for (const xmlNode* c = ext->firstChild; c != nullptr; c = c->nextSibling)
      dump_subtree(out, c, 2, opts);
  }
  return out;
}

}  // namespace qxtest
