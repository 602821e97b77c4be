// The HTML tokenizer's driver interface for the entry points: the state
// machine over the current input, the end-of-document steps and the
// single-element parse.
#ifndef QUARNIX_SRC_HTML_TOKENIZER_H
#define QUARNIX_SRC_HTML_TOKENIZER_H

#include "quarnix/parser.h"

namespace qx::html {

// Runs the parser over the data of the current input from the state in
// ctxt->inputState. Without terminate it stops (returning errNo) where
// more data is needed; with terminate it reads to the end.
int run(xmlParserCtxt* ctxt, bool terminate);
// Closes open elements, checks the trailing input, sends endDocument and
// adds the default DOCTYPE.
void finish_document(xmlParserCtxt* ctxt);
// Closes every open element (not in HTML5 mode).
void close_all(xmlParserCtxt* ctxt);
// Parses one element at the current position and closes what is open.
void parse_element(xmlParserCtxt* ctxt);

}  // namespace qx::html

#endif  // QUARNIX_SRC_HTML_TOKENIZER_H
