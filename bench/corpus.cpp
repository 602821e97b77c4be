// Generators of the benchmark documents. A small fixed-seed generator picks
// names, values and words, so the output depends only on the shape and the
// requested size.
#include "corpus.h"

#include <cstdint>
#include <cstdio>

namespace qxbench {
namespace {

// splitmix64: fast, well mixed, and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for the small n used here.
  unsigned below(unsigned n) { return unsigned(next() % n); }
  template <size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
};

void append_int(std::string& out, unsigned long v) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lu", v);
  out.append(buf, size_t(n));
}

constexpr char kProlog[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Markup-dense catalog: three namespaces on the root, prefixed elements and
// attributes, a locally declared prefix in some groups, nesting to depth 7.
std::string make_elements(size_t target) {
  static const char* const kKinds[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  static const char* const kModes[] = {"strong", "weak", "none"};
  static const char* const kLangs[] = {"en", "fr", "de", "es"};
  Rng rng(0x51A7E1E4u);
  std::string out;
  out.reserve(target + 4096);
  out += kProlog;
  out +=
      "<catalog xmlns=\"urn:qx:bench:catalog\" xmlns:m=\"urn:qx:bench:meta\" "
      "xmlns:x=\"urn:qx:bench:ext\" version=\"3\">\n";
  unsigned long entry = 0;
  for (unsigned long group = 0; out.size() < target; ++group) {
    out += "<group id=\"g";
    append_int(out, group);
    out += "\" m:owner=\"team";
    append_int(out, rng.below(40));
    out += "\" m:rev=\"";
    append_int(out, rng.below(1000));
    out += "\">\n";
    const unsigned entries = 4 + rng.below(8);
    for (unsigned i = 0; i < entries; ++i, ++entry) {
      out += " <entry id=\"e";
      append_int(out, entry);
      out += "\" kind=\"";
      out += rng.pick(kKinds);
      out += "\" m:created=\"20";
      append_int(out, 10 + rng.below(15));
      out += "-0";
      append_int(out, 1 + rng.below(9));
      out += "-1";
      append_int(out, rng.below(10));
      out += "\" x:weight=\"0.";
      append_int(out, rng.below(100));
      out += "\"><m:label lang=\"";
      out += rng.pick(kLangs);
      out += "\" m:src=\"auto\">n";
      append_int(out, rng.below(5000));
      out += "</m:label><x:ref target=\"#e";
      append_int(out, rng.below(unsigned(entry + 1)));
      out += "\" x:mode=\"";
      out += rng.pick(kModes);
      out += "\"/><flags a=\"";
      append_int(out, rng.below(2));
      out += "\" b=\"";
      append_int(out, rng.below(2));
      out += "\" c=\"";
      append_int(out, rng.below(2));
      out += "\"/>";
      // A chain of nested parts, each with two attributes.
      const unsigned depth = rng.below(4);
      for (unsigned d = 0; d < depth; ++d) {
        out += "<part n=\"";
        append_int(out, d);
        out += "\" m:w=\"";
        append_int(out, rng.below(100));
        out += "\">";
      }
      for (unsigned d = 0; d < depth; ++d) out += "<leaf/></part>";
      out += "</entry>\n";
    }
    if (group % 8 == 7) {
      out += " <p:ext xmlns:p=\"urn:qx:bench:local";
      append_int(out, group % 64);
      out += "\" p:k=\"v\"><p:v p:n=\"";
      append_int(out, rng.below(100));
      out += "\"/><p:v p:n=\"";
      append_int(out, rng.below(100));
      out += "\" m:x=\"y\"/></p:ext>\n";
    }
    out += "</group>\n";
  }
  out += "</catalog>\n";
  return out;
}

// A book: chapters of long wrapped paragraphs, roughly one reference in
// twelve words (predefined entities and decimal and hexadecimal character
// references), some inline emphasis and some non-ASCII words.
std::string make_text(size_t target) {
  static const char* const kWords[] = {"the",
                                       "of",
                                       "and",
                                       "a",
                                       "to",
                                       "in",
                                       "is",
                                       "that",
                                       "it",
                                       "was",
                                       "for",
                                       "on",
                                       "are",
                                       "as",
                                       "with",
                                       "his",
                                       "they",
                                       "at",
                                       "be",
                                       "this",
                                       "from",
                                       "have",
                                       "or",
                                       "by",
                                       "one",
                                       "had",
                                       "not",
                                       "but",
                                       "what",
                                       "all",
                                       "were",
                                       "when",
                                       "we",
                                       "there",
                                       "can",
                                       "river",
                                       "mountain",
                                       "library",
                                       "parser",
                                       "document",
                                       "element",
                                       "attribute",
                                       "quietly",
                                       "northern",
                                       "harvest",
                                       "lantern",
                                       "orchard",
                                       "evening",
                                       "valley",
                                       "caf\xC3\xA9",
                                       "na\xC3\xAFve",
                                       "Stra\xC3\x9F"
                                       "e",
                                       "\xC3\xA9t\xC3\xA9",
                                       "se\xC3\xB1or",
                                       "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
                                       "\xE6\x96\x87\xE6\x9B\xB8",
                                       "government",
                                       "information",
                                       "throughout",
                                       "understanding",
                                       "nevertheless"};
  static const char* const kRefs[] = {"&amp;",  "&lt;",   "&gt;",     "&quot;",
                                      "&apos;", "&#169;", "&#x2014;", "&#233;"};
  Rng rng(0x7E47B00Cu);
  std::string out;
  out.reserve(target + 8192);
  out += kProlog;
  out += "<book lang=\"en\">\n";
  for (unsigned long chapter = 1; out.size() < target; ++chapter) {
    out += "<chapter n=\"";
    append_int(out, chapter);
    out += "\">\n<title>Chapter ";
    append_int(out, chapter);
    out += " &#8211; the ";
    out += rng.pick(kWords);
    out += "</title>\n";
    const unsigned paragraphs = 6 + rng.below(6);
    for (unsigned p = 0; p < paragraphs; ++p) {
      out += "<p>";
      size_t line_start = out.size();
      const unsigned words = 80 + rng.below(120);
      for (unsigned w = 0; w < words; ++w) {
        if (w != 0) {
          if (out.size() - line_start > 72) {
            out += '\n';
            line_start = out.size();
          } else {
            out += ' ';
          }
        }
        const unsigned roll = rng.below(48);
        if (roll < 4) {
          out += rng.pick(kRefs);
        } else if (roll == 4) {
          out += "<em>";
          out += rng.pick(kWords);
          out += "</em>";
        } else {
          out += rng.pick(kWords);
        }
        if (rng.below(10) == 0) out += rng.below(2) ? "," : ".";
      }
      out += "</p>\n";
    }
    out += "</chapter>\n";
  }
  out += "</book>\n";
  return out;
}

// A dataset of indented records with short text fields, numbers and dates;
// the indentation makes blank text between every pair of tags.
std::string make_records(size_t target) {
  static const char* const kGiven[] = {"Ada",   "Brian", "Chen",  "Dana",  "Emil",
                                       "Farah", "Goran", "Hana",  "Ivo",   "Jun",
                                       "Kai",   "Lena",  "Mateo", "Nadia", "Oskar"};
  static const char* const kFamily[] = {"Ito",   "Novak",  "Okafor", "Silva",  "Berg",
                                        "Kowal", "Martin", "Haddad", "Larsen", "Moreau"};
  static const char* const kCities[] = {"Lisbon", "Oslo", "Krak\xC3\xB3w", "Tunis",
                                        "Osaka",  "Lima", "Z\xC3\xBCrich", "Quito"};
  static const char* const kCurrencies[] = {"EUR", "USD", "JPY", "NOK"};
  static const char* const kStatus[] = {"active", "closed", "pending"};
  static const char* const kTags[] = {"priority", "archive", "review", "export", "audit"};
  Rng rng(0x2EC02D5u);
  std::string out;
  out.reserve(target + 1024);
  out += kProlog;
  out += "<dataset source=\"generated\" schema=\"2\">\n";
  for (unsigned long id = 1; out.size() < target; ++id) {
    const char* given = rng.pick(kGiven);
    const char* family = rng.pick(kFamily);
    out += "  <record id=\"";
    append_int(out, id);
    out += "\" status=\"";
    out += rng.pick(kStatus);
    out += "\">\n    <name>";
    out += given;
    out += ' ';
    out += family;
    out += "</name>\n    <email>";
    out += given;
    out += '.';
    out += family;
    out += "@example.org</email>\n    <amount currency=\"";
    out += rng.pick(kCurrencies);
    out += "\">";
    append_int(out, rng.below(100000));
    out += '.';
    append_int(out, 10 + rng.below(90));
    out += "</amount>\n    <date>20";
    append_int(out, 10 + rng.below(15));
    out += "-1";
    append_int(out, rng.below(3));
    out += "-2";
    append_int(out, rng.below(9));
    out += "</date>\n    <city>";
    out += rng.pick(kCities);
    out += "</city>\n    <tags>";
    const unsigned tags = rng.below(4);
    for (unsigned t = 0; t < tags; ++t) {
      out += "<tag>";
      out += rng.pick(kTags);
      out += "</tag>";
    }
    out += "</tags>\n";
    if (rng.below(4) == 0) {
      out += "    <note>Checked by ";
      out += rng.pick(kGiven);
      out += " &amp; ";
      out += rng.pick(kGiven);
      out += "; total &lt; limit</note>\n";
    }
    out += "  </record>\n";
  }
  out += "</dataset>\n";
  return out;
}

}  // namespace

const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::kElements:
      return "elements";
    case Shape::kText:
      return "text";
    case Shape::kRecords:
      return "records";
  }
  return "?";
}

std::string make_corpus(Shape shape, size_t target_bytes) {
  switch (shape) {
    case Shape::kElements:
      return make_elements(target_bytes);
    case Shape::kText:
      return make_text(target_bytes);
    case Shape::kRecords:
      return make_records(target_bytes);
  }
  return std::string();
}

}  // namespace qxbench
