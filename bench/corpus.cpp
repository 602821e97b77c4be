// Generators of the benchmark documents. A small fixed-seed generator picks
// names, values and words, so the output depends only on the shape and the
// requested size.
#include "corpus.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace qxbench {
namespace {

// splitmix64: fast, well mixed, and the same on every platform.
class Rng {
 public:
  // Each generator builds its Rng from its own fixed seed. The sequence of values, and so the
  // document, depends only on the requested size.
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // Each call advances the state by a fixed constant. The shifts and multiplies that follow mix
    // the bits before the value is returned.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for the small n used here.
  unsigned below(unsigned n) { return unsigned(next() % n); }
  // N is deduced from the array type, so below(N) gives an index from 0 to N-1. For example,
  // kModes has 3 items and yields index 0, 1 or 2.
  template <size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
};

void append_int(std::string& out, unsigned long v) {
  // 24 bytes holds any 64-bit unsigned long in decimal, which is at most 20 digits, plus the
  // terminating NUL.
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lu", v);
  // snprintf returns the number of characters written, so only the digits are appended.
  out.append(buf, size_t(n));
}

// make_utf16 and make_latin1 search for the encoding text of this declaration and replace it.
// Changing this string means changing those searches too.
constexpr char kProlog[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Markup-dense catalog: three namespaces on the root, prefixed elements and
// attributes, a locally declared prefix in some groups, nesting to depth 7.
std::string make_elements(size_t target) {
  static const char* const kKinds[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  static const char* const kModes[] = {"strong", "weak", "none"};
  static const char* const kLangs[] = {"en", "fr", "de", "es"};
  Rng rng(0x51A7E1E4u);
  std::string out;
  // The extra reserve covers the overshoot, since the loop adds a whole group after the size test
  // passes.
  out.reserve(target + 4096);
  out += kProlog;
  out +=
      "<catalog xmlns=\"urn:qx:bench:catalog\" xmlns:m=\"urn:qx:bench:meta\" "
      "xmlns:x=\"urn:qx:bench:ext\" version=\"3\">\n";
  unsigned long entry = 0;
  // The size is tested only before each group, so the document ends after the first whole group
  // that passes target. The root is then closed after the loop.
  for (unsigned long group = 0; out.size() < target; ++group) {
    out += "<group id=\"g";
    append_int(out, group);
    out += "\" m:owner=\"team";
    append_int(out, rng.below(40));
    out += "\" m:rev=\"";
    append_int(out, rng.below(1000));
    out += "\">\n";
    // below(8) gives 0 to 7, so each group holds 4 to 11 entries.
    const unsigned entries = 4 + rng.below(8);
    // entry is never reset between groups, so every entry id in the document is unique.
    for (unsigned i = 0; i < entries; ++i, ++entry) {
      out += " <entry id=\"e";
      append_int(out, entry);
      out += "\" kind=\"";
      out += rng.pick(kKinds);
      // The fixed text pieces pad the random numbers into fixed-width fields. "20" plus 10..24
      // gives four digits, "-0" plus 1..9 gives 01..09, and "-1" plus 0..9 gives 10..19.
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
      // below(entry + 1) gives 0 to entry, so every reference names this entry or an earlier one.
      // For example, entry 0 can only point to #e0.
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
    // Groups 7, 15, 23 and so on get an extension block whose prefix is declared locally. Its
    // namespace name ends in group % 64, so group 7 and group 71 share the same name.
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
  // The split literal is needed: a \x escape takes every hex digit that follows it, so an "e"
  // written directly after \x9F would be read as part of the escape.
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
  // Only predefined entities and character references appear here, so any parser can read the text
  // without a DTD.
  static const char* const kRefs[] = {"&amp;",  "&lt;",   "&gt;",     "&quot;",
                                      "&apos;", "&#169;", "&#x2014;", "&#233;"};
  Rng rng(0x7E47B00Cu);
  std::string out;
  out.reserve(target + 8192);
  out += kProlog;
  out += "<book lang=\"en\">\n";
  // The loop checks the size only between chapters, so the book ends after the first whole chapter
  // past target.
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
      // line_start marks where the current output line began, so that wrapping measures only that
      // line.
      size_t line_start = out.size();
      const unsigned words = 80 + rng.below(120);
      for (unsigned w = 0; w < words; ++w) {
        if (w != 0) {
          // The length is counted in bytes, not characters. Once a line is longer than 72 bytes,
          // the next word starts on a new line instead of after a space, so lines holding
          // multibyte words wrap sooner.
          if (out.size() - line_start > 72) {
            out += '\n';
            line_start = out.size();
          } else {
            out += ' ';
          }
        }
        // roll is 0 to 47. Values 0 to 3 write a reference, which is 4 in 48 or one word in
        // twelve. Value 4 writes an emphasised word, and the other 43 values write a plain word.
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
        // About one word in ten gets punctuation after it, with comma and period equally likely.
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
  // The seed is fixed, so make_utf16 produces the same records as this function for the same size.
  Rng rng(0x2EC02D5u);
  std::string out;
  out.reserve(target + 1024);
  out += kProlog;
  out += "<dataset source=\"generated\" schema=\"2\">\n";
  // ids count up from 1 and are written in decimal, so each record's id attribute is unique and
  // numeric.
  for (unsigned long id = 1; out.size() < target; ++id) {
    // The two name parts are drawn once per record, so the name and email fields use the same
    // pair.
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
    // The integer part is 0 to 99999 and the fraction is 10 to 99, so there are always two
    // fraction digits, as in 4321.57. The content parses as a number.
    append_int(out, rng.below(100000));
    out += '.';
    append_int(out, 10 + rng.below(90));
    // As with the catalog dates, the fixed text and the random digits together form fields of
    // fixed width.
    out += "</amount>\n    <date>20";
    append_int(out, 10 + rng.below(15));
    out += "-1";
    append_int(out, rng.below(3));
    out += "-2";
    append_int(out, rng.below(9));
    out += "</date>\n    <city>";
    out += rng.pick(kCities);
    out += "</city>\n    <tags>";
    // There are 0 to 3 tags. With zero, the record gets an empty <tags></tags>.
    const unsigned tags = rng.below(4);
    for (unsigned t = 0; t < tags; ++t) {
      out += "<tag>";
      out += rng.pick(kTags);
      out += "</tag>";
    }
    out += "</tags>\n";
    // About one record in four gets a note whose text uses escaped ampersand and less-than
    // references.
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

// A product index: one empty element per item, each carrying 8 to 15
// attributes on wrapped lines, some long, some with references.
std::string make_attrs(size_t target) {
  static const char* const kColors[] = {"red", "green", "blue", "black", "white", "silver"};
  static const char* const kSizes[] = {"XS", "S", "M", "L", "XL"};
  static const char* const kWords[] = {"sturdy", "light",   "waterproof", "compact",  "classic",
                                       "quiet",  "modular", "recycled",   "foldable", "warm"};
  static const char* const kExtra[] = {"origin", "batch",  "shelf",  "supplier",
                                       "grade",  "season", "hs_code"};
  Rng rng(0xA77E5u);
  std::string out;
  out.reserve(target + 2048);
  out += kProlog;
  // xmlns:g declares the prefix used by the lat and lon attributes of every item.
  out += "<index xmlns:g=\"urn:qx:bench:geo\" generated=\"2024-05-01T00:00:00Z\">\n";
  for (unsigned long id = 1; out.size() < target; ++id) {
    out += "<item id=\"i";
    append_int(out, id);
    out += "\" sku=\"SKU-";
    // 100000 plus 0..899999 always gives six digits.
    append_int(out, 100000 + rng.below(900000));
    out += "\" price=\"";
    append_int(out, rng.below(1000));
    out += '.';
    append_int(out, 10 + rng.below(90));
    out += "\" qty=\"";
    append_int(out, rng.below(50));
    // The newline and spaces fall between attributes inside the start tag, where XML allows
    // whitespace.
    out += "\"\n      color=\"";
    out += rng.pick(kColors);
    out += "\" size=\"";
    out += rng.pick(kSizes);
    out += "\" g:lat=\"";
    append_int(out, rng.below(90));
    out += '.';
    append_int(out, 1000 + rng.below(9000));
    out += "\" g:lon=\"";
    append_int(out, rng.below(180));
    out += '.';
    append_int(out, 1000 + rng.below(9000));
    out += "\"\n      title=\"";
    const unsigned words = 3 + rng.below(10);
    for (unsigned w = 0; w < words; ++w) {
      if (w != 0) out += ' ';
      out += rng.pick(kWords);
    }
    // One title in three ends with escaped ampersand and quote references. Both branches supply
    // the closing quote.
    out += rng.below(3) == 0 ? " &amp; more &quot;new&quot;\"" : "\"";
    // extra is 0 to 7 and takes the names in array order, so no attribute name repeats within an
    // item. An item has 9 to 16 attributes in all.
    const unsigned extra = rng.below(unsigned(std::size(kExtra)) + 1);
    for (unsigned e = 0; e < extra; ++e) {
      out += ' ';
      out += kExtra[e];
      out += "=\"";
      append_int(out, rng.below(100000));
      out += '"';
    }
    out += "/>\n";
  }
  out += "</index>\n";
  return out;
}

// A catalog whose internal subset declares general entities (some nesting
// others, one holding markup) that the body references in nearly every
// text run and in some attribute values.
std::string make_entities(size_t target) {
  static const char* const kRefs[] = {"&co;",   "&addr;", "&lic;", "&mdash;",
                                      "&nbsp;", "&prod;", "&ver;", "&sig;"};
  static const char* const kWords[] = {"order",    "shipped", "from",    "the", "warehouse", "to",
                                       "customer", "with",    "invoice", "and", "receipt"};
  Rng rng(0xE7717E5u);
  std::string out;
  out.reserve(target + 2048);
  out += kProlog;
  // addr nests city, lic nests co, and sig expands to an element whose attribute refers to co. The
  // entities used in attribute values, co, prod and ver, hold no markup.
  out +=
      "<!DOCTYPE ledger [\n"
      "<!ENTITY co \"Example Shipping Company\">\n"
      "<!ENTITY city \"Porto\">\n"
      "<!ENTITY addr \"12 Harbour Street, &city;, Portugal\">\n"
      "<!ENTITY lic \"Carried under the terms of &co; general conditions, version 4.\">\n"
      "<!ENTITY mdash \"&#8212;\">\n"
      "<!ENTITY nbsp \"&#160;\">\n"
      "<!ENTITY prod \"Widget\">\n"
      "<!ENTITY ver \"4.2\">\n"
      "<!ENTITY sig \"<sig by='&co;'>&city;</sig>\">\n"
      "]>\n";
  out += "<ledger owner=\"&co;\">\n";
  for (unsigned long id = 1; out.size() < target; ++id) {
    out += "<entry n=\"";
    append_int(out, id);
    out += "\" by=\"&prod; &ver;\">";
    // Each entry has 6 to 19 words, and about one word in three is an entity reference.
    const unsigned words = 6 + rng.below(14);
    for (unsigned w = 0; w < words; ++w) {
      if (w != 0) out += ' ';
      out += rng.below(3) == 0 ? rng.pick(kRefs) : rng.pick(kWords);
    }
    out += "</entry>\n";
  }
  out += "</ledger>\n";
  return out;
}

// Decodes one UTF-8 sequence at s[i] (the generators write only valid
// UTF-8) and advances i.
unsigned next_code_point(const std::string& s, size_t& i) {
  // The caller's index moves past the lead byte here and past each continuation byte in the loop.
  // No check is made against the end of the string.
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  // The lead byte sets the length: 0xF0 and above has 3 continuation bytes, 0xE0 and above has 2,
  // and other non-ASCII leads have 1.
  const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // 0x3F >> more keeps the lead byte's payload bits: 0x1F for one continuation byte, 0x0F for two
  // and 0x07 for three.
  unsigned cp = c & (0x3Fu >> more);
  // Each continuation byte adds its low 6 bits. For example, C2 80 gives (0x02 << 6) | 0x00 =
  // 0x80.
  for (int k = 0; k < more; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
  return cp;
}

// The records document in UTF-16LE, with a byte order mark and the
// declaration naming the encoding.
std::string make_utf16(size_t target) {
  // Half the target is asked for because each ASCII byte becomes two bytes in UTF-16. The output
  // therefore lands near target, not exactly on it.
  std::string utf8 = make_records(target / 2);
  const std::string from = "encoding=\"UTF-8\"";
  // find relies on the declaration from kProlog, which make_records always writes first.
  utf8.replace(utf8.find(from), from.size(), "encoding=\"UTF-16\"");
  // FF FE is the byte order mark for little-endian UTF-16.
  std::string out = "\xFF\xFE";
  out.reserve(utf8.size() * 2 + 2);
  for (size_t i = 0; i < utf8.size();) {
    unsigned cp = next_code_point(utf8, i);
    auto unit = [&out](unsigned u) {
      // The low byte is written first, which is little-endian order, matching the mark.
      out += char(u & 0xFF);
      out += char(u >> 8);
    };
    // Code points above the BMP become a surrogate pair. For example, U+1F600 minus 0x10000 is
    // 0xF600, which gives the units 0xD800 + 0x3D and 0xDC00 + 0x200.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// The text document in ISO-8859-1; characters beyond it become character
// references.
std::string make_latin1(size_t target) {
  // The full target is used because most characters keep one byte in Latin-1.
  std::string utf8 = make_text(target);
  const std::string from = "encoding=\"UTF-8\"";
  utf8.replace(utf8.find(from), from.size(), "encoding=\"ISO-8859-1\"");
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const unsigned cp = next_code_point(utf8, i);
    // Code points below 0x100 become a single byte of the same value. Others become decimal
    // character references, so 0x2014 becomes "&#8212;".
    if (cp < 0x100) {
      out += char(cp);
    } else {
      out += "&#";
      append_int(out, cp);
      out += ';';
    }
  }
  return out;
}

// A news feed as a publisher writes it: a comment and a stylesheet
// instruction before the root, four namespaces, entries with escaped HTML
// titles, long tracking URLs, CDATA summaries and XHTML content.
std::string make_feed(size_t target) {
  static const char* const kWords[] = {"council", "approves", "new",     "harbour", "plan",
                                       "after",   "long",     "debate",  "over",    "costs",
                                       "local",   "schools",  "report",  "record",  "results",
                                       "storm",   "expected", "tonight", "in",      "the"};
  static const char* const kPeople[] = {"Ana Ribeiro", "Tom Okafor", "Mia Larsen", "Li Wei"};
  static const char* const kTopics[] = {"politics", "weather", "education", "sport", "business"};
  Rng rng(0xFEEDu);
  std::string out;
  out.reserve(target + 4096);
  out += kProlog;
  out += "<!-- generated by the qxbench feed writer -->\n";
  out += "<?xml-stylesheet type=\"text/xsl\" href=\"/styles/feed.xsl\"?>\n";
  out +=
      "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xml:lang=\"en\">\n"
      "  <title>Example News &#8211; Latest</title>\n"
      "  <link rel=\"self\" href=\"https://news.example.com/feed.xml\"/>\n"
      "  <updated>2024-05-01T12:00:00Z</updated>\n";
  // The lambda shares out and rng with the loop below. Each call appends n words separated by
  // single spaces.
  auto words = [&](unsigned n) {
    for (unsigned w = 0; w < n; ++w) {
      if (w != 0) out += ' ';
      out += rng.pick(kWords);
    }
  };
  for (unsigned long id = 1; out.size() < target; ++id) {
    out += "  <entry>\n    <id>urn:uuid:6f1c";
    // Adding 10000000 keeps this id field at a constant width as id grows.
    append_int(out, 10000000 + id);
    out += "-a1b2-4c3d-8e9f-00";
    append_int(out, 1000 + rng.below(9000));
    out += "</id>\n    <title type=\"html\">";
    words(4 + rng.below(6));
    // The title is escaped HTML. After the parser unescapes it, the text still holds "<b>&amp;"
    // for an HTML reader to decode a second time.
    out += " &lt;b&gt;&amp;amp; ";
    words(2);
    out +=
        "&lt;/b&gt;</title>\n    <link rel=\"alternate\" type=\"text/html\" "
        "href=\"https://news.example.com/2024/05/";
    append_int(out, 10 + rng.below(18));
    out += '/';
    for (unsigned w = 0; w < 5; ++w) {
      if (w != 0) out += '-';
      out += rng.pick(kWords);
    }
    // In the attribute, &amp; turns into the query string's ampersand separators after parsing.
    out += "?utm_source=feed&amp;utm_medium=atom&amp;utm_campaign=daily";
    append_int(out, rng.below(100));
    out += "\"/>\n    <updated>2024-05-";
    append_int(out, 10 + rng.below(18));
    out += "T1";
    append_int(out, rng.below(10));
    out += ":3";
    append_int(out, rng.below(10));
    out += ":00Z</updated>\n    <author><name>";
    out += rng.pick(kPeople);
    out += "</name></author>\n    <dc:subject>";
    out += rng.pick(kTopics);
    out += "</dc:subject>\n    <media:thumbnail url=\"https://cdn.example.com/img/";
    append_int(out, rng.below(1000000));
    // The CDATA section carries raw markup unescaped. None of the words contains "]]>", so the
    // section cannot end early.
    out += ".jpg\" width=\"640\" height=\"360\"/>\n    <summary type=\"html\"><![CDATA[<p>";
    words(12 + rng.below(20));
    out += " <a href=\"https://news.example.com/more\">more</a></p>]]></summary>\n";
    out += "    <!-- entry ";
    append_int(out, id);
    // The div declares the XHTML namespace as its own default, so its contents leave the
    // document's default namespace.
    out += " -->\n    <content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">";
    const unsigned paras = 2 + rng.below(4);
    for (unsigned p = 0; p < paras; ++p) {
      out += "<p>";
      words(20 + rng.below(30));
      out += " <a href=\"https://news.example.com/topic/";
      out += rng.pick(kTopics);
      out += "\">";
      out += rng.pick(kTopics);
      out += "</a> ";
      words(5 + rng.below(10));
      if (rng.below(3) == 0) {
        out += " <em>";
        words(2);
        out += "</em>";
      }
      out += ".</p>";
    }
    out += "</div></content>\n  </entry>\n";
  }
  out += "</feed>\n";
  return out;
}
}  // namespace

// Every enumerator returns from the switch. "?" is reached only for a value outside the
// enumerators.
const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::kElements:
      return "elements";
    case Shape::kText:
      return "text";
    case Shape::kRecords:
      return "records";
    case Shape::kAttrs:
      return "attrs";
    case Shape::kEntities:
      return "entities";
    case Shape::kUtf16:
      return "utf16";
    case Shape::kLatin1:
      return "latin1";
    case Shape::kFeed:
      return "feed";
  }
  return "?";
}

// This dispatches to one generator per shape. An empty string comes back only for a value that
// matches none of the cases.
std::string make_corpus(Shape shape, size_t target_bytes) {
  switch (shape) {
    case Shape::kElements:
      return make_elements(target_bytes);
    case Shape::kText:
      return make_text(target_bytes);
    case Shape::kRecords:
      return make_records(target_bytes);
    case Shape::kAttrs:
      return make_attrs(target_bytes);
    case Shape::kEntities:
      return make_entities(target_bytes);
    case Shape::kUtf16:
      return make_utf16(target_bytes);
    case Shape::kLatin1:
      return make_latin1(target_bytes);
    case Shape::kFeed:
      return make_feed(target_bytes);
  }
  return std::string();
}

}  // namespace qxbench
