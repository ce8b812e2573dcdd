// Block pools, lists, insertion-ordered hashes, strings and the repeatable generator.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/containers.h"
#include "host/engine/host.h"

namespace {

TEST(containers, block_pool_reuses_blocks_and_refuses_new_sizes_while_blocks_are_out) {
  bmem_manager pool;
  EXPECT_EQ(pool.alloc(), nullptr);  // before set_pars
  ASSERT_TRUE(pool.set_pars(sizeof(vptrlist_t::node_t), 4));
  std::set<void*> blocks;
  // Ten blocks are more than the 4 given to set_pars, so the pool has to grow. The set drops
  // repeats, so a size of 10 means no block was handed out twice.
  for (int i = 0; i < 10; ++i) blocks.insert(pool.alloc());
  EXPECT_EQ(blocks.size(), 10u);
  EXPECT_EQ(pool.blocks_out(), 10);
  // A new block size is refused while blocks of the old size are in use; once all are freed, the
  // same kind of call succeeds.
  EXPECT_FALSE(pool.set_pars(64, 4));
  void* first = *blocks.begin();
  pool.free(first);
  // The freed block comes straight back and is out again, so the loop below frees all ten exactly
  // once.
  EXPECT_EQ(pool.alloc(), first);
  for (void* b : blocks) pool.free(b);
  EXPECT_TRUE(pool.set_pars(64, 2));
  EXPECT_EQ(pool.block_size() % alignof(std::max_align_t), 0u);
}

TEST(containers, pointer_list_keeps_order_through_moves_and_removals) {
  bmem_manager nodes;
  nodes.set_pars(sizeof(vptrlist_t::node_t), 4);
  vptrlist_t list(&nodes);
  int v[5] = {};
  for (int& x : v) list.insert(&x);
  // The order goes from 0 1 2 3 4 to 0 2 3 4 1, then to 4 0 2 3 1, and removing 2 leaves 4 0 3 1.
  list.move_to_end(list.find(&v[1]));
  list.move_to_front(list.find(&v[4]));
  EXPECT_TRUE(list.remove(&v[2]));
  EXPECT_FALSE(list.remove(&v[2]));
  std::vector<int*> order;
  for (auto* n = list.head; n; n = n->next) order.push_back(static_cast<int*>(n->data));
  EXPECT_EQ(order, (std::vector<int*>{&v[4], &v[0], &v[3], &v[1]}));
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(list.tail->data, &v[1]);
  list.clear();
  // Clearing gives the nodes back to the pool; the integers they pointed to belong to the test.
  EXPECT_EQ(nodes.blocks_out(), 0);

  // A pool whose blocks cannot hold a node is not used.
  bmem_manager small;
  small.set_pars(4, 4);
  vptrlist_t other(&small);
  other.insert(&v[0]);
  EXPECT_EQ(small.blocks_out(), 0);
  EXPECT_TRUE(host::log_contains("cannot hold"));
}

TEST(containers, data_list_records_are_cleared_and_live_in_the_pool) {
  struct music_t {
    char name[56];
  };
  bmem_manager pool;
  // The node and its record share one block, so the block size must be the sum of both.
  pool.set_pars(sizeof(vdatalist_t::node_t) + sizeof(music_t), 16);
  vdatalist_t list(sizeof(music_t), &pool);
  auto* a = static_cast<music_t*>(list.insert());
  auto* b = static_cast<music_t*>(list.insert_front());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name[0], 0);
  strcpy(a->name, "a.wav");
  EXPECT_EQ(list.head->data(), b);
  EXPECT_TRUE(list.remove(b));
  EXPECT_STREQ(static_cast<music_t*>(list.head->data())->name, "a.wav");
  EXPECT_EQ(pool.blocks_out(), 1);
}

TEST(containers, hashes_keep_insertion_numbers) {
  vptrhash_t h;
  int x = 0, y = 0, z = 0;
  EXPECT_TRUE(h.insert("walk", &x));
  EXPECT_TRUE(h.insert("run", &y));
  // A used key is refused and takes up no number, so the next new key gets 2.
  EXPECT_FALSE(h.insert("walk", &z));
  uint32_t blend = 7;
  // A binary key is compared by its bytes and size. The bytes of 7 include zeros, so it could not
  // be passed as a string.
  EXPECT_TRUE(h.insert(&blend, sizeof blend, &z));
  EXPECT_EQ(h.index_of("run"), 1);
  EXPECT_EQ(h.find(&blend, sizeof blend), &z);
  EXPECT_TRUE(h.remove("walk"));
  // Removal closes the gap: "run" moves from 1 to 0 and the binary key from 2 to 1. An index is
  // therefore not valid across a removal.
  EXPECT_EQ(h.index_of("run"), 0);
  EXPECT_EQ(h.index_of(&blend, sizeof blend), 1);
  EXPECT_EQ(h.value_at(1), &z);
  EXPECT_EQ(h.find("walk"), nullptr);

  vdatahash_t d(sizeof(int));
  bool created = false;
  *static_cast<int*>(d.insert("a", &created)) = 5;
  EXPECT_TRUE(created);
  // Inserting an existing key returns its record untouched, so the 5 is still there.
  EXPECT_EQ(*static_cast<int*>(d.insert("a", &created)), 5);
  EXPECT_FALSE(created);
  EXPECT_EQ(d.count(), 1);
}

TEST(containers, dynamic_string_keeps_its_length) {
  dstring_t s;
  EXPECT_STREQ(s.text(), "");
  s.set("abc\0def", 7);
  EXPECT_EQ(s.length(), 7);
  dstring_t t;
  t = s;
  // Comparing 8 bytes covers the zero inside the text and the terminator after its 7 bytes.
  EXPECT_EQ(memcmp(t.text(), "abc\0def", 8), 0);
  t.set("x");
  t.append(std::string(100, 'y').c_str());
  EXPECT_EQ(t.length(), 101);
  EXPECT_EQ(s.length(), 7);
}

TEST(containers, generator_repeats_its_sequence_and_stays_below_one) {
  randomizer_t a, b;
  a.seed(666666);
  b.seed(666666);
  // The starting values are the wrong way round so that the first number drawn replaces both.
  float lo = 1, hi = 0;
  for (int i = 0; i < 10000; ++i) {
    float r = a.rand();
    ASSERT_EQ(r, b.rand());
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_LT(lo, 0.01f);
  EXPECT_GT(hi, 0.99f);
  randomizer_t c(0), d;
  EXPECT_EQ(c.rand(), d.rand());  // seed 0 is the default seed
}

}  // namespace
