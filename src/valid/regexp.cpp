// XML Schema regular expressions: the pattern parser (Thompson-style
// construction with counters for bounded repetitions), the character
// tests of atoms, and the one-shot matcher, which walks sets of
// configurations so that no pattern can make it backtrack without end.
#include <climits>
#include <cstring>
#include <new>

#include "quarnix/error.h"
#include "quarnix/text.h"
#include "runtime/error.h"
#include "valid/regexp_internal.h"
#include "valid/unicode.h"

namespace qx::valid {
namespace {

// The error code given to xmlRaiseError for every compile error.
constexpr int kErrRegexpCompile = 1450;
// Deepest nesting of parenthesised groups. Deeper patterns are an error, which bounds the parser's
// recursion.
constexpr int kMaxNesting = 50;
// Most configurations a single match may visit in total, beyond a few per
// character of the text.
constexpr size_t kMaxWork = 10000000;
// The budget checked after each character is kMaxWork plus 16 times the bytes consumed so far. For
// example, after 1000 bytes the limit is 10,016,000 configurations in total.
constexpr size_t kWorkPerChar = 16;

// kRange comes from {n,m}, and parse_piece folds it into the simpler kinds when the bounds allow.
enum Quant { kOnce, kOpt, kMult, kPlus, kRange };

bool is_letter(int c) { return xmlIsBaseChar(c) || xmlIsIdeographic(c); }

bool is_name_char(int c) {
  return is_letter(c) || xmlIsDigit(c) || c == '.' || c == '-' || c == '_' || c == ':' ||
         xmlIsCombining(c) || xmlIsExtender(c);
}

// 1 or 0 for a class kind (escape, category, block) on c; -1 for a block
// name that is not known.
int test_kind(int kind, int c, const xmlChar* block) {
  // The listed kinds are the escape classes. Any other kind is passed on as a Unicode category.
  switch (kind) {
    case kAtomAnyChar:
      return c != '\n' && c != '\r';
    case kAtomSpace:
      return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    case kAtomNotSpace:
      return !(c == ' ' || c == '\t' || c == '\n' || c == '\r');
    case kAtomInitName:
      return is_letter(c) || c == '_' || c == ':';
    case kAtomNotInitName:
      return !(is_letter(c) || c == '_' || c == ':');
    case kAtomNameChar:
      return is_name_char(c);
    case kAtomNotNameChar:
      return !is_name_char(c);
    case kAtomDecimal:
      return unicode_in_category(kUniNd, c);
    case kAtomNotDecimal:
      return !unicode_in_category(kUniNd, c);
    case kAtomRealChar:
      return !(unicode_in_category(kUniP, c) || unicode_in_category(kUniZ, c) ||
               unicode_in_category(kUniC, c));
    case kAtomNotRealChar:
      return unicode_in_category(kUniP, c) || unicode_in_category(kUniZ, c) ||
             unicode_in_category(kUniC, c);
    case kUniBlock:
      return unicode_in_block(c, block);
    default:
      return unicode_in_category(kind, c);
  }
}

}  // namespace

// 1 when atom accepts c, 0 when not, kStatusInternal for a character
// outside XML's or an unknown block.
int atom_test_char(const Atom* atom, int c) {
  // This check runs first, so a character outside XML's range fails for every atom kind.
  if (!xmlIsChar(static_cast<unsigned>(c))) return kStatusInternal;
  int r;
  switch (atom->kind) {
    case kAtomChar:
      r = c == atom->codepoint;
      break;
    case kAtomString:
    case kAtomEpsilon:
    case kAtomSubexpr:
      return 0;
    case kAtomRanges: {
      r = 0;
      for (const Range& it : atom->ranges) {
        int m;
        if (it.kind == kAtomChar) {
          m = c >= it.start && c <= it.end;
        } else {
          // A negative kind comes from \P{...} inside a class: the absolute kind is tested and the
          // result inverted.
          m = test_kind(it.kind < 0 ? -it.kind : it.kind, c, it.block);
          if (m < 0)
            m = 1;  // an unknown block inside a class counts as a match
          else if (it.kind < 0)
            m = !m;
        }
        // Ranges with neg 1 come from [^...] and those with neg 2 from a subtracted class. A hit
        // on either rejects c, and a miss on a neg 1 range accepts it. For [a-z-[aeiou]], 'b' is
        // accepted by a-z, while 'e' hits a neg 2 range and gives 0.
        if (m && it.neg != 0) return 0;
        if ((m && it.neg == 0) || (!m && it.neg == 1)) r = 1;
      }
      break;
    }
    default:
      r = test_kind(atom->kind, c, atom->value);
      if (r < 0) return kStatusInternal;
      break;
  }
  // atom->neg is set by parse_atom for a \P escape outside a class.
  return atom->neg ? !r : r;
}

namespace {

// A recursive-descent parser that writes states and transitions straight into g. Each piece is
// wired from an existing state to a new one. Once failed is set, the helpers do nothing and only
// the first error is reported.
struct Parser {
  const xmlChar* pattern;
  const xmlChar* cur;
  Graph* g;
  int depth = 0;
  bool failed = false;

