// quarnix check: parse each file and report every problem. Files and pipes
// are read in chunks through the push parser, and finished elements are
// dropped as they end, so memory stays bounded however large the input.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {
namespace {

constexpr int kChunk = 64 * 1024;

// The tree builder keeps the document node and the DTD (entities and
// attribute defaults need them); each element is freed once it has ended.
void drop_ended_element(xmlParserCtxt* ctxt, xmlNode* node) {
  if (node == nullptr || node == ctxt->node || node->type != XML_ELEMENT_NODE) return;
  // Content parsed inside an entity is kept: it belongs to the entity.
  if (ctxt->inputCount != 1 || ctxt->input->entity != nullptr) return;
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

void end_element_ns(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  xmlNode* node = ctxt->node;
  xmlSAX2EndElementNs(ctx, local, prefix, uri);
  drop_ended_element(ctxt, node);
}

void end_element(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  xmlNode* node = ctxt->node;
  xmlSAX2EndElement(ctx, name);
  drop_ended_element(ctxt, node);
}

// Reads fd to its end through a push parser. false: not well formed, or
// the input could not be read.
bool check_fd(int fd, const char* name, const ParseOptions& po) {
  xmlSAXHandler sax;
  xmlSAXVersion(&sax, 2);
  if (!(po.options & XML_PARSE_VALIDATE)) {
    // Text, comments and PIs are checked by the parser itself.
    sax.characters = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.cdataBlock = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.endElementNs = end_element_ns;
    sax.endElement = end_element;
  }
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, name);
  if (ctxt == nullptr) {
    std::fputs("quarnix: out of memory\n", stderr);
    return false;
  }
  xmlCtxtUseOptions(ctxt, po.options);
  static char buf[kChunk];
  bool read_ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "%s: %s\n", name, std::strerror(errno));
      read_ok = false;
      break;
    }
    if (n == 0) break;
    xmlParseChunk(ctxt, buf, static_cast<int>(n), 0);
    if (xmlCtxtIsStopped(ctxt)) break;
  }
  xmlParseChunk(ctxt, nullptr, 0, 1);
  // Namespace errors leave the document well formed but not
  // namespace-well-formed: both count as failures.
  // Validity errors (with --valid) fail the file too.
  bool ok = read_ok &&
            (xmlCtxtGetStatus(ctxt) & (XML_STATUS_NOT_WELL_FORMED | XML_STATUS_NOT_NS_WELL_FORMED |
                                       XML_STATUS_DTD_VALIDATION_FAILED)) == 0;
  xmlFreeDoc(ctxt->document);
  ctxt->document = nullptr;
  xmlFreeParserCtxt(ctxt);
  return ok;
}

bool check_file(const char* name, const ParseOptions& po) {
  if (!input_readable(name)) return false;
  bool is_stdin = std::strcmp(name, "-") == 0;
  int fd = is_stdin ? 0 : open(name, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "quarnix: %s: %s\n", name, std::strerror(errno));
    return false;
  }
  xmlSetStructuredErrorFunc(const_cast<char*>(name), report_error);
  bool ok = check_fd(fd, name, po);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (!is_stdin) close(fd);
  return ok;
}

}  // namespace

int cmd_check(int argc, char** argv) {
  ParseOptions po;
  bool tree_check = false;
  bool html = false;
  int first_file = argc;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) {
      first_file = i + 1;
      break;
    }
    if (std::strcmp(argv[i], "--tree-check") == 0) {
      tree_check = true;
      continue;
    }
    if (std::strcmp(argv[i], "--valid") == 0) {
      po.options |= XML_PARSE_VALIDATE;
      continue;
    }
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      if (std::strcmp(argv[i], "--html") == 0) {
        html = true;
        continue;
      }
      if (!parse_option(argv[i], &po)) {
        return unknown_option("check", argv[i]);
      }
      continue;
    }
    first_file = i;
    break;
  }
  if (first_file >= argc) {
    std::fputs("quarnix check: no file given\n", stderr);
    return 2;
  }
  int failed = 0;
  for (int i = first_file; i < argc; i++) {
    bool ok;
    if (html || tree_check || (po.options & XML_PARSE_XINCLUDE) != 0) {
      // HTML, XInclude and the structural check need the whole tree; the
      // check prints one "ERROR N: message" line per fault.
      int parse_status = 0;
      xmlDoc* doc =
          html ? parse_html_file(argv[i], po, &ok) : parse_file(argv[i], po, &ok, &parse_status);
      if ((parse_status & XML_STATUS_DTD_VALIDATION_FAILED) != 0) ok = false;
      if (tree_check && doc != nullptr && xmlDebugCheckDocument(stdout, doc) != 0) ok = false;
      xmlFreeDoc(doc);
    } else {
      ok = check_file(argv[i], po);
    }
    if (!ok) failed++;
  }
  print_summary("check", argc - first_file, failed);
  return failed > 0 ? 1 : 0;
}

}  // namespace qxcli
