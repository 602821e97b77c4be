// Mutation driver for deep runs without a fuzzing engine: takes the seeds
// of a corpus directory, mutates them (byte flips, insertions, deletions,
// splices, and XML-shaped edits) and runs each result through the target.
// The input being run is kept in a file so that a crash or hang leaves it.
// Usage: <driver> corpus-dir iterations [seed] [current-input-file]
#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Supplied by whichever fuzz target this driver is linked with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::string;

// Fragments that steer mutations toward the parser's harder paths.
const char* const kFragments[] = {
    "<a>",
    "</a>",
    "<a b='c'>",
    "<x:y xmlns:x='u'>",
    "</x:y>",
    "&amp;",
    "&#x10FFFF;",
    "&#0;",
    "&e;",
    "%p;",
    "<!DOCTYPE d [",
    "]>",
    "<!ENTITY e 'v&e;'>",
    "<!ENTITY % p '<!ENTITY f \"x\">'>",
    "<!ELEMENT a (b|c)*>",
    "<!ATTLIST a b CDATA #IMPLIED c ID #REQUIRED>",
    "<![CDATA[",
    "]]>",
    "<!--",
    "-->",
    "<?pi x?>",
    "<?xml version='1.0' encoding='UTF-16'?>",
    "<?xml version='1.0' encoding='ISO-8859-1'?>",
    "<?xml version='1.1'?>",
    "encoding='EBCDIC'",
    "<![INCLUDE[",
    "<![IGNORE[",
    "\r\n",
    "\r",
    "\x00",
    "\xff\xfe",
    "\xfe\xff",
    "\xef\xbb\xbf",
    "\xc3",
    "\xed\xa0\x80",
    "\xf4\x90\x80\x80",
    "<!ENTITY e SYSTEM 'x'>",
    "<!NOTATION n SYSTEM 'n'>",
    "<!ENTITY u SYSTEM 'x' NDATA n>",
    "xmlns='http://www.w3.org/XML/1998/namespace'",
    "xmlns:xml='x'",
    "xml:lang='en'",
    " a='1' a='2'",
    "&lt;",
    "&#38;#38;",
    "'",
    "\"",
    "<",
    ">",
};

// Applies one to four random edits to s in place, then caps it at 65536 bytes, the size the
// targets accept.
void mutate(Bytes& s, const std::vector<Bytes>& seeds, std::mt19937& rng) {
  // Returns 0 for n == 0, so empty strings and empty ranges still yield a usable position.
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  int edits = 1 + rng() % 4;
  for (int e = 0; e < edits; ++e) {
    // Ranges over 0..size, so insertions may also append at the end.
    size_t pos = pick(s.size() + 1);
    switch (rng() % 10) {
      case 0:
        // Flips one random bit of one byte.
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1 << (rng() % 8));
        break;
      case 1:
        s.insert(pos, 1, static_cast<char>(rng()));
        break;
      case 2:
        // Removes 1 to 8 bytes; std::string::erase clips a count that runs past the end.
        if (!s.empty()) s.erase(pick(s.size()), 1 + pick(8));
        break;
      case 3: {  // splice from another seed
        // main guarantees seeds is nonempty; substr clips the span at the end of the other seed.
        const Bytes& o = seeds[pick(seeds.size())];
        if (o.empty()) break;
        size_t from = pick(o.size());
        s.insert(pos, o.substr(from, 1 + pick(64)));
        break;
      }
      case 4:
      case 5: {
        const char* f = kFragments[pick(sizeof(kFragments) / sizeof(kFragments[0]))];
        // The "\x00" fragment has strlen 0, so a leading 0 byte is inserted as one explicit byte.
        s.insert(pos, f, f[0] == 0 ? 1 : strlen(f));
        break;
      }
      case 6: {  // duplicate a tag-like span
        // Starting at a random point, finds the next '<' and the '>' after it, then copies that
        // span, both ends included, to another random position.
        size_t lt = s.find('<', pick(s.size()));
        if (lt == Bytes::npos) break;
        size_t gt = s.find('>', lt);
        if (gt == Bytes::npos) break;
        s.insert(pick(s.size() + 1), s.substr(lt, gt - lt + 1));
        break;
      }
      case 7: {  // nest deeply
        // Depth 1 to 300 inserts balanced <n>...</n> pairs, at most 300 × 7 = 2100 bytes.
        int depth = 1 + pick(300);
        Bytes open, close;
        for (int i = 0; i < depth; ++i) open += "<n>";
        for (int i = 0; i < depth; ++i) close += "</n>";
        s.insert(pos, open + close);
        break;
      }
      case 8: {  // repeat a span
        if (s.empty()) break;
        size_t from = pick(s.size());
        Bytes span = s.substr(from, 1 + pick(16));
        // A span of up to 16 bytes is inserted up to 32 times at the same position.
        int times = 1 + pick(32);
        for (int i = 0; i < times; ++i) s.insert(pos, span);
        break;
      }
      default:
        // Reached by value 9; when pos equals the size, nothing is cut.
        if (pos < s.size()) s.resize(pos);  // truncate
        break;
    }
  }
  if (s.size() > 65536) s.resize(65536);
}

// Reads every directory entry whose name does not start with '.', including hidden files; files
// that fail to open are skipped.
std::vector<Bytes> load(const char* dir_name) {
  std::vector<Bytes> seeds;
  DIR* dir = opendir(dir_name);
  if (dir == nullptr) return seeds;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string path = std::string(dir_name) + "/" + e->d_name;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    Bytes b;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) b.append(buf, n);
    fclose(f);
    seeds.push_back(b);
  }
  closedir(dir);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s corpus-dir iterations [seed] [current-input-file]\n", argv[0]);
    return 2;
  }
  std::vector<Bytes> seeds = load(argv[1]);
  if (seeds.empty()) {
    fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  // A non-numeric count parses as 0, so nothing runs.
  long iterations = atol(argv[2]);
  // The default seed is 1. A seed repeats its sequence only with the same seeds loaded in the same
  // order, which depends on readdir.
  std::mt19937 rng(argc > 3 ? atoi(argv[3]) : 1);
  const char* current = argc > 4 ? argv[4] : "current-input.bin";
  for (long i = 0; i < iterations; ++i) {
    // Mutates a copy, so seeds stay unchanged for later picks and splices.
    Bytes s = seeds[rng() % seeds.size()];
    mutate(s, seeds, rng);
    // Written before running, so a crash or hang leaves the input on disk; each iteration
    // overwrites it.
    if (FILE* f = fopen(current, "wb")) {
      fwrite(s.data(), 1, s.size(), f);
      fclose(f);
    }
    auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    // Keep inputs that take long: a sign of quadratic work.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 1.0) {
      // The name carries the iteration index, for example current-input.bin.slow-42, so slow
      // inputs do not overwrite each other.
      std::string slow = std::string(current) + ".slow-" + std::to_string(i);
      if (FILE* f = fopen(slow.c_str(), "wb")) {
        fwrite(s.data(), 1, s.size(), f);
        fclose(f);
      }
      printf("slow input (%.1f s, %zu bytes) kept in %s\n", seconds, s.size(), slow.c_str());
    }
  }
  printf("%ld mutated inputs run\n", iterations);
  return 0;
}