  [[gnu::cold]] void error(const char* msg) {
    if (failed) return;
    failed = true;
    const xmlChar* text = reinterpret_cast<const xmlChar*>(msg);
    int offset = static_cast<int>(cur - pattern);
    // offset is the byte position in the pattern where the error was found. If raising the error
    // fails, a memory error is reported instead.
    if (qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_REGEXP,
                          kErrRegexpCompile, XML_ERR_FATAL, nullptr, 0, text, pattern, nullptr,
                          offset, 0, "failed to compile: %s\n", msg) < 0)
      qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
  }
  [[gnu::cold]] void oom() {
    if (failed) return;
    failed = true;
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
  }

  // The code point at cur (its byte length in *len); -1 after reporting
  // bad UTF-8; 0 at the end.
  int peek(int* len) {
    // ASCII takes 1 byte and the terminator 0. For other bytes, the length passed to
    // xmlGetUTF8Char stops at the first terminator within 4 bytes.
    if (*cur < 0x80) {
      *len = *cur == 0 ? 0 : 1;
      return *cur;
    }
    int n = 4;
    for (int i = 1; i < 4; ++i)
      if (cur[i] == 0) {
        n = i;
        break;
      }
    *len = n;
    int c = xmlGetUTF8Char(cur, len);
    if (c < 0) error("Invalid UTF-8");
    return c;
  }

  int new_state() {
    xmlAutomataState* s = g->new_state();
    if (s == nullptr) {
      oom();
      return -1;
    }
    return s->no;
  }
  void trans(int from, int atom, int to, int counter = -1, int count = -1) {
    // After a failure, further transitions are dropped.
    if (!failed && !g->add_trans(from, atom, to, counter, count)) oom();
  }
  int new_atom(int kind) {
    int a = g->new_atom(kind);
    if (a < 0) oom();
    return a;
  }
  // The block name is copied, and the caller keeps ownership of block. If the push fails, the copy
  // is freed.
  bool add_range(int atom, int neg, int kind, int start, int end, const xmlChar* block) {
    xmlChar* copy = nullptr;
    if (block != nullptr && (copy = xmlStrdup(block)) == nullptr) {
      oom();
      return false;
    }
    if (!g->atoms[atom]->ranges.push(Range{neg, kind, start, end, copy})) {
      xmlFree(copy);
      oom();
      return false;
    }
    return true;
  }

