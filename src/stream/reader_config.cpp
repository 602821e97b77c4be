// The text reader's configuration and diagnostics: parser properties,
// positions, error handlers and locators, the resource loader, and the
// validation switches.
#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "stream/reader.h"

using namespace qx::reader;

namespace {

// Bridges the parser context's structured reports to a legacy handler.
void legacy_bridge(void* data, const xmlError* err) {
  // Picks one of four severities from two tests, validity domain and warning level: a DTD-domain
  // warning becomes VALIDITY_WARNING, and any non-warning level outside those domains becomes
  // plain ERROR. A null message is passed on as an empty string.
  auto* r = static_cast<xmlTextReader*>(data);
  if (r == nullptr || r->errorFunc == nullptr || err == nullptr) return;
  bool validity = err->domain == XML_FROM_VALID || err->domain == XML_FROM_DTD;
  bool warning = err->level == XML_ERR_WARNING;
  xmlParserSeverities sev;
  if (validity)
    sev = warning ? XML_READER_SEVERITY_VALIDITY_WARNING : XML_READER_SEVERITY_VALIDITY_ERROR;
  else
    sev = warning ? XML_READER_SEVERITY_WARNING : XML_READER_SEVERITY_ERROR;
  // The parser context is passed as the locator, which xmlTextReaderLocatorLineNumber and
  // xmlTextReaderLocatorBaseURI cast back to find a position.
  r->errorFunc(r->errorArg, err->message != nullptr ? err->message : "", sev, r->ctxt);
}

// The input a locator answers for: the current one, or the one below it
// when the current one has no file name.
const xmlParserInput* locator_input(const xmlParserCtxt* ctxt) {
  const xmlParserInput* in = ctxt->input;
  // Falls back exactly one level, and only when an input lies below. For example, with three
  // inputs and an unnamed current one, inputStack[1] answers, even if it is unnamed too.
  if (in != nullptr && in->filename == nullptr && ctxt->inputCount > 1)
    in = ctxt->inputStack[ctxt->inputCount - 2];
  return in;
}

}  // namespace

// Each property sets or clears its bit in ctxt->options and also the context field that holds the
// same setting. An unknown property, or a reader without a context, gives -1.
QUARNIX_API int xmlTextReaderSetParserProp(xmlTextReaderPtr r, int prop, int value) {
  if (r == nullptr || r->ctxt == nullptr) return -1;
  xmlParserCtxt* ctxt = r->ctxt;
  switch (prop) {
    case XML_READER_PROP_LOADDTD:
      if (value != 0) {
        // If loading is already on, enabling it again returns 0 at any time. Turning it on is
        // refused once reading has left the initial mode, while turning it off is always accepted.
        if (ctxt->loadSubset == 0) {
          if (r->mode != XML_READER_MODE_INITIAL) return -1;
          ctxt->options |= XML_PARSE_LOAD_DTD;
          ctxt->loadSubset = XML_SUBSET_LOAD;
        }
      } else {
        ctxt->options &= ~XML_PARSE_LOAD_DTD;
        // Clears only the load bit, so COMPLETE_ATTRS set by DEFAULTATTRS stays in loadSubset.
        ctxt->loadSubset &= ~XML_SUBSET_LOAD;
      }
      return 0;
    case XML_READER_PROP_DEFAULTATTRS:
      if (value != 0) {
        ctxt->options |= XML_PARSE_DEFAULT_ATTRS;
        // This bit alone makes loadSubset nonzero, so after this call GetParserProp reports
        // LOADDTD as 1 too.
        ctxt->loadSubset |= XML_SUBSET_COMPLETE_ATTRS;
      } else {
        ctxt->options &= ~XML_PARSE_DEFAULT_ATTRS;
        ctxt->loadSubset &= ~XML_SUBSET_COMPLETE_ATTRS;
      }
      return 0;
    case XML_READER_PROP_VALIDATE:
      if (value != 0) {
        ctxt->options |= XML_PARSE_VALIDATE;
        ctxt->validate = 1;
        // Only the enabling branch writes the reader's own validation mode, which is what
        // GetParserProp returns for VALIDATE.
        r->validate = kValidateDtd;
      } else {
        ctxt->options &= ~XML_PARSE_VALIDATE;
        ctxt->validate = 0;
      }
      return 0;
    case XML_READER_PROP_SUBST_ENTITIES:
      if (value != 0) {
        ctxt->options |= XML_PARSE_SUBST_ENTITIES;
        ctxt->replaceEntities = 1;
      } else {
        ctxt->options &= ~XML_PARSE_SUBST_ENTITIES;
        ctxt->replaceEntities = 0;
      }
      return 0;
    default:
      return -1;
  }
}

