// DTD declarations written back as text: entities, element declarations
// with their content models (written without recursion), attribute lists
// and notations; and the sink over a public xmlBuffer used by the dumps.
#include "tree/decl_write.h"

#include <cstring>

#include "quarnix/buffer.h"
#include "quarnix/text.h"
#include "tree/escape.h"

namespace {

void put(const qx::DeclSink& sink, const char* s) { sink.write(sink.ctx, s, strlen(s)); }
void put(const qx::DeclSink& sink, const xmlChar* s) {
  if (s != nullptr) put(sink, reinterpret_cast<const char*>(s));
}

// Writes text between double quotes with the characters in special
// replaced: '%' by "&#x25;" and '"' by "&quot;" (as chosen by the caller).
void put_replacing(const qx::DeclSink& sink, const xmlChar* text, bool percent) {
  put(sink, "\"");
  const xmlChar* run = text;
  for (const xmlChar* p = text; *p != 0; ++p) {
    const char* rep = nullptr;
    if (*p == '"') rep = "&quot;";
    if (percent && *p == '%') rep = "&#x25;";
    if (rep == nullptr) continue;
    sink.write(sink.ctx, reinterpret_cast<const char*>(run), p - run);
    put(sink, rep);
    run = p + 1;
  }
  put(sink, run);
  put(sink, "\"");
}

void put_occurrence(const qx::DeclSink& sink, const xmlElementContent* c) {
  switch (c->occurrence) {
    case XML_OCCUR_OPT:
      put(sink, "?");
      break;
    case XML_OCCUR_MULT:
      put(sink, "*");
      break;
    case XML_OCCUR_PLUS:
      put(sink, "+");
      break;
    default:
      break;
  }
}

bool is_group(const xmlElementContent* c) {
  return c->kind == XML_CONTENT_SEQ || c->kind == XML_CONTENT_OR;
}

// A group below the root gets its own parentheses when its operator
// differs from its parent's or it carries an occurrence.
bool needs_parens(const xmlElementContent* c, const xmlElementContent* root) {
  return c != root &&
         (c->parent == nullptr || c->kind != c->parent->kind || c->occurrence != XML_OCCUR_ONCE);
}

// The model as usually declared: (a , (b | c)+)? or (#PCDATA | a)*. Walks
// down through the operands and back up through the parent links; a link
// that does not lead back ends the text early rather than wander off.
void put_content_model(const qx::DeclSink& sink, const xmlElementContent* root) {
  put(sink, "(");
  const xmlElementContent* cur = root;
  for (;;) {
    // Enter cur: open groups down their first operands.
    while (cur != nullptr && is_group(cur)) {
      if (needs_parens(cur, root)) put(sink, "(");
      if (cur->firstOperand == nullptr) break;
      cur = cur->firstOperand;
    }
    if (cur == nullptr) break;
    if (!is_group(cur)) {
      if (cur->kind == XML_CONTENT_PCDATA) {
        put(sink, "#PCDATA");
      } else if (cur->kind == XML_CONTENT_ELEMENT) {
        if (cur->prefix != nullptr) {
          put(sink, cur->prefix);
          put(sink, ":");
        }
        put(sink, cur->name);
      }
      if (cur != root) put_occurrence(sink, cur);
    }
    // Leave cur, closing finished groups, until a second operand is due.
    const xmlElementContent* next = nullptr;
    while (cur != root) {
      const xmlElementContent* parent = cur->parent;
      if (parent == nullptr || parent->firstOperand == parent->secondOperand) return;
      if (cur == parent->firstOperand && parent->secondOperand != nullptr) {
        put(sink, parent->kind == XML_CONTENT_SEQ ? " , " : " | ");
        next = parent->secondOperand;
        break;
      }
      if (cur != parent->firstOperand && cur != parent->secondOperand) return;
      cur = parent;
      if (needs_parens(cur, root)) {
        put(sink, ")");
        put_occurrence(sink, cur);
      }
    }
    if (next == nullptr) break;
    cur = next;
  }
  put(sink, ")");
  put_occurrence(sink, root);
}

// An attribute default value escaped as the serializer escapes attribute
// values: markup, quotes and white space other than the space as
// references, other control characters as U+FFFD, and with non_ascii
// every character above U+007F as a hexadecimal reference.
void put_attr_value(const qx::DeclSink& sink, const xmlChar* text, bool non_ascii) {
  const xmlChar* run = text;
  const xmlChar* p = text;
  char ref[16];
  while (*p != 0) {
    xmlChar c = *p;
    const char* rep = nullptr;
    int len = 1;
    if (c < 0x20) {
      rep = c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : c == '\r' ? "&#13;" : "&#xFFFD;";
    } else if (c == '"') {
      rep = "&quot;";
    } else if (c == '&') {
      rep = "&amp;";
    } else if (c == '<') {
      rep = "&lt;";
    } else if (c == '>') {
      rep = "&gt;";
    } else if (c >= 0x80 && non_ascii) {
      int avail = 4;
      for (int i = 1; i < 4; ++i)
        if (p[i] == 0) {
          avail = i;
          break;
        }
      len = avail;
      int code = xmlGetUTF8Char(p, &len);
      if (code < 0 || len == 0) {
        code = 0xFFFD;
        len = 1;
      } else if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF ||
                 code > 0x10FFFF) {
        code = 0xFFFD;
      }
      qx::xmlSerializeHexCharRef(ref, static_cast<unsigned>(code));
      rep = ref;
    }
    if (rep == nullptr) {
      ++p;
      continue;
    }
    sink.write(sink.ctx, reinterpret_cast<const char*>(run), p - run);
    put(sink, rep);
    p += len;
    run = p;
  }
  sink.write(sink.ctx, reinterpret_cast<const char*>(run), p - run);
}