  void parse_regexp(int from, int to);
  void parse_branch(int from, int to);
  int parse_piece(int from);
  int parse_atom();
  int parse_escape_kind(xmlChar** block, int* neg);  // kind after '\' of p/P/class escapes
  int parse_category(xmlChar** block);
  void parse_class(int atom);
  void parse_class_items(int atom, int neg);
  int parse_quantifier(int* min, int* max);
  int parse_number();
};

// Every alternative runs between the same two states, so '|' adds branches that fan out from from
// and join at to.
void Parser::parse_regexp(int from, int to) {
  parse_branch(from, to);
  while (!failed && *cur == '|') {
    ++cur;
    parse_branch(from, to);
  }
}

void Parser::parse_branch(int from, int to) {
  // Pieces chain through fresh states, and a final epsilon joins the last one to to. An empty
  // branch is a plain epsilon from -> to.
  int prev = from;
  while (!failed && *cur != 0 && *cur != '|' && *cur != ')') prev = parse_piece(prev);
  if (!failed) trans(prev, -1, to);
}

int Parser::parse_number() {
  // Reads digits only. A value above INT_MAX gives -1, and callers report it as an improper
  // quantifier.
  if (*cur < '0' || *cur > '9') return -1;
  long long v = 0;
  while (*cur >= '0' && *cur <= '9') {
    v = v * 10 + (*cur - '0');
    if (v > INT_MAX) return -1;
    ++cur;
  }
  return static_cast<int>(v);
}

int Parser::parse_quantifier(int* min, int* max) {
  switch (*cur) {
    case '?':
      ++cur;
      return kOpt;
    case '*':
      ++cur;
      return kMult;
    case '+':
      ++cur;
      return kPlus;
    case '{':
      break;
    default:
      return kOnce;
  }
  ++cur;
  int n = parse_number();
  if (n < 0) {
    error("Improper quantifier");
    return kOnce;
  }
  // {n} gives min = max = n. {n,} gives INT_MAX, which parse_piece treats as unbounded.
  int m = n;
  if (*cur == ',') {
    ++cur;
    if (*cur == '}') {
      m = INT_MAX;
    } else {
      m = parse_number();
      if (m < 0) {
        error("Improper quantifier");
        return kOnce;
      }
      // An upper bound written as 0 is taken as n, so {3,0} acts as {3,3}.
      if (m == 0) m = n;
    }
  }
  if (*cur != '}') {
    error("Unterminated quantifier");
    return kOnce;
  }
  ++cur;
  if (m < n) {
    error("Improper quantifier");
    return kOnce;
  }
  *min = n;
  *max = m;
  return kRange;
}

int Parser::parse_piece(int from) {
  int bs = -1, be = -1, atom = -1;
  // A group is parsed between new states bs and be at one more level of nesting; atom stays -1.
  if (*cur == '(') {
    if (depth >= kMaxNesting) {
      error("xmlFAParseAtom: maximum nesting depth exceeded");
      return -1;
    }
    ++cur;
    bs = new_state();
    be = new_state();
    if (failed) return -1;
    ++depth;
    parse_regexp(bs, be);
    --depth;
    if (failed) return -1;
    if (*cur != ')') {
      error("xmlFAParseAtom: expecting ')'");
      return -1;
    }
    ++cur;
  } else {
    atom = parse_atom();
    if (failed) return -1;
  }
  int min = 1, max = 1;
  int q = parse_quantifier(&min, &max);
  if (failed) return -1;
  int to = new_state();
  if (failed) return -1;
  // A lone unquantified atom is a single transition from -> to, with no body states.
  if (atom >= 0 && q == kOnce) {
    trans(from, atom, to);
    return to;
  }
  // A quantified atom gets its own bs -> be body, so the wiring below is the same as for a group.
  if (atom >= 0) {
    bs = new_state();
    be = new_state();
    trans(bs, atom, be);
  }
  if (q == kRange) {
    // {0,0} matches only the empty string; the body is left unconnected.
    if (min == 0 && max == 0) {
      trans(from, -1, to);
      return to;
    }
    // Bounds that match a simple quantifier use epsilons without counters. For example, {1,}
    // becomes kPlus.
    if (min == 1 && max == 1)
      q = kOnce;
    else if (min == 0 && max == 1)
      q = kOpt;
    else if (min == 0 && max == INT_MAX)
      q = kMult;
    else if (min == 1 && max == INT_MAX)
      q = kPlus;
  }
  // kMult adds a back edge be -> bs, an exit be -> to and a bypass from -> to; kPlus is the same
  // without the bypass.
  trans(from, -1, bs);
  switch (q) {
    case kOnce:
      trans(be, -1, to);
      break;
    case kOpt:
      trans(be, -1, to);
      trans(from, -1, to);
      break;
    case kMult:
      trans(be, -1, bs);
      trans(be, -1, to);
      trans(from, -1, to);
      break;
    case kPlus:
      trans(be, -1, bs);
      trans(be, -1, to);
      break;
    default: {
      // The counter holds the passes through the body beyond the first.
      int c = g->new_counter((min > 1 ? min : 1) - 1, max - 1);
      if (c < 0) {
        oom();
        return -1;
      }
      // The back edge increments c, and the exit names c in its check slot. For example, {2,4}
      // makes bounds 1..3, so 2 to 4 passes give counter values 1 to 3. {0,3} makes bounds 0..2
      // plus the bypass.
      trans(be, -1, bs, c, -1);
      trans(be, -1, to, -1, c);
      if (min == 0) trans(from, -1, to);
      break;
    }
  }
  return failed ? -1 : to;
}

// Category name inside \p{...}: the kind; *block gets a block name.
int Parser::parse_category(xmlChar** block) {
  // "Is" followed by letters, digits or hyphens gives kUniBlock, with a copy of the name in *block
  // that the caller owns. Anything else must be a one-letter group with an optional second letter.
  int c0 = *cur;
  if (c0 == 'I') {
    ++cur;
    if (*cur != 's') {
      error("IsXXXX expected");
      return -1;
    }
    ++cur;
    const xmlChar* start = cur;
    while ((*cur >= 'a' && *cur <= 'z') || (*cur >= 'A' && *cur <= 'Z') ||
           (*cur >= '0' && *cur <= '9') || *cur == '-')
      ++cur;
    *block = xmlStrndup(start, static_cast<int>(cur - start));
    if (*block == nullptr) {
      oom();
      return -1;
    }
    return kUniBlock;
  }
  static constexpr struct {
    char group;
    int group_kind;
    const char* subs;  // second letters, in kind order after the group
  } kGroups[] = {{'L', kUniL, "ulmto"},   {'M', kUniM, "nce"}, {'N', kUniN, "dlo"},
                 {'P', kUniP, "cdseifo"}, {'Z', kUniZ, "slp"}, {'S', kUniS, "mcko"},
                 {'C', kUniC, "cfon"}};
  // Kinds are laid out as the group kind followed by its subcategories in the order of subs. For
  // example, "Lu" gives kUniL + 1 and "Lo" gives kUniL + 5. A second letter not in subs is left
  // unread, and the group kind is returned.
  for (const auto& gr : kGroups) {
    if (c0 != gr.group) continue;
    ++cur;
    for (int i = 0; gr.subs[i] != 0; ++i) {
      if (*cur == gr.subs[i]) {
        ++cur;
        return gr.group_kind + 1 + i;
      }
    }
    return gr.group_kind;
  }
  error("Unknown char property");
  return -1;
}

// After a backslash: class escapes and categories give a kind; other
// escapes give 0 with the character in *ch. -1 on error.
int Parser::parse_escape_kind(xmlChar** block, int* neg) {
  int e = *cur;
  *neg = e == 'P';
  switch (e) {
    case 's':
      ++cur;
      return kAtomSpace;
    case 'S':
      ++cur;
      return kAtomNotSpace;
    case 'i':
      ++cur;
      return kAtomInitName;
    case 'I':
      ++cur;
      return kAtomNotInitName;
    case 'c':
      ++cur;
      return kAtomNameChar;
    case 'C':
      ++cur;
      return kAtomNotNameChar;
    case 'd':
      ++cur;
      return kAtomDecimal;
    case 'D':
      ++cur;
      return kAtomNotDecimal;
    case 'w':
      ++cur;
      return kAtomRealChar;
    case 'W':
      ++cur;
      return kAtomNotRealChar;
    case 'p':
    case 'P': {
      ++cur;
      if (*cur != '{') {
        error("Expecting '{'");
        return -1;
      }
      ++cur;
      int kind = parse_category(block);
      if (!failed && *cur != '}') error("Expecting '}'");
      // On error, block is freed and cleared, so a caller's later free of it does nothing.
      if (failed) {
        xmlFree(*block);
        *block = nullptr;
        return -1;
      }
      ++cur;
      return kind;
    }
    // 0 means this is not a class escape. cur still points at the escape letter for
    // parse_char_escape.
    default:
      return 0;
  }
}

// A single-character escape after the backslash: the code point, or -1.
int parse_char_escape(Parser* p) {
  int e = *p->cur;
  switch (e) {
    case 'n':
      ++p->cur;
      return '\n';
    case 'r':
      ++p->cur;
      return '\r';
    case 't':
      ++p->cur;
      return '\t';
    case 'u': {
      ++p->cur;
      auto hex4 = [p]() -> int {
        int v = 0;
        for (int i = 0; i < 4; ++i) {
          int ch = *p->cur, d;
          if (ch >= '0' && ch <= '9')
            d = ch - '0';
          else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
          else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
          else {
            p->error("Expecting hex digit");
            return -1;
          }
          v = v * 16 + d;
          ++p->cur;
        }
        return v;
      };
      int v = hex4();
      if (v < 0) return -1;
      if (v >= 0xD800 && v <= 0xDBFF) {
        if (p->cur[0] != '\\' || p->cur[1] != 'u') {
          p->error("Invalid low surrogate pair code unit");
          return -1;
        }
        p->cur += 2;
        int lo = hex4();
        if (lo < 0) return -1;
        if (lo < 0xDC00 || lo > 0xDFFF) {
          p->error("Invalid low surrogate pair code unit");
          return -1;
        }
        v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
      }
      return v;
    }
    default:
      // Other escapes are accepted only for this punctuation, and each stands for itself.
      if (e != 0 && std::strchr("\"!#$%()*+,-./:;=>?@[\\]^`{|}~", e) != nullptr) {
        ++p->cur;
        return e;
      }
      p->error("Wrong escape sequence, misuse of character '\\'");
      return -1;
  }
}

// Returns the new atom's index, or -1 once failed is set.
int Parser::parse_atom() {
  int len;
  int c = peek(&len);
  if (failed) return -1;
  switch (c) {
    case '.':
      ++cur;
      return new_atom(kAtomAnyChar);
    case '[': {
      ++cur;
      int a = new_atom(kAtomRanges);
      if (a >= 0) parse_class(a);
      return failed ? -1 : a;
    }
    case '\\': {
      ++cur;
      xmlChar* block = nullptr;
      int neg = 0;
      int kind = parse_escape_kind(&block, &neg);
      if (failed) return -1;
      // For a class escape or category, the atom takes ownership of the block name as its value.
      if (kind > 0) {
        int a = new_atom(kind);
        if (a < 0) {
          xmlFree(block);
          return -1;
        }
        g->atoms[a]->value = block;
        g->atoms[a]->neg = neg;
        return a;
      }
      int ch = parse_char_escape(this);
      if (ch < 0) return -1;
      int a = new_atom(kAtomChar);
      if (a >= 0) g->atoms[a]->codepoint = ch;
      return a;
    }
    // A quantifier, closing bracket, '|' or the end where an atom is required is an error.
    case '*':
    case '+':
    case '?':
    case ']':
    case ')':
    case '|':
    case 0:
      error("Expecting a char range");
      return -1;
    default: {
      // A literal character; cur moves past its full UTF-8 length.
      cur += len;
      int a = new_atom(kAtomChar);
      if (a >= 0) g->atoms[a]->codepoint = c;
      return a;
    }
  }
}

// Items of the main class get neg 0, or 1 after '^'. Items of a class subtracted with "-[" get neg
// 2, which atom_test_char treats as exclusions.
void Parser::parse_class(int atom) {
  int neg = 0;
  if (*cur == '^') {
    ++cur;
    neg = 1;
  }
  parse_class_items(atom, neg);
  if (failed) return;
  if (*cur == '-' && cur[1] == '[') {
    cur += 2;
    if (*cur == '^') ++cur;
    parse_class_items(atom, 2);
    if (failed) return;
    // Two ']' are needed here: one closes the subtracted class and one the outer class.
    if (*cur == ']') ++cur;  // the subtracted class's ']'
    if (*cur != ']') {
      error("charClassExpr: ']' expected");
      return;
    }
    ++cur;
    return;
  }
  if (*cur != ']') {
    error("xmlFAParseCharClass: ']' expected");
    return;
  }
  ++cur;
}

// Items are read up to ']' or "-[". A class with no items is an error.
void Parser::parse_class_items(int atom, int neg) {
  bool first = true;
  while (!failed) {
    int len;
    int c = peek(&len);
    if (failed) return;
    if (c == 0) {
      error("Expecting ']'");
      return;
    }
    if (c == ']') {
      if (first) error("Expecting a char range");
      return;
    }
    // A '-' followed by '[' is left for parse_class to handle as subtraction.
    if (c == '-' && cur[1] == '[') return;  // subtraction follows
    if (c == '[') {
      error("Expecting a char range");
      return;
    }
    first = false;
    int start;
    if (c == '\\') {
      ++cur;
      xmlChar* block = nullptr;
      int inverted = 0;
      int kind = parse_escape_kind(&block, &inverted);
      if (failed) return;
      if (kind > 0) {
        // \P{...} inside a class: the kind is stored negated.
        bool ok = add_range(atom, neg, inverted ? -kind : kind, 0, 0, block);
        // add_range made its own copy, so the local block is freed on both outcomes.
        xmlFree(block);
        if (!ok) return;
        continue;
      }
      start = parse_char_escape(this);
      if (start < 0) return;
    } else {
      start = c;
      cur += len;
    }
    int end = start;
    // A '-' starts a range unless it ends the class or opens a subtraction. For example, "[a-]"
    // gives 'a' and a literal '-'.
    if (*cur == '-' && cur[1] != ']' && cur[1] != '[') {
      ++cur;
      int elen;
      int e = peek(&elen);
      if (failed) return;
      if (e == 0 || e == '[' || e == ']') {
        error("Expecting the end of a char range");
        return;
      }
      if (e == '\\') {
        ++cur;
        int x = *cur;
        // Only these escapes may end a range, so class escapes such as \d are refused there.
        if (x == 0 || std::strchr("nrt()*+-.?[\\]^{|}", x) == nullptr) {
          error("Invalid escape value");
          return;
        }
        end = parse_char_escape(this);
        if (end < 0) return;
      } else {
        end = e;
        cur += elen;
      }
      // For example, [z-a] is rejected.
      if (end < start) {
        error("End of range is before start of range");
        return;
      }
    }
    if (!add_range(atom, neg, kAtomChar, start, end, nullptr)) return;
  }
}

}  // namespace

