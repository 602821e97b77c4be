// The automata construction interface (transitions on whole strings,
// counters, epsilons) and progressive execution: strings are pushed one at
// a time and the run keeps the set of configurations still possible, so a
// failure can list the strings that would have been accepted.
#include <cstdio>
#include <cstring>
#include <new>

#include "quarnix/error.h"
#include "quarnix/text.h"
#include "runtime/error.h"
#include "valid/regexp_internal.h"

using namespace qx::valid;
using qx::Vec;

// Execution state of one progressive run over a compiled regexp. Each configuration in the sets
// holds width ints: slot 0 is the state number and slot 1+k is the value of counter k, as set up
// in xmlRegNewExecCtxt. After each successful push, cur and next are swapped, so next holds
// nothing meaningful between calls.
struct xmlRegExecCtxt {
  int status;  // 0 running, else a negative status (sticky)
  xmlRegexp* regexp;
  xmlRegExecCallbacks callback;
  void* data;
  ConfigSet cur;   // configurations after the strings pushed so far
  ConfigSet next;  // scratch
  ConfigSet err;   // configurations where the last failure happened
  // True only when exec_fail copied cur into err after a not-found failure; otherwise
  // xmlRegExecErrInfo lists from cur.
  bool has_err;
  xmlChar* errString;  // string that failed (owned) or null
  // Holds width ints and is reused for each candidate configuration that exec_push builds.
  Vec<int> cfg;        // scratch configuration
};

