// Generated XML inputs for the parser benchmarks: document shapes built in
// memory from a fixed seed, so every run and every peer parses the same
// bytes. Only the entities shape declares entities of its own; the others
// use predefined and character references only, so parsers without DTD
// support read the same content.
#ifndef QUARNIX_BENCH_CORPUS_H
#define QUARNIX_BENCH_CORPUS_H

#include <cstddef>
#include <string>

namespace qxbench {

enum class Shape {
  kElements,  // dense markup: nested elements, many attributes, namespaces
  kText,      // long paragraphs with entity and character references
  kRecords,   // an indented data file of uniform records
  kAttrs,     // few elements carrying many attributes, some with references
  kEntities,  // an internal subset of general entities, referenced throughout
  kUtf16,     // the records document encoded as UTF-16LE with a byte order mark
  kLatin1,    // the text document encoded as ISO-8859-1
  kFeed,      // a news feed as published: namespaces, escaped and inline
              // markup, CDATA sections, comments and long URLs
};

inline constexpr Shape kShapes[] = {Shape::kElements, Shape::kText,  Shape::kRecords, Shape::kAttrs,
                                    Shape::kEntities, Shape::kUtf16, Shape::kLatin1,  Shape::kFeed};

// Short name of a shape: "elements", "text", "records", "attrs",
// "entities", "utf16", "latin1" or "feed".
const char* shape_name(Shape shape);

// A well-formed document of the given shape (UTF-8 except utf16 and latin1), at least target_bytes
// long (it stops at the first whole unit past that). Same bytes for the
// same arguments.
std::string make_corpus(Shape shape, size_t target_bytes);

}  // namespace qxbench

#endif  // QUARNIX_BENCH_CORPUS_H
