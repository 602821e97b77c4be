// quarnix c14n: write the canonical form of a document, or of the nodes an
// XPath expression selects.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {
namespace {

// Caps both the --ns bindings and the inclusive prefixes, since both are kept in fixed arrays
// sized from it.
constexpr int kMaxPrefixes = 64;

// Prints the reason and the synopsis on standard error and returns 2, the usage-error status, so
// callers can return its result directly.
int usage_error(const char* what) {
  std::fprintf(stderr, "quarnix c14n: %s\n", what);
  std::fputs(
      "usage: quarnix c14n [--exclusive] [--with-comments] [--1.1] [--xpath EXPR]\n"
      "                    [--ns PREFIX=URI]... [--inclusive-ns PREFIXES] FILE\n",
      stderr);
  return 2;
}

// Writes to standard output as the canonical text is produced.
int write_stdout(void* /*context*/, const char* buffer, int len) {
  // Returns how many bytes fwrite took, which is the count the output buffer receives back.
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(len), stdout));
}

}  // namespace

int cmd_c14n(int argc, char** argv) {
  ParseOptions po;
  // Canonical form needs default attributes and entity replacement text.
  po.options |= XML_PARSE_DEFAULT_ATTRS | XML_PARSE_SUBST_ENTITIES;
  int mode = XML_C14N_1_0;
  int with_comments = 0;
  const char* expr = nullptr;
  char* prefix_text = nullptr;
  const char* file = nullptr;
  char* bindings[kMaxPrefixes];
  int nbindings = 0;
  // An option that takes a value matches only when another argument follows. A trailing "--xpath"
  // therefore falls through to parse_option and then to unknown_option.
  for (int i = 0; i < argc; i++) {
    char* arg = argv[i];
    bool has_value = i + 1 < argc;
    if (std::strcmp(arg, "--exclusive") == 0) {
      mode = XML_C14N_EXCLUSIVE_1_0;
    } else if (std::strcmp(arg, "--1.1") == 0) {
      mode = XML_C14N_1_1;
    } else if (std::strcmp(arg, "--with-comments") == 0) {
      with_comments = 1;
    } else if (std::strcmp(arg, "--xpath") == 0 && has_value) {
      expr = argv[++i];
    } else if (std::strcmp(arg, "--inclusive-ns") == 0 && has_value) {
      prefix_text = argv[++i];
    } else if (std::strcmp(arg, "--ns") == 0 && has_value) {
      if (nbindings == kMaxPrefixes) return usage_error("too many --ns bindings");
      bindings[nbindings++] = argv[++i];
    } else if (parse_option(arg, &po)) {
      continue;
    } else if (arg[0] == '-' && arg[1] != 0) {
      return unknown_option("c14n", arg);
    } else if (file == nullptr) {
      file = arg;
    } else {
      return usage_error("one file only");
    }
  }
  if (file == nullptr) return usage_error("no file given");
  if (prefix_text != nullptr && mode != XML_C14N_EXCLUSIVE_1_0)
    return usage_error("--inclusive-ns needs --exclusive");

  // The inclusive prefix list: separated by blanks or commas.
  xmlChar* prefixes[kMaxPrefixes + 1];
  int nprefixes = 0;
  // Splits the argument in place by overwriting separators with 0. For example "a, b" becomes the
  // two strings "a" and "b", and a run of separators yields no empty entries.
  for (char* p = prefix_text; p != nullptr && *p != 0;) {
    while (*p == ' ' || *p == ',' || *p == '\t') *p++ = 0;
    if (*p == 0) break;
    if (nprefixes == kMaxPrefixes) return usage_error("too many inclusive prefixes");
    prefixes[nprefixes++] = reinterpret_cast<xmlChar*>(p);
    while (*p != 0 && *p != ' ' && *p != ',' && *p != '\t') ++p;
  }
  // The list is null-terminated, which is why the array has kMaxPrefixes + 1 slots.
  prefixes[nprefixes] = nullptr;

  bool ok = false;
  xmlDoc* doc = parse_file(file, po, &ok);
  // A recovered document that is not well formed is still built, so it is freed here as well.
  if (doc == nullptr || !ok) {
    xmlFreeDoc(doc);
    return 1;
  }
  // Set after parsing so that XPath and canonicalization errors fall back to the file name.
  xmlSetStructuredErrorFunc(const_cast<char*>(file), report_error);
  int status = 0;
  xmlXPathObject* selected = nullptr;
  if (expr != nullptr) {
    xmlXPathContext* xp = xmlXPathNewContext(doc);
    if (xp == nullptr) {
      xmlFreeDoc(doc);
      std::fputs("quarnix c14n: out of memory\n", stderr);
      return 1;
    }
    // Each binding is split in place at '='. A missing '=' or an empty prefix stops with status 2
    // and skips the output.
    for (int i = 0; i < nbindings; i++) {
      char* eq = std::strchr(bindings[i], '=');
      if (eq == nullptr || eq == bindings[i]) {
        status = usage_error("--ns takes PREFIX=URI");
        break;
      }
      *eq = 0;
      xmlXPathRegisterNs(xp, reinterpret_cast<xmlChar*>(bindings[i]),
                         reinterpret_cast<xmlChar*>(eq + 1));
    }
    if (status == 0) {
      selected = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr), xp);
      // An expression such as "count(//a)" yields a number, not nodes, and is rejected.
      if (selected == nullptr || selected->kind != XPATH_VALUE_NODESET) {
        std::fprintf(stderr, "quarnix c14n: '%s' does not select nodes\n", expr);
        status = 1;
      }
    }
    xmlXPathFreeContext(xp);
  }
  if (status == 0) {
    xmlOutputBuffer* out = xmlOutputBufferCreateIO(write_stdout, nullptr, nullptr, nullptr);
    xmlNodeSet* nodes = nullptr;
    if (selected != nullptr) {
      nodes = selected->nodes;
      // An empty selection is empty output, not the whole document.
      if (nodes == nullptr) nodes = xmlXPathNodeSetCreate(nullptr);
    }
    // With no --xpath, nodes stays null and the whole document is written.
    int rc = out != nullptr ? xmlC14NDocSaveTo(doc, nodes, mode, nprefixes > 0 ? prefixes : nullptr,
                                               with_comments, out)
                            : -1;
    // Frees only the empty set created above, never the one owned by selected.
    if (selected != nullptr && selected->nodes == nullptr) xmlXPathFreeNodeSet(nodes);
    // Closing flushes the buffer, so a failed close also makes the run fail.
    if (out != nullptr && xmlOutputBufferClose(out) < 0) rc = -1;
    if (rc < 0) status = 1;
  }
  xmlXPathFreeObject(selected);
  xmlFreeDoc(doc);
  return status;
}

}  // namespace qxcli
