// Expat as an event-parsing peer, kept in its own translation unit: its
// header and the quarnix headers both define XML_* names.
#ifndef QUARNIX_BENCH_PEER_EXPAT_H
#define QUARNIX_BENCH_PEER_EXPAT_H

#include <cstddef>
#include <cstdint>

namespace qxbench {

// What a parse saw. The benchmarks compare every parser with expat's counts
// before timing, so a parser that skips work cannot look fast.
struct ParseCounts {
  uint64_t elements = 0;
  uint64_t attributes = 0;  // namespace declarations excluded
  uint64_t text_bytes = 0;  // character data in element content
  bool operator==(const ParseCounts&) const = default;
};

// One parse with a fresh namespace-processing parser whose start, end and
// character handlers add to *counts. False if expat reports an error.
bool expat_parse(const char* doc, size_t size, ParseCounts* counts);

}  // namespace qxbench

#endif  // QUARNIX_BENCH_PEER_EXPAT_H
