// Handlers backed by the C library's iconv, for every encoding without a
// built-in converter. Each direction owns one conversion descriptor, kept
// in a small box that is the converter's context.
#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "io/encoding.h"
#include "quarnix/error.h"

namespace qx {
namespace {

struct IconvBox {
  iconv_t cd;     // open descriptor, closed with the box
  bool open_run;  // UTF-7 output: a run iconv encoded is not closed yet
};

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// False, with nothing consumed or written, for arguments a converter
// cannot use.
bool usable(const void* vctxt, const unsigned char* out, int* outlen, const unsigned char* in,
            int* inlen) {
  if (vctxt != nullptr && out != nullptr && outlen != nullptr && in != nullptr &&
      inlen != nullptr && *outlen >= 0 && *inlen >= 0)
    return true;
  if (outlen != nullptr) *outlen = 0;
  if (inlen != nullptr) *inlen = 0;
  return false;
}

int iconv_convert(void* vctxt, unsigned char* out, int* outlen, const unsigned char* in, int* inlen,
                  int) {
  if (!usable(vctxt, out, outlen, in, inlen)) return XML_ENC_ERR_INTERNAL;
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

// Characters UTF-7 may carry as themselves: printable ASCII but for '+',
// '\\' and '~', with space, tab, CR and LF.
bool utf7_direct(unsigned char c) {
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
  return c > 0x20 && c < 0x7F && c != '+' && c != '\\' && c != '~';
}

// Room kept for closing a run: the last bits and the '-' after them.
constexpr int kUtf7Close = 4;

// UTF-7 output. iconv's encoder writes even '<', '=' and '"' in base64, so
// a document written through it begins "+ADw?xml", where no reader can
// find the declaration, and reads back as nothing. The characters UTF-7
// may carry as themselves are written so; the others go through iconv in
// runs, each closed (the shift state reset) before the next direct one and
// at the end of the input, since output is never flushed: the bits of the
// last character would stay in the shift state.
int utf7_convert(void* vctxt, unsigned char* out, int* outlen, const unsigned char* in, int* inlen,
                 int flush) {
  if (!usable(vctxt, out, outlen, in, inlen)) return XML_ENC_ERR_INTERNAL;
  auto* box = static_cast<IconvBox*>(vctxt);
  const int in_size = *inlen, out_size = *outlen;
  int ip = 0, op = 0;
  // Writes what ends an open run; false when there is no room for it.
  auto close_run = [&]() {
    if (!box->open_run) return true;
    char* o = reinterpret_cast<char*>(out + op);
    size_t left = static_cast<size_t>(out_size - op);
    if (iconv(box->cd, nullptr, nullptr, &o, &left) == static_cast<size_t>(-1)) return false;
    op = out_size - static_cast<int>(left);
    box->open_run = false;
    return true;
  };
  int rc = XML_ENC_ERR_SUCCESS;
  while (ip < in_size) {
    if (utf7_direct(in[ip])) {
      if (!close_run() || op == out_size) {
        rc = XML_ENC_ERR_SPACE;
        break;
      }
      out[op++] = in[ip++];
      continue;
    }
    int end = ip + 1;
    while (end < in_size && !utf7_direct(in[end])) ++end;
    int run_in = end - ip;
    int run_out = out_size - op - (end == in_size ? kUtf7Close : 0);
    if (run_out <= 0) {
      rc = XML_ENC_ERR_SPACE;
      break;
    }
    rc = iconv_convert(box, out + op, &run_out, in + ip, &run_in, flush);
    if (run_in > 0) box->open_run = true;
    ip += run_in;
    op += run_out;
    if (rc != XML_ENC_ERR_SUCCESS || ip < end) break;  // an error, or a cut sequence left
  }
  // Every call ends with the run closed: a run that ended the input had
  // room kept for it, and before an error the caller may write a reference
  // itself. Without room, the caller comes back with more.
  if (!close_run()) rc = XML_ENC_ERR_SPACE;
  *inlen = ip;
  *outlen = op;
  return rc;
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
  box->open_run = false;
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
  if (out_box != nullptr)
    handler->output.func = strcasecmp(name, "UTF-7") == 0 || strcasecmp(name, "UTF7") == 0
                               ? utf7_convert
                               : iconv_convert;
  handler->inputCtxt = in_box;
  handler->outputCtxt = out_box;
  handler->ctxtDtor = iconv_box_free;
  handler->flags = 0;
  *out = handler;
  return 0;
}

}  // namespace qx
