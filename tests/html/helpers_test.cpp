// Helpers shared by the HTML tests (see html_util.h); no tests of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "html/html_util.h"

namespace qxtest {
namespace {

// Converts a possibly null libxml string to std::string, mapping null to empty so names and
// contents can be concatenated without checks.
std::string s(const xmlChar* t) { return t != nullptr ? reinterpret_cast<const char*>(t) : ""; }

// Declared ahead because append_node and append_children call each other for nested elements.
void append_node(std::string& out, const xmlNode* n);

// Appends each sibling from first onward, separated by one space, with no leading or trailing
// space; siblings b and text "x" give "b 'x'".
void append_children(std::string& out, const xmlNode* first) {
  bool sep = false;
  for (const xmlNode* c = first; c != nullptr; c = c->nextSibling) {
    if (sep) out += ' ';
    append_node(out, c);
    sep = true;
  }
}

// Renders one node: an element as its name, then bracketed attributes, then parenthesised
// children; text in quotes; CDATA in braces; comments between comment markers; the DTD as "!name";
// any other node type as "?".
void append_node(std::string& out, const xmlNode* n) {
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      out += s(n->name);
      if (n->properties != nullptr) {
        out += '[';
        bool sep = false;
        for (const xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) {
          if (sep) out += ' ';
          out += s(a->name);
          // An attribute with no child text node is printed by name only, which is how "[a=v b]"
          // marks a valueless attribute.
          if (a->firstChild != nullptr) {
            // xmlNodeGetContent returns a newly allocated string of the attribute's children, so
            // it is freed right after it is copied.
            xmlChar* v = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
            out += '=' + s(v);
            xmlFree(v);
          }
          sep = true;
        }
        out += ']';
      }
      // Elements without children get no parentheses, so an empty br appears as just "br".
      if (n->firstChild != nullptr) {
        out += '(';
        append_children(out, n->firstChild);
        out += ')';
      }
      break;
    }
    case XML_TEXT_NODE:
      out += "'" + s(n->content) + "'";
      break;
    case XML_CDATA_SECTION_NODE:
      out += "{" + s(n->content) + "}";
      break;
    case XML_COMMENT_NODE:
      out += "<!--" + s(n->content) + "-->";
      break;
    case XML_DTD_NODE:
      out += "!" + s(n->name);
      break;
    default:
      out += "?";
      break;
  }
}

// Bridges the SAX callbacks to a SaxLog; sax_parse passes a pointer to one as the parser's user
// context.
struct Recorder {
  SaxLog* log;
  void add(std::string e) { log->events.push_back(std::move(e)); }
  // Merges consecutive character callbacks into one "text " event, so a run of text split across
  // calls (for example, when bytes are pushed one at a time) yields the same events for every
  // chunk size.
  void text(const xmlChar* ch, int len) {
    std::string t(reinterpret_cast<const char*>(ch), size_t(len));
    // rfind at position 0 tests for a "text " prefix; any start, end or comment event in between
    // begins a new text event.
    if (!log->events.empty() && log->events.back().rfind("text ", 0) == 0)
      log->events.back() += t;
    else
      log->events.push_back("text " + t);
  }
};

Recorder* rec(void* ctx) { return static_cast<Recorder*>(ctx); }

// atts holds name/value pairs ending in null; a null value marks an attribute written without "=",
// which is recorded by name only, as in "start p a=1 b".
void on_start(void* ctx, const xmlChar* name, const xmlChar** atts) {
  std::string e = "start " + s(name);
  for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
    e += " " + s(atts[i]);
    if (atts[i + 1] != nullptr) e += "=" + s(atts[i + 1]);
  }
  rec(ctx)->add(e);
}
void on_end(void* ctx, const xmlChar* name) { rec(ctx)->add("end " + s(name)); }
void on_text(void* ctx, const xmlChar* ch, int len) { rec(ctx)->text(ch, len); }
void on_comment(void* ctx, const xmlChar* text) { rec(ctx)->add("comment " + s(text)); }
void on_doctype(void* ctx, const xmlChar* name, const xmlChar* pub, const xmlChar* sys) {
  // Absent doctype identifiers are written as "null" to tell them apart from empty ones.
  auto opt = [](const xmlChar* t) { return t != nullptr ? s(t) : std::string("null"); };
  rec(ctx)->add("doctype " + opt(name) + "|" + opt(pub) + "|" + opt(sys));
}
// Installed as the structured error handler with the SaxLog itself as data, not the Recorder; each
// error is stored as "code message" with the message appended unchanged.
void on_error(void* data, const xmlError* err) {
  static_cast<SaxLog*>(data)->errors.push_back(std::to_string(err->code) + " " +
                                               (err->message != nullptr ? err->message : ""));
}

}  // namespace

