// quarnix xpath: evaluate one XPath expression against each file and print
// the result, node sets one serialized node per line.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli.h"

namespace qxcli {

namespace {

// Holds the expression for error messages, and whether an error has already been printed for the
// current compile or evaluation.
struct XPathRun {
  const char* expr;
  bool reported = false;
};

// EXPR:OFFSET: message, then the expression with a caret under the offset.
void report_xpath_error(void* data, const xmlError* err) {
  auto* run = static_cast<XPathRun*>(data);
  // Only the first error is printed; reported is reset before each file is evaluated.
  if (run->reported) return;
  run->reported = true;
  if (err->code == XML_ERR_NO_MEMORY) {
    std::fputs("quarnix xpath: out of memory\n", stderr);
    return;
  }
  // Trailing newlines are stripped so that the message fits on the EXPR:OFFSET line.
  std::string_view msg = err->message != nullptr ? err->message : "error";
  while (!msg.empty() && msg.back() == '\n') msg.remove_suffix(1);
  // int1 is taken as the offset in the expression: a negative one becomes 0, and one past the end
  // is clamped for the caret. For "//a[" and offset 4, the caret comes after four spaces.
  int offset = err->int1 < 0 ? 0 : err->int1;
  std::fprintf(stderr, "%s:%d: %.*s\n", run->expr, offset, static_cast<int>(msg.size()),
               msg.data());
  std::fprintf(stderr, "%s\n", run->expr);
  int len = static_cast<int>(std::strlen(run->expr));
  if (offset > len) offset = len;
  std::fprintf(stderr, "%*s^\n", offset, "");
}

// Writes one node as XML: elements and other tree nodes as serialized,
// attributes as name="value", namespace nodes as their declaration.
void print_node(xmlDoc* doc, xmlNode* node, xmlBuffer* buf) {
  // One buffer is reused for every node and emptied first.
  xmlBufferEmpty(buf);
  switch (node->type) {
    // An attribute becomes prefix:name="value", with the value escaped by
    // xmlAttrSerializeTxtContent.
    case XML_ATTRIBUTE_NODE: {
      auto* attr = reinterpret_cast<xmlAttr*>(node);
      if (attr->ns != nullptr && attr->ns->prefix != nullptr) {
        xmlBufferCat(buf, attr->ns->prefix);
        xmlBufferCCat(buf, ":");
      }
      xmlBufferCat(buf, attr->name);
      xmlBufferCCat(buf, "=\"");
      xmlChar* value = xmlNodeGetContent(node);
      xmlAttrSerializeTxtContent(buf, doc, attr, value);
      xmlFree(value);
      xmlBufferCCat(buf, "\"");
      break;
    }
    case XML_NAMESPACE_DECL: {
      auto* ns = reinterpret_cast<xmlNs*>(node);
      xmlBufferCCat(buf, "xmlns");
      if (ns->prefix != nullptr) {
        xmlBufferCCat(buf, ":");
        xmlBufferCat(buf, ns->prefix);
      }
      xmlBufferCCat(buf, "=\"");
      xmlAttrSerializeTxtContent(buf, doc, nullptr, ns->href);
      xmlBufferCCat(buf, "\"");
      break;
    }
    // A document node is printed as each of its top-level children except the DTD, joined with
    // newlines.
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      for (xmlNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
        if (c->type == XML_DTD_NODE) continue;
        if (xmlBufferLength(buf) > 0) xmlBufferCCat(buf, "\n");
        xmlNodeDump(buf, doc, c, 0, 0);
      }
      break;
    default:
      xmlNodeDump(buf, doc, node, 0, 0);
      break;
  }
  // Each node takes at least one output line.
  std::fwrite(xmlBufferContent(buf), 1, static_cast<size_t>(xmlBufferLength(buf)), stdout);
  std::fputc('\n', stdout);
}

// Splits NAME=VALUE; false without '='.
bool split_binding(char* arg, char** value) {
  char* eq = std::strchr(arg, '=');
  // The split needs a non-empty name before '='; the '=' is overwritten in place, so arg then
  // holds only the name.
  if (eq == nullptr || eq == arg) return false;
  *eq = 0;
  *value = eq + 1;
  return true;
}

}  // namespace

int cmd_xpath(int argc, char** argv) {
  ParseOptions po;
  bool count = false;
  const char* expr = nullptr;
  int first_file = argc;
  // The context exists before the options are read, so --ns and --var can be registered on it at
  // once.
  xmlXPathContext* ctxt = xmlXPathNewContext(nullptr);
  if (ctxt == nullptr) {
    std::fputs("quarnix xpath: out of memory\n", stderr);
    return 2;
  }
  // status stays -1 while the command line is fine; any error sets it and ends the loop.
  int status = -1;
  for (int i = 0; i < argc && status < 0; i++) {
    char* arg = argv[i];
    char* value = nullptr;
    bool has_value = i + 1 < argc;
    // Options are taken only before the expression; once it is set, the next word is the first
    // file.
    if (expr == nullptr && std::strcmp(arg, "--count") == 0) {
      count = true;
    } else if (expr == nullptr && std::strcmp(arg, "--ns") == 0 && has_value) {
      char* binding = argv[++i];
      if (!split_binding(binding, &value) ||
          xmlXPathRegisterNs(ctxt, reinterpret_cast<xmlChar*>(binding),
                             reinterpret_cast<xmlChar*>(value)) != 0) {
        std::fputs("quarnix xpath: --ns takes PREFIX=URI\n", stderr);
        status = 2;
      }
    } else if (expr == nullptr && std::strcmp(arg, "--var") == 0 && has_value) {
      char* binding = argv[++i];
      if (!split_binding(binding, &value) ||
          xmlXPathRegisterVariable(ctxt, reinterpret_cast<xmlChar*>(binding),
                                   xmlXPathNewCString(value)) != 0) {
        std::fputs("quarnix xpath: --var takes NAME=VALUE\n", stderr);
        status = 2;
      }
    } else if (expr == nullptr && parse_option(arg, &po)) {
      continue;
    } else if (expr == nullptr && std::strcmp(arg, "--") == 0) {
      // "--" makes the next word the expression, even one starting with "-".
      if (has_value) expr = argv[++i];
    } else if (expr == nullptr && arg[0] == '-' && arg[1] == '-') {
      status = unknown_option("xpath", arg);
    } else if (expr == nullptr) {
      expr = arg;
    } else {
      first_file = i;
      break;
    }
  }
  // Both an expression and at least one file are required.
  if (status < 0 && (expr == nullptr || first_file >= argc)) {
    std::fputs("quarnix xpath: usage: quarnix xpath [OPTIONS] EXPR FILE...\n", stderr);
    status = 2;
  }
  if (status >= 0) {
    xmlXPathFreeContext(ctxt);
    return status;
  }

  XPathRun run{expr};
  xmlXPathSetErrorHandler(ctxt, report_xpath_error, &run);
  xmlXPathContextSetCache(ctxt, 1, -1, 0);
  ctxt->flags = XPATH_FLAG_CHECK_NS;
  // The expression is compiled once and then evaluated against each file in turn.
  xmlXPathCompExpr* comp = xmlXPathCtxtCompile(ctxt, reinterpret_cast<const xmlChar*>(expr));
  if (comp == nullptr) {
    xmlXPathFreeContext(ctxt);
    return 2;
  }
  xmlBuffer* buf = xmlBufferCreate();
  // With more than one file, each output line starts with the file name and a colon.
  bool many = argc - first_file > 1;
  bool any_nodes = false, any_value = false;
  int failed_files = 0;
  for (int i = first_file; i < argc && buf != nullptr; i++) {
    bool ok;
    xmlDoc* doc = parse_file(argv[i], po, &ok);
    if (doc == nullptr) {
      failed_files++;
      continue;
    }
    // Evaluation starts at the document node of each file.
    ctxt->doc = doc;
    ctxt->node = reinterpret_cast<xmlNode*>(doc);
    run.reported = false;
    xmlXPathObject* res = xmlXPathCompiledEval(comp, ctxt);
    if (res == nullptr) {
      failed_files++;
    } else if (res->kind == XPATH_VALUE_NODESET || res->kind == XPATH_VALUE_TREE) {
      // An empty node set may have a null nodes pointer; it counts as 0.
      int n = res->nodes != nullptr ? res->nodes->nodeCount : 0;
      if (n > 0) any_nodes = true;
      if (count) {
        if (many) std::printf("%s:", argv[i]);
        std::printf("%d\n", n);
      } else {
        for (int k = 0; k < n; ++k) {
          if (many) std::printf("%s:", argv[i]);
          print_node(doc, res->nodes->nodeArray[k], buf);
        }
      }
    } else {
      // Any other result (number, string, boolean) is printed as its string value, and counts as a
      // value even when it is 0 or false.
      any_value = true;
      xmlChar* s = xmlXPathCastToString(res);
      if (many) std::printf("%s:", argv[i]);
      std::printf("%s\n", s != nullptr ? reinterpret_cast<const char*>(s) : "");
      xmlFree(s);
    }
    xmlXPathFreeObject(res);
    // The context's pointers are cleared before the document is freed, so none of them outlives
    // it.
    ctxt->doc = nullptr;
    ctxt->node = nullptr;
    xmlFreeDoc(doc);
  }
  bool failed = failed_files > 0;
  if (buf == nullptr) {
    std::fputs("quarnix xpath: out of memory\n", stderr);
    failed = true;
  }
  print_summary("xpath", argc - first_file, failed_files);
  xmlBufferFree(buf);
  xmlXPathFreeCompExpr(comp);
  xmlXPathFreeContext(ctxt);
  // Status 2 when a file failed or memory ran out, 1 when no file gave nodes or a value, otherwise
  // 0.
  if (failed) return 2;
  return any_nodes || any_value ? 0 : 1;
}

}  // namespace qxcli
