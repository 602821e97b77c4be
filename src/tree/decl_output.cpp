// The declaration writers over an output buffer, for the serializer.
// Kept apart from the writers so that the dumps to a public buffer do not
// pull in the output layer.
#include <climits>

#include "quarnix/error.h"
#include "quarnix/io.h"
#include "tree/decl_write.h"

namespace {

void output_write(void* ctx, const char* bytes, size_t len) {
  xmlOutputBuffer* out = static_cast<xmlOutputBuffer*>(ctx);
  if (len == 0 || out->error != 0) return;
  if (len > INT_MAX) {
    out->error = XML_ERR_NO_MEMORY;
    return;
  }
  xmlOutputBufferWrite(out, static_cast<int>(len), bytes);
}

qx::DeclSink output_sink(xmlOutputBuffer* out) { return qx::DeclSink{out, output_write}; }

}  // namespace

namespace qx {

void xmlBufDumpEntityDecl(xmlOutputBuffer* out, const xmlEntity* ent) {
  if (out != nullptr) write_entity_decl(output_sink(out), ent);
}

void xmlBufDumpElementDecl(xmlOutputBuffer* out, const xmlElement* elem) {
  if (out != nullptr) write_element_decl(output_sink(out), elem);
}

void xmlBufDumpAttributeDecl(xmlOutputBuffer* out, const xmlAttribute* attr, bool non_ascii) {
  if (out != nullptr) write_attribute_decl(output_sink(out), attr, non_ascii);
}

void xmlBufDumpNotationDecl(xmlOutputBuffer* out, const xmlNotation* nota) {
  if (out != nullptr) write_notation_decl(output_sink(out), nota);
}

}  // namespace qx
