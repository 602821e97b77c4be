// The record pool behind nodes and attributes: blocks return to their own
// pieces whatever the hooks installed at free time, pieces go back to the
// hooks as soon as they are empty, frees may come from another thread, and
// text kept in a node's own block survives every content operation.
#include "tree/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "tree/tree_internal.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

namespace {

// Blocks of every size class across several pieces, freed in an order
// that empties pieces in the middle; nothing stays behind.
TEST(RecordPool, BlocksReturnAndPiecesGoBack) {
  const int before = xmlMemBlocks();
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) {
    size_t size = 1 + size_t(i * 37) % qx::kPoolMaxBytes;
    void* b = qx::pool_alloc(size);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(qx::pool_owns(b));
    auto* bytes = static_cast<unsigned char*>(b);
    for (size_t k = 0; k < size; ++k) ASSERT_EQ(bytes[k], 0) << "not zeroed";
    std::memset(b, 0xAB, size);
    blocks.push_back(b);
  }
  for (size_t i = 0; i < blocks.size(); i += 2) qx::pool_free(blocks[i]);
  for (size_t i = 1; i < blocks.size(); i += 2) qx::pool_free(blocks[i]);
  EXPECT_EQ(xmlMemBlocks(), before);

  // Other pointers pass through to xmlFree.
  void* plain = xmlMalloc(64);
  EXPECT_FALSE(qx::pool_owns(plain));
  qx::pool_free(plain);
  EXPECT_EQ(xmlMemBlocks(), before);
}

// A block made under one set of hooks is released through that set even
// when others are installed by then.
TEST(RecordPool, BlocksGoBackToTheirHooks) {
  const int before = xmlMemBlocks();
  void* under_fail;
  {
    qxtest::FailAlloc fail(1000000);  // counting hooks that never fail here
    under_fail = qx::pool_alloc(sizeof(xmlNode));
    ASSERT_NE(under_fail, nullptr);
    EXPECT_EQ(fail.live_blocks(), 2);  // the piece and its hook-set record
  }
  void* under_default = qx::pool_alloc(sizeof(xmlNode));
  ASSERT_NE(under_default, nullptr);
  qx::pool_free(under_fail);
  qx::pool_free(under_default);
  EXPECT_EQ(xmlMemBlocks(), before);
}

// A document built in one thread and freed in another, while the first
// thread keeps building: the counts settle at zero.
TEST(RecordPool, FreedFromAnotherThread) {
  const int before = xmlMemBlocks();
  std::vector<xmlDoc*> docs;
  for (int d = 0; d < 8; ++d) {
    xmlDoc* doc = xmlNewDoc(nullptr);
    xmlNode* root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, root);
    for (int i = 0; i < 2000; ++i) {
      xmlNode* e = xmlNewChild(root, nullptr, X("e"), X("text"));
      ASSERT_NE(e, nullptr);
      ASSERT_NE(xmlNewProp(e, X("a"), X("v")), nullptr);
    }
    docs.push_back(doc);
  }
  std::thread freer([&docs] {
    for (xmlDoc* doc : docs) xmlFreeDoc(doc);
  });
  for (int i = 0; i < 20000; ++i) xmlFreeNode(xmlNewText(X("busy")));
  freer.join();
  EXPECT_EQ(xmlMemBlocks(), before);
}

// Text stored after the record in its block: read, replaced, appended to,
// merged, moved to another document that outlives the first, and freed.
TEST(RecordPool, TextInTheNodeBlock) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNode* t = xmlNewDocText(doc, X("short"));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(qx::has_inline_content(t));
  xmlAddChild(root, t);
  xmlNodeAddContent(t, X(" and more"));
  EXPECT_EQ(S(t->content), "short and more");
  EXPECT_FALSE(qx::has_inline_content(t));
  xmlNodeSetContent(t, X("again"));
  EXPECT_EQ(S(t->content), "again");

  xmlAddChild(root, xmlNewDocNode(doc, nullptr, X("sep"), nullptr));
  xmlNode* u = xmlNewDocText(doc, X("one"));
  ASSERT_EQ(xmlAddChild(root, u), u);
  xmlNode* v = xmlNewDocText(doc, X("two"));
  ASSERT_EQ(xmlAddChild(root, v), u);  // merged into u, v freed
  EXPECT_EQ(S(u->content), "onetwo");

  xmlAddChild(root, xmlNewDocNode(doc, nullptr, X("sep"), nullptr));
  xmlNode* w = xmlNewDocText(doc, X("moved"));
  ASSERT_EQ(xmlAddChild(root, w), w);
  xmlDoc* other = xmlNewDoc(nullptr);
  xmlUnlinkNode(w);
  xmlSetTreeDoc(w, other);
  xmlFreeDoc(doc);
  EXPECT_EQ(S(w->content), "moved");
  xmlFreeNode(w);
  xmlFreeDoc(other);

  // Long text is kept apart from the record.
  std::string big(400, 'x');
  xmlNode* b = xmlNewText(X(big.c_str()));
  EXPECT_FALSE(qx::has_inline_content(b));
  EXPECT_EQ(S(b->content), big);
  xmlFreeNode(b);
}