// Decodes one character of text for the matchers: the code point, with
// its length in *len; kStatusUtf8 for bad input.
int decode_text_char(const xmlChar* p, int* len) {
  // Unlike Parser::peek, no error is raised. The length passed on is capped at the first
  // terminator within 4 bytes.
  if (*p < 0x80) {
    *len = 1;
    return *p;
  }
  int n = 4;
  for (int i = 1; i < 4; ++i)
    if (p[i] == 0) {
      n = i;
      break;
    }
  *len = n;
  int c = xmlGetUTF8Char(p, len);
  return c < 0 ? kStatusUtf8 : c;
}

}  // namespace qx::valid

using namespace qx::valid;
using qx::Vec;

QUARNIX_API xmlRegexpPtr xmlRegexpCompile(const xmlChar* regexp) {
  if (regexp == nullptr) return nullptr;
  void* mem = xmlMalloc(sizeof(xmlRegexp));
  if (mem == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
    return nullptr;
  }
  auto* re = new (mem) xmlRegexp{nullptr, {}, 0, -1};
  Parser p{regexp, regexp, &re->g};
  re->pattern = xmlStrdup(regexp);
  if (re->pattern == nullptr) p.oom();
  // The start and end states are created first, and the whole pattern is wired between them.
  int start = p.failed ? -1 : p.new_state();
  int end = p.failed ? -1 : p.new_state();
  if (!p.failed) {
    re->g.states[start]->kind = kStateStart;
    re->g.states[end]->kind = kStateFinal;
    p.parse_regexp(start, end);
    // parse_regexp stops at a ')' it cannot use, so leftover text such as a stray ')' is an error
    // here.
    if (!p.failed && *p.cur != 0) p.error("xmlFAParseRegExp: extra characters");
  }
  if (!p.failed && !re->g.freeze()) p.oom();
  if (p.failed) {
    // This also frees whatever was built before the failure.
    xmlRegFreeRegexp(re);
    return nullptr;
  }
  re->start = start;
  return re;
}