struct BufferSink {
  xmlBuffer* buf;
  bool failed;
};

void buffer_write(void* ctx, const char* bytes, size_t len) {
  BufferSink* s = static_cast<BufferSink*>(ctx);
  if (s->failed || len == 0) return;
  if (len > 0x7FFFFFFF ||
      xmlBufferAdd(s->buf, reinterpret_cast<const xmlChar*>(bytes), static_cast<int>(len)) != 0)
    s->failed = true;
}

}  // namespace

namespace qx {

void write_quoted(const DeclSink& sink, const xmlChar* text) {
  if (text == nullptr) {
    put(sink, "\"\"");
    return;
  }
  bool dquote = xmlStrchr(text, '"') != nullptr;
  if (!dquote) {
    put(sink, "\"");
    put(sink, text);
    put(sink, "\"");
  } else if (xmlStrchr(text, '\'') == nullptr) {
    put(sink, "'");
    put(sink, text);
    put(sink, "'");
  } else {
    put_replacing(sink, text, false);
  }
}

void write_entity_decl(const DeclSink& sink, const xmlEntity* ent) {
  if (ent == nullptr) return;
  bool parameter =
      ent->etype == XML_INTERNAL_PARAMETER_ENTITY || ent->etype == XML_EXTERNAL_PARAMETER_ENTITY;
  put(sink, parameter ? "<!ENTITY % " : "<!ENTITY ");
  put(sink, ent->name);
  put(sink, " ");
  switch (ent->etype) {
    case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
    case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
    case XML_EXTERNAL_PARAMETER_ENTITY:
      if (ent->ExternalID != nullptr) {
        put(sink, "PUBLIC ");
        write_quoted(sink, ent->ExternalID);
        put(sink, " ");
      } else {
        put(sink, "SYSTEM ");
      }
      write_quoted(sink, ent->SystemID);
      if (ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY && ent->content != nullptr) {
        put(sink, " NDATA ");
        put(sink, ent->orig != nullptr ? ent->orig : ent->content);
      }
      break;
    case XML_INTERNAL_GENERAL_ENTITY:
    case XML_INTERNAL_PARAMETER_ENTITY:
      if (ent->orig != nullptr) {
        write_quoted(sink, ent->orig);
      } else if (ent->content != nullptr && xmlStrchr(ent->content, '%') != nullptr) {
        put_replacing(sink, ent->content, true);
      } else {
        write_quoted(sink, ent->content);
      }
      break;
    default:
      break;
  }
  put(sink, ">\n");
}

void write_element_decl(const DeclSink& sink, const xmlElement* elem) {
  if (elem == nullptr) return;
  put(sink, "<!ELEMENT ");
  if (elem->prefix != nullptr) {
    put(sink, elem->prefix);
    put(sink, ":");
  }
  put(sink, elem->name);
  put(sink, " ");
  switch (elem->contentType) {
    case XML_DECL_EMPTY:
      put(sink, "EMPTY");
      break;
    case XML_DECL_ANY:
      put(sink, "ANY");
      break;
    case XML_DECL_MIXED:
    case XML_DECL_CHILDREN:
      if (elem->contentModel != nullptr) put_content_model(sink, elem->contentModel);
      break;
    default:
      break;
  }
  put(sink, ">\n");
}

void write_attribute_decl(const DeclSink& sink, const xmlAttribute* attr, bool non_ascii) {
  if (attr == nullptr) return;
  put(sink, "<!ATTLIST ");
  put(sink, attr->elementName);
  put(sink, " ");
  if (attr->prefix != nullptr) {
    put(sink, attr->prefix);
    put(sink, ":");
  }
  put(sink, attr->name);
  static constexpr const char* kTypes[] = {
      "", " CDATA", " ID", " IDREF", " IDREFS", " ENTITY", " ENTITIES", " NMTOKEN", " NMTOKENS"};
  int type = attr->valueType;
  if (type >= XML_ATTR_TYPE_CDATA && type <= XML_ATTR_TYPE_NMTOKENS) {
    put(sink, kTypes[type]);
  } else if (type == XML_ATTR_TYPE_ENUMERATION || type == XML_ATTR_TYPE_NOTATION) {
    put(sink, type == XML_ATTR_TYPE_NOTATION ? " NOTATION (" : " (");
    for (const xmlEnumeration* e = attr->enumValues; e != nullptr; e = e->next) {
      put(sink, e->value);
      if (e->next != nullptr) put(sink, " | ");
    }
    put(sink, ")");
  }
  // A plain or fixed default whose value was refused as invalid has no
  // value left; without one only #IMPLIED keeps the declaration parseable.
  int mode = attr->defaultMode;
  if (attr->defaultValue == nullptr &&
      (mode == XML_ATTR_DEFAULT_NONE || mode == XML_ATTR_DEFAULT_FIXED)) {
    mode = XML_ATTR_DEFAULT_IMPLIED;
  }
  switch (mode) {
    case XML_ATTR_DEFAULT_FIXED:
      put(sink, " #FIXED");
      break;
    case XML_ATTR_DEFAULT_IMPLIED:
      put(sink, " #IMPLIED");
      break;
    case XML_ATTR_DEFAULT_REQUIRED:
      put(sink, " #REQUIRED");
      break;
    default:
      break;
  }
  if (attr->defaultValue != nullptr) {
    put(sink, " \"");
    put_attr_value(sink, attr->defaultValue, non_ascii);
    put(sink, "\"");
  }
  put(sink, ">\n");
}

void write_notation_decl(const DeclSink& sink, const xmlNotation* nota) {
  if (nota == nullptr) return;
  put(sink, "<!NOTATION ");
  put(sink, nota->name);
  if (nota->publicId != nullptr) {
    put(sink, " PUBLIC ");
    write_quoted(sink, nota->publicId);
    if (nota->systemId != nullptr) {
      put(sink, " ");
      write_quoted(sink, nota->systemId);
    }
  } else {
    put(sink, " SYSTEM ");
    write_quoted(sink, nota->systemId);
  }
  put(sink, " >\n");
}

void dump_to_buffer(xmlBuffer* buf, void (*write)(const DeclSink& sink, const void* arg),
                    const void* arg) {
  if (buf == nullptr) return;
  BufferSink state{buf, false};
  DeclSink sink{&state, buffer_write};
  write(sink, arg);
  if (state.failed) xmlFree(xmlBufferDetach(buf));
}

}  // namespace qx