// Parsed text in node blocks behaves the same: appending across an entity
// boundary and replacing content.
TEST(RecordPool, ParsedTextInTheNodeBlock) {
  const char kDoc[] = "<!DOCTYPE r [<!ENTITY e 'ent'>]><r>ab&amp;cd&e;<x a='val'/></r>";
  xmlDoc* doc =
      xmlReadMemory(kDoc, int(sizeof kDoc - 1), "p.xml", nullptr, XML_PARSE_SUBST_ENTITIES);
  ASSERT_NE(doc, nullptr);
  xmlNode* r = xmlDocGetRootElement(doc);
  EXPECT_EQ(S(r->firstChild->content), "ab&cdent");
  xmlNode* x = r->lastChild;
  EXPECT_EQ(S(x->properties->firstChild->content), "val");
  xmlNodeSetContent(r->firstChild, X("new"));
  EXPECT_EQ(S(r->firstChild->content), "new");
  xmlFreeDoc(doc);
}

// Under the C library's own malloc and free a few empty pieces stay for
// reuse, at most the pool's small cap however many pieces empty, and they
// are reused before new ones are drawn; pool_release_kept lets them go.
// Any other hooks (the accounting hooks of the tests above) keep none.
TEST(RecordPool, KeepsFewEmptyPiecesOnlyUnderTheCLibrary) {
  xmlFreeFunc free_fn;
  xmlMallocFunc malloc_fn, atomic_fn;
  xmlReallocFunc realloc_fn;
  xmlStrdupFunc strdup_fn;
  xmlGcMemGet(&free_fn, &malloc_fn, &atomic_fn, &realloc_fn, &strdup_fn);
  xmlGcMemSetup(std::free, std::malloc, std::malloc, std::realloc, strdup);
  qx::pool_release_kept();
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) blocks.push_back(qx::pool_alloc(sizeof(xmlNode)));
  for (void* b : blocks) qx::pool_free(b);
  const size_t kept = qx::pool_kept_pieces();
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 4u);
  void* again = qx::pool_alloc(sizeof(xmlAttr));  // takes a kept piece
  EXPECT_TRUE(qx::pool_owns(again));
  EXPECT_EQ(qx::pool_kept_pieces(), kept - 1);
  qx::pool_free(again);
  qx::pool_release_kept();
  EXPECT_EQ(qx::pool_kept_pieces(), 0u);
  xmlGcMemSetup(free_fn, malloc_fn, atomic_fn, realloc_fn, strdup_fn);

  const int before = xmlMemBlocks();
  void* counted = qx::pool_alloc(sizeof(xmlNode));
  qx::pool_free(counted);
  EXPECT_EQ(qx::pool_kept_pieces(), 0u);
  EXPECT_EQ(xmlMemBlocks(), before);
}

// The C library's own allocator installed for a test's length (threads own
// pieces only under it), with no empty pieces kept at the start; the
// previous hooks come back at the end.
class CLibraryHooks {
 public:
  CLibraryHooks() {
    xmlGcMemGet(&free_, &malloc_, &atomic_, &realloc_, &strdup_);
    xmlGcMemSetup(std::free, std::malloc, std::malloc, std::realloc, strdup);
    qx::pool_release_kept();
  }
  ~CLibraryHooks() { xmlGcMemSetup(free_, malloc_, atomic_, realloc_, strdup_); }
  CLibraryHooks(const CLibraryHooks&) = delete;
  CLibraryHooks& operator=(const CLibraryHooks&) = delete;

