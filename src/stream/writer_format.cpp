// The printf-style variants of the text writer's Write calls: each formats
// its text first, then calls the plain variant with it.
#include <cstdarg>

#include "quarnix/error.h"
#include "stream/writer.h"

namespace {

// Formats the text and hands it to write; -1 for a null writer or format,
// or when formatting fails.
template <typename Write>
__attribute__((format(printf, 2, 0))) int with_text(xmlTextWriter* writer, const char* format,
                                                    va_list ap, Write&& write) {
  // Checked before formatting, so nothing is formatted or allocated when the writer or format is
  // null.
  if (writer == nullptr || format == nullptr) return -1;
  // format_text reads the variadic arguments from ap. Each V call uses ap exactly once, here. For
  // example, '%d items' with 3 gives '3 items'.
  xmlChar* text = qx::writer::format_text(format, ap);
  if (text == nullptr) return -1;
  // The plain variant's result is returned unchanged.
  int r = write(text);
  // The text lives only for the duration of the write call and is freed whatever write returned.
  xmlFree(text);
  return r;
}

}  // namespace

extern "C" {

QUARNIX_API int xmlTextWriterWriteVFormatComment(xmlTextWriterPtr writer, const char* format,
                                                 va_list argptr) {
  // Only the comment variant reports a null writer itself; the other V variants return -1 from
  // with_text without a report.
  if (writer == nullptr) {
    qx::writer::report(XML_ERR_INTERNAL_ERROR,
                       "xmlTextWriterWriteVFormatComment : invalid writer!\n");
    return -1;
  }
  // The lambda captures writer by reference and passes the formatted text as the comment body.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWriteComment(writer, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatComment(xmlTextWriterPtr writer, const char* format, ...) {
  va_list ap;
  // va_start pairs with the va_end below. r is held so that va_end runs before the return.
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatComment(writer, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatElement(xmlTextWriterPtr writer, const xmlChar* name,
                                                 const char* format, va_list argptr) {
  // name is not checked here; the plain element call receives it as given, with the formatted text
  // as content.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWriteElement(writer, name, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatElement(xmlTextWriterPtr writer, const xmlChar* name,
                                                const char* format, ...) {
  va_list ap;
  // The pattern matches the comment variant: start ap, call the V variant, end ap.
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatElement(writer, name, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatElementNS(xmlTextWriterPtr writer, const xmlChar* prefix,
                                                   const xmlChar* name, const xmlChar* namespaceURI,
                                                   const char* format, va_list argptr) {
  // prefix, name and namespaceURI pass through untouched; only the content is formatted.
  return with_text(writer, format, argptr, [&](const xmlChar* t) {
    return xmlTextWriterWriteElementNS(writer, prefix, name, namespaceURI, t);
  });
}

QUARNIX_API int xmlTextWriterWriteFormatElementNS(xmlTextWriterPtr writer, const xmlChar* prefix,
                                                  const xmlChar* name, const xmlChar* namespaceURI,
                                                  const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatElementNS(writer, prefix, name, namespaceURI, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatRaw(xmlTextWriterPtr writer, const char* format,
                                             va_list argptr) {
  // The formatted text goes to xmlTextWriterWriteRaw as is.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWriteRaw(writer, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatRaw(xmlTextWriterPtr writer, const char* format, ...) {
  va_list ap;
  // ap is opened for exactly one V call and closed right after it.
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatRaw(writer, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatString(xmlTextWriterPtr writer, const char* format,
                                                va_list argptr) {
  // The formatted text is handed to xmlTextWriterWriteString as one string.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWriteString(writer, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatString(xmlTextWriterPtr writer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatString(writer, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatAttribute(xmlTextWriterPtr writer, const xmlChar* name,
                                                   const char* format, va_list argptr) {
  // The formatted text becomes the attribute's value; name is passed as given.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWriteAttribute(writer, name, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatAttribute(xmlTextWriterPtr writer, const xmlChar* name,
                                                  const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatAttribute(writer, name, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatAttributeNS(xmlTextWriterPtr writer, const xmlChar* prefix,
                                                     const xmlChar* name,
                                                     const xmlChar* namespaceURI,
                                                     const char* format, va_list argptr) {
  // Only the value is formatted; the namespace arguments pass through.
  return with_text(writer, format, argptr, [&](const xmlChar* t) {
    return xmlTextWriterWriteAttributeNS(writer, prefix, name, namespaceURI, t);
  });
}

QUARNIX_API int xmlTextWriterWriteFormatAttributeNS(xmlTextWriterPtr writer, const xmlChar* prefix,
                                                    const xmlChar* name,
                                                    const xmlChar* namespaceURI, const char* format,
                                                    ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatAttributeNS(writer, prefix, name, namespaceURI, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatPI(xmlTextWriterPtr writer, const xmlChar* target,
                                            const char* format, va_list argptr) {
  // target is passed as given; the formatted text becomes the PI's content.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWritePI(writer, target, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatPI(xmlTextWriterPtr writer, const xmlChar* target,
                                           const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatPI(writer, target, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatCDATA(xmlTextWriterPtr writer, const char* format,
                                               va_list argptr) {
  // The formatted text becomes the CDATA section's content.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWriteCDATA(writer, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatCDATA(xmlTextWriterPtr writer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatCDATA(writer, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatDTD(xmlTextWriterPtr writer, const xmlChar* name,
                                             const xmlChar* pubid, const xmlChar* sysid,
                                             const char* format, va_list argptr) {
  // The formatted text becomes the internal subset that xmlTextWriterWriteDTD writes between its
  // start and end calls.
  return with_text(writer, format, argptr, [&](const xmlChar* t) {
    return xmlTextWriterWriteDTD(writer, name, pubid, sysid, t);
  });
}

QUARNIX_API int xmlTextWriterWriteFormatDTD(xmlTextWriterPtr writer, const xmlChar* name,
                                            const xmlChar* pubid, const xmlChar* sysid,
                                            const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatDTD(writer, name, pubid, sysid, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatDTDElement(xmlTextWriterPtr writer, const xmlChar* name,
                                                    const char* format, va_list argptr) {
  // The formatted text is the element declaration's content model.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWriteDTDElement(writer, name, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatDTDElement(xmlTextWriterPtr writer, const xmlChar* name,
                                                   const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatDTDElement(writer, name, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatDTDAttlist(xmlTextWriterPtr writer, const xmlChar* name,
                                                    const char* format, va_list argptr) {
  // The formatted text is the attribute-list declaration's content.
  return with_text(writer, format, argptr,
                   [&](const xmlChar* t) { return xmlTextWriterWriteDTDAttlist(writer, name, t); });
}

QUARNIX_API int xmlTextWriterWriteFormatDTDAttlist(xmlTextWriterPtr writer, const xmlChar* name,
                                                   const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = xmlTextWriterWriteVFormatDTDAttlist(writer, name, format, ap);
  va_end(ap);
  return r;
}

QUARNIX_API int xmlTextWriterWriteVFormatDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                           const xmlChar* name, const char* format,
                                                           va_list argptr) {
  // pe and name pass through; the formatted text is the entity's replacement content.
  return with_text(writer, format, argptr, [&](const xmlChar* t) {
    return xmlTextWriterWriteDTDInternalEntity(writer, pe, name, t);
  });
}

QUARNIX_API int xmlTextWriterWriteFormatDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                          const xmlChar* name, const char* format,
                                                          ...) {
  va_list ap;
  va_start(ap, format);
  // Like the other variadic wrappers, this one opens ap, makes one V call and closes ap.
  int r = xmlTextWriterWriteVFormatDTDInternalEntity(writer, pe, name, format, ap);
  va_end(ap);
  return r;
}

}  // extern "C"