QUARNIX_API int xmlTextReaderGetParserProp(xmlTextReaderPtr r, int prop) {
  if (r == nullptr || r->ctxt == nullptr) return -1;
  xmlParserCtxt* ctxt = r->ctxt;
  switch (prop) {
    case XML_READER_PROP_LOADDTD:
      // Any loadSubset bit counts, including COMPLETE_ATTRS, and so does DTD validation being on
      // in the context.
      return ctxt->loadSubset != 0 || ctxt->validate == 1 ? 1 : 0;
    case XML_READER_PROP_DEFAULTATTRS:
      return (ctxt->loadSubset & XML_SUBSET_COMPLETE_ATTRS) != 0 ? 1 : 0;
    case XML_READER_PROP_VALIDATE:
      return r->validate;
    case XML_READER_PROP_SUBST_ENTITIES:
      return ctxt->replaceEntities;
    default:
      return -1;
  }
}

QUARNIX_API int xmlTextReaderGetParserLineNumber(xmlTextReaderPtr r) {
  if (r == nullptr || r->ctxt == nullptr || r->ctxt->input == nullptr) return 0;
  return r->ctxt->input->line;
}

QUARNIX_API int xmlTextReaderGetParserColumnNumber(xmlTextReaderPtr r) {
  if (r == nullptr || r->ctxt == nullptr || r->ctxt->input == nullptr) return 0;
  return r->ctxt->input->column;
}

QUARNIX_API long xmlTextReaderByteConsumed(xmlTextReaderPtr r) {
  if (r == nullptr || r->ctxt == nullptr || r->ctxt->input == nullptr) return -1;
  const xmlParserInput* in = r->ctxt->input;
  // Counts the bytes already dropped from the current input plus the offset of cur in its buffer,
  // e.g. 4096 consumed + 100 gives 4196. Only ctxt->input is measured.
  return static_cast<long>(in->consumed + static_cast<unsigned long long>(in->cur - in->base));
}

QUARNIX_API void xmlTextReaderSetMaxAmplification(xmlTextReaderPtr r, unsigned maxAmpl) {
  if (r == nullptr || r->ctxt == nullptr) return;
  xmlCtxtSetMaxAmplification(r->ctxt, maxAmpl);
}

QUARNIX_API const xmlError* xmlTextReaderGetLastError(xmlTextReaderPtr r) {
  if (r == nullptr || r->ctxt == nullptr) return nullptr;
  return &r->ctxt->lastError;
}

// Reports the context's verdict only while DTD validation is on in both the reader and the
// context; otherwise the answer is 0 rather than -1.
QUARNIX_API int xmlTextReaderIsValid(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  if (r->validate == kValidateDtd && r->ctxt != nullptr && r->ctxt->validate == 1)
    return r->ctxt->valid;
  return 0;
}

QUARNIX_API void xmlTextReaderSetResourceLoader(xmlTextReaderPtr r, xmlResourceLoader loader,
                                                void* data) {
  if (r == nullptr) return;
  // The loader is kept on the reader so that contexts made later, such as the XInclude context in
  // process_xinclude, can receive it as well.
  r->loader = loader;
  r->loaderData = data;
  if (r->ctxt != nullptr) xmlCtxtSetResourceLoader(r->ctxt, loader, data);
}

// ---- Errors ----

