// Input and output buffers: byte sources and sinks over files, descriptors,
// stdio streams, memory and registered callback sets, decoding on input,
// encoding on output, and transparent xz/lzma input through liblzma.
#include "io/xmlio.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/encoding.h"
#include "quarnix/error.h"
#include "quarnix/globals.h"
#include "quarnix/uri.h"
#include "runtime/error.h"
#include "text/buf.h"
#include "text/escape.h"

namespace qx {
namespace {

// Starting capacity of the decoded buffer of an input buffer, and of its raw buffer when an
// encoder is set.
constexpr size_t kInputInitial = 6000;
// Starting capacity of the raw buffer that push creates when it first receives bytes for an
// encoder.
constexpr size_t kPushRawInitial = 50;
constexpr size_t kOutputInitial = 4000;
// Smallest read request made by xmlParserInputBufferGrow: a call asking for 100 bytes still asks
// the callback for 4000.
constexpr int kMinRead = 4000;
// Pending output is handed to the write callback only while at least this many bytes are waiting;
// smaller remainders wait for more output, a flush or the close.
constexpr size_t kWriteBatch = kOutWriteBatch;
constexpr size_t kEncodeBatch = kOutEncodeBatch;
constexpr int kMaxCallbackSets = 10;
// Upper bound on decoder memory given to lzma_auto_decoder; a stream that needs more fails to open
// or decode.
constexpr uint64_t kLzmaMemLimit = 100000000;

// ---- Error numbers --------------------------------------------------------

struct ErrnoCode {
  // Error number as set in errno by a failed system call.
  int err;
  // The library's I/O code that the error number maps to.
  int code;
};

// Error numbers with an I/O code of their own, by symbolic name.
constexpr ErrnoCode kErrnoCodes[] = {
    {EACCES, XML_IO_EACCES},
    {EAGAIN, XML_IO_EAGAIN},
    {EBADF, XML_IO_EBADF},
    {EBADMSG, XML_IO_EBADMSG},
    {EBUSY, XML_IO_EBUSY},
    {ECANCELED, XML_IO_ECANCELED},
    {ECHILD, XML_IO_ECHILD},
    {EDEADLK, XML_IO_EDEADLK},
    {EDOM, XML_IO_EDOM},
    {EEXIST, XML_IO_EEXIST},
    {EFAULT, XML_IO_EFAULT},
    {EFBIG, XML_IO_EFBIG},
    {EINPROGRESS, XML_IO_EINPROGRESS},
    {EINTR, XML_IO_EINTR},
    {EINVAL, XML_IO_EINVAL},
    {EIO, XML_IO_EIO},
    {EISDIR, XML_IO_EISDIR},
    {EMFILE, XML_IO_EMFILE},
    {EMLINK, XML_IO_EMLINK},
    {EMSGSIZE, XML_IO_EMSGSIZE},
    {ENAMETOOLONG, XML_IO_ENAMETOOLONG},
    {ENFILE, XML_IO_ENFILE},
    {ENODEV, XML_IO_ENODEV},
    {ENOENT, XML_IO_ENOENT},
    {ENOEXEC, XML_IO_ENOEXEC},
    {ENOLCK, XML_IO_ENOLCK},
    {ENOMEM, XML_IO_ENOMEM},
    {ENOSPC, XML_IO_ENOSPC},
    {ENOSYS, XML_IO_ENOSYS},
    {ENOTDIR, XML_IO_ENOTDIR},
    {ENOTEMPTY, XML_IO_ENOTEMPTY},
    {ENOTSUP, XML_IO_ENOTSUP},
    {ENOTTY, XML_IO_ENOTTY},
    {ENXIO, XML_IO_ENXIO},
    {EPERM, XML_IO_EPERM},
    {EPIPE, XML_IO_EPIPE},
    {ERANGE, XML_IO_ERANGE},
    {EROFS, XML_IO_EROFS},
    {ESPIPE, XML_IO_ESPIPE},
    {ESRCH, XML_IO_ESRCH},
    {ETIMEDOUT, XML_IO_ETIMEDOUT},
    {EXDEV, XML_IO_EXDEV},
    {ENOTSOCK, XML_IO_ENOTSOCK},
    {EISCONN, XML_IO_EISCONN},
    {ECONNREFUSED, XML_IO_ECONNREFUSED},
    {ENETUNREACH, XML_IO_ENETUNREACH},
    {EADDRINUSE, XML_IO_EADDRINUSE},
    {EALREADY, XML_IO_EALREADY},
    {EAFNOSUPPORT, XML_IO_EAFNOSUPPORT},
};

// ---- Callback tables --------------------------------------------------------

struct InputSet {
  // Decides whether the set handles a URI; zero means no, and the search goes on to the next older
  // set.
  xmlInputMatchCallback match;
  xmlInputOpenCallback open;
  xmlInputReadCallback read;
  xmlInputCloseCallback close;
  // For the built-in set the buffer opens the file itself through a descriptor, so open, read and
  // close stay null.
  bool builtin;  // the file set: only match is used as a callback
};

// Output twin of InputSet, with a write callback in place of read; builtin marks the file sink
// opened by open_output_file.
struct OutputSet {
  xmlOutputMatchCallback match;
  xmlOutputOpenCallback open;
  xmlOutputWriteCallback write;
  xmlOutputCloseCallback close;
  bool builtin;
};

// Registered sets in order of registration; buffer creation searches from the newest to the
// oldest, so a later set takes precedence.
InputSet g_input_sets[kMaxCallbackSets];
// Number of used entries; registering appends, popping drops the newest, and cleanup empties the
// table, built-in set included.
int g_input_count = 0;
OutputSet g_output_sets[kMaxCallbackSets];
int g_output_count = 0;

// ---- Descriptor readers -----------------------------------------------------

// Reads from fd until len bytes, end of file or an error. An error after
// some bytes returns those bytes; before any, minus the mapped code.
int read_full(int fd, char* buf, int len) {
  // Bytes read so far; a short read from a pipe or terminal does not end the loop, only a zero
  // read, an error or a full buffer does.
  int total = 0;
  while (total < len) {
    ssize_t n = ::read(fd, buf + total, size_t(len - total));
    if (n < 0) {
      // An interrupted call is retried without counting as an error.
      if (errno == EINTR) continue;
      // Keeps the bytes already read; the next call meets the error again and reports it then.
      if (total > 0) break;
      // Error codes are returned negated so that they cannot be confused with a byte count.
      return -xmlErrnoToIOCode(errno);
    }
    if (n == 0) break;
    total += int(n);
  }
  return total;
}

// Writes all of buf to fd, repeating partial writes.
int write_full(int fd, const char* buf, int len) {
  int total = 0;
  while (total < len) {
    ssize_t n = ::write(fd, buf + total, size_t(len - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Unlike read_full, a failure after a partial write discards the count of bytes already
      // written and reports only the error.
      return -xmlErrnoToIOCode(errno);
    }
    // A partial write moves the start forward and the loop writes the remainder.
    total += int(n);
  }
  return total;
}

// Handle of a descriptor source or sink. own_fd: closing closes fd too.
struct FdHandle {
  int fd;
  bool own_fd;
};

FdHandle* fd_handle_new(int fd, bool own_fd) {
  auto* h = static_cast<FdHandle*>(xmlMalloc(sizeof(FdHandle)));
  if (h == nullptr) return nullptr;
  h->fd = fd;
  h->own_fd = own_fd;
  return h;
}

int fd_read(void* context, char* buffer, int len) {
  // A null context, a null buffer or a negative length is reported as -1, which the callers turn
  // into a generic I/O error.
  if (context == nullptr || buffer == nullptr || len < 0) return -1;
  return read_full(static_cast<FdHandle*>(context)->fd, buffer, len);
}

int fd_write(void* context, const char* buffer, int len) {
  if (context == nullptr || buffer == nullptr || len < 0) return -1;
  return write_full(static_cast<FdHandle*>(context)->fd, buffer, len);
}

// Releases the handle itself in every case; the descriptor is closed only when the handle owns it,
// and a close failure comes back as a positive I/O code.
int fd_close(void* context) {
  auto* h = static_cast<FdHandle*>(context);
  if (h == nullptr) return -1;
  int ret = 0;
  // Descriptors that belong to the caller, such as those of xmlParserInputBufferCreateFd, stay
  // open.
  if (h->own_fd && ::close(h->fd) < 0) ret = xmlErrnoToIOCode(errno);
  xmlFree(h);
  return ret;
}

// liblzma allocates through the library's hooks, so its memory is
// accounted and its failures are ordinary allocation failures.
void* lzma_hook_alloc(void* /*opaque*/, size_t nmemb, size_t size) {
  // Rejects a product nmemb * size that would overflow size_t, so the request fails as out of
  // memory instead of allocating a smaller block.
  if (size != 0 && nmemb > SIZE_MAX / size) return nullptr;
  return xmlMalloc(nmemb * size);
}
void lzma_hook_free(void* /*opaque*/, void* ptr) { xmlFree(ptr); }
// Handed to every lzma stream and to property decoding, so memory obtained by liblzma is released
// with xmlFree.
const lzma_allocator kLzmaAllocator = {lzma_hook_alloc, lzma_hook_free, nullptr};

// Compressed-stream reader: probes the first bytes of the source; xz and
// lzma-alone data is decoded, anything else is copied through unchanged.
struct LzmaReader {
  int fd;             // duplicate descriptor, closed with the reader
  bool compressed;    // decoding, else copying through
  bool src_eof;       // the source has no more bytes
  bool stream_end;    // the decoder reached the end of the stream
  bool failed;        // an error was met: every later read fails
  lzma_stream strm;   // decoder state (compressed only)
  uint8_t in[1024];   // source block
  size_t in_pos;      // pass-through: next unread byte of in
  size_t in_len;      // bytes held in in
  uint8_t out[2048];  // decoded bytes waiting for a small read
  size_t out_pos;     // next unread byte of out
  size_t out_len;     // bytes held in out
};

// Fills the source block; false on a read error.
bool lzma_fill(LzmaReader* r) {
  // Fills the block from its start, so any unread bytes left in it must be used up before this is
  // called.
  int n = read_full(r->fd, reinterpret_cast<char*>(r->in), int(sizeof(r->in)));
  if (n < 0) return false;
  r->in_pos = 0;
  r->in_len = size_t(n);
  // A zero-byte read marks the source as finished; later fills are skipped by the callers.
  if (n == 0) r->src_eof = true;
  return true;
}

// True for dictionary sizes 2^n or 2^n + 2^(n-1), or all ones.
bool lzma_dict_size_ok(uint32_t d) {
  // Example: 0x300000 has high bit 0x200000 and rest 0x100000, half the high bit, so it passes; 5
  // has high bit 4 and rest 1, not 2, so it fails.
  if (d == UINT32_MAX) return true;
  if (d == 0) return false;
  // Any single power of two, including 1 and 2, is accepted here.
  if ((d & (d - 1)) == 0) return true;
  uint32_t high = uint32_t(1) << (31 - __builtin_clz(d));
  uint32_t rest = d - high;
  return rest == (high >> 1) && rest != 0;
}

// Recognises the lzma-alone header: accepted properties, a plausible
// dictionary size and an uncompressed size below 2^38 + 1 or unknown.
bool looks_like_lzma_alone(const uint8_t* p, size_t n) {
  // The header needs thirteen bytes: five property bytes followed by an eight-byte size, so a
  // shorter first block is never taken as compressed.
  if (n <= 12) return false;
  lzma_filter filter = {LZMA_FILTER_LZMA1, nullptr};
  // Property decoding allocates filter.options through the library allocator, which is why the
  // options are released with xmlFree below.
  if (lzma_properties_decode(&filter, &kLzmaAllocator, p, 5) != LZMA_OK) return false;
  auto* opt = static_cast<lzma_options_lzma*>(filter.options);
  bool ok = lzma_dict_size_ok(opt->dict_size);
  xmlFree(filter.options);
  uint64_t size = 0;
  // The eight size bytes are read little-endian, the first byte being the lowest.
  for (int i = 0; i < 8; i++) size |= uint64_t(p[5 + i]) << (8 * i);
  // An all-ones size stands for an unknown length and is accepted alongside the bounded range.
  return ok && (size < (uint64_t(1) << 38) + 1 || size == UINT64_MAX);
}

void lzma_reader_free(LzmaReader* r) {
  if (r == nullptr) return;
  // lzma_end runs only once a decoder was set up, which is when compressed was set.
  if (r->compressed) lzma_end(&r->strm);
  if (r->fd >= 0) ::close(r->fd);
  xmlFree(r);
}

// Opens the reader on fd (taken over) and probes the first block. Null on
// allocation or read failure (fd is then closed); *code says which.
LzmaReader* lzma_reader_new(int fd, int* code) {
  // The reader is zeroed before use so that compressed, the end flags and every position start
  // false or zero.
  auto* r = static_cast<LzmaReader*>(xmlMalloc(sizeof(LzmaReader)));
  if (r == nullptr) {
    ::close(fd);
    *code = XML_ERR_NO_MEMORY;
    return nullptr;
  }
  std::memset(r, 0, sizeof(*r));
  r->fd = fd;
  if (!lzma_fill(r)) {
    *code = XML_IO_UNKNOWN;
    // compressed is still false here, so freeing only closes the descriptor and releases the
    // memory.
    lzma_reader_free(r);
    return nullptr;
  }
  // Compared against the first six bytes of the first block.
  static constexpr uint8_t kXzMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
  bool xz = r->in_len >= 6 && std::memcmp(r->in, kXzMagic, 6) == 0;
  if (xz || looks_like_lzma_alone(r->in, r->in_len)) {
    r->strm = LZMA_STREAM_INIT;
    r->strm.allocator = &kLzmaAllocator;
    lzma_ret ret = lzma_auto_decoder(&r->strm, kLzmaMemLimit, 0);
    if (ret != LZMA_OK) {
      *code = ret == LZMA_MEM_ERROR ? XML_ERR_NO_MEMORY : XML_IO_UNKNOWN;
      // compressed is still false, so the decoder has to be ended here; lzma_reader_free will not
      // end it a second time.
      lzma_end(&r->strm);
      lzma_reader_free(r);
      return nullptr;
    }
    r->compressed = true;
    // The bytes already read for probing are the first input of the decoder.
    r->strm.next_in = r->in;
    r->strm.avail_in = r->in_len;
  }
  return r;
}

// Decodes into dst (room bytes); returns the bytes produced, or -1.
int lzma_decode(LzmaReader* r, uint8_t* dst, size_t room) {
  // Output goes straight into dst; the loop runs until at least one byte is produced, the stream
  // ends or an error occurs.
  r->strm.next_out = dst;
  r->strm.avail_out = room;
  while (r->strm.avail_out == room && !r->stream_end) {
    // More source bytes are read only when the decoder has consumed the block and the source has
    // more to give.
    if (r->strm.avail_in == 0 && !r->src_eof) {
      if (!lzma_fill(r)) return -1;
      r->strm.next_in = r->in;
      r->strm.avail_in = r->in_len;
    }
    // LZMA_FINISH once the source is exhausted lets the decoder report a stream that ends early
    // instead of waiting for more input.
    lzma_ret ret = lzma_code(&r->strm, r->src_eof ? LZMA_FINISH : LZMA_RUN);
    if (ret == LZMA_STREAM_END) {
      r->stream_end = true;
      // Data after the end of the stream is an error.
      if (r->strm.avail_in != 0) return -1;
      // A further read must find nothing: any byte after the end of the stream counts as trailing
      // data and fails the read.
      if (!r->src_eof) {
        if (!lzma_fill(r)) return -1;
        if (r->in_len != 0) return -1;
      }
      break;
    }
    if (ret != LZMA_OK) return -1;
    // No output, no input left and no more source means the stream stopped in the middle.
    if (r->src_eof && r->strm.avail_out == room && r->strm.avail_in == 0) {
      return -1;  // the source ended inside the stream
    }
  }
  // Bytes written into dst, zero only when the stream ended without producing more.
  return int(room - r->strm.avail_out);
}

int lzma_read(void* context, char* buffer, int len) {
  auto* r = static_cast<LzmaReader*>(context);
  if (r == nullptr || buffer == nullptr || len < 0) return -1;
  // Once set, failed makes every later call return -1 without touching the source again.
  if (r->failed) return -1;
  auto* dst = reinterpret_cast<uint8_t*>(buffer);
  size_t want = size_t(len);
  // Pass-through mode: bytes come from the block filled during probing and later from fresh fills,
  // unchanged.
  if (!r->compressed) {
    size_t done = 0;
    while (done < want) {
      if (r->in_pos == r->in_len) {
        if (r->src_eof) break;
        if (!lzma_fill(r)) {
          // A read error after some bytes were copied returns those bytes; the error shows up on
          // the next call.
          if (done > 0) break;
          r->failed = true;
          return -1;
        }
        continue;
      }
      size_t n = r->in_len - r->in_pos;
      if (n > want - done) n = want - done;
      std::memcpy(dst + done, r->in + r->in_pos, n);
      r->in_pos += n;
      done += n;
    }
    return int(done);
  }
  size_t done = 0;
  while (done < want) {
    // Decoded bytes left over from an earlier small read are served first, so the order of the
    // output is kept.
    if (r->out_pos < r->out_len) {
      size_t n = r->out_len - r->out_pos;
      if (n > want - done) n = want - done;
      std::memcpy(dst + done, r->out + r->out_pos, n);
      r->out_pos += n;
      done += n;
      continue;
    }
    if (r->stream_end) break;
    int n;
    // Requests at least as large as out are decoded straight into the caller's buffer; smaller
    // ones decode a full out block and are served from it.
    if (want - done >= sizeof(r->out)) {
      n = lzma_decode(r, dst + done, want - done);
      if (n > 0) done += size_t(n);
    } else {
      n = lzma_decode(r, r->out, sizeof(r->out));
      r->out_pos = 0;
      r->out_len = n > 0 ? size_t(n) : 0;
    }
    if (n < 0) {
      r->failed = true;
      return -1;
    }
    // lzma_decode returns zero only once the stream has ended, so this ends the read with whatever
    // was copied.
    if (n == 0 && r->stream_end) break;
  }
  return int(done);
}

int lzma_close(void* context) {
  lzma_reader_free(static_cast<LzmaReader*>(context));
  return 0;
}

// Attaches a reader for fd to in. fd itself stays the caller's: the reader
// works on a duplicate. With XML_INPUT_UNZIP the data is probed for
// compression first. Returns 0 or an error code.
int attach_fd_reader(xmlParserInputBuffer* in, int fd, int flags) {
  if (flags & XML_INPUT_UNZIP) {
    // Position of the shared offset before probing; -1 for descriptors that cannot seek, such as
    // pipes.
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    int dup_fd = ::dup(fd);
    if (dup_fd < 0) return xmlErrnoToIOCode(errno);
    int code = 0;
    // The reader reads the first block from the duplicate, which moves the offset that fd shares
    // with it.
    LzmaReader* r = lzma_reader_new(dup_fd, &code);
    if (r == nullptr) return code;
    // The duplicate shares the file offset: restore it only for plain
    // data, which is then read directly.
    if (r->compressed || pos < 0 || ::lseek(fd, pos, SEEK_SET) != pos) {
      in->readCallback = lzma_read;
      in->closeCallback = lzma_close;
      in->context = r;
      // compressed is set to 1 only here; a plain-data reader leaves the field as it was.
      if (r->compressed) in->compressed = 1;
      return 0;
    }
    // The seek succeeded, so the plain descriptor reader below starts again at the probed bytes.
    lzma_reader_free(r);  // plain data: read it directly
  }
  // A duplicate is needed because the caller closes or keeps fd; the handle owns the duplicate and
  // closes it with the buffer.
  int dup_fd = ::dup(fd);
  if (dup_fd < 0) return xmlErrnoToIOCode(errno);
  FdHandle* h = fd_handle_new(dup_fd, true);
  if (h == nullptr) {
    ::close(dup_fd);
    return XML_ERR_NO_MEMORY;
  }
  in->context = h;
  in->readCallback = fd_read;
  in->closeCallback = fd_close;
  // -1 means unknown; a plain descriptor reader records the data as uncompressed, keeping a value
  // set earlier.
  if (in->compressed < 0) in->compressed = 0;
  return 0;
}

// ---- Static memory reader ---------------------------------------------------

struct MemReader {
  // Memory of the caller, read in place; it has to stay valid until the buffer is freed.
  const char* mem;
  size_t size;
  // Next unread offset, never beyond size.
  size_t pos;
};

int mem_read(void* context, char* buffer, int len) {
  auto* m = static_cast<MemReader*>(context);
  if (m == nullptr || buffer == nullptr || len < 0) return -1;
  // Bytes left, clamped to the request; at the end this is zero, which the grow logic reads as end
  // of input.
  size_t n = m->size - m->pos;
  if (n > size_t(len)) n = size_t(len);
  std::memcpy(buffer, m->mem + m->pos, n);
  m->pos += n;
  return int(n);
}

// Frees only the MemReader record, never the memory it points to.
int mem_close(void* context) {
  xmlFree(context);
  return 0;
}

// Builds an input buffer that reads mem in place through mem_read instead of copying it into the
// buffer.
xmlParserInputBuffer* new_static_reader(const char* mem, size_t size, xmlCharEncoding enc) {
  xmlParserInputBuffer* in = xmlAllocParserInputBuffer(enc);
  if (in == nullptr) return nullptr;
  auto* m = static_cast<MemReader*>(xmlMalloc(sizeof(MemReader)));
  if (m == nullptr) {
    xmlFreeParserInputBuffer(in);
    return nullptr;
  }
  m->mem = mem;
  m->size = size;
  m->pos = 0;
  in->context = m;
  in->readCallback = mem_read;
  in->closeCallback = mem_close;
  return in;
}

// ---- Output helpers ---------------------------------------------------------

int file_write(void* context, const char* buffer, int len) {
  auto* f = static_cast<FILE*>(context);
  if (f == nullptr || buffer == nullptr || len < 0) return -1;
  size_t n = std::fwrite(buffer, 1, size_t(len), f);
  // A short write is treated as a failure and its errno is mapped and negated; a count below len
  // is never returned.
  if (n < size_t(len)) return -xmlErrnoToIOCode(errno);
  return int(n);
}

// Used as close callback for FILE output, so closing the buffer flushes the stream but leaves it
// open.
int file_flush(void* context) {
  auto* f = static_cast<FILE*>(context);
  if (f == nullptr) return -1;
  return std::fflush(f) == 0 ? 0 : xmlErrnoToIOCode(errno);
}

int buffer_write(void* context, const char* buffer, int len) {
  if (xmlBufferAdd(static_cast<xmlBuffer*>(context), reinterpret_cast<const xmlChar*>(buffer),
                   len) != 0)
    return -XML_ERR_NO_MEMORY;
  return len;
}

// Adds n to a saturating int counter.
void add_written(xmlOutputBuffer* out, size_t n) {
  // The sum is computed in size_t so it cannot overflow before the clamp; once written reaches
  // INT_MAX it stays there.
  size_t total = size_t(out->written) + n;
  out->written = total > size_t(INT_MAX) ? INT_MAX : int(total);
}

// Records a write callback's failure in out->error.
void set_write_error(xmlOutputBuffer* out, int ret) {
  // -1 carries no code and becomes XML_IO_WRITE; other negative results are negated codes, for
  // example -XML_ERR_NO_MEMORY from buffer_write.
  out->error = ret == -1 ? XML_IO_WRITE : -ret;
}

// Moves the content of a buffer that has been passed on whole back to the
// start of its memory, while that costs nothing: otherwise the room behind
// it runs out and growth moves a full batch to the front.
void rewind_if_empty(xmlBuf* buf) {
  // Only an empty buffer is rewound, so no bytes are ever moved.
  if (xmlBufUse(buf) == 0) xmlBufEmpty(buf);
}

// Hands everything pending to the write callback once. Returns the
// callback's result, or -1 after setting out->error.
int write_pending(xmlOutputBuffer* out) {
  // With an encoder, the encoded bytes in conv are what goes out; out->buffer then holds text not
  // yet encoded.
  xmlBuf* pending = out->encoder != nullptr ? out->conv : out->buffer;
  size_t n = xmlBufUse(pending);
  if (n == 0) return 0;
  // The callback takes an int length, so at most INT_MAX bytes are offered in one call.
  int len = n > size_t(INT_MAX) ? INT_MAX : int(n);
  int ret =
      out->writeCallback(out->context, reinterpret_cast<const char*>(xmlBufContent(pending)), len);
  if (ret < 0) {
    set_write_error(out, ret);
    return -1;
  }
  // A callback that reports nothing written, or more than it was given, would stall the loop or
  // break the buffer, so either counts as an internal error.
  if (ret == 0 || ret > len) {
    out->error = XML_ERR_INTERNAL_ERROR;
    return -1;
  }
  // Only the bytes the callback accepted are removed; the rest stays pending for the next call.
  xmlBufShrink(pending, size_t(ret));
  rewind_if_empty(pending);
  add_written(out, size_t(ret));
  return ret;
}

// True when code stops a buffer for good: internal, memory, argument,
// system or any I/O error.
bool is_catastrophic_code(int code) {
  // Codes 1500 to 1599 form the I/O range; a close failure may not replace any of these, but it
  // does replace other errors already set.
  return code == XML_ERR_INTERNAL_ERROR || code == XML_ERR_NO_MEMORY || code == XML_ERR_ARGUMENT ||
         code == XML_ERR_SYSTEM || (code >= 1500 && code <= 1599);
}

// Case-insensitive prefix test on ASCII.
bool has_prefix(const char* s, const char* prefix) {
  for (; *prefix != 0; ++s, ++prefix) {
    char a = *s, b = *prefix;
    // Only s is lowered, so prefix must be given in lower case; a prefix longer than s stops at
    // the NUL of s because it differs from the prefix byte.
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The built-in file sink: "-" is standard output; anything else is
// created or truncated for writing. Null when it cannot be opened.
FdHandle* open_output_file(const char* name) {
  int fd;
  if (std::strcmp(name, "-") == 0) {
    // A duplicate, so closing the handle leaves standard output open.
    fd = ::dup(STDOUT_FILENO);
  } else {
    // Turns a file URI into a plain path; other names come back as copies.
    char* path = io_file_path(name);
    if (path == nullptr) return nullptr;
    // Creates the file with mode 0666, which the process umask narrows, and truncates one that
    // exists.
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    xmlFree(path);
  }
  if (fd < 0) return nullptr;
  FdHandle* h = fd_handle_new(fd, true);
  if (h == nullptr) ::close(fd);
  return h;
}

}  // namespace

// ---- Internal interface -------------------------------------------------------

int xmlErrnoToIOCode(int err) {
  // EOPNOTSUPP gets the same code as ENOTSUP whether or not the two values are equal on the
  // platform.
  if (err == EOPNOTSUPP) return XML_IO_ENOTSUP;
  for (const ErrnoCode& e : kErrnoCodes) {
    if (e.err == err) return e.code;
  }
  // Error numbers outside the table, including 0, map to XML_IO_UNKNOWN.
  return XML_IO_UNKNOWN;
}

void io_init_default_callbacks() {
  bool have_input = false, have_output = false;
  // The built-in sets are added only when missing, so repeated calls never register them twice.
  for (int i = 0; i < g_input_count; i++) have_input |= g_input_sets[i].builtin;
  for (int i = 0; i < g_output_count; i++) have_output |= g_output_sets[i].builtin;
  if (!have_input) xmlRegisterDefaultInputCallbacks();
  if (!have_output) xmlRegisterDefaultOutputCallbacks();
}

char* io_file_path(const char* uri) {
  if (uri == nullptr) return nullptr;
  const char* rest = nullptr;
  if (has_prefix(uri, "file://localhost/"))
    rest = uri + 16;
  else if (has_prefix(uri, "file:///"))
    rest = uri + 7;
  else if (has_prefix(uri, "file:/"))
    rest = uri + 5;
  // Names without a file prefix are copied unchanged, escapes included.
  if (rest == nullptr) return xmlMemStrdup(uri);
  return xmlURIUnescapeString(rest, 0, nullptr);
}

int xmlParserInputBufferCreateUrl(const char* URI, xmlCharEncoding enc, int flags,
                                  xmlParserInputBuffer** out) {
  // Called before anything else so that library state, the callback table included, is set up.
  xmlInitParser();
  if (out == nullptr) return XML_ERR_ARGUMENT;
  *out = nullptr;
  if (URI == nullptr) return XML_ERR_ARGUMENT;
  xmlParserInputBuffer* in = xmlAllocParserInputBuffer(enc);
  if (in == nullptr) return XML_ERR_NO_MEMORY;
  // The newest set is tried first; a set that declines or fails to open passes the URI to the next
  // older one.
  for (int i = g_input_count - 1; i >= 0; i--) {
    const InputSet& set = g_input_sets[i];
    if (set.builtin) {
      char* path = io_file_path(URI);
      if (path == nullptr) {
        xmlFreeParserInputBuffer(in);
        return XML_ERR_NO_MEMORY;
      }
      int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      // errno is saved before xmlFree can change it.
      int err = errno;
      xmlFree(path);
      int code;
      if (fd < 0) {
        // A missing file and an invalid name both count as not found, which lets older sets try
        // the URI.
        code = (err == ENOENT || err == EINVAL) ? XML_IO_ENOENT : xmlErrnoToIOCode(err);
      } else {
        code = attach_fd_reader(in, fd, flags);
        ::close(fd);
      }
      // Not found from the built-in set moves on; any other failure ends the search and is
      // returned.
      if (code == XML_IO_ENOENT) continue;
      if (code != 0) {
        xmlFreeParserInputBuffer(in);
        return code;
      }
      *out = in;
      return 0;
    }
    if (set.match == nullptr || set.match(URI) == 0) continue;
    void* context = set.open != nullptr ? set.open(URI) : nullptr;
    // A set that matched but could not open the URI gives way to the next one.
    if (context == nullptr) continue;
    in->context = context;
    in->readCallback = set.read;
    in->closeCallback = set.close;
    *out = in;
    return 0;
  }
  xmlFreeParserInputBuffer(in);
  // Every set declined or failed, which is reported as not found.
  return XML_IO_ENOENT;
}

xmlParserInputBuffer* xmlNewInputBufferMemory(const void* mem, size_t size, int flags,
                                              xmlCharEncoding enc) {
  if (mem == nullptr) return nullptr;
  const char* bytes = static_cast<const char*>(mem);
  // Static memory that is not known to end in a NUL is read in place through a reader; other
  // memory is wrapped in the buffer directly.
  if ((flags & XML_INPUT_BUF_STATIC) && !(flags & XML_INPUT_BUF_ZERO_TERMINATED))
    return new_static_reader(bytes, size, enc);
  auto* in = static_cast<xmlParserInputBuffer*>(xmlMalloc(sizeof(xmlParserInputBuffer)));
  if (in == nullptr) return nullptr;
  std::memset(in, 0, sizeof(*in));
  // The buffer is built by hand, without an encoder or a read callback; the content already
  // present in the buffer is all there is to read.
  in->compressed = -1;
  in->buffer = xmlBufCreateMem(reinterpret_cast<const xmlChar*>(bytes), size,
                               (flags & XML_INPUT_BUF_STATIC) != 0);
  if (in->buffer == nullptr) {
    xmlFree(in);
    return nullptr;
  }
  return in;
}

int xmlNewInputBufferFd(int fd, int flags, xmlParserInputBuffer** out) {
  if (out == nullptr) return XML_ERR_ARGUMENT;
  *out = nullptr;
  if (fd < 0) return XML_ERR_ARGUMENT;
  // No encoder: the caller sets up decoding later if it needs any.
  xmlParserInputBuffer* in = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_NONE);
  if (in == nullptr) return XML_ERR_NO_MEMORY;
  int code = attach_fd_reader(in, fd, flags);
  if (code != 0) {
    xmlFreeParserInputBuffer(in);
    return code;
  }
  *out = in;
  return 0;
}

xmlParserInputBuffer* xmlNewInputBufferString(const char* str, int flags) {
  if (str == nullptr) return nullptr;
  // The terminating NUL is promised by strlen, so the flag is added; the length excludes the NUL.
  return xmlNewInputBufferMemory(str, std::strlen(str), flags | XML_INPUT_BUF_ZERO_TERMINATED,
                                 XML_CHAR_ENCODING_NONE);
}

// Moves newly added output on: encodes buffer into conv once at least encode_batch bytes wait,
// then hands conv or buffer to the write callback in kWriteBatch-sized steps. Returns the bytes
// handed on, the bytes encoded when there is no writer, or -1 after setting out->error.
int out_pass_on(xmlOutputBuffer* out, size_t len, size_t encode_batch) {
  size_t produced = len;
  if (out->encoder != nullptr) {
    // conv is normally made by xmlAllocOutputBuffer; it is created here when an encoder was
    // attached without it.
    if (out->conv == nullptr) {
      out->conv = xmlBufCreate(kOutputInitial);
      if (out->conv == nullptr) {
        out->error = XML_ERR_NO_MEMORY;
        return -1;
      }
    }
    // With an encoder, len is not the result: only bytes actually encoded count.
    produced = 0;
    if (xmlBufUse(out->buffer) >= encode_batch) {
      int ret = xmlCharEncOutput(out, 0);
      if (ret < 0) return -1;
      // A fully encoded buffer is rewound so the next text starts at the front of its memory.
      rewind_if_empty(out->buffer);
      produced = size_t(ret);
    }
  }
  if (out->writeCallback != nullptr) {
    size_t handed = 0;
    xmlBuf* pending = out->encoder != nullptr ? out->conv : out->buffer;
    // Less than a batch stays pending; a flush or the close sends the remainder.
    while (xmlBufUse(pending) >= kWriteBatch) {
      int ret = write_pending(out);
      if (ret < 0) return -1;
      handed += size_t(ret);
    }
    // The count is clamped because the public interface returns int.
    return handed > size_t(INT_MAX) ? INT_MAX : int(handed);
  }
  return produced > size_t(INT_MAX) ? INT_MAX : int(produced);
}

xmlChar* out_reserve_slow(xmlOutputBuffer* out, size_t len) {
  if (out->error != 0) return nullptr;
  // Single requests larger than INT_MAX are refused with a resource-limit error.
  if (len > size_t(INT_MAX)) {
    out->error = XML_ERR_RESOURCE_LIMIT;
    return nullptr;
  }
  // Grows the buffer so len more bytes fit behind its content, returning the first free byte;
  // nothing is added to the content until a commit.
  if (xmlBufGrow(out->buffer, len) != 0) {
    out->error = XML_ERR_NO_MEMORY;
    return nullptr;
  }
  return xmlBufEnd(out->buffer);
}

// Refills a write window: bytes written up to pos->p are committed first, without passing them on,
// then n bytes of room are reserved.
bool out_need_slow(xmlOutputBuffer* out, OutPos* pos, size_t n) {
  if (pos->p != nullptr) out_commit(out, pos->p, false);
  xmlChar* p = out_reserve(out, n);
  if (p == nullptr) {
    // On failure the window is emptied, so a writer that checks pos->p sees no room; out->error
    // holds the reason.
    pos->p = pos->limit = nullptr;
    return false;
  }
  pos->p = p;
  // The window runs to the end of the free room, which may be larger than n.
  pos->limit = p + xmlBufAvail(out->buffer);
  return true;
}

void out_commit_slow(xmlOutputBuffer* out, xmlChar* end, bool pass_on) {
  if (out->error != 0) return;
  // end points into the free room behind the content, so the difference is the number of bytes
  // written into that room.
  size_t len = size_t(end - xmlBufEnd(out->buffer));
  if (xmlBufAddLen(out->buffer, len) != 0) {
    out->error = XML_ERR_NO_MEMORY;
    return;
  }
  // Uses the kOutEncodeRun threshold instead of the one used by xmlOutputBufferWrite.
  if (pass_on) out_pass_on(out, len, kOutEncodeRun);
}

void xmlOutputBufferWriteQuotedString(xmlOutputBuffer* out, const xmlChar* str) {
  if (out == nullptr || str == nullptr || out->error != 0) return;
  const char* s = reinterpret_cast<const char*>(str);
  // Double quotes when the value has none; single quotes when it has double but no single quotes;
  // otherwise double quotes with each " written as &quot;, so a"b'c becomes "a&quot;b'c".
  if (std::strchr(s, '"') == nullptr) {
    xmlOutputBufferWrite(out, 1, "\"");
    xmlOutputBufferWriteString(out, s);
    xmlOutputBufferWrite(out, 1, "\"");
    return;
  }
  if (std::strchr(s, '\'') == nullptr) {
    xmlOutputBufferWrite(out, 1, "'");
    xmlOutputBufferWriteString(out, s);
    xmlOutputBufferWrite(out, 1, "'");
    return;
  }
  xmlOutputBufferWrite(out, 1, "\"");
  const char* run = s;
  for (const char* p = s; *p != 0; p++) {
    if (*p != '"') continue;
    // Each run of text between quotes is written in one call.
    if (p > run) xmlOutputBufferWrite(out, int(p - run), run);
    xmlOutputBufferWrite(out, 6, "&quot;");
    run = p + 1;
  }
  // The text after the last quote, possibly empty.
  xmlOutputBufferWriteString(out, run);
  xmlOutputBufferWrite(out, 1, "\"");
}

}  // namespace qx

using namespace qx;  // NOLINT: the exported functions below use the internals

extern "C" {

// ---- Input buffers ------------------------------------------------------------

QUARNIX_API xmlParserInputBufferPtr xmlAllocParserInputBuffer(xmlCharEncoding enc) {
  auto* in = static_cast<xmlParserInputBuffer*>(xmlMalloc(sizeof(xmlParserInputBuffer)));
  if (in == nullptr) return nullptr;
  std::memset(in, 0, sizeof(*in));
  // -1 means compression is unknown until a reader records it.
  in->compressed = -1;
  in->buffer = xmlBufCreate(kInputInitial);
  if (in->buffer == nullptr) {
    xmlFree(in);
    return nullptr;
  }
  // The lookup may succeed without returning a handler; raw is created only when a handler comes
  // back.
  if (enc != XML_CHAR_ENCODING_NONE) {
    if (xmlLookupCharEncodingHandler(enc, &in->encoder) != 0) {
      xmlFreeParserInputBuffer(in);
      return nullptr;
    }
    if (in->encoder != nullptr) {
      in->raw = xmlBufCreate(kInputInitial);
      if (in->raw == nullptr) {
        xmlFreeParserInputBuffer(in);
        return nullptr;
      }
    }
  }
  return in;
}

QUARNIX_API void xmlFreeParserInputBuffer(xmlParserInputBufferPtr in) {
  if (in == nullptr) return;
  // The close callback runs after the encoder is released and before the decoded buffer is freed;
  // it receives only the context.
  if (in->raw != nullptr) xmlBufFree(in->raw);
  if (in->encoder != nullptr) xmlCharEncCloseFunc(in->encoder);
  if (in->closeCallback != nullptr) in->closeCallback(in->context);
  if (in->buffer != nullptr) xmlBufFree(in->buffer);
  xmlFree(in);
}

QUARNIX_API xmlParserInputBufferPtr __xmlParserInputBufferCreateFilename(const char* URI,
                                                                         xmlCharEncoding enc) {
  xmlParserInputBuffer* in = nullptr;
  // Errors are dropped here; a null result is all the caller learns.
  xmlParserInputBufferCreateUrl(URI, enc, 0, &in);
  return in;
}

QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateFilename(const char* URI,
                                                                       xmlCharEncoding enc) {
  // A factory installed through xmlParserInputBufferCreateFilenameDefault takes over completely.
  xmlParserInputBufferCreateFilenameFunc factory = *__xmlParserInputBufferCreateFilenameValue();
  if (factory != nullptr) return factory(URI, enc);
  xmlParserInputBuffer* in = nullptr;
  int code = xmlParserInputBufferCreateUrl(URI, enc, 0, &in);
  // Out of memory is raised as a memory error, other failures as an I/O error with the URI; not
  // found is left for the caller to report.
  if (code == XML_ERR_NO_MEMORY) {
    xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_IO, nullptr);
  } else if (code != 0 && code != XML_IO_ENOENT) {
    xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_IO, code, XML_ERR_ERROR,
                  URI, 0, nullptr, nullptr, nullptr, 0, 0, "Failed to open file\n");
  }
  return in;
}

QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateFile(FILE* file,
                                                                   xmlCharEncoding enc) {
  if (file == nullptr) return nullptr;
  xmlParserInputBuffer* in = xmlAllocParserInputBuffer(enc);
  if (in == nullptr) return nullptr;
  in->context = file;
  in->readCallback = xmlFileRead;
  // No close callback: the FILE stays open and belongs to the caller.
  in->closeCallback = nullptr;
  return in;
}

QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateFd(int fd, xmlCharEncoding enc) {
  if (fd < 0) return nullptr;
  xmlParserInputBuffer* in = xmlAllocParserInputBuffer(enc);
  if (in == nullptr) return nullptr;
  // own_fd is false, so freeing the buffer releases the handle but leaves fd open.
  FdHandle* h = fd_handle_new(fd, false);
  if (h == nullptr) {
    xmlFreeParserInputBuffer(in);
    return nullptr;
  }
  in->context = h;
  in->readCallback = fd_read;
  in->closeCallback = fd_close;
  return in;
}

QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateIO(xmlInputReadCallback ioread,
                                                                 xmlInputCloseCallback ioclose,
                                                                 void* ioctx, xmlCharEncoding enc) {
  if (ioread == nullptr) return nullptr;
  xmlParserInputBuffer* in = xmlAllocParserInputBuffer(enc);
  if (in == nullptr) return nullptr;
  in->context = ioctx;
  in->readCallback = ioread;
  in->closeCallback = ioclose;
  return in;
}

QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateMem(const char* mem, int size,
                                                                  xmlCharEncoding /*enc*/) {
  if (mem == nullptr || size < 0) return nullptr;
  // The encoding argument is ignored and the memory is wrapped without the static flag.
  return xmlNewInputBufferMemory(mem, size_t(size), 0, XML_CHAR_ENCODING_NONE);
}

QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateStatic(const char* mem, int size,
                                                                     xmlCharEncoding enc) {
  if (mem == nullptr || size < 0) return nullptr;
  return new_static_reader(mem, size_t(size), enc);
}

QUARNIX_API int xmlParserInputBufferPush(xmlParserInputBufferPtr in, int len, const char* buf) {
  // A negative length is ignored and reported as nothing added.
  if (len < 0) return 0;
  if (in == nullptr || in->error != 0) return -1;
  if (len > 0 && buf == nullptr) return -1;
  if (in->encoder != nullptr) {
    if (in->raw == nullptr) {
      in->raw = xmlBufCreate(kPushRawInitial);
      if (in->raw == nullptr) {
        in->error = XML_ERR_NO_MEMORY;
        return -1;
      }
    }
    if (xmlBufAdd(in->raw, reinterpret_cast<const xmlChar*>(buf), size_t(len)) != 0) {
      in->error = XML_ERR_NO_MEMORY;
      return -1;
    }
    // SIZE_MAX asks the decoder to convert everything available; afterwards produced holds the
    // number of decoded bytes.
    size_t produced = SIZE_MAX;
    if (xmlCharEncInput(in, &produced, false) < 0) return -1;
    return produced > size_t(INT_MAX) ? INT_MAX : int(produced);
  }
  if (xmlBufAdd(in->buffer, reinterpret_cast<const xmlChar*>(buf), size_t(len)) != 0) {
    in->error = XML_ERR_NO_MEMORY;
    return -1;
  }
  // Without an encoder the bytes are stored as given and len is the result.
  return len;
}

// Stands in for a source that reached its end: reads nothing, for good.
static int end_of_input_read(void* /*context*/, char* /*buffer*/, int /*len*/) { return 0; }

QUARNIX_API int xmlParserInputBufferGrow(xmlParserInputBufferPtr in, int len) {
  if (in == nullptr || in->error != 0) return -1;
  int request = len > kMinRead ? len : kMinRead;
  int nbchars = 0;
  // Without a read callback nothing is read, but bytes already in raw are still decoded below.
  bool had_reader = in->readCallback != nullptr;
  if (had_reader) {
    xmlBuf* target = in->buffer;
    if (in->encoder != nullptr) {
      if (in->raw == nullptr) {
        in->raw = xmlBufCreate(kInputInitial);
        if (in->raw == nullptr) {
          in->error = XML_ERR_NO_MEMORY;
          return -1;
        }
      }
      target = in->raw;
    }
    // Room is made before reading so the callback can write straight into the end of the target.
    if (xmlBufGrow(target, size_t(request)) < 0) {
      in->error = XML_ERR_NO_MEMORY;
      return -1;
    }
    int got = in->readCallback(in->context, reinterpret_cast<char*>(xmlBufEnd(target)), request);
    // At end of input or on an error the reader is swapped for one that always reads nothing,
    // while context stays for the close callback.
    if (got <= 0) in->readCallback = end_of_input_read;
    if (got < 0) {
      // -1 carries no code; other negative results are negated I/O codes.
      in->error = got == -1 ? XML_IO_UNKNOWN : -got;
      return -1;
    }
    if (got > request) got = request;  // a callback that claims more than asked
    // The bytes written by the callback become part of the content only now.
    if (xmlBufAddLen(target, size_t(got)) != 0) {
      in->error = XML_ERR_NO_MEMORY;
      return -1;
    }
    nbchars = got;
  }
  if (in->encoder == nullptr) return nbchars;
  // Decode everything when a source is (or was) attached; else at most
  // the request.
  size_t produced = had_reader || in->context != nullptr ? SIZE_MAX : size_t(request);
  if (xmlCharEncInput(in, &produced, false) < 0) return -1;
  // Decoded bytes are returned, clamped to INT_MAX.
  return produced > size_t(INT_MAX) ? INT_MAX : int(produced);
}

QUARNIX_API int xmlParserInputBufferRead(xmlParserInputBufferPtr in, int len) {
  return xmlParserInputBufferGrow(in, len);
}

QUARNIX_API xmlParserInputBufferCreateFilenameFunc
xmlParserInputBufferCreateFilenameDefault(xmlParserInputBufferCreateFilenameFunc func) {
  xmlParserInputBufferCreateFilenameFunc* slot = __xmlParserInputBufferCreateFilenameValue();
  xmlParserInputBufferCreateFilenameFunc old = *slot;
  // The default reports itself instead of null, so the returned value can always be installed
  // again.
  if (old == nullptr) old = __xmlParserInputBufferCreateFilename;
  *slot = func == __xmlParserInputBufferCreateFilename ? nullptr : func;
  return old;
}

QUARNIX_API xmlOutputBufferCreateFilenameFunc
xmlOutputBufferCreateFilenameDefault(xmlOutputBufferCreateFilenameFunc func) {
  xmlOutputBufferCreateFilenameFunc* slot = __xmlOutputBufferCreateFilenameValue();
  xmlOutputBufferCreateFilenameFunc old = *slot;
  // Same rule as for input: the default is returned instead of null and stored as null.
  if (old == nullptr) old = __xmlOutputBufferCreateFilename;
  *slot = func == __xmlOutputBufferCreateFilename ? nullptr : func;
  return old;
}

// ---- Output buffers -----------------------------------------------------------

QUARNIX_API xmlOutputBufferPtr xmlAllocOutputBuffer(xmlCharEncodingHandlerPtr encoder) {
  auto* out = static_cast<xmlOutputBuffer*>(xmlMalloc(sizeof(xmlOutputBuffer)));
  if (out == nullptr) return nullptr;
  std::memset(out, 0, sizeof(*out));
  out->buffer = xmlBufCreate(kOutputInitial);
  if (out->buffer == nullptr) {
    xmlFree(out);
    return nullptr;
  }
  // Without an encoder, conv stays null and output passes straight from buffer to the writer.
  if (encoder != nullptr) {
    out->conv = xmlBufCreate(kOutputInitial);
    if (out->conv == nullptr) {
      xmlBufFree(out->buffer);
      xmlFree(out);
      return nullptr;
    }
    out->encoder = encoder;
    // The initialisation run may write a prefix such as a byte-order mark.
    if (xmlCharEncOutput(out, 1) < 0) {
      xmlBufFree(out->conv);
      xmlBufFree(out->buffer);
      xmlFree(out);
      return nullptr;
    }
  }
  return out;
}

QUARNIX_API xmlOutputBufferPtr __xmlOutputBufferCreateFilename(const char* URI,
                                                               xmlCharEncodingHandlerPtr encoder,
                                                               int /*compression*/) {
  xmlInitParser();
  if (URI == nullptr) return nullptr;
  // A relative reference without a scheme names a file: decode its escapes.
  char* unescaped = nullptr;
  // A URI that does not parse is used as given; one without a scheme names a file, so "a%20b.xml"
  // becomes "a b.xml".
  xmlURI* parsed = xmlParseURI(URI);
  if (parsed != nullptr) {
    if (parsed->scheme == nullptr) unescaped = xmlURIUnescapeString(URI, 0, nullptr);
    xmlFreeURI(parsed);
  }
  const char* name = unescaped != nullptr ? unescaped : URI;
  xmlOutputBuffer* out = xmlAllocOutputBuffer(encoder);
  if (out == nullptr) {
    xmlFree(unescaped);
    return nullptr;
  }
  // Newest set first, as for input; the built-in sink and matching sets that fail to open fall
  // through to older sets.
  for (int i = g_output_count - 1; i >= 0; i--) {
    const OutputSet& set = g_output_sets[i];
    if (set.builtin) {
      FdHandle* h = open_output_file(name);
      if (h == nullptr) continue;
      out->context = h;
      out->writeCallback = fd_write;
      out->closeCallback = fd_close;
      xmlFree(unescaped);
      return out;
    }
    if (set.match == nullptr || set.match(name) == 0) continue;
    void* context = set.open != nullptr ? set.open(name) : nullptr;
    if (context == nullptr) continue;
    out->context = context;
    out->writeCallback = set.write;
    out->closeCallback = set.close;
    xmlFree(unescaped);
    return out;
  }
  xmlFree(unescaped);
  // Nulling the encoder keeps xmlOutputBufferClose from closing it.
  out->encoder = nullptr;  // the caller keeps its encoder on failure
  xmlOutputBufferClose(out);
  return nullptr;
}

QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateFilename(const char* URI,
                                                             xmlCharEncodingHandlerPtr encoder,
                                                             int compression) {
  xmlOutputBufferCreateFilenameFunc factory = *__xmlOutputBufferCreateFilenameValue();
  if (factory != nullptr) return factory(URI, encoder, compression);
  return __xmlOutputBufferCreateFilename(URI, encoder, compression);
}

QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateFile(FILE* file,
                                                         xmlCharEncodingHandlerPtr encoder) {
  if (file == nullptr) return nullptr;
  xmlOutputBuffer* out = xmlAllocOutputBuffer(encoder);
  if (out == nullptr) return nullptr;
  out->context = file;
  out->writeCallback = file_write;
  // Flush serves as close callback: closing the buffer flushes the FILE and leaves it open.
  out->closeCallback = file_flush;
  return out;
}

QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateFd(int fd, xmlCharEncodingHandlerPtr encoder) {
  if (fd < 0) return nullptr;
  // own_fd is false, so closing the buffer leaves fd open.
  FdHandle* h = fd_handle_new(fd, false);
  if (h == nullptr) return nullptr;
  xmlOutputBuffer* out = xmlAllocOutputBuffer(encoder);
  if (out == nullptr) {
    xmlFree(h);
    return nullptr;
  }
  out->context = h;
  out->writeCallback = fd_write;
  out->closeCallback = fd_close;
  return out;
}

QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateBuffer(xmlBufferPtr buffer,
                                                           xmlCharEncodingHandlerPtr encoder) {
  if (buffer == nullptr) return nullptr;
  xmlOutputBuffer* out = xmlAllocOutputBuffer(encoder);
  if (out == nullptr) return nullptr;
  out->context = buffer;
  // No close callback: the xmlBuffer belongs to the caller and receives every byte written.
  out->writeCallback = buffer_write;
  return out;
}

QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateIO(xmlOutputWriteCallback iowrite,
                                                       xmlOutputCloseCallback ioclose, void* ioctx,
                                                       xmlCharEncodingHandlerPtr encoder) {
  if (iowrite == nullptr) return nullptr;
  xmlOutputBuffer* out = xmlAllocOutputBuffer(encoder);
  if (out == nullptr) return nullptr;
  out->context = ioctx;
  out->writeCallback = iowrite;
  out->closeCallback = ioclose;
  return out;
}

QUARNIX_API int xmlOutputBufferWrite(xmlOutputBufferPtr out, int len, const char* buf) {
  if (out == nullptr || out->error != 0) return -1;
  // A negative length writes nothing and reports zero.
  if (len < 0) return 0;
  if (len > 0 && buf == nullptr) return -1;
  // The fast append is tried first; when it cannot take the bytes, the general append grows the
  // buffer.
  if (!qx::xmlBufAddFast(out->buffer, buf, size_t(len)) &&
      xmlBufAdd(out->buffer, reinterpret_cast<const xmlChar*>(buf), size_t(len)) != 0) {
    out->error = XML_ERR_NO_MEMORY;
    return -1;
  }
  // Without encoder and writer, output collects in buffer and is read back through
  // xmlOutputBufferGetContent.
  if (out->encoder == nullptr && out->writeCallback == nullptr) return len;
  // The result counts bytes handed on or encoded, not len, so it may be zero while output waits
  // for a full batch.
  return qx::out_pass_on(out, size_t(len), kEncodeBatch);
}

QUARNIX_API int xmlOutputBufferWriteString(xmlOutputBufferPtr out, const char* str) {
  if (out == nullptr || str == nullptr || out->error != 0) return -1;
  size_t n = std::strlen(str);
  if (n == 0) return 0;
  if (n > size_t(INT_MAX)) {
    out->error = XML_ERR_RESOURCE_LIMIT;
    return -1;
  }
  return xmlOutputBufferWrite(out, int(n), str);
}

QUARNIX_API int xmlOutputBufferWriteEscape(xmlOutputBufferPtr out, const xmlChar* str,
                                           xmlCharEncodingOutputFunc escaping) {
  if (out == nullptr || str == nullptr || out->error != 0) return -1;
  size_t n = std::strlen(reinterpret_cast<const char*>(str));
  // The limit is checked here because the escaping loop counts in int.
  if (n >= size_t(INT_MAX)) {
    out->error = XML_ERR_RESOURCE_LIMIT;
    return -1;
  }
  if (escaping == nullptr) {
    // Without an escaper the whole string is escaped at once and written as one string.
    xmlChar* escaped = xmlEscapeText(str, XML_ESCAPE_ALLOW_INVALID);
    if (escaped == nullptr) {
      out->error = XML_ERR_NO_MEMORY;
      return -1;
    }
    int ret = xmlOutputBufferWriteString(out, reinterpret_cast<const char*>(escaped));
    xmlFree(escaped);
    return ret;
  }
  int total = 0;
  const xmlChar* cur = str;
  int remaining = int(n);
  unsigned char area[1024];
  while (remaining > 0) {
    // Each round converts as much as fits in the 1024-byte area; the escaper reports the input
    // consumed and output produced through inlen and outlen.
    int outlen = int(sizeof(area));
    int inlen = remaining;
    int status = escaping(area, &outlen, cur, &inlen);
    // Results outside the given bounds are taken as an escaper failure and recorded as out of
    // memory.
    if (status < 0 || inlen < 0 || inlen > remaining || outlen < 0 || outlen > int(sizeof(area))) {
      out->error = XML_ERR_NO_MEMORY;
      return -1;
    }
    if (inlen == 0 && outlen == 0) {
      out->error = XML_ERR_INTERNAL_ERROR;  // the escaper made no progress
      return -1;
    }
    int ret = xmlOutputBufferWrite(out, outlen, reinterpret_cast<const char*>(area));
    if (ret < 0) return -1;
    // The total saturates at INT_MAX instead of overflowing.
    total = total > INT_MAX - ret ? INT_MAX : total + ret;
    cur += inlen;
    remaining -= inlen;
  }
  return total;
}

QUARNIX_API int xmlOutputBufferFlush(xmlOutputBufferPtr out) {
  if (out == nullptr || out->error != 0) return -1;
  if (out->encoder != nullptr && out->conv != nullptr) {
    int ret;
    // Encodes until the converter makes no progress or nothing unencoded is left.
    do {
      ret = xmlCharEncOutput(out, 0);
      if (ret < 0) return -1;
    } while (ret > 0 && xmlBufUse(out->buffer) > 0);
  }
  if (out->writeCallback == nullptr) return 0;
  xmlBuf* pending = out->encoder != nullptr ? out->conv : out->buffer;
  if (pending == nullptr) return 0;
  // One call to the writer: a partial write leaves the rest in the pending buffer.
  return write_pending(out);
}

QUARNIX_API int xmlOutputBufferClose(xmlOutputBufferPtr out) {
  if (out == nullptr) return -1;
  // Pending output is sent before the close callback; a flush error stays in out->error.
  if (out->writeCallback != nullptr) xmlOutputBufferFlush(out);
  if (out->closeCallback != nullptr) {
    int ret = out->closeCallback(out->context);
    // A close failure replaces an earlier error unless that error is catastrophic; -1 becomes
    // XML_IO_UNKNOWN.
    if (ret != 0 && !is_catastrophic_code(out->error)) out->error = ret < 0 ? XML_IO_UNKNOWN : ret;
  }
  // On success the result is the number of bytes handed to the writer, saturated at INT_MAX; on
  // error, the negated code.
  int result = out->error != 0 ? -out->error : out->written;
  if (out->conv != nullptr) xmlBufFree(out->conv);
  // The encoder belongs to the buffer from xmlAllocOutputBuffer on and is closed here.
  if (out->encoder != nullptr) xmlCharEncCloseFunc(out->encoder);
  if (out->buffer != nullptr) xmlBufFree(out->buffer);
  xmlFree(out);
  return result;
}

QUARNIX_API const xmlChar* xmlOutputBufferGetContent(xmlOutputBufferPtr out) {
  if (out == nullptr || out->error != 0) return nullptr;
  // Only bytes still held in buffer: with a writer, output already passed on is gone, and with an
  // encoder the text is not encoded.
  return xmlBufContent(out->buffer);
}

QUARNIX_API size_t xmlOutputBufferGetSize(xmlOutputBufferPtr out) {
  if (out == nullptr || out->error != 0) return 0;
  return xmlBufUse(out->buffer);
}

// ---- Callback registration ------------------------------------------------------

QUARNIX_API int xmlRegisterInputCallbacks(xmlInputMatchCallback match, xmlInputOpenCallback open,
                                          xmlInputReadCallback read, xmlInputCloseCallback close) {
  // At most kMaxCallbackSets sets; the result is the index of the new set.
  if (g_input_count >= kMaxCallbackSets) return -1;
  g_input_sets[g_input_count] = InputSet{match, open, read, close, false};
  return g_input_count++;
}

QUARNIX_API void xmlRegisterDefaultInputCallbacks(void) {
  // A full table is left unchanged without any report.
  if (g_input_count >= kMaxCallbackSets) return;
  g_input_sets[g_input_count++] = InputSet{xmlFileMatch, nullptr, nullptr, nullptr, true};
}

QUARNIX_API int xmlPopInputCallbacks(void) {
  if (g_input_count <= 0) return -1;
  // The result is the new count of sets, which is also the index the popped set had.
  return --g_input_count;
}

// The built-in set is removed too; io_init_default_callbacks adds it back.
QUARNIX_API void xmlCleanupInputCallbacks(void) { g_input_count = 0; }

QUARNIX_API int xmlRegisterOutputCallbacks(xmlOutputMatchCallback match, xmlOutputOpenCallback open,
                                           xmlOutputWriteCallback write,
                                           xmlOutputCloseCallback close) {
  if (g_output_count >= kMaxCallbackSets) return -1;
  g_output_sets[g_output_count] = OutputSet{match, open, write, close, false};
  return g_output_count++;
}

QUARNIX_API void xmlRegisterDefaultOutputCallbacks(void) {
  if (g_output_count >= kMaxCallbackSets) return;
  g_output_sets[g_output_count++] = OutputSet{xmlFileMatch, nullptr, nullptr, nullptr, true};
}

QUARNIX_API int xmlPopOutputCallbacks(void) {
  if (g_output_count <= 0) return -1;
  return --g_output_count;
}

QUARNIX_API void xmlCleanupOutputCallbacks(void) { g_output_count = 0; }

// ---- File helpers -----------------------------------------------------------------

QUARNIX_API int xmlFileMatch(const char* /*filename*/) { return 1; }

QUARNIX_API void* xmlFileOpen(const char* filename) {
  if (filename == nullptr) return nullptr;
  char* path = io_file_path(filename);
  if (path == nullptr) return nullptr;
  // The "e" mode flag asks for close-on-exec where the C library supports it.
  FILE* f = std::fopen(path, "rbe");
  xmlFree(path);
  return f;
}

QUARNIX_API int xmlFileRead(void* context, char* buffer, int len) {
  auto* f = static_cast<FILE*>(context);
  if (f == nullptr || buffer == nullptr || len < 0) return -1;
  size_t n = std::fread(buffer, 1, size_t(len), f);
  // A short count without a stream error is end of file and returns the bytes read.
  if (n < size_t(len) && std::ferror(f)) return -xmlErrnoToIOCode(errno);
  return int(n);
}

QUARNIX_API int xmlFileClose(void* context) {
  auto* f = static_cast<FILE*>(context);
  if (f == nullptr) return -1;
  // Standard input is never closed, and standard output and error are only flushed.
  if (f == stdin) return 0;
  if (f == stdout || f == stderr) return std::fflush(f) == 0 ? 0 : xmlErrnoToIOCode(errno);
  return std::fclose(f) == 0 ? 0 : xmlErrnoToIOCode(errno);
}

QUARNIX_API int xmlCheckFilename(const char* path) {
  if (path == nullptr) return 0;
  struct stat st;
  if (::stat(path, &st) != 0) return 0;
  // 0 when stat fails, 2 for a directory, 1 for anything else.
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

QUARNIX_API char* xmlParserGetDirectory(const char* filename) {
  if (filename == nullptr) return nullptr;
  char dir[1024];
  size_t n = std::strlen(filename);
  // Names longer than 1023 bytes are cut before the search, so a slash beyond that point is not
  // seen.
  if (n > sizeof(dir) - 1) n = sizeof(dir) - 1;
  std::memcpy(dir, filename, n);
  dir[n] = 0;
  char* slash = std::strrchr(dir, '/');
  // "c.xml" gives ".", "/c.xml" gives "/", and "a/b/c.xml" gives "a/b".
  if (slash == nullptr) return xmlMemStrdup(".");
  if (slash == dir) return xmlMemStrdup("/");
  *slash = 0;
  return xmlMemStrdup(dir);
}

QUARNIX_API xmlChar* xmlNormalizeWindowsPath(const xmlChar* path) {
  if (path == nullptr) return nullptr;
  // The path is copied unchanged.
  return reinterpret_cast<xmlChar*>(xmlMemStrdup(reinterpret_cast<const char*>(path)));
}

}  // extern "C"
