// Generated XML inputs for the parser benchmarks: three document shapes
// built in memory from a fixed seed, so every run and every peer parses
// the same bytes. Only predefined and character references are used, so
// parsers without DTD support read the same content.
#ifndef QUARNIX_BENCH_CORPUS_H
#define QUARNIX_BENCH_CORPUS_H

#include <cstddef>
#include <string>

namespace qxbench {

enum class Shape {
  kElements,  // dense markup: nested elements, many attributes, namespaces
  kText,      // long paragraphs with entity and character references
  kRecords,   // an indented data file of uniform records
};

inline constexpr Shape kShapes[] = {Shape::kElements, Shape::kText, Shape::kRecords};

// Short name of a shape: "elements", "text" or "records".
const char* shape_name(Shape shape);

// A well-formed UTF-8 document of the given shape, at least target_bytes
// long (it stops at the first whole unit past that). Same bytes for the
// same arguments.
std::string make_corpus(Shape shape, size_t target_bytes);

}  // namespace qxbench

#endif  // QUARNIX_BENCH_CORPUS_H
