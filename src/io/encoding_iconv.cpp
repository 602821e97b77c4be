// Handlers backed by the C library's iconv, for every encoding without a
// built-in converter. Each direction owns one conversion descriptor, kept
// in a small box that is the converter's context.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "io/encoding.h"
#include "quarnix/error.h"

namespace qx {
namespace {

struct IconvBox {
  iconv_t cd;  // open descriptor, closed with the box
};

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

int iconv_convert(void* vctxt, unsigned char* out, int* outlen, const unsigned char* in, int* inlen,
                  int) {
  if (vctxt == nullptr || out == nullptr || outlen == nullptr || in == nullptr ||
      inlen == nullptr || *outlen < 0 || *inlen < 0) {
    if (outlen != nullptr) *outlen = 0;
    if (inlen != nullptr) *inlen = 0;
    return XML_ENC_ERR_INTERNAL;
  }
  auto* box = static_cast<IconvBox*>(vctxt);
  size_t in_left = static_cast<size_t>(*inlen);
  size_t out_left = static_cast<size_t>(*outlen);
  // iconv's prototype takes char** for the input but never writes there.
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
  char* op = reinterpret_cast<char*>(out);
  size_t ret = iconv(box->cd, &ip, &in_left, &op, &out_left);
  *inlen -= static_cast<int>(in_left);
  *outlen -= static_cast<int>(out_left);
  if (ret != static_cast<size_t>(-1)) return XML_ENC_ERR_SUCCESS;
  switch (errno) {
    case E2BIG:
      return XML_ENC_ERR_SPACE;
    case EINVAL:
      return XML_ENC_ERR_SUCCESS;  // incomplete sequence at the end: left unconsumed
    case EILSEQ:
      return XML_ENC_ERR_INPUT;
    default:
      return XML_ENC_ERR_INTERNAL;
  }
}

void iconv_box_free(void* vctxt) {
  auto* box = static_cast<IconvBox*>(vctxt);
  if (box == nullptr) return;
  if (box->cd != kNoDescriptor) iconv_close(box->cd);
  xmlFree(box);
}

// Opens one direction into a new box. Returns 0 or the lookup code.
int open_box(const char* to, const char* from, IconvBox** out) {
  errno = 0;
  iconv_t cd = iconv_open(to, from);
  if (cd == kNoDescriptor) {
    if (errno == EINVAL) return XML_ERR_UNSUPPORTED_ENCODING;
    if (errno == ENOMEM) return XML_ERR_NO_MEMORY;
    return XML_ERR_SYSTEM;
  }
  auto* box = static_cast<IconvBox*>(xmlMalloc(sizeof(IconvBox)));
  if (box == nullptr) {
    iconv_close(cd);
    return XML_ERR_NO_MEMORY;
  }
  box->cd = cd;
  *out = box;
  return 0;
}

}  // namespace

int enc_iconv_open(const char* name, int flags, xmlCharEncodingHandler** out) {
  IconvBox* in_box = nullptr;
  IconvBox* out_box = nullptr;
  int code = 0;
  if (flags & XML_ENC_INPUT) code = open_box("UTF-8", name, &in_box);
  if (code == 0 && (flags & XML_ENC_OUTPUT)) code = open_box(name, "UTF-8", &out_box);
  if (code != 0) {
    iconv_box_free(in_box);
    return code;
  }
  auto* handler = static_cast<xmlCharEncodingHandler*>(xmlMalloc(sizeof(xmlCharEncodingHandler)));
  char* copy = xmlMemStrdup(name);
  if (handler == nullptr || copy == nullptr) {
    if (handler != nullptr) xmlFree(handler);
    if (copy != nullptr) xmlFree(copy);
    iconv_box_free(in_box);
    iconv_box_free(out_box);
    return XML_ERR_NO_MEMORY;
  }
  std::memset(handler, 0, sizeof *handler);
  handler->name = copy;
  if (in_box != nullptr) handler->input.func = iconv_convert;
  if (out_box != nullptr) handler->output.func = iconv_convert;
  handler->inputCtxt = in_box;
  handler->outputCtxt = out_box;
  handler->ctxtDtor = iconv_box_free;
  handler->flags = 0;
  *out = handler;
  return 0;
}

}  // namespace qx
