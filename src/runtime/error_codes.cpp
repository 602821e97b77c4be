// The fixed messages of the error codes, as one table sorted by code, and
// the lookup that answers "Unregistered error message" for any other code.
#include <algorithm>
#include <iterator>

#include "runtime/error.h"

namespace qx {
namespace {

// One entry of the message table, pairing a code with its fixed text so that the lookup below can
// binary-search the entries by code alone.
struct CodeMessage {
  // The key the table is ordered on; it must rise strictly from entry to entry, which the
  // compile-time check below enforces.
  int code;
  // Always a string literal, so it has static storage and callers may keep the returned pointer
  // for the whole life of the program without copying or freeing it.
  const char* message;
};

// Sorted by code. XML_ERR_NO_MEMORY has no text: its reports carry none.
constexpr CodeMessage kMessages[] = {
    {XML_ERR_INTERNAL_ERROR, "internal error"},
    {XML_ERR_DOCUMENT_EMPTY, "Document is empty"},
    {XML_ERR_DOCUMENT_END, "Extra content at the end of the document"},
    {XML_ERR_INVALID_HEX_CHARREF, "CharRef: invalid hexadecimal value"},
    {XML_ERR_INVALID_DEC_CHARREF, "CharRef: invalid decimal value"},
    {XML_ERR_INVALID_CHARREF, "CharRef: invalid value"},
    {XML_ERR_INVALID_CHAR, "Invalid character"},
    {XML_ERR_PEREF_AT_EOF, "PEReference at end of document"},
    {XML_ERR_PEREF_IN_PROLOG, "PEReference in prolog"},
    {XML_ERR_PEREF_IN_EPILOG, "PEReference in epilog"},
    {XML_ERR_PEREF_IN_INT_SUBSET, "PEReference: forbidden within markup decl in internal subset"},
    {XML_ERR_ENTITYREF_SEMICOL_MISSING, "EntityRef: expecting ';'"},
    {XML_ERR_PEREF_NO_NAME, "PEReference: no name"},
    {XML_ERR_PEREF_SEMICOL_MISSING, "PEReference: expecting ';'"},
    {XML_ERR_UNSUPPORTED_ENCODING, "Unsupported encoding"},
    {XML_ERR_STRING_NOT_STARTED, "String not started expecting ' or \""},
    {XML_ERR_STRING_NOT_CLOSED, "String not closed expecting \" or '"},
    {XML_ERR_ENTITY_NOT_STARTED, "EntityValue: \" or ' expected"},
    {XML_ERR_ENTITY_NOT_FINISHED, "EntityValue: \" or ' expected"},
    {XML_ERR_LT_IN_ATTRIBUTE, "Unescaped '<' not allowed in attributes values"},
    {XML_ERR_ATTRIBUTE_NOT_STARTED, "AttValue: \" or ' expected"},
    {XML_ERR_LITERAL_NOT_STARTED, "SystemLiteral \" or ' expected"},
    {XML_ERR_LITERAL_NOT_FINISHED, "Unfinished System or Public ID \" or ' expected"},
    {XML_ERR_PI_NOT_STARTED, "xmlParsePI : no target name"},
    {XML_ERR_NOTATION_NOT_STARTED, "NOTATION: Name expected here"},
    {XML_ERR_NOTATION_NOT_FINISHED, "'>' required to close NOTATION declaration"},
    {XML_ERR_ATTLIST_NOT_STARTED, "'(' required to start ATTLIST enumeration"},
    {XML_ERR_ATTLIST_NOT_FINISHED, "')' required to finish ATTLIST enumeration"},
    {XML_ERR_MIXED_NOT_FINISHED, "MixedContentDecl : '|' or ')*' expected"},
    {XML_ERR_ELEMCONTENT_NOT_STARTED, "ContentDecl : Name or '(' expected"},
    {XML_ERR_ELEMCONTENT_NOT_FINISHED, "ContentDecl : ',' '|' or ')' expected"},
    {XML_ERR_XMLDECL_NOT_STARTED, "Text declaration '<?xml' required"},
    {XML_ERR_XMLDECL_NOT_FINISHED, "parsing XML declaration: '?>' expected"},
    {XML_ERR_CONDSEC_NOT_FINISHED, "XML conditional section not closed"},
    {XML_ERR_EXT_SUBSET_NOT_FINISHED, "Content error in the external subset"},
    {XML_ERR_DOCTYPE_NOT_FINISHED, "DOCTYPE improperly terminated"},
    {XML_ERR_MISPLACED_CDATA_END, "Sequence ']]>' not allowed in content"},
    {XML_ERR_PI_NAME_INVALID, "Invalid PI name"},
    {XML_ERR_NMTOKEN_REQUIRED, "NmToken expected in ATTLIST enumeration"},
    {XML_ERR_PCDATA_REQUIRED, "MixedContentDecl : '#PCDATA' expected"},
    {XML_ERR_URI_REQUIRED, "SYSTEM or PUBLIC, the URI is missing"},
    {XML_ERR_PUBID_REQUIRED, "PUBLIC, the Public Identifier is missing"},
    {XML_ERR_GT_REQUIRED, "expected '>'"},
    {XML_ERR_LTSLASH_REQUIRED, "EndTag: '</' not found"},
    {XML_ERR_EQUAL_REQUIRED, "expected '='"},
    {XML_ERR_STANDALONE_VALUE, "standalone accepts only 'yes' or 'no'"},
    {XML_ERR_ENCODING_NAME, "Invalid XML encoding name"},
    {XML_ERR_HYPHEN_IN_COMMENT, "Comment must not contain '--' (double-hyphen)"},
    {XML_ERR_INVALID_ENCODING, "Invalid bytes in character encoding"},
    {XML_ERR_EXT_ENTITY_STANDALONE, "external parsed entities cannot be standalone"},
    {XML_ERR_CONDSEC_INVALID, "XML conditional section '[' expected"},
    {XML_ERR_VALUE_REQUIRED, "Entity value required"},
    {XML_ERR_NOT_WELL_BALANCED, "chunk is not well balanced"},
    {XML_ERR_EXTRA_CONTENT, "extra content at the end of well balanced chunk"},
    {XML_ERR_PEREF_FORBIDDEN_INT_SUBSET, "PEReferences forbidden in internal subset"},
    {XML_ERR_ENTITY_LOOP, "Detected an entity reference loop"},
    {XML_ERR_URI_FRAGMENT, "Fragment not allowed"},
    {XML_ERR_CONDSEC_INVALID_KEYWORD, "conditional section INCLUDE or IGNORE keyword expected"},
    {XML_ERR_VERSION_MISSING, "Malformed declaration expecting version"},
    {XML_ERR_NAME_TOO_LONG, "Name too long"},
    {XML_ERR_RESOURCE_LIMIT, "Resource limit exceeded"},
    {XML_ERR_ARGUMENT, "Invalid argument"},
    {XML_ERR_SYSTEM, "Out of system resources"},
    {XML_ERR_REDECL_PREDEF_ENTITY, "Invalid redeclaration of predefined entity"},
    {XML_ERR_INT_SUBSET_NOT_FINISHED, "Content error in the internal subset"},
    {XML_HTML_STRUCURE_ERROR, "HTML structure error"},
    {XML_HTML_UNKNOWN_TAG, "Unknown HTML tag"},
    {XML_IO_UNKNOWN, "Unknown IO error"},
    {XML_IO_EACCES, "Permission denied"},
    {XML_IO_EAGAIN, "Resource temporarily unavailable"},
    {XML_IO_EBADF, "Bad file descriptor"},
    {XML_IO_EBADMSG, "Bad message"},
    {XML_IO_EBUSY, "Resource busy"},
    {XML_IO_ECANCELED, "Operation canceled"},
    {XML_IO_ECHILD, "No child processes"},
    {XML_IO_EDEADLK, "Resource deadlock avoided"},
    {XML_IO_EDOM, "Domain error"},
    {XML_IO_EEXIST, "File exists"},
    {XML_IO_EFAULT, "Bad address"},
    {XML_IO_EFBIG, "File too large"},
    {XML_IO_EINPROGRESS, "Operation in progress"},
    {XML_IO_EINTR, "Interrupted function call"},
    {XML_IO_EINVAL, "Invalid argument"},
    {XML_IO_EIO, "Input/output error"},
    {XML_IO_EISDIR, "Is a directory"},
    {XML_IO_EMFILE, "Too many open files"},
    {XML_IO_EMLINK, "Too many links"},
    {XML_IO_EMSGSIZE, "Inappropriate message buffer length"},
    {XML_IO_ENAMETOOLONG, "Filename too long"},
    {XML_IO_ENFILE, "Too many open files in system"},
    {XML_IO_ENODEV, "No such device"},
    {XML_IO_ENOENT, "No such file or directory"},
    {XML_IO_ENOEXEC, "Exec format error"},
    {XML_IO_ENOLCK, "No locks available"},
    {XML_IO_ENOMEM, "Not enough space"},
    {XML_IO_ENOSPC, "No space left on device"},
    {XML_IO_ENOSYS, "Function not implemented"},
    {XML_IO_ENOTDIR, "Not a directory"},
    {XML_IO_ENOTEMPTY, "Directory not empty"},
    {XML_IO_ENOTSUP, "Not supported"},
    {XML_IO_ENOTTY, "Inappropriate I/O control operation"},
    {XML_IO_ENXIO, "No such device or address"},
    {XML_IO_EPERM, "Operation not permitted"},
    {XML_IO_EPIPE, "Broken pipe"},
    {XML_IO_ERANGE, "Result too large"},
    {XML_IO_EROFS, "Read-only file system"},
    {XML_IO_ESPIPE, "Invalid seek"},
    {XML_IO_ESRCH, "No such process"},
    {XML_IO_ETIMEDOUT, "Operation timed out"},
    {XML_IO_EXDEV, "Improper link"},
    {XML_IO_NETWORK_ATTEMPT, "Attempt to load network entity"},
    {XML_IO_ENCODER, "encoder error"},
    {XML_IO_FLUSH, "flush error"},
    {XML_IO_WRITE, "write error"},
    {XML_IO_NO_INPUT, "no input"},
    {XML_IO_BUFFER_FULL, "buffer full"},
    {XML_IO_LOAD_ERROR, "loading error"},
    {XML_IO_ENOTSOCK, "not a socket"},
    {XML_IO_EISCONN, "already connected"},
    {XML_IO_ECONNREFUSED, "connection refused"},
    {XML_IO_ENETUNREACH, "unreachable network"},
    {XML_IO_EADDRINUSE, "address in use"},
    {XML_IO_EALREADY, "already in use"},
    {XML_IO_EAFNOSUPPORT, "unknown address family"},
    {XML_IO_UNSUPPORTED_PROTOCOL, "unsupported protocol"},
};

// Walks the table once and fails on the first neighbour pair out of order; std::lower_bound in the
// lookup needs this order, and without it codes would be missed silently.
constexpr bool sorted_by_code() {
  // Starting at 1 compares each entry with the one before it; a table of zero or one entries
  // passes trivially.
  for (size_t i = 1; i < std::size(kMessages); ++i) {
    // Using >= rather than > also rejects two entries with the same code, which would otherwise
    // leave one of the two texts unreachable.
    if (kMessages[i - 1].code >= kMessages[i].code) return false;
  }
  // Reached only when every neighbour pair rose strictly.
  return true;
}
// Evaluated by the compiler, so an entry added out of place stops the build instead of turning
// into a lookup that wrongly answers "Unregistered error message".
static_assert(sorted_by_code(), "the message table must be sorted by code");

}  // namespace

// Binary search over the sorted table, so the cost grows with the logarithm of its size. For
// example, XML_IO_ENOENT finds its own entry and returns "No such file or directory". Codes
// without an entry, XML_ERR_NO_MEMORY, 0 or negative codes among them, stop at the first larger
// code or at the end and fall through to the fallback text.
const char* xmlErrorMessageOfCode(int code) {
  // The comparator takes (entry, searched code) in the order std::lower_bound passes them and
  // looks only at the code field; the result is the first entry whose code is not below the one
  // searched for.
  const CodeMessage* it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                           [](const CodeMessage& e, int c) { return e.code < c; });
  // Both tests are needed: the end iterator means every code in the table is smaller, and an entry
  // with a different code means the searched code falls into a gap between two entries.
  if (it != std::end(kMessages) && it->code == code) return it->message;
  // A literal, so the function never returns null and callers may print the result without
  // checking it.
  return "Unregistered error message";
}

}  // namespace qx
