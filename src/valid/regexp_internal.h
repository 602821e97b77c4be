// The automaton shared by the pattern compiler, the construction interface
// and the matchers: states, atoms (what a transition consumes), counters
// and transitions, plus the configuration sets the matchers run on.
#ifndef QUARNIX_SRC_VALID_REGEXP_INTERNAL_H
#define QUARNIX_SRC_VALID_REGEXP_INTERNAL_H

#include "quarnix/regexp.h"
#include "runtime/vec.h"

namespace qx::valid {

enum AtomKind : int {
  kAtomEpsilon = 1,
  kAtomChar = 2,
  kAtomRanges = 3,
  kAtomSubexpr = 4,
  kAtomString = 5,
  kAtomAnyChar = 6,
  kAtomSpace = 7,
  kAtomNotSpace = 8,
  kAtomInitName = 9,
  kAtomNotInitName = 10,
  kAtomNameChar = 11,
  kAtomNotNameChar = 12,
  kAtomDecimal = 13,
  kAtomNotDecimal = 14,
  kAtomRealChar = 15,
  kAtomNotRealChar = 16,
};

enum StateKind : int { kStateStart = 1, kStateFinal = 2, kStateTrans = 3, kStateSink = 4 };

inline constexpr int kAllCounter = 0x123456;     // epsilon after an all-group
inline constexpr int kAllLaxCounter = 0x123457;  // the same, only at the end

// Matching outcomes besides 1 (match) and 0 (no match).
inline constexpr int kStatusNotFound = -1;
inline constexpr int kStatusInternal = -4;
inline constexpr int kStatusMemory = -5;
inline constexpr int kStatusLimit = -6;
inline constexpr int kStatusUtf8 = -7;

// Most configurations (state and counter values) a matcher keeps at once:
// a bound on the time and memory of pathological patterns.
inline constexpr size_t kMaxConfigs = 10000;
// Most states or transitions one automaton may have.
inline constexpr size_t kMaxStates = 1000000;

// One item of a character class.
struct Range {
  int neg;         // 0 include, 1 negated by '^', 2 subtracted class
  int kind;        // kAtomChar for [start, end], else an escape or category kind
  int start, end;  // inclusive code points
  xmlChar* block;  // block name for block items (owned)
};

struct Atom {
  int kind;
  int neg;          // 1 for \P{..} and negated string atoms
  int codepoint;    // kAtomChar
  xmlChar* value;   // string token, or block name (owned)
  xmlChar* value2;  // display text "not ..." of negated string atoms (owned)
  Vec<Range> ranges;
  void* data;  // handed to the execution callback
};

struct Trans {
  int from;
  int atom;     // index in atoms, -1 for an epsilon
  int to;       // target state
  int counter;  // counter incremented when taken, -1 none
  int count;    // counter checked (and reset) when taken, -1 none
};

struct Counter {
  int min, max;
};

}  // namespace qx::valid

// A state handle of the construction interface.
struct xmlAutomataState {
  int no;    // index in the automaton
  int kind;  // StateKind
};

namespace qx::valid {

// An automaton under construction or compiled.
struct Graph {
  Vec<xmlAutomataState*> states{kMaxStates};
  Vec<Atom*> atoms{kMaxStates};
  Vec<Trans> trans{kMaxStates, 8};
  Vec<Counter> counters{kMaxStates};
  Vec<int> first;  // after freeze: transitions of state s are [first[s], first[s+1])
  int negs = 0;    // negated transitions
  bool frozen = false;
  bool has_lax = false;

  ~Graph();
  xmlAutomataState* new_state(int kind = kStateTrans);  // null on failure
  int new_atom(int kind);                               // index or -1
  int new_counter(int min, int max);                    // index or -1
  // Adds a transition (a repeated one is harmless: matchers merge
  // configurations).
  bool add_trans(int from, int atom, int to, int counter, int count);
  // Moves everything o holds into this (empty) graph.
  void take(Graph& o);
  // Sorts the transitions by source state and indexes them.
  bool freeze();
  bool is_final(int s) const { return states[s]->kind == kStateFinal; }
  bool is_sink(int s) const;
};

// 1 when the atoms can match some common input (conservative: 1 when
// unsure).
bool atoms_compete(const Atom* a, const Atom* b);
// Determinism of a frozen graph: 1, 0, or -1 on memory failure.
int graph_determinist(const Graph& g);
// 1 when the string atom's value matches s, honouring '*' components.
bool string_match(const xmlChar* token, const xmlChar* s);

// A set of configurations: a state and the counter values, stored flat.
class ConfigSet {
 public:
  void init(int width, size_t states) {
    width_ = width;
    nstates_ = states;
  }
  int width() const { return width_; }
  size_t size() const { return data_.size() / static_cast<size_t>(width_); }
  const int* at(size_t i) const { return data_.data() + i * static_cast<size_t>(width_); }
  void clear();
  // 1 added, 0 already there, kStatusMemory or kStatusLimit.
  int add(const int* cfg);
  bool copy_from(const ConfigSet& o);

 private:
  int width_ = 1;
  size_t nstates_ = 0;
  Vec<int> data_{kMaxConfigs * 64};
  Vec<unsigned> marks_;  // width 1: epoch per state
  unsigned epoch_ = 1;
  Vec<int> table_;  // width > 1: open addressing, config index + 1
};

// 1 when atom accepts the code point c, 0 when not, kStatusInternal for
// a character outside XML's or an unknown block.
int atom_test_char(const Atom* atom, int c);
// One character of matched text: the code point (length in *len), or
// kStatusUtf8.
int decode_text_char(const xmlChar* p, int* len);

// Epsilon closure of set over g in place; at_end allows the lax
// all-group exits. 0 or a negative status.
int closure(const Graph& g, ConfigSet& set, bool at_end);
// Whether some configuration of set is in a final state.
bool set_final(const Graph& g, const ConfigSet& set);

}  // namespace qx::valid

struct xmlRegexp {
  xmlChar* pattern;  // source text (owned) or null
  qx::valid::Graph g;
  int start;        // start state
  int determinist;  // -1 not computed yet, 0, 1
};

struct xmlAutomata {
  qx::valid::Graph g;
  int start;
  int error;  // a construction failure was recorded
};

#endif  // QUARNIX_SRC_VALID_REGEXP_INTERNAL_H