QUARNIX_API int xmlTextReaderLocatorLineNumber(xmlTextReaderLocatorPtr locator) {
  auto* ctxt = static_cast<xmlParserCtxt*>(locator);
  if (ctxt == nullptr) return -1;
  const xmlParserInput* in = locator_input(ctxt);
  return in != nullptr ? in->line : -1;
}

QUARNIX_API xmlChar* xmlTextReaderLocatorBaseURI(xmlTextReaderLocatorPtr locator) {
  auto* ctxt = static_cast<xmlParserCtxt*>(locator);
  if (ctxt == nullptr) return nullptr;
  const xmlParserInput* in = locator_input(ctxt);
  if (in == nullptr || in->filename == nullptr) return nullptr;
  // Returns a fresh copy that the caller frees.
  return xmlStrdup(reinterpret_cast<const xmlChar*>(in->filename));
}

QUARNIX_API void xmlTextReaderSetErrorHandler(xmlTextReaderPtr r, xmlTextReaderErrorFunc f,
                                              void* arg) {
  if (r == nullptr) return;
  // Legacy and structured handlers exclude each other: setting one clears the other, and the
  // argument is kept only while a handler is set.
  r->structuredFunc = nullptr;
  r->errorFunc = f;
  r->errorArg = f != nullptr ? arg : nullptr;
  if (r->ctxt != nullptr) {
    if (f != nullptr)
      xmlCtxtSetErrorHandler(r->ctxt, legacy_bridge, r);
    else
      xmlCtxtSetErrorHandler(r->ctxt, nullptr, nullptr);
  }
}

QUARNIX_API void xmlTextReaderSetStructuredErrorHandler(xmlTextReaderPtr r,
                                                        xmlStructuredErrorFunc f, void* arg) {
  if (r == nullptr) return;
  r->errorFunc = nullptr;
  r->structuredFunc = f;
  r->errorArg = f != nullptr ? arg : nullptr;
  // A structured handler goes to the context directly, without any bridge.
  if (r->ctxt != nullptr) xmlCtxtSetErrorHandler(r->ctxt, f, f != nullptr ? arg : nullptr);
}

QUARNIX_API void xmlTextReaderGetErrorHandler(xmlTextReaderPtr r, xmlTextReaderErrorFunc* f,
                                              void** arg) {
  if (f != nullptr) *f = r != nullptr ? r->errorFunc : nullptr;
  // The shared errorArg is reported only while a legacy handler is set, so a structured handler's
  // argument never comes back here.
  if (arg != nullptr) *arg = r != nullptr && r->errorFunc != nullptr ? r->errorArg : nullptr;
}

// ---- Validators not built in this library ----

namespace {

// A schema can be set only before reading; removing one (null) succeeds
// since none is ever installed.
int no_validator(const xmlTextReader* r, const void* schema) {
  // After reading has started, every call fails, even one that passes null. Before that, null
  // returns 0 and any schema returns -1.
  if (r == nullptr || r->mode != XML_READER_MODE_INITIAL) return -1;
  return schema == nullptr ? 0 : -1;
}

}  // namespace

QUARNIX_API int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr r, const char* rng) {
  return no_validator(r, rng);
}
QUARNIX_API int xmlTextReaderRelaxNGValidateCtxt(xmlTextReaderPtr r, xmlRelaxNGValidCtxtPtr ctxt,
                                                 int) {
  return no_validator(r, ctxt);
}
QUARNIX_API int xmlTextReaderRelaxNGSetSchema(xmlTextReaderPtr r, xmlRelaxNGPtr schema) {
  return no_validator(r, schema);
}
QUARNIX_API int xmlTextReaderSchemaValidate(xmlTextReaderPtr r, const char* xsd) {
  return no_validator(r, xsd);
}
QUARNIX_API int xmlTextReaderSchemaValidateCtxt(xmlTextReaderPtr r, xmlSchemaValidCtxtPtr ctxt,
                                                int) {
  return no_validator(r, ctxt);
}
QUARNIX_API int xmlTextReaderSetSchema(xmlTextReaderPtr r, xmlSchemaPtr schema) {
  return no_validator(r, schema);
}
