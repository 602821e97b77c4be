// The automaton record shared by patterns and the construction interface:
// building, freezing, atom tests, the determinism check and the
// configuration sets (state plus counter values) the matchers walk.
#include <algorithm>
#include <cstring>
#include <new>

#include "quarnix/text.h"
#include "valid/regexp_internal.h"
#include "valid/unicode.h"

namespace qx::valid {

// ---- Graph ----

Graph::~Graph() {
  // The graph owns every state handle and atom, all from xmlMalloc; each atom's owned strings
  // (value, value2 and each range's block name) are freed before the atom itself.
  for (xmlAutomataState* s : states) xmlFree(s);
  for (Atom* a : atoms) {
    xmlFree(a->value);
    xmlFree(a->value2);
    for (Range& r : a->ranges) xmlFree(r.block);
    // Atoms are built with placement new in new_atom, so the destructor must run explicitly to
    // release the ranges vector before the raw memory is freed.
    a->~Atom();
    xmlFree(a);
  }
}

xmlAutomataState* Graph::new_state(int kind) {
  auto* s = static_cast<xmlAutomataState*>(xmlMalloc(sizeof(xmlAutomataState)));
  if (s == nullptr) return nullptr;
  // The number is taken before the push, so it equals the handle's index in states.
  s->no = static_cast<int>(states.size());
  s->kind = kind;
  // When the push fails, the handle is freed here and the caller gets null, so no unindexed state
  // is left behind.
  if (!states.push(s)) {
    xmlFree(s);
    return nullptr;
  }
  return s;
}

int Graph::new_atom(int kind) {
  void* mem = xmlMalloc(sizeof(Atom));
  if (mem == nullptr) return -1;
  Atom* a = new (mem) Atom{kind, 0, 0, nullptr, nullptr, Vec<Range>(kMaxStates), nullptr};
  if (!atoms.push(a)) {
    a->~Atom();
    xmlFree(a);
    return -1;
  }
  return static_cast<int>(atoms.size()) - 1;
}

int Graph::new_counter(int min, int max) {
  if (!counters.push(Counter{min, max})) return -1;
  return static_cast<int>(counters.size()) - 1;
}

bool Graph::add_trans(int from, int atom, int to, int counter, int count) {
  // Any lax all-group exit is recorded on the graph.
  if (count == kAllLaxCounter) has_lax = true;
  // Any new transition invalidates the first index, so freeze must run again before the graph is
  // walked.
  frozen = false;
  return trans.push(Trans{from, atom, to, counter, count});
}

bool Graph::freeze() {
  // Example: three states and transitions from 1, 0, 1 count into first as [0,1,2,0], and the
  // prefix sums give [0,1,3,3], so state 0 owns [0,1), state 1 owns [1,3) and state 2 owns the
  // empty [3,3).
  if (frozen) return true;
  // A counting sort: stable, so the construction order of choices stays.
  size_t ns = states.size();
  first.clear();
  if (!first.reserve(ns + 1)) return false;
  // ns+1 slots, so first[s+1] exists even for the last state.
  for (size_t s = 0; s <= ns; ++s) (void)first.push(0);
  for (const Trans& t : trans) first[static_cast<size_t>(t.from) + 1]++;
  for (size_t s = 0; s < ns; ++s) first[s + 1] += first[s];
  Vec<Trans> sorted(kMaxStates, 8);
  if (!sorted.reserve(trans.size())) return false;
  for (size_t i = 0; i < trans.size(); ++i) (void)sorted.push(Trans{});
  Vec<int> fill;
  // fill holds each state's next free slot; walking trans in order and advancing it keeps the
  // transitions from one state in the order they were added.
  if (!fill.append(first.data(), ns)) return false;
  for (const Trans& t : trans) sorted[static_cast<size_t>(fill[t.from]++)] = t;
  trans = std::move(sorted);
  frozen = true;
  return true;
}

void Graph::take(Graph& o) {
  states = std::move(o.states);
  atoms = std::move(o.atoms);
  trans = std::move(o.trans);
  counters = std::move(o.counters);
  first = std::move(o.first);
  // The scalar fields are copied, not moved, so o keeps its old values for them.
  negs = o.negs;
  frozen = o.frozen;
  has_lax = o.has_lax;
}

bool Graph::is_sink(int s) const {
  // A sink is a non-final state with no outgoing transitions; this reads first, so the graph must
  // be frozen.
  return states[s]->kind != kStateFinal && first[s] == first[s + 1];
}

// ---- Atom comparison ----

bool string_match(const xmlChar* token, const xmlChar* s) {
  // Null matches only null. Otherwise the strings are compared component by component, split at
  // '|', and a lone '*' on either side matches any component.
  if (token == nullptr || s == nullptr) return token == s;
  while (true) {
    const xmlChar* te = token;
    while (*te != 0 && *te != '|') ++te;
    const xmlChar* se = s;
    while (*se != 0 && *se != '|') ++se;
    bool star = (te - token == 1 && *token == '*') || (se - s == 1 && *s == '*');
    if (!star &&
        (te - token != se - s || std::memcmp(token, s, static_cast<size_t>(te - token)) != 0))
      return false;
    // Both strings must run out together. For example, "a|*" matches "a|b", but "a" does not match
    // "a|b".
    if (*te == 0 || *se == 0) return *te == *se;
    token = te + 1;
    s = se + 1;
  }
}

namespace {

// Code-point intervals an atom matches, when it is a plain character or a
// class of plain intervals without negation; false when unknown.
bool plain_intervals(const Atom* a, int* lo, int* hi, const Range** ranges, size_t* n) {
  if (a->kind == kAtomChar) {
    *lo = *hi = a->codepoint;
    *ranges = nullptr;
    *n = 0;
    return true;
  }
  // Negated atoms, and classes with negated, subtracted, escape or category items, give false,
  // which callers treat as unknown.
  if (a->kind != kAtomRanges || a->neg != 0) return false;
  for (const Range& r : a->ranges)
    if (r.neg != 0 || r.kind != kAtomChar) return false;
  *ranges = a->ranges.data();
  *n = a->ranges.size();
  return true;
}

}  // namespace

bool atoms_compete(const Atom* a, const Atom* b) {
  // A string atom never competes with a character atom. Two strings compete when either is
  // negated, since that case is not analysed.
  if (a->kind == kAtomString || b->kind == kAtomString) {
    if (a->kind != b->kind) return false;
    if (a->neg != 0 || b->neg != 0) return true;
    return string_match(a->value, b->value);
  }
  int alo = 0, ahi = 0, blo = 0, bhi = 0;
  const Range *ar, *br;
  size_t an, bn;
  // When either atom's intervals are unknown, the answer is the conservative true.
  if (!plain_intervals(a, &alo, &ahi, &ar, &an) || !plain_intervals(b, &blo, &bhi, &br, &bn))
    return true;
  Range one_a{0, kAtomChar, alo, ahi, nullptr}, one_b{0, kAtomChar, blo, bhi, nullptr};
  // A lone character is wrapped as a one-item range list, so a single loop covers both forms.
  if (ar == nullptr) ar = &one_a, an = 1;
  if (br == nullptr) br = &one_b, bn = 1;
  for (size_t i = 0; i < an; ++i)
    for (size_t j = 0; j < bn; ++j)
      if (ar[i].start <= br[j].end && br[j].start <= ar[i].end) return true;
  return false;
}

// ---- Determinism ----

int graph_determinist(const Graph& g) {
  size_t ns = g.states.size();
  Vec<unsigned> mark;
  Vec<int> stack, seen;
  if (!mark.reserve(ns)) return -1;
  for (size_t i = 0; i < ns; ++i) (void)mark.push(0);
  // The epoch numbers the current starting state, so mark[q]==epoch means q was already visited
  // from s, and mark needs no clearing between states.
  unsigned epoch = 0;
  for (size_t s = 0; s < ns; ++s) {
    // Consuming transitions reachable from s through epsilons (whatever
    // their counter conditions: a conservative answer).
    ++epoch;
    stack.clear();
    seen.clear();
    mark[s] = epoch;
    if (!stack.push(static_cast<int>(s))) return -1;
    while (!stack.empty()) {
      int q = stack.back();
      stack.pop_back();
      for (int t = g.first[q]; t < g.first[q + 1]; ++t) {
        const Trans& tr = g.trans[t];
        // Consuming transitions are collected as candidates, and epsilon targets are pushed at
        // most once per starting state.
        if (tr.atom >= 0) {
          if (!seen.push(t)) return -1;
        } else if (mark[tr.to] != epoch) {
          mark[tr.to] = epoch;
          if (!stack.push(tr.to)) return -1;
        }
      }
    }
    for (size_t i = 0; i < seen.size(); ++i) {
      const Trans& t1 = g.trans[seen[i]];
      for (size_t j = i + 1; j < seen.size(); ++j) {
        const Trans& t2 = g.trans[seen[j]];
        // Two moves to the same target with the same counter, on the same atom or on equal string
        // tokens of equal negation, are one choice and not a conflict.
        if (t1.to == t2.to && t1.counter == t2.counter) {
          const Atom* a = g.atoms[t1.atom];
          const Atom* b = g.atoms[t2.atom];
          if (t1.atom == t2.atom || (a->kind == kAtomString && b->kind == kAtomString &&
                                     a->neg == b->neg && xmlStrEqual(a->value, b->value)))
            continue;
        }
        // Any other pair whose atoms may share input makes the graph non-deterministic.
        if (atoms_compete(g.atoms[t1.atom], g.atoms[t2.atom])) return 0;
      }
    }
  }
  return 1;
}

// ---- Configuration sets ----

void ConfigSet::clear() {
  data_.clear();
  if (width_ == 1) {
    // Bumping the epoch drops every width-1 entry at once. When the epoch wraps to 0, the marks
    // are zeroed and counting restarts at 1, so an old mark can never equal the current epoch.
    if (++epoch_ == 0) {
      for (unsigned& m : marks_) m = 0;
      epoch_ = 1;
    }
  } else {
    // For wider configurations, a zero slot means empty, so zeroing the table empties the index.
    for (int& slot : table_) slot = 0;
  }
}

namespace {

size_t hash_config(const int* cfg, int width) {
  size_t h = 1469598103934665603ull;
  // An FNV-1a-style hash over whole ints rather than bytes.
  for (int i = 0; i < width; ++i) h = (h ^ static_cast<unsigned>(cfg[i])) * 1099511628211ull;
  return h;
}

}  // namespace

int ConfigSet::add(const int* cfg) {
  if (width_ == 1) {
    // The marks grow lazily to one per state, filled with zero, and zero never equals the current
    // epoch.
    if (marks_.size() < nstates_) {
      if (!marks_.reserve(nstates_)) return kStatusMemory;
      while (marks_.size() < nstates_) (void)marks_.push(0);
    }
    if (marks_[cfg[0]] == epoch_) return 0;
    if (!data_.push(cfg[0])) return kStatusMemory;
    marks_[cfg[0]] = epoch_;
    return 1;
  }
  size_t n = size();
  // The configuration cap applies only to the hashed, counter-carrying form.
  if (n >= kMaxConfigs) return kStatusLimit;
  // The table stays a power of two with at least twice the entries after this insert. For example,
  // with n=8 the table needs 18 slots, so 16 doubles to 32.
  if (table_.size() < 2 * (n + 1)) {
    size_t want = table_.empty() ? 16 : table_.size() * 2;
    while (want < 2 * (n + 1)) want *= 2;
    Vec<int> fresh;
    if (!fresh.reserve(want)) return kStatusMemory;
    for (size_t i = 0; i < want; ++i) (void)fresh.push(0);
    // Existing entries are rehashed by index and stored as index+1.
    for (size_t i = 0; i < n; ++i) {
      size_t h = hash_config(at(i), width_) & (want - 1);
      while (fresh[h] != 0) h = (h + 1) & (want - 1);
      fresh[h] = static_cast<int>(i) + 1;
    }
    table_ = std::move(fresh);
  }
  size_t mask = table_.size() - 1;
  size_t h = hash_config(cfg, width_) & mask;
  size_t bytes = static_cast<size_t>(width_) * sizeof(int);
  while (table_[h] != 0) {
    // Linear probing; an equal stored configuration means it is already present.
    if (std::memcmp(at(static_cast<size_t>(table_[h] - 1)), cfg, bytes) == 0) return 0;
    h = (h + 1) & mask;
  }
  if (!data_.append(cfg, static_cast<size_t>(width_))) return kStatusMemory;
  table_[h] = static_cast<int>(n) + 1;
  return 1;
}

bool ConfigSet::copy_from(const ConfigSet& o) {
  width_ = o.width_;
  nstates_ = o.nstates_;
  data_.clear();
  table_.clear();
  marks_.clear();
  return data_.append(o.data_.data(), o.data_.size());
}

namespace {

bool counter_ok(const Graph& g, const int* cfg, int c) {
  // Slot 0 of a configuration is the state, and counter c lives at slot 1+c.
  int v = cfg[1 + c];
  return v >= g.counters[c].min && v <= g.counters[c].max;
}

// The all-group exit: every other counter checked by the state's
// transitions is within its bounds.
bool all_counters_ok(const Graph& g, const int* cfg) {
  int s = cfg[0];
  for (int t = g.first[s]; t < g.first[s + 1]; ++t) {
    // Negative counts and indexes at or above the counter count are skipped.
    int c = g.trans[t].count;
    if (c >= 0 && c < static_cast<int>(g.counters.size()) && !counter_ok(g, cfg, c)) return false;
  }
  return true;
}

}  // namespace

int closure(const Graph& g, ConfigSet& set, bool at_end) {
  int width = set.width();
  // Up to 64 ints fit on the stack; wider configurations use the reserved heap buffer.
  int buf[64];
  Vec<int> big;
  int* cfg = buf;
  if (width > 64) {
    if (!big.reserve(static_cast<size_t>(width))) return kStatusMemory;
    cfg = big.data();
  }
  size_t bytes = static_cast<size_t>(width) * sizeof(int);
  // size() is read on each pass, so configurations added during the loop are expanded too;
  // duplicates are rejected by add, so the loop stops.
  for (size_t i = 0; i < set.size(); ++i) {
    int s = set.at(i)[0];
    for (int t = g.first[s]; t < g.first[s + 1]; ++t) {
      const Trans& tr = g.trans[t];
      if (tr.atom >= 0) continue;
      // A scratch copy is edited for each transition, leaving the stored configuration unchanged.
      std::memcpy(cfg, set.at(i), bytes);
      if (tr.count == kAllLaxCounter) {
        if (!at_end) continue;
      } else if (tr.count == kAllCounter) {
        if (!all_counters_ok(g, cfg)) continue;
      } else if (tr.count >= 0) {
        if (!counter_ok(g, cfg, tr.count)) continue;
        cfg[1 + tr.count] = 0;
      }
      if (tr.counter >= 0) {
        // A counter already at max blocks the transition, which keeps counter values bounded.
        if (cfg[1 + tr.counter] >= g.counters[tr.counter].max) continue;
        cfg[1 + tr.counter]++;
      }
      cfg[0] = tr.to;
      int r = set.add(cfg);
      // Both 1 (added) and 0 (already present) continue; only negative statuses stop the closure.
      if (r < 0) return r;
    }
  }
  return 0;
}

bool set_final(const Graph& g, const ConfigSet& set) {
  for (size_t i = 0; i < set.size(); ++i)
    if (g.is_final(set.at(i)[0])) return true;
  return false;
}

}  // namespace qx::valid