 private:
  xmlFreeFunc free_;
  xmlMallocFunc malloc_, atomic_;
  xmlReallocFunc realloc_;
  xmlStrdupFunc strdup_;
};

// Under the C library's hooks a thread hands out blocks of pieces it owns
// without the lock. Blocks of owned pieces freed by another thread while
// the owner keeps allocating, a thread that ends while owning pieces, and
// blocks freed after their owner is gone: every piece still empties and
// goes back once pool_release_kept has run, and no block is handed out
// twice.
TEST(RecordPool, OwnedPiecesUnderTheCLibrary) {
  CLibraryHooks hooks;
  const size_t pieces_before = qx::pool_live_pieces();

  std::vector<void*> first(6000), from_thread;
  for (void*& b : first) {
    b = qx::pool_alloc(sizeof(xmlNode));
    std::memset(b, 0x5A, sizeof(xmlNode));
  }
  std::thread other([&from_thread, &first] {
    for (size_t i = 0; i < first.size(); i += 2) qx::pool_free(first[i]);
    for (int i = 0; i < 3000; ++i) from_thread.push_back(qx::pool_alloc(sizeof(xmlNode)));
  });  // ends owning a piece with live blocks
  std::vector<void*> second;
  for (int i = 0; i < 6000; ++i) second.push_back(qx::pool_alloc(sizeof(xmlNode)));
  other.join();

  std::vector<void*> all = first;
  all.insert(all.end(), from_thread.begin(), from_thread.end());
  all.insert(all.end(), second.begin(), second.end());
  for (size_t i = 0; i < first.size(); i += 2) all[i] = nullptr;  // freed above
  std::vector<void*> sorted;
  for (void* b : all)
    if (b != nullptr) sorted.push_back(b);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "block given twice";
  for (void* b : sorted) {
    EXPECT_TRUE(qx::pool_owns(b));
    qx::pool_free(b);
  }
  qx::pool_release_kept();
  EXPECT_EQ(qx::pool_live_pieces(), pieces_before);
  EXPECT_EQ(qx::pool_kept_pieces(), 0u);
}

// The inline paths hand out the thread's claimed blocks only under the
// hooks those blocks came from: with a caller's hooks installed, blocks
// come through them. Fixed-size blocks are zeroed in full, head blocks up
// to the record.
TEST(RecordPool, InlinePathsFollowTheHooks) {
  CLibraryHooks hooks;
  const size_t pieces_before = qx::pool_live_pieces();

  constexpr size_t kHead = sizeof(xmlNode) + 40;
  std::vector<void*> blocks;
  for (int i = 0; i < 3000; ++i) {
    void* fixed = qx::pool_alloc_fixed<sizeof(xmlAttr)>();
    void* head = qx::pool_alloc_head<sizeof(xmlNode)>(kHead);
    ASSERT_TRUE(fixed != nullptr && head != nullptr);
    const auto* f = static_cast<const unsigned char*>(fixed);
    const auto* h = static_cast<const unsigned char*>(head);
    ASSERT_TRUE(std::all_of(f, f + sizeof(xmlAttr), [](unsigned char c) { return c == 0; }));
    ASSERT_TRUE(std::all_of(h, h + sizeof(xmlNode), [](unsigned char c) { return c == 0; }));
    std::memset(fixed, 0x5A, sizeof(xmlAttr));
    std::memset(head, 0x5A, kHead);
    blocks.push_back(fixed);
    blocks.push_back(head);
  }
  {
    qxtest::FailAlloc fail(1000000);  // counting hooks that never fail here
    void* fixed = qx::pool_alloc_fixed<sizeof(xmlAttr)>();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fail.live_blocks(), 2);  // its piece and the hook-set record
    void* head = qx::pool_alloc_head<sizeof(xmlNode)>(kHead);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(fail.live_blocks(), 3);
    void* large = qx::pool_alloc_head<sizeof(xmlNode)>(qx::kPoolMaxBytes + 1);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(qx::pool_owns(large));
    EXPECT_EQ(fail.live_blocks(), 4);
    qx::pool_free(large);
    qx::pool_free(head);
    qx::pool_free(fixed);
    EXPECT_EQ(fail.live_blocks(), 0);
  }
  std::vector<void*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "block given twice";
  for (void* b : blocks) qx::pool_free(b);
  qx::pool_release_kept();
  EXPECT_EQ(qx::pool_live_pieces(), pieces_before);
}

}  // namespace
