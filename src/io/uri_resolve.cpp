// URI resolution and relativisation: dot-segment normalisation, resolving a
// reference against a base (URL mode or plain path mode), building a
// relative reference from a URI and a base, and path-to-URI conversion.
#include <cstring>

#include "io/uri.h"
#include "quarnix/uri.h"
#include "runtime/owner.h"

namespace qx {
namespace {

using UriOwner = Owner<xmlURI>;

const char* as_chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// New copy of the n first bytes of s; null when memory runs out.
char* copy_text(const char* s, size_t n) {
  auto* out = static_cast<char*>(xmlMallocAtomic(n + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, s, n);
  out[n] = 0;
  return out;
}

char* copy_text(const char* s) { return copy_text(s, std::strlen(s)); }

// Stores a copy of text in *result: 0, or -1 when memory runs out.
int give_copy(const char* text, xmlChar** result) {
  char* copy = copy_text(text);
  if (copy == nullptr) return -1;
  *result = reinterpret_cast<xmlChar*>(copy);
  return 0;
}

// Stores the serialization of uri in *result: 0, or -1 on failure.
int give_saved(xmlURI* uri, xmlChar** result) {
  *result = xmlSaveUri(uri);
  return *result == nullptr ? -1 : 0;
}

// Copies a possibly null string into *dst: false when memory runs out.
bool copy_field(char** dst, const char* src) {
  if (src == nullptr) return true;
  *dst = copy_text(src);
  return *dst != nullptr;
}

bool same_text(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

// Path mode: the base is a file path, not a URL. The reference (without its
// fragment) is percent-decoded and appended to the base's directory.
int resolve_path(const char* ref, const char* base, xmlChar** result) {
  if (*ref == 0) {
    if (*base == 0) return 1;
    return give_copy(base, result);
  }
  const char* hash = std::strchr(ref, '#');
  size_t ref_len = hash != nullptr ? size_t(hash - ref) : std::strlen(ref);
  size_t frag_len = hash != nullptr ? std::strlen(hash) : 0;

  // The base's directory, "/" included (a leading "/" counts: the
  // directory of "/doc.xml" is "/"); empty when the base has no "/".
  size_t dir_len = 0;
  if (const char* slash = std::strrchr(base, '/')) dir_len = size_t(slash - base) + 1;
  auto* out = static_cast<char*>(xmlMallocAtomic(dir_len + ref_len + frag_len + 1));
  if (out == nullptr) return -1;
  size_t len = uri_unescape(ref, ref_len, out + dir_len, nullptr);
  out[dir_len + len] = 0;
  if (*base != 0 && out[dir_len] != '/') {
    // A relative reference goes under the base's directory, normalised.
    std::memcpy(out, base, dir_len);
    xmlNormalizePath(out, true);
    len = std::strlen(out);
  } else {
    // The decoded reference stands as it is.
    std::memmove(out, out + dir_len, len + 1);
  }
  std::memcpy(out + len, hash == nullptr ? "" : hash, frag_len + 1);
  *result = reinterpret_cast<xmlChar*>(out);
  return 0;
}

// The merged path of a relative-path reference: the base path up to its
// last "/", then the reference path, normalised. Null when memory runs out.
char* merge_paths(const xmlURI* base, const char* ref_path) {
  size_t dir_len = 0;
  if (base->path != nullptr) {
    const char* slash = std::strrchr(base->path, '/');
    if (slash != nullptr) dir_len = size_t(slash - base->path) + 1;
  }
  bool add_slash = dir_len == 0 && (base->server != nullptr || base->port != 0);
  size_t ref_len = std::strlen(ref_path);
  auto* out = static_cast<char*>(xmlMallocAtomic(dir_len + (add_slash ? 1 : 0) + ref_len + 1));
  if (out == nullptr) return nullptr;
  char* o = out;
  if (dir_len > 0) std::memcpy(o, base->path, dir_len);
  o += dir_len;
  if (add_slash) *o++ = '/';
  std::memcpy(o, ref_path, ref_len + 1);
  xmlNormalizePath(out, false);
  return out;
}

bool copy_authority(xmlURI* dst, const xmlURI* src) {
  dst->port = src->port;
  return copy_field(&dst->authority, src->authority) && copy_field(&dst->user, src->user) &&
         copy_field(&dst->server, src->server);
}

// Builds the target of ref resolved against base (both parsed) following
// RFC 3986 section 5.2.2, with dot segments removed only from merged paths.
int resolve_records(const xmlURI* ref, const xmlURI* base, xmlChar** result) {
  UriOwner res(xmlCreateURI(), xmlFreeURI);
  if (!res) return -1;
  bool ok = copy_field(&res->scheme, base->scheme);
  if (ref->path == nullptr && ref->authority == nullptr && ref->server == nullptr &&
      ref->port == 0) {
    // Only a query and/or a fragment: everything else comes from the base.
    if (base->authority != nullptr) {
      ok = ok && copy_field(&res->authority, base->authority);
    } else {
      ok = ok && copy_authority(res.get(), base);
    }
    ok = ok && copy_field(&res->path, base->path);
    if (ref->queryRaw != nullptr) {
      ok = ok && copy_field(&res->queryRaw, ref->queryRaw);
    } else if (ref->query != nullptr) {
      ok = ok && copy_field(&res->query, ref->query);
    } else if (base->queryRaw != nullptr) {
      ok = ok && copy_field(&res->queryRaw, base->queryRaw);
    } else {
      ok = ok && copy_field(&res->query, base->query);
    }
  } else {
    ok = ok && copy_field(&res->queryRaw, ref->queryRaw) && copy_field(&res->query, ref->query);
    if (ref->authority != nullptr || ref->server != nullptr || ref->port != 0) {
      ok = ok && copy_authority(res.get(), ref) && copy_field(&res->path, ref->path);
    } else {
      ok = ok && copy_authority(res.get(), base);
      if (ok && ref->path[0] == '/') {
        ok = copy_field(&res->path, ref->path);
      } else if (ok) {
        res->path = merge_paths(base, ref->path);
        ok = res->path != nullptr;
      }
    }
  }
  ok = ok && copy_field(&res->fragment, ref->fragment);
  if (!ok) return -1;
  return give_saved(res.get(), result);
}

// Prepares one side of a relative-reference computation: a URL is parsed
// and its path normalised; anything else is a bare path, normalised as a
// file path. Returns the parse code (0, positive, -1).
int prepare_relative(const char* text, UriOwner* out) {
  xmlURI* uri = nullptr;
  if (std::strstr(text, "://") != nullptr) {
    int rc = xmlParseURISafe(text, &uri);
    if (rc != 0) return rc;
    out->reset(uri);
    if (uri->path != nullptr) xmlNormalizePath(uri->path, false);
    return 0;
  }
  uri = xmlCreateURI();
  if (uri == nullptr) return -1;
  out->reset(uri);
  uri->path = copy_text(text);
  if (uri->path == nullptr) return -1;
  xmlNormalizePath(uri->path, true);
  return 0;
}

// Escapes text for a relative reference into *result: 0 or -1.
int give_escaped_path(const char* text, xmlChar** result) {
  *result = xmlURIEscapeStr(reinterpret_cast<const xmlChar*>(text),
                            reinterpret_cast<const xmlChar*>("/;&=+$,"));
  return *result == nullptr ? -1 : 0;
}

}  // namespace

int xmlNormalizePath(char* path, bool file_mode) {
  if (path == nullptr) return -1;
  if (*path == 0) return 0;
  const char* cur = path;
  char* out = path;  // never ahead of cur
  if (*cur == '/') {
    ++cur;
    ++out;
  }
  size_t segments = 0;  // ordinary segments written, each ending in "/"
  for (;;) {
    while (*cur == '/') ++cur;
    if (*cur == 0) break;
    if (cur[0] == '.') {
      if (cur[1] == '/') {
        cur += 2;
        continue;
      }
      if (cur[1] == 0) break;
      if (cur[1] == '.' && (cur[2] == '/' || cur[2] == 0)) {
        if (segments > 0) {
          // Back to just after the "/" that precedes the last segment.
          --segments;
          char* p = out - 1;
          while (p > path && p[-1] != '/') --p;
          out = p;
        } else if (*out != '/') {
          // Nothing left to remove: a leading ".." survives, uncounted.
          *out++ = '.';
          *out++ = '.';
          if (cur[2] == '/') *out++ = '/';
        }
        cur += 2;
        continue;
      }
    }
    while (*cur != 0 && *cur != '/') *out++ = *cur++;
    if (*cur == '/') *out++ = *cur++;
    ++segments;
  }
  if (file_mode && out == path) *out++ = '.';
  *out = 0;
  return 0;
}

}  // namespace qx

extern "C" {

QUARNIX_API int xmlNormalizeURIPath(char* path) { return qx::xmlNormalizePath(path, false); }

QUARNIX_API int xmlBuildURISafe(const xmlChar* URI, const xmlChar* base, xmlChar** result) {
  if (result == nullptr) return 1;
  *result = nullptr;
  if (URI == nullptr) return 1;
  const char* ref_text = qx::as_chars(URI);
  if (base == nullptr) return qx::give_copy(ref_text, result);
  const char* base_text = qx::as_chars(base);

  qx::UriOwner ref(nullptr, xmlFreeURI);
  if (*ref_text != 0) {
    xmlURI* parsed = nullptr;
    int rc = xmlParseURISafe(ref_text, &parsed);
    if (rc != 0) return rc;
    ref.reset(parsed);
    if (ref->scheme != nullptr) return qx::give_copy(ref_text, result);
  }
  if (std::strstr(base_text, "://") == nullptr) {
    return qx::resolve_path(ref_text, base_text, result);
  }

  xmlURI* parsed_base = nullptr;
  int rc = xmlParseURISafe(base_text, &parsed_base);
  qx::UriOwner bas(parsed_base, xmlFreeURI);
  if (rc < 0) return -1;
  if (rc > 0) return ref ? qx::give_saved(ref.get(), result) : 1;
  if (!ref) {
    xmlFree(bas->fragment);
    bas->fragment = nullptr;
    return qx::give_saved(bas.get(), result);
  }
  return qx::resolve_records(ref.get(), bas.get(), result);
}

QUARNIX_API xmlChar* xmlBuildURI(const xmlChar* URI, const xmlChar* base) {
  xmlChar* result = nullptr;
  (void)xmlBuildURISafe(URI, base, &result);
  return result;
}

QUARNIX_API int xmlBuildRelativeURISafe(const xmlChar* URI, const xmlChar* base, xmlChar** result) {
  if (result == nullptr) return 1;
  *result = nullptr;
  if (URI == nullptr || *URI == 0) return 1;
  const char* uri_text = qx::as_chars(URI);

  qx::UriOwner uri(nullptr, xmlFreeURI);
  int rc = qx::prepare_relative(uri_text, &uri);
  if (rc < 0) return -1;
  if (rc > 0) return qx::give_copy(uri_text, result);

  qx::UriOwner bas(nullptr, xmlFreeURI);
  if (base != nullptr && *base != 0) {
    rc = qx::prepare_relative(qx::as_chars(base), &bas);
    if (rc < 0) return -1;
    if (rc > 0) bas.reset();
  }
  if (!bas || !qx::same_text(uri->scheme, bas->scheme) ||
      !qx::same_text(uri->server, bas->server) || uri->port != bas->port) {
    return qx::give_saved(uri.get(), result);
  }
  if (qx::same_text(uri->path, bas->path)) return qx::give_copy("", result);
  if (bas->path == nullptr) return qx::give_escaped_path(uri->path, result);

  const char* up = uri->path != nullptr ? uri->path : "/";
  const char* bp = bas->path;
  if ((up[0] == '/') != (bp[0] == '/')) return qx::give_saved(uri.get(), result);

  size_t diff = 0;
  while (up[diff] != 0 && up[diff] == bp[diff]) ++diff;
  size_t pos = diff;
  while (pos > 0 && up[pos - 1] != '/') --pos;
  size_t ups = 0;
  for (const char* p = bp + pos; *p != 0; ++p) ups += *p == '/' ? 1 : 0;
  const char* rest = up + pos;
  if (ups == 0) return qx::give_escaped_path(*rest != 0 ? rest : "./", result);

  if (*rest == '/') ++rest;
  size_t rest_len = std::strlen(rest);
  qx::Owner<char> text(static_cast<char*>(xmlMallocAtomic(3 * ups + rest_len + 1)));
  if (!text) return -1;
  char* o = text.get();
  for (size_t i = 0; i < ups; ++i, o += 3) std::memcpy(o, "../", 3);
  std::memcpy(o, rest, rest_len + 1);
  return qx::give_escaped_path(text.get(), result);
}

QUARNIX_API xmlChar* xmlBuildRelativeURI(const xmlChar* URI, const xmlChar* base) {
  xmlChar* result = nullptr;
  (void)xmlBuildRelativeURISafe(URI, base, &result);
  return result;
}

QUARNIX_API xmlChar* xmlCanonicPath(const xmlChar* path) {
  if (path == nullptr) return nullptr;
  if (std::strstr(qx::as_chars(path), "://") != nullptr) {
    return xmlURIEscapeStr(path, reinterpret_cast<const xmlChar*>(":/?#[]@!$&()*+,;='%"));
  }
  return reinterpret_cast<xmlChar*>(qx::copy_text(qx::as_chars(path)));
}

QUARNIX_API xmlChar* xmlPathToURI(const xmlChar* path) { return xmlCanonicPath(path); }

}  // extern "C"