namespace {

// Reports a memory error only for the first failure of am. It then sets the sticky error flag, and
// xmlAutomataCompile refuses any automaton with that flag.
[[gnu::cold]] void automata_oom(xmlAutomata* am) {
  if (am->error == 0) qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
  am->error = 1;
}

// The stored number must index states, and that slot must hold this very pointer. A state of
// another automaton, or a pointer that was never a state, gives -1.
int state_no(xmlAutomata* am, xmlAutomataState* s) {
  if (s == nullptr || s->no < 0 || static_cast<size_t>(s->no) >= am->g.states.size() ||
      am->g.states[s->no] != s)
    return -1;
  return s->no;
}

// The target: to, or a new state.
xmlAutomataState* target(xmlAutomata* am, xmlAutomataState* to) {
  // A given target must be a live state of am, or null is returned without any report. Only a
  // failed new_state goes through automata_oom.
  if (to != nullptr) return state_no(am, to) >= 0 ? to : nullptr;
  xmlAutomataState* s = am->g.new_state();
  if (s == nullptr) automata_oom(am);
  return s;
}

// A string atom for token (joined with token2 when it is non-empty).
int string_atom(xmlAutomata* am, const xmlChar* token, const xmlChar* token2, void* data,
                bool negated) {
  int a = am->g.new_atom(kAtomString);
  if (a < 0) {
    automata_oom(am);
    return -1;
  }
  Atom* atom = am->g.atoms[a];
  atom->data = data;
  // With a non-empty token2, the atom value becomes token, '|', token2. This is the form
  // xmlRegExecPushString2 builds from its two values, so both sides compare one joined string. For
  // example, "a" and "b" give "a|b". An empty token2 counts as absent.
  if (token2 != nullptr && token2[0] != 0) {
    xmlChar* v = xmlStrdup(token);
    v = v != nullptr ? xmlStrcat(v, reinterpret_cast<const xmlChar*>("|")) : nullptr;
    v = v != nullptr ? xmlStrcat(v, token2) : nullptr;
    atom->value = v;
  } else {
    atom->value = xmlStrdup(token);
  }
  if (atom->value == nullptr) {
    automata_oom(am);
    return -1;
  }
  // A negated atom also gets value2: "not " followed by value, cut to 199 bytes by snprintf.
  // list_values reports value2 instead of value for such atoms.
  if (negated) {
    atom->neg = 1;
    char buf[200];
    std::snprintf(buf, sizeof(buf), "not %s", reinterpret_cast<const char*>(atom->value));
    atom->value2 = xmlStrdup(reinterpret_cast<const xmlChar*>(buf));
    if (atom->value2 == nullptr) {
      automata_oom(am);
      return -1;
    }
  }
  return a;
}

// counter is the counter that exec_push increments when the transition is taken. count names the
// counter used in the check slot; -1 means none in either place.
bool add(xmlAutomata* am, int from, int atom, int to, int counter, int count) {
  if (!am->g.add_trans(from, atom, to, counter, count)) {
    automata_oom(am);
    return false;
  }
  return true;
}

xmlAutomataState* simple_trans(xmlAutomata* am, xmlAutomataState* from, xmlAutomataState* to,
                               const xmlChar* token, const xmlChar* token2, void* data,
                               bool negated) {
  // A null token or a foreign from state fails before anything is added to the graph.
  if (am == nullptr || token == nullptr || state_no(am, from) < 0) return nullptr;
  xmlAutomataState* t = target(am, to);
  if (t == nullptr) return nullptr;
  int a = string_atom(am, token, token2, data, negated);
  if (a < 0 || !add(am, from->no, a, t->no, -1, -1)) return nullptr;
  // negs counts negated atoms and is raised only after the transition exists.
  if (negated) am->g.negs++;
  return t;
}

// token repeated min..max times from -> to: entering consumes one,
// a middle state loops while the counter allows, and the exit checks it.
xmlAutomataState* counted_trans(xmlAutomata* am, xmlAutomataState* from, xmlAutomataState* to,
                                const xmlChar* token, const xmlChar* token2, int min, int max,
                                void* data) {
  if (am == nullptr || token == nullptr || state_no(am, from) < 0) return nullptr;
  xmlAutomataState* t = target(am, to);
  if (t == nullptr) return nullptr;
  // mid is the loop state. from to mid consumes the first token and bumps counter c. mid to mid
  // repeats while c is below its max. The epsilon from mid to t carries c in its check slot.
  xmlAutomataState* mid = am->g.new_state();
  if (mid == nullptr) {
    automata_oom(am);
    return nullptr;
  }
  int a = string_atom(am, token, token2, data, false);
  // The lower bound is at least 1 because every path through mid consumes a token and bumps c. For
  // example, min 0 and max 3 give counter bounds 1..3, and the epsilon added below serves the
  // empty case.
  int c = am->g.new_counter(min > 1 ? min : 1, max);
  // string_atom has already reported its own failure, so only a counter failure needs automata_oom
  // here.
  if (a < 0) return nullptr;
  if (c < 0) {
    automata_oom(am);
    return nullptr;
  }
  if (!add(am, from->no, a, mid->no, c, -1) || !add(am, mid->no, a, mid->no, c, -1) ||
      !add(am, mid->no, -1, t->no, -1, c))
    return nullptr;
  // For min 0, a direct epsilon from -> t allows zero occurrences.
  if (min == 0 && !add(am, from->no, -1, t->no, -1, -1)) return nullptr;
  return t;
}

}  // namespace

QUARNIX_API xmlAutomataPtr xmlNewAutomata(void) {
  void* mem = xmlMalloc(sizeof(xmlAutomata));
  if (mem == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
    return nullptr;
  }
  // The memory comes from xmlMalloc, so the object is built with placement new and destroyed by
  // hand in xmlFreeAutomata. The start state is made first, which is why xmlAutomataGetInitState
  // and xmlAutomataCompile use state 0.
  auto* am = new (mem) xmlAutomata{{}, 0, 0};
  if (am->g.new_state(kStateStart) == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
    xmlFreeAutomata(am);
    return nullptr;
  }
  return am;
}

