// Where the text reader meets the streaming patterns and XInclude: the
// preservation patterns it matches nodes against, and the processing of
// an inclusion element the cursor arrives at.
#ifndef QUARNIX_SRC_STREAM_READER_HOOKS_H
#define QUARNIX_SRC_STREAM_READER_HOOKS_H

#include "stream/reader.h"

namespace qx::reader {

// True when a preservation pattern of the reader matches node.
bool match_patterns(xmlTextReader* r, xmlNode* node);

// Frees the reader's preservation patterns and empties the list.
void free_patterns(xmlTextReader* r);

// Processes node when it is an inclusion element. 0 (done or nothing to
// do), or -1 with the reader in error mode.
int process_xinclude(xmlTextReader* r, xmlNode* node);

// Frees the reader's XInclude context.
void free_xinclude(xmlTextReader* r);

}  // namespace qx::reader

#endif  // QUARNIX_SRC_STREAM_READER_HOOKS_H
