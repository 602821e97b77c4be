// Writers of DTD declarations as text (<!ENTITY ...>, <!ELEMENT ...>,
// <!ATTLIST ...>, <!NOTATION ...>) over a small byte sink, used by the
// public dump functions and, through the output-buffer forms, by the
// serializer.
#ifndef QUARNIX_SRC_TREE_DECL_WRITE_H
#define QUARNIX_SRC_TREE_DECL_WRITE_H

#include <cstddef>

#include "quarnix/hash.h"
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

// Dumps one declaration to buf with Write; nothing when either is null.
template <typename T, void (*Write)(const DeclSink&, const T*)>
void dump_decl(xmlBuffer* buf, const T* decl) {
  if (buf == nullptr || decl == nullptr) return;
  dump_to_buffer(
      buf, [](const DeclSink& sink, const void* arg) { Write(sink, static_cast<const T*>(arg)); },
      decl);
}

// Dumps every declaration of a table, in scan order, with Write; nothing
// when either is null.
template <typename T, void (*Write)(const DeclSink&, const T*)>
void dump_decl_table(xmlBuffer* buf, xmlHashTable* table) {
  if (buf == nullptr || table == nullptr) return;
  dump_to_buffer(
      buf,
      [](const DeclSink& sink, const void* arg) {
        xmlHashScan(
            static_cast<xmlHashTable*>(const_cast<void*>(arg)),
            [](void* payload, void* data, const xmlChar*) {
              Write(*static_cast<const DeclSink*>(data), static_cast<const T*>(payload));
            },
            const_cast<DeclSink*>(&sink));
      },
      table);
}

}  // namespace qx

#endif  // QUARNIX_SRC_TREE_DECL_WRITE_H