// Renders only the children of node, never node itself; a null node gives an empty string.
std::string compact(const xmlNode* node) {
  std::string out;
  if (node != nullptr) append_children(out, node->firstChild);
  return out;
}

// Starts at the document's first child, so a DTD node, when present, shows as "!name" ahead of the
// root element.
std::string compact_doc(const xmlDoc* doc) {
  std::string out;
  if (doc != nullptr) append_children(out, doc->firstChild);
  return out;
}

// "test.html" only names the document; the length is cast to int, so the text must fit in an int.
xmlDoc* read_html(std::string_view text, int options, const char* encoding) {
  return htmlReadMemory(text.data(), int(text.size()), "test.html", encoding, options);
}

// A chunk of 0 becomes the whole text, or 1 for empty text so the loop step is never zero; 10
// bytes in chunks of 3 are pushed as 3, 3, 3 and 1, followed by an empty terminating call that
// ends the parse.
xmlDoc* push_html(std::string_view text, int options, size_t chunk, xmlCharEncoding enc) {
  htmlParserCtxt* ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "test.html", enc);
  if (ctxt == nullptr) return nullptr;
  htmlCtxtUseOptions(ctxt, options);
  if (chunk == 0) chunk = text.size() > 0 ? text.size() : 1;
  for (size_t i = 0; i < text.size(); i += chunk) {
    size_t n = std::min(chunk, text.size() - i);
    htmlParseChunk(ctxt, text.data() + i, int(n), 0);
  }
  htmlParseChunk(ctxt, nullptr, 0, 1);
  // The document is taken before the context is freed, and the caller owns it.
  xmlDoc* doc = xmlCtxtGetDocument(ctxt);
  htmlFreeParserCtxt(ctxt);
  return doc;
}

// Uses the same chunk loop as push_html, but with Recorder callbacks, and installs on_error after
// the context is created so errors from every chunk land in log->errors.
void sax_parse(std::string_view text, int options, SaxLog* log, size_t chunk,
               const char* encoding) {
  Recorder r{log};
  xmlSAXHandler sax;
  // Zeroing the handler leaves every unused callback null, so the parser skips those events;
  // initialized = 1 marks the struct as ready for use.
  std::memset(&sax, 0, sizeof(sax));
  sax.startElement = on_start;
  sax.endElement = on_end;
  sax.characters = on_text;
  // CDATA blocks and ignorable whitespace go to the text handler so they merge into the same "text
  // " events.
  sax.cdataBlock = on_text;
  sax.ignorableWhitespace = on_text;
  sax.comment = on_comment;
  sax.internalSubset = on_doctype;
  sax.initialized = 1;
  // Any non-null encoding selects UTF-8 from the start; null leaves the encoding to the parser's
  // own detection.
  htmlParserCtxt* ctxt = htmlCreatePushParserCtxt(
      &sax, &r, nullptr, 0, "test.html",
      encoding != nullptr ? XML_CHAR_ENCODING_UTF8 : XML_CHAR_ENCODING_NONE);
  // An ASSERT inside a void helper returns from it on failure, so nothing below runs with a null
  // context.
  ASSERT_NE(ctxt, nullptr);
  ctxt->errorHandler = on_error;
  ctxt->errorHandlerData = log;
  htmlCtxtUseOptions(ctxt, options);
  if (chunk == 0) chunk = text.size() > 0 ? text.size() : 1;
  for (size_t i = 0; i < text.size(); i += chunk)
    htmlParseChunk(ctxt, text.data() + i, int(std::min(chunk, text.size() - i)), 0);
  htmlParseChunk(ctxt, nullptr, 0, 1);
  htmlFreeParserCtxt(ctxt);
}

}  // namespace qxtest
