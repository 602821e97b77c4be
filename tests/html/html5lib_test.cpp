// Runs the html5lib tokenizer tests (from the shared data folder) through
// the HTML parser in HTML5 mode and compares the reported events with the
// expected tokens. Initial states are reached by a start tag in front of
// the input whose element has that content mode. Mismatches are allowed
// only for the tokenizer's documented deviations, listed below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quarnix/quarnix.h"

namespace {

// ---- A small JSON reader ----

struct Json {
  // kind stays kNull unless a value sets it, which is how the "null" literal is represented.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  std::string str;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // Linear search that returns the first member with key, or null when there is none; a duplicate
  // key is stored, but only its first entry is found.
  const Json* get(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
};

class JsonReader {
 public:
  // Keeps a reference to text, so the string must outlive the reader.
  explicit JsonReader(const std::string& text) : s_(text) {}
  // Succeeds only when one value is read and nothing but whitespace follows it.
  bool parse(Json* out) {
    if (!value(out)) return false;
    ws();
    return pos_ == s_.size();
  }

 private:
  void ws() {
    while (pos_ < s_.size() && std::strchr(" \t\r\n", s_[pos_]) != nullptr) ++pos_;
  }
  // Encodes a code point as 1 to 4 UTF-8 bytes, chosen by its range; 0xE9 is below 0x800 and
  // becomes 0xC3 0xA9.
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  // Reads exactly four hex digits at pos_ and steps past them, and fails when fewer than four
  // characters remain.
  bool hex4(unsigned* v) {
    if (pos_ + 4 > s_.size()) return false;
    *v = unsigned(std::stoul(s_.substr(pos_, 4), nullptr, 16));
    pos_ += 4;
    return true;
  }
  // Expects pos_ on the opening quote and copies characters up to the closing quote, decoding
  // escapes; an escape not listed, such as \" or \\, keeps the character after the backslash.
  bool string(std::string* out) {
    if (s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        *out += c;
        continue;
      }
      char e = s_[pos_++];
      switch (e) {
        case 'n':
          *out += '\n';
          break;
        case 't':
          *out += '\t';
          break;
        case 'r':
          *out += '\r';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(pos_, 2, "\\u") == 0) {
            size_t save = pos_;
            pos_ += 2;
            unsigned lo = 0;
            if (hex4(&lo) && lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          if (cp >= 0xD800 && cp < 0xE000) {
            // A lone surrogate: kept as a marker the runner skips.
            *out += "\xED\xA0\x80";
          } else {
            put_utf8(*out, cp);
          }
          break;
        }
        default:
          *out += e;
          break;
      }
    }
    // Steps past the closing quote.
    ++pos_;
    return true;
  }
  // Chooses by the first non-whitespace character: object, array, string, a true/false/null
  // literal, or else a number kept as text in str.
  bool value(Json* out) {
    ws();
    if (pos_ >= s_.size()) return false;
    char c = s_[pos_];
    if (c == '{') {
      out->kind = Json::kObject;
      ++pos_;
      ws();
      // The comma operator steps past the brace and returns true for an empty object.
      if (s_[pos_] == '}') return ++pos_, true;
      for (;;) {
        ws();
        std::string key;
        if (!string(&key)) return false;
        ws();
        if (s_[pos_++] != ':') return false;
        Json v;
        if (!value(&v)) return false;
        out->members.emplace_back(key, std::move(v));
        ws();
        if (s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (s_[pos_] == '}') return ++pos_, true;
        return false;
      }
    }
    if (c == '[') {
      out->kind = Json::kArray;
      ++pos_;
      ws();
      if (s_[pos_] == ']') return ++pos_, true;
      for (;;) {
        Json v;
        if (!value(&v)) return false;
        out->items.push_back(std::move(v));
        ws();
        if (s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (s_[pos_] == ']') return ++pos_, true;
        return false;
      }
    }
    if (c == '"') {
      out->kind = Json::kString;
      return string(&out->str);
    }
    if (s_.compare(pos_, 4, "true") == 0) {
      out->kind = Json::kBool;
      out->boolean = true;
      pos_ += 4;
      return true;
    }
    if (s_.compare(pos_, 5, "false") == 0) {
      out->kind = Json::kBool;
      pos_ += 5;
      return true;
    }
    if (s_.compare(pos_, 4, "null") == 0) {
      pos_ += 4;
      return true;
    }
    // Numbers are not converted: a run of sign, digit, dot or exponent characters is kept as text,
    // and an empty run fails the parse.
    out->kind = Json::kNumber;
    while (pos_ < s_.size() && std::strchr("+-0123456789.eE", s_[pos_]) != nullptr)
      out->str += s_[pos_++];
    return !out->str.empty();
  }

  const std::string& s_;
  size_t pos_ = 0;
};

// "\\uHHHH" escapes of doubleEscaped tests.
std::string unescape_double(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 5 < in.size() + 0 && in[i + 1] == 'u') {
      unsigned cp = unsigned(std::stoul(in.substr(i + 2, 4), nullptr, 16));
      // Any surrogate escape makes the whole result just the lone-surrogate marker, which is
      // enough for the runner to skip the case.
      if (cp >= 0xD800 && cp < 0xE000) return std::string("\xED\xA0\x80");
      std::string enc;
      if (cp < 0x80) {
        enc += char(cp);
      } else if (cp < 0x800) {
        enc += char(0xC0 | (cp >> 6));
        enc += char(0x80 | (cp & 0x3F));
      } else {
        enc += char(0xE0 | (cp >> 12));
        enc += char(0x80 | ((cp >> 6) & 0x3F));
        enc += char(0x80 | (cp & 0x3F));
      }
      out += enc;
      // Steps over the 'u' and the first three hex digits; the loop's ++i steps past the fourth.
      i += 5;
    } else {
      out += in[i];
    }
  }
  return out;
}

// ---- Events to tokens ----

std::string str(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

// Holds tokens as "Kind|field|..." strings; both the parser's output and the expected output are
// built through it, so adjacent Character tokens merge the same way on both sides.
struct Tokens {
  std::vector<std::string> list;
  void text(const std::string& t) {
    if (!list.empty() && list.back().rfind("Character|", 0) == 0)
      list.back() += t;
    else
      list.push_back("Character|" + t);
  }
};

// Attributes go into a std::map so they print sorted by name, making the comparison independent of
// source order; emplace keeps the first of duplicate names.
void on_start(void* ctx, const xmlChar* name, const xmlChar** atts) {
  std::map<std::string, std::string> attrs;
  for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
    attrs.emplace(str(atts[i]), str(atts[i + 1]));
  std::string t = "StartTag|" + str(name);
  for (const auto& [k, v] : attrs) t += "|" + k + "=" + v;
  static_cast<Tokens*>(ctx)->list.push_back(t);
}
void on_end(void* ctx, const xmlChar* name) {
  static_cast<Tokens*>(ctx)->list.push_back("EndTag|" + str(name));
}
void on_text(void* ctx, const xmlChar* ch, int len) {
  static_cast<Tokens*>(ctx)->text(std::string(reinterpret_cast<const char*>(ch), size_t(len)));
}
void on_comment(void* ctx, const xmlChar* text) {
  static_cast<Tokens*>(ctx)->list.push_back("Comment|" + str(text));
}
// Null identifiers print as "<null>", and so does an empty name, matching how expected_tokens
// writes them.
void on_doctype(void* ctx, const xmlChar* name, const xmlChar* pub, const xmlChar* sys) {
  auto opt = [](const xmlChar* s) { return s != nullptr ? str(s) : std::string("<null>"); };
  std::string n = name != nullptr && name[0] != 0 ? str(name) : "<null>";
  static_cast<Tokens*>(ctx)->list.push_back("DOCTYPE|" + n + "|" + opt(pub) + "|" + opt(sys));
}

// Parses the whole input in HTML5 mode with no default DTD and no error reports, and returns only
// the tokens the callbacks saw; any document built is freed.
std::vector<std::string> run_parser(const std::string& input) {
  Tokens tokens;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof(sax));
  sax.startElement = on_start;
  sax.endElement = on_end;
  sax.characters = on_text;
  sax.cdataBlock = on_text;
  sax.ignorableWhitespace = on_text;
  sax.comment = on_comment;
  sax.internalSubset = on_doctype;
  sax.initialized = 1;
  htmlParserCtxt* ctxt = htmlNewSAXParserCtxt(&sax, &tokens);
  // A missing context gives a single sentinel token that matches no expected list, so the case
  // shows up as a failure.
  if (ctxt == nullptr) return {"<no context>"};
  xmlDoc* doc = htmlCtxtReadMemory(ctxt, input.data(), int(input.size()), nullptr, "UTF-8",
                                   HTML_PARSE_HTML5 | HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR);
  xmlFreeDoc(doc);
  htmlFreeParserCtxt(ctxt);
  return tokens.list;
}

// Turns html5lib output entries, arrays such as ["StartTag", name, {attributes}], into the same
// strings run_parser makes; with dbl, each string field goes through unescape_double first.
std::vector<std::string> expected_tokens(const Json& output, bool dbl) {
  Tokens t;
  for (const Json& tok : output.items) {
    const std::string& kind = tok.items[0].str;
    // Missing or non-string fields, such as JSON nulls, become "<null>", matching on_doctype.
    auto s = [&](size_t i) {
      if (i >= tok.items.size() || tok.items[i].kind != Json::kString) return std::string("<null>");
      return dbl ? unescape_double(tok.items[i].str) : tok.items[i].str;
    };
    if (kind == "Character") {
      t.text(s(1));
    } else if (kind == "StartTag") {
      std::map<std::string, std::string> attrs;
      // Only the name and the attribute object are read; any later array elements are ignored.
      for (const auto& m : tok.items[2].members) attrs.emplace(m.first, m.second.str);
      std::string line = "StartTag|" + s(1);
      for (const auto& [k, v] : attrs) line += "|" + k + "=" + v;
      t.list.push_back(line);
    } else if (kind == "EndTag") {
      t.list.push_back("EndTag|" + s(1));
    } else if (kind == "Comment") {
      t.list.push_back("Comment|" + s(1));
    } else if (kind == "DOCTYPE") {
      std::string n = s(1).empty() ? "<null>" : s(1);
      t.list.push_back("DOCTYPE|" + n + "|" + s(2) + "|" + s(3));
    }
  }
  return t.list;
}

// Lowercases ASCII letters only; every other byte is left unchanged.
std::string lower_copy(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

// The start tag that puts the tokenizer in state; empty when the state
// cannot be reached this way.
std::string prefix_for(const std::string& state, const std::string& last,
                       const std::string& input) {
  // With lastStartTag given, only that exact name is accepted; otherwise the first candidate whose
  // "</name" does not occur in the lowercased input wins, so the input cannot close the prefix
  // element early. RCDATA input "</title>x" therefore picks "textarea".
  auto pick = [&](std::initializer_list<const char*> names) -> std::string {
    if (!last.empty()) {
      for (const char* n : names)
        if (last == n) return last;
      return "";
    }
    std::string low = lower_copy(input);
    for (const char* n : names)
      if (low.find(std::string("</") + n) == std::string::npos) return n;
    return "";
  };
  // Data state uses an element name with no special content mode, so the input is tokenized as
  // ordinary data.
  if (state == "Data state") return "qxprefix";
  if (state == "PLAINTEXT state") return "plaintext";
  if (state == "RCDATA state") return pick({"title", "textarea"});
  if (state == "RAWTEXT state") return pick({"style", "xmp", "iframe", "noembed", "noframes"});
  if (state == "Script data state") return pick({"script"});
  // Any other state gets no prefix, and the case is counted as skipped.
  return "";
}

// Documented deviations: (file, description) pairs expected to differ.
// NUL in data (3), tags cut off by the end of input (4) and comments cut
// off by the end of input keeping trailing dashes (5).
const std::set<std::string>& known_deviations() {
  // Entries are "file: description" strings, compared with the key the test builds for each
  // mismatch.
  static const std::set<std::string> kKnown = {
#include "html5lib_deviations.inc"
  };
  return kKnown;
}

// An unopened file yields empty text, which then fails the JSON parse assertion.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs every case in each of its initial states and collects mismatches not listed as deviations;
// they are reported only after all files, so one run shows every failure.
TEST(Html5libTokenizer, AllCases) {
  std::string dir = std::string(QX_SHARED_DATA_DIR) + "/html5lib-tokenizer/";
  // Skips instead of failing when the shared data folder holds no tokenizer tests.
  if (!std::ifstream(dir + "test1.test").good())
    GTEST_SKIP() << "html5lib tokenizer tests not found in " << dir << " (shared data absent)";
  const char* files[] = {"contentModelFlags",
                         "domjs",
                         "entities",
                         "escapeFlag",
                         "namedEntities",
                         "numericEntities",
                         "pendingSpecChanges",
                         "test1",
                         "test2",
                         "test3",
                         "test4",
                         "unicodeChars",
                         "unicodeCharsProblematic"};
  int run = 0, skipped = 0, deviations = 0;
  std::vector<std::string> failures;
  for (const char* file : files) {
    std::string text = read_file(dir + file + ".test");
    Json root;
    ASSERT_TRUE(JsonReader(text).parse(&root)) << file;
    const Json* tests = root.get("tests");
    ASSERT_NE(tests, nullptr) << file;
    for (const Json& t : tests->items) {
      const Json* desc = t.get("description");
      const Json* input = t.get("input");
      const Json* output = t.get("output");
      if (desc == nullptr || input == nullptr || output == nullptr) continue;
      // doubleEscaped cases hold input and expected strings whose escapes must be decoded first.
      bool dbl = t.get("doubleEscaped") != nullptr && t.get("doubleEscaped")->boolean;
      std::string in = dbl ? unescape_double(input->str) : input->str;
      std::vector<std::string> want = expected_tokens(*output, dbl);
      // A case whose input or expected output holds the lone-surrogate marker is skipped in every
      // state.
      bool surrogate = in.find("\xED\xA0\x80") != std::string::npos;
      for (const std::string& w : want)
        if (w.find("\xED\xA0\x80") != std::string::npos) surrogate = true;
      // Without initialStates, a case runs once in Data state.
      std::vector<std::string> states = {"Data state"};
      if (const Json* st = t.get("initialStates")) {
        states.clear();
        for (const Json& s : st->items) states.push_back(s.str);
      }
      std::string last = t.get("lastStartTag") != nullptr ? t.get("lastStartTag")->str : "";
      for (const std::string& state : states) {
        std::string prefix = prefix_for(state, last, in);
        if (surrogate || prefix.empty()) {
          ++skipped;
          continue;
        }
        ++run;
        // The prefix start tag puts the tokenizer in the wanted state, and its own StartTag token
        // is removed before comparing; "<title>" plus "a&amp;b" must leave only "Character|a&b".
        std::vector<std::string> got = run_parser("<" + prefix + ">" + in);
        if (!got.empty() && got.front() == "StartTag|" + prefix) got.erase(got.begin());
        if (got == want) continue;
        std::string key = std::string(file) + ": " + desc->str;
        // A listed deviation is counted rather than failed, whichever state it occurred in.
        if (known_deviations().count(key) != 0) {
          ++deviations;
          continue;
        }
        std::string msg = key + " [" + state + "]\n  want:";
        for (const auto& w : want) msg += " {" + w + "}";
        msg += "\n  got: ";
        for (const auto& g : got) msg += " {" + g + "}";
        failures.push_back(msg);
      }
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // Fewer than 6000 runs fails the test, guarding against most cases being skipped.
  EXPECT_GT(run, 6000);
  std::printf(
      "html5lib: %d runs, %d skipped (CDATA state, surrogates, states not reachable), "
      "%d known deviations, %zu failures\n",
      run, skipped, deviations, failures.size());
}

}  // namespace
