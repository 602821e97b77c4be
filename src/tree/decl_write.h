// Writers of DTD declarations as text (<!ENTITY ...>, <!ELEMENT ...>,
// <!ATTLIST ...>, <!NOTATION ...>) over a small byte sink, used by the
// public dump functions and, through the output-buffer forms, by the
// serializer.
#ifndef QUARNIX_SRC_TREE_DECL_WRITE_H
#define QUARNIX_SRC_TREE_DECL_WRITE_H

#include <cstddef>

#include "quarnix/tree.h"

typedef struct xmlOutputBuffer xmlOutputBuffer;

namespace qx {

// Where declaration text goes. A sink that fails keeps refusing.
struct DeclSink {
  void* ctx;
  void (*write)(void* ctx, const char* bytes, size_t len);
};

// Writes text quoted by the literal rule: between double quotes; between
// apostrophes when it holds a double quote but no apostrophe; else between
// double quotes with each double quote as "&quot;". Null is written as "".
void write_quoted(const DeclSink& sink, const xmlChar* text);

void write_entity_decl(const DeclSink& sink, const xmlEntity* ent);
void write_element_decl(const DeclSink& sink, const xmlElement* elem);
// non_ascii: write characters above U+007F of the default value as
// character references (output without an encoding).
void write_attribute_decl(const DeclSink& sink, const xmlAttribute* attr, bool non_ascii);
void write_notation_decl(const DeclSink& sink, const xmlNotation* nota);

// The same writers over an output buffer (for the serializer). Nothing
// for null arguments.
void xmlBufDumpEntityDecl(xmlOutputBuffer* out, const xmlEntity* ent);
void xmlBufDumpElementDecl(xmlOutputBuffer* out, const xmlElement* elem);
void xmlBufDumpAttributeDecl(xmlOutputBuffer* out, const xmlAttribute* attr, bool non_ascii);
void xmlBufDumpNotationDecl(xmlOutputBuffer* out, const xmlNotation* nota);

// Runs write(sink) with a sink over buf (a public xmlBuffer); when an
// append fails, buf is emptied. Nothing for a null buf.
void dump_to_buffer(xmlBuffer* buf, void (*write)(const DeclSink& sink, const void* arg),
                    const void* arg);

}  // namespace qx

#endif  // QUARNIX_SRC_TREE_DECL_WRITE_H