QUARNIX_API void xmlRegFreeRegexp(xmlRegexpPtr regexp) {
  if (regexp == nullptr) return;
  xmlFree(regexp->pattern);
  regexp->~xmlRegexp();
  xmlFree(regexp);
}

QUARNIX_API int xmlRegexpIsDeterminist(xmlRegexpPtr comp) {
  if (comp == nullptr) return -1;
  // A negative value means not yet computed; the result is then cached in determinist.
  if (comp->determinist < 0) {
    if (!comp->g.freeze()) return -1;
    int r = graph_determinist(comp->g);
    if (r < 0) return -1;
    comp->determinist = r;
  }
  return comp->determinist;
}

QUARNIX_API void xmlRegexpPrint(FILE*, xmlRegexpPtr) {}

QUARNIX_API int xmlRegexpExec(xmlRegexpPtr comp, const xmlChar* value) {
  if (comp == nullptr || value == nullptr) return -1;
  Graph& g = comp->g;
  if (!g.freeze()) return kStatusMemory;
  int width = 1 + static_cast<int>(g.counters.size());
  // Each call builds its own sets, so matching needs no exec context and shares no run state
  // between calls.
  ConfigSet cur, next;
  cur.init(width, g.states.size());
  next.init(width, g.states.size());
  Vec<int> cfg;
  if (!cfg.reserve(static_cast<size_t>(width))) return kStatusMemory;
  for (int i = 0; i < width; ++i) (void)cfg.push(0);
  cfg[0] = comp->start;
  int r = cur.add(cfg.data());
  if (r < 0) return r;
  if ((r = closure(g, cur, false)) < 0) return r;
  size_t work = 0;
  size_t bytes = static_cast<size_t>(width) * sizeof(int);
  // Each character steps every configuration through the matching character transitions and then
  // takes the epsilon closure of the result.
  for (const xmlChar* p = value; *p != 0;) {
    int len;
    int c = decode_text_char(p, &len);
    if (c < 0) return c;
    p += len;
    next.clear();
    for (size_t i = 0; i < cur.size(); ++i) {
      int s = cur.at(i)[0];
      for (int t = g.first[s]; t < g.first[s + 1]; ++t) {
        const Trans& tr = g.trans[t];
        if (tr.atom < 0) continue;
        int m = atom_test_char(g.atoms[tr.atom], c);
        // A negative test result, for a character outside XML's range or an unknown block, aborts
        // with that status.
        if (m < 0) return m;
        if (m == 0) continue;
        std::memcpy(cfg.data(), cur.at(i), bytes);
        if (tr.counter >= 0) {
          if (cfg[1 + tr.counter] >= g.counters[tr.counter].max) continue;
          cfg[1 + tr.counter]++;
        }
        cfg[0] = tr.to;
        if ((r = next.add(cfg.data())) < 0) return r;
      }
    }
    // When no configuration survives, the text does not match; this returns 0, not an error.
    if (next.size() == 0) return 0;
    if ((r = closure(g, next, false)) < 0) return r;
    work += next.size();
    // Exceeding the work budget returns kStatusLimit instead of continuing.
    if (work > kMaxWork + kWorkPerChar * static_cast<size_t>(p - value)) return kStatusLimit;
    std::swap(cur, next);
  }
  // The lax closure is applied only once, at the end of the text.
  if (g.has_lax && (r = closure(g, cur, true)) < 0) return r;
  return set_final(g, cur) ? 1 : 0;
}