QUARNIX_API void xmlFreeAutomata(xmlAutomataPtr am) {
  if (am == nullptr) return;
  am->~xmlAutomata();
  xmlFree(am);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataGetInitState(xmlAutomataPtr am) {
  if (am == nullptr || am->g.states.empty()) return nullptr;
  return am->g.states[0];
}

QUARNIX_API int xmlAutomataSetFinalState(xmlAutomataPtr am, xmlAutomataStatePtr state) {
  if (am == nullptr || state_no(am, state) < 0) return -1;
  // Only the kind changes. The state keeps any transitions it already has or gets later.
  state->kind = kStateFinal;
  return 0;
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewState(xmlAutomataPtr am) {
  if (am == nullptr) return nullptr;
  return target(am, nullptr);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewTransition(xmlAutomataPtr am,
                                                         xmlAutomataStatePtr from,
                                                         xmlAutomataStatePtr to,
                                                         const xmlChar* token, void* data) {
  return simple_trans(am, from, to, token, nullptr, data, false);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewTransition2(xmlAutomataPtr am,
                                                          xmlAutomataStatePtr from,
                                                          xmlAutomataStatePtr to,
                                                          const xmlChar* token,
                                                          const xmlChar* token2, void* data) {
  return simple_trans(am, from, to, token, token2, data, false);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewNegTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                                       xmlAutomataStatePtr to, const xmlChar* token,
                                                       const xmlChar* token2, void* data) {
  return simple_trans(am, from, to, token, token2, data, true);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewCountTrans(xmlAutomataPtr am,
                                                         xmlAutomataStatePtr from,
                                                         xmlAutomataStatePtr to,
                                                         const xmlChar* token, int min, int max,
                                                         void* data) {
  // Count transitions allow min 0, which adds the epsilon bypass, but need max of at least 1. For
  // example, min 0 with max 0 is refused.
  if (min < 0 || max < min || max < 1) return nullptr;
  return counted_trans(am, from, to, token, nullptr, min, max, data);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewCountTrans2(
    xmlAutomataPtr am, xmlAutomataStatePtr from, xmlAutomataStatePtr to, const xmlChar* token,
    const xmlChar* token2, int min, int max, void* data) {
  if (min < 0 || max < min || max < 1) return nullptr;
  return counted_trans(am, from, to, token, token2, min, max, data);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewOnceTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                                        xmlAutomataStatePtr to,
                                                        const xmlChar* token, int min, int max,
                                                        void* data) {
  // Unlike the count variants, min 0 is refused here, so counted_trans never adds its bypass
  // epsilon for these.
  if (min < 1 || max < min) return nullptr;
  return counted_trans(am, from, to, token, nullptr, min, max, data);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewOnceTrans2(
    xmlAutomataPtr am, xmlAutomataStatePtr from, xmlAutomataStatePtr to, const xmlChar* token,
    const xmlChar* token2, int min, int max, void* data) {
  if (min < 1 || max < min) return nullptr;
  return counted_trans(am, from, to, token, token2, min, max, data);
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewEpsilon(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                                      xmlAutomataStatePtr to) {
  if (am == nullptr || state_no(am, from) < 0) return nullptr;
  xmlAutomataState* t = target(am, to);
  // An epsilon has atom -1 and uses neither counter slot.
  if (t == nullptr || !add(am, from->no, -1, t->no, -1, -1)) return nullptr;
  return t;
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewAllTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                                       xmlAutomataStatePtr to, int lax) {
  if (am == nullptr || state_no(am, from) < 0) return nullptr;
  xmlAutomataState* t = target(am, to);
  // The check slot holds kAllCounter or kAllLaxCounter instead of a counter index; a non-zero lax
  // selects the lax one.
  if (t == nullptr || !add(am, from->no, -1, t->no, -1, lax != 0 ? kAllLaxCounter : kAllCounter))
    return nullptr;
  return t;
}

QUARNIX_API int xmlAutomataNewCounter(xmlAutomataPtr am, int min, int max) {
  if (am == nullptr) return -1;
  // Returns the new counter's number, or -1 after reporting the memory failure.
  int c = am->g.new_counter(min, max);
  if (c < 0) automata_oom(am);
  return c;
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewCountedTrans(xmlAutomataPtr am,
                                                           xmlAutomataStatePtr from,
                                                           xmlAutomataStatePtr to, int counter) {
  // The counter must already exist. This epsilon puts it in the increment slot, while
  // xmlAutomataNewCounterTrans puts it in the check slot.
  if (am == nullptr || state_no(am, from) < 0 || counter < 0 ||
      static_cast<size_t>(counter) >= am->g.counters.size())
    return nullptr;
  xmlAutomataState* t = target(am, to);
  if (t == nullptr || !add(am, from->no, -1, t->no, counter, -1)) return nullptr;
  return t;
}

QUARNIX_API xmlAutomataStatePtr xmlAutomataNewCounterTrans(xmlAutomataPtr am,
                                                           xmlAutomataStatePtr from,
                                                           xmlAutomataStatePtr to, int counter) {
  if (am == nullptr || state_no(am, from) < 0 || counter < 0 ||
      static_cast<size_t>(counter) >= am->g.counters.size())
    return nullptr;
  xmlAutomataState* t = target(am, to);
  if (t == nullptr || !add(am, from->no, -1, t->no, -1, counter)) return nullptr;
  return t;
}

QUARNIX_API xmlRegexpPtr xmlAutomataCompile(xmlAutomataPtr am) {
  // An automaton that ever hit an allocation failure is never compiled.
  if (am == nullptr || am->error != 0) return nullptr;
  if (!am->g.freeze()) {
    automata_oom(am);
    return nullptr;
  }
  void* mem = xmlMalloc(sizeof(xmlRegexp));
  if (mem == nullptr) {
    automata_oom(am);
    return nullptr;
  }
  // The graph is handed over by take. start is 0 because xmlNewAutomata creates the start state
  // first. determinist starts at -1, which xmlRegexpIsDeterminist reads as not yet computed.
  auto* re = new (mem) xmlRegexp{nullptr, {}, 0, -1};
  re->g.take(am->g);
  re->start = 0;
  return re;
}

QUARNIX_API int xmlAutomataIsDeterminist(xmlAutomataPtr am) {
  if (am == nullptr) return -1;
  // Unlike xmlRegexpIsDeterminist, the result is computed on every call and not cached.
  if (!am->g.freeze()) return -1;
  return graph_determinist(am->g);
}

// ---- Progressive execution ----

QUARNIX_API xmlRegExecCtxtPtr xmlRegNewExecCtxt(xmlRegexpPtr comp, xmlRegExecCallbacks callback,
                                                void* data) {
  if (comp == nullptr || comp->g.states.empty()) return nullptr;
  if (!comp->g.freeze()) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
    return nullptr;
  }
  void* mem = xmlMalloc(sizeof(xmlRegExecCtxt));
  if (mem == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
    return nullptr;
  }
  auto* exec = new (mem) xmlRegExecCtxt{0, comp, callback, data, {}, {}, {}, false, nullptr, {}};
  // Each configuration holds one slot for the state plus one per counter. For example, 2 counters
  // give width 3.
  int width = 1 + static_cast<int>(comp->g.counters.size());
  size_t ns = comp->g.states.size();
  exec->cur.init(width, ns);
  exec->next.init(width, ns);
  exec->err.init(width, ns);
  // cfg gets width zeros, so every counter starts at 0; only slot 0 is then set to the start
  // state.
  bool ok = exec->cfg.reserve(static_cast<size_t>(width));
  for (int i = 0; ok && i < width; ++i) (void)exec->cfg.push(0);
  if (ok) {
    exec->cfg[0] = comp->start;
    // The initial set is the start configuration plus every configuration reachable from it
    // without consuming a string.
    ok = exec->cur.add(exec->cfg.data()) > 0 && closure(comp->g, exec->cur, false) == 0;
  }
  if (!ok) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_REGEXP, nullptr);
    // errString is still null here, and the sets' destructors handle whatever init allocated.
    xmlRegFreeExecCtxt(exec);
    return nullptr;
  }
  return exec;
}

QUARNIX_API void xmlRegFreeExecCtxt(xmlRegExecCtxtPtr exec) {
  if (exec == nullptr) return;
  xmlFree(exec->errString);
  exec->~xmlRegExecCtxt();
  xmlFree(exec);
}

namespace {

// Records a failure on value: the configurations it met and a copy.
int exec_fail(xmlRegExecCtxt* exec, const xmlChar* value, int status) {
  // The status is stored for every failure, and exec_push then returns it for all later pushes.
  // Only kStatusNotFound also saves cur and the failing string for xmlRegExecErrInfo.
  exec->status = status;
  if (status != kStatusNotFound) return status;
  exec->has_err = exec->err.copy_from(exec->cur);
  xmlFree(exec->errString);
  exec->errString = nullptr;
  // If the string cannot be copied, the failure becomes kStatusMemory.
  if (value != nullptr && (exec->errString = xmlStrdup(value)) == nullptr)
    exec->status = kStatusMemory;
  return exec->status;
}

// Returns 1 when the set after value contains a final configuration, 0 when the run can go on, or
// a negative status. A null value means end of input.
int exec_push(xmlRegExecCtxt* exec, const xmlChar* value, void* data, bool two_part) {
  if (exec == nullptr || exec->regexp == nullptr) return -1;
  if (exec->status != 0) return exec->status;
  const Graph& g = exec->regexp->g;
  if (value == nullptr) {
    // At end of input, if no configuration is final and the graph has lax parts, a lax closure is
    // tried on a copy in next, so cur stays as it was.
    bool fin = set_final(g, exec->cur);
    if (!fin && g.has_lax) {
      if (!exec->next.copy_from(exec->cur)) return exec_fail(exec, nullptr, kStatusMemory);
      int r = closure(g, exec->next, true);
      if (r < 0) return exec_fail(exec, nullptr, r);
      fin = set_final(g, exec->next);
    }
    return fin ? 1 : exec_fail(exec, nullptr, kStatusNotFound);
  }
  int width = exec->cur.width();
  size_t bytes = static_cast<size_t>(width) * sizeof(int);
  int* cfg = exec->cfg.data();
  // For every configuration and every string transition out of its state whose atom matches, a
  // copy with the new state and any bumped counter goes into next.
  exec->next.clear();
  for (size_t i = 0; i < exec->cur.size(); ++i) {
    int s = exec->cur.at(i)[0];
    for (int t = g.first[s]; t < g.first[s + 1]; ++t) {
      const Trans& tr = g.trans[t];
      if (tr.atom < 0) continue;
      const Atom* atom = g.atoms[tr.atom];
      bool match = atom->kind == kAtomString && string_match(atom->value, value);
      // A negated atom matches only in a two-part push, and then only where the plain comparison
      // fails. A single-string push never takes it.
      if (atom->neg) match = two_part && !match;
      if (!match) continue;
      std::memcpy(cfg, exec->cur.at(i), bytes);
      if (tr.counter >= 0) {
        // A counter already at its max blocks the transition. For example, max 3 allows at most
        // three increments along one path.
        if (cfg[1 + tr.counter] >= g.counters[tr.counter].max) continue;
        cfg[1 + tr.counter]++;
      }
      cfg[0] = tr.to;
      int r = exec->next.add(cfg);
      if (r < 0) return exec_fail(exec, value, r);
      // The callback fires once per matching transition, so one push may call it several times.
      if (exec->callback != nullptr && atom->data != nullptr && data != nullptr)
        exec->callback(exec->data, atom->value, atom->data, data);
    }
  }
  // When no configuration survives, cur is left as it was and copied into err.
  if (exec->next.size() == 0) return exec_fail(exec, value, kStatusNotFound);
  int r = closure(g, exec->next, false);
  if (r < 0) return exec_fail(exec, value, r);
  // Swapping keeps both buffers allocated for the next push.
  std::swap(exec->cur, exec->next);
  return set_final(g, exec->cur) ? 1 : 0;
}

// Lists the strings acceptable from set: accepted ones first, then those
// leading to dead ends.
int list_values(const xmlRegExecCtxt* exec, const ConfigSet& set, int* nbval, int* nbneg,
                xmlChar** values, int* terminal) {
  // On entry, *nbval is the capacity of values. On return, *nbval and *nbneg count what was
  // written.
  if (nbval == nullptr || nbneg == nullptr || values == nullptr || *nbval <= 0) return -1;
  const Graph& g = exec->regexp->g;
  int max = *nbval, n = 0;
  int counts[2] = {0, 0};
  // Pass 0 collects strings whose transition leads to a non-sink state, and pass 1 those that lead
  // to a sink. Both passes share one duplicate check over values, and n < max stops both once the
  // array is full.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < set.size() && n < max; ++i) {
      const int* cfg = set.at(i);
      int s = cfg[0];
      for (int t = g.first[s]; t < g.first[s + 1] && n < max; ++t) {
        const Trans& tr = g.trans[t];
        if (tr.atom < 0) continue;
        if (tr.counter >= 0 && cfg[1 + tr.counter] >= g.counters[tr.counter].max) continue;
        if (g.is_sink(tr.to) != (pass == 1)) continue;
        const Atom* atom = g.atoms[tr.atom];
        // The stored pointers are the atoms' own strings, not copies, so they live as long as the
        // regexp.
        xmlChar* v = atom->neg ? atom->value2 : atom->value;
        bool dup = false;
        for (int k = 0; k < n && !dup; ++k) dup = xmlStrEqual(values[k], v);
        if (dup) continue;
        values[n++] = v;
        counts[pass]++;
      }
    }
  }
  *nbval = counts[0];
  *nbneg = counts[1];
  // terminal tells whether the listed set already contains a final configuration.
  if (terminal != nullptr) *terminal = set_final(g, set) ? 1 : 0;
  return 0;
}

}  // namespace

QUARNIX_API int xmlRegExecPushString(xmlRegExecCtxtPtr exec, const xmlChar* value, void* data) {
  return exec_push(exec, value, data, false);
}

QUARNIX_API int xmlRegExecPushString2(xmlRegExecCtxtPtr exec, const xmlChar* value,
                                      const xmlChar* value2, void* data) {
  if (exec == nullptr || exec->regexp == nullptr) return -1;
  // Without a second value, this is a plain push.
  if (value2 == nullptr) return exec_push(exec, value, data, false);
  if (exec->status != 0) return exec->status;
  if (value == nullptr) return exec_push(exec, nullptr, data, false);
  size_t l1 = std::strlen(reinterpret_cast<const char*>(value));
  size_t l2 = std::strlen(reinterpret_cast<const char*>(value2));
  xmlChar local[150];
  xmlChar* buf = local;
  // The joined string needs l1 + 1 + l2 + 1 bytes. For example, l1 100 and l2 48 need exactly 150
  // bytes and still fit the local buffer.
  if (l1 + l2 + 2 > sizeof(local)) {
    buf = static_cast<xmlChar*>(xmlMallocAtomic(l1 + l2 + 2));
    if (buf == nullptr) {
      // The context is marked kStatusMemory, and -1 is returned.
      exec->status = kStatusMemory;
      return -1;
    }
  }
  std::memcpy(buf, value, l1);
  buf[l1] = '|';
  std::memcpy(buf + l1 + 1, value2, l2 + 1);
  // two_part is true here, which lets negated atoms match.
  int r = exec_push(exec, buf, data, true);
  if (buf != local) xmlFree(buf);
  return r;
}

QUARNIX_API int xmlRegExecNextValues(xmlRegExecCtxtPtr exec, int* nbval, int* nbneg,
                                     xmlChar** values, int* terminal) {
  if (exec == nullptr || exec->regexp == nullptr) return -1;
  return list_values(exec, exec->cur, nbval, nbneg, values, terminal);
}

QUARNIX_API int xmlRegExecErrInfo(xmlRegExecCtxtPtr exec, const xmlChar** string, int* nbval,
                                  int* nbneg, xmlChar** values, int* terminal) {
  if (exec == nullptr || exec->regexp == nullptr) return -1;
  // The string is given only while the context holds a failed status. It can be null when the
  // failure came from end of input or from memory.
  if (string != nullptr) *string = exec->status != 0 ? exec->errString : nullptr;
  // After a not-found failure the list comes from err, where the failure happened; otherwise it
  // comes from cur.
  return list_values(exec, exec->has_err ? exec->err : exec->cur, nbval, nbneg, values, terminal);
}
