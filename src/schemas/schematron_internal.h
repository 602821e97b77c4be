// Pieces shared by the schema reader (schematron.cpp) and the validator
// (schematron_validate.cpp): recognising the language's elements and the
// error codes both sides raise.
#ifndef QUARNIX_SRC_SCHEMAS_SCHEMATRON_INTERNAL_H
#define QUARNIX_SRC_SCHEMAS_SCHEMATRON_INTERNAL_H

#include "quarnix/schematron.h"

namespace qx::schematron {

// Error codes of the schema reader (domain XML_FROM_SCHEMASP).
inline constexpr int kErrLoad = 1757;          // file could not be read
inline constexpr int kErrNoDoc = 1758;         // document context without document
inline constexpr int kErrSchema = 1759;        // malformed schema
inline constexpr int kErrParse = 1766;         // memory schema could not be parsed
inline constexpr int kErrValueOf = 1821;       // bad value-of element
inline constexpr int kErrRaiseFailed = 1818;   // a report could not be raised
inline constexpr int kErrAssertFailed = 4000;  // XML_FROM_SCHEMATRONV: assert
inline constexpr int kErrReportFired = 4001;   // XML_FROM_SCHEMATRONV: report

// True when node is an element in either language namespace (the ISO one
// or the older 1.5 one), compared exactly.
bool is_language_element(const xmlNode* node);

// The same, with the given local name.
bool is_language_element(const xmlNode* node, const char* name);

}  // namespace qx::schematron

#endif  // QUARNIX_SRC_SCHEMAS_SCHEMATRON_INTERNAL_H
