/* quarnix/quarnix.h - the whole public interface of the quarnix XML
 * toolkit. Including this header is enough for any caller. */
#ifndef QUARNIX_QUARNIX_H
#define QUARNIX_QUARNIX_H

#include <quarnix/runtime.h>
#include <quarnix/globals.h>
#include <quarnix/error.h>
#include <quarnix/encoding.h>
#include <quarnix/uri.h>
#include <quarnix/io.h>
#include <quarnix/valid.h>
#include <quarnix/regexp.h>
#include <quarnix/parser.h>
#include <quarnix/text.h>
#include <quarnix/buffer.h>
#include <quarnix/dict.h>
#include <quarnix/tree.h>
#include <quarnix/entities.h>
#include <quarnix/dtd.h>
#include <quarnix/tree_content.h>
#include <quarnix/save.h>
#include <quarnix/hash.h>
#include <quarnix/list.h>
#include <quarnix/sax2.h>
#include <quarnix/parser_lex.h>
#include <quarnix/parser_dtd.h>
#include <quarnix/tree_adopt.h>
#include <quarnix/module.h>
#include <quarnix/xlink.h>
#include <quarnix/debug.h>
#include <quarnix/xpath.h>
#include <quarnix/xmlwriter.h>
#include <quarnix/xmlreader.h>
#include <quarnix/html.h>
#include <quarnix/catalog.h>
#include <quarnix/c14n.h>
#include <quarnix/pattern.h>
#include <quarnix/xpointer.h>
#include <quarnix/xinclude.h>
#include <quarnix/schema_types.h>
#include <quarnix/schematron.h>

#endif /* QUARNIX_QUARNIX_H */
