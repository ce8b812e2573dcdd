// Block pools, lists, insertion-ordered hashes, dynamic strings and the repeatable generator.
#include "engine/containers.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/host.h"

// --- bmem_manager
// ---------------------------------------------------------------------------------

struct bmem_manager::chunk_t {
  // Links the chunks for freeing; the blocks follow this header in the same allocation.
  chunk_t* next;
};

// Frees the chunks even while blocks are out, so a list that draws its nodes from this pool must
// be cleared or destroyed first.
bmem_manager::~bmem_manager() {
  while (chunks_) {
    chunk_t* next = chunks_->next;
    mem_sys_free(chunks_);
    chunks_ = next;
  }
}

bool bmem_manager::set_pars(size_t block_size, int per_chunk) {
  if (block_size == 0 || per_chunk <= 0) {
    host::log(host::channel::error, "<bmem_manager> bad parameters %zu x %d", block_size,
              per_chunk);
    return false;
  }
  // Blocks that are out lie inside the chunks a change of size would free, so the parameters are
  // fixed until all are back.
  if (out_ > 0) {
    host::log(host::channel::error, "<bmem_manager> parameters changed while %d blocks are out",
              out_);
    return false;
  }
  constexpr size_t align = alignof(std::max_align_t);
  // Rounds up so that every block in a chunk stays aligned: with an alignment of 16, a size of 20
  // becomes (20 + 15) / 16 * 16 = 32. It also leaves room for the free-list link kept inside an
  // unused block.
  size_t size = (block_size + align - 1) / align * align;
  // Compares the rounded size, so asking for 20 and later 30 (both 32) keeps the chunks already
  // allocated.
  if (size == size_ && per_chunk == per_chunk_) return true;
  // Blocks of the old size on the free list cannot serve the new size: drop the chunks.
  while (chunks_) {
    chunk_t* next = chunks_->next;
    mem_sys_free(chunks_);
    chunks_ = next;
  }
  // The old free list pointed into the chunks just released.
  free_ = nullptr;
  size_ = size;
  per_chunk_ = per_chunk;
  return true;
}

void* bmem_manager::alloc() {
  if (size_ == 0) {
    host::log(host::channel::error, "<bmem_manager> alloc before set_pars");
    return nullptr;
  }
  if (!free_) {
    // The header is padded to the strictest alignment so that the first block starts aligned.
    constexpr size_t head =
        alignof(std::max_align_t) > sizeof(chunk_t) ? alignof(std::max_align_t) : sizeof(chunk_t);
    auto* chunk =
        static_cast<chunk_t*>(mem_sys_alloc(head + size_ * static_cast<size_t>(per_chunk_)));
    if (!chunk) {
      host::log(host::channel::error, "<bmem_manager> out of memory for %d blocks of %zu bytes",
                per_chunk_, size_);
      return nullptr;
    }
    chunk->next = chunks_;
    chunks_ = chunk;
    char* first = reinterpret_cast<char*>(chunk) + head;
    // Threads the blocks from last to first, which leaves the lowest address at the head: with 3
    // per chunk the list runs 0, 1, 2 and alloc hands them out in that order.
    for (int i = per_chunk_ - 1; i >= 0; --i) {
      void* block = first + static_cast<size_t>(i) * size_;
      *static_cast<void**>(block) = free_;
      free_ = block;
    }
  }
  void* block = free_;
  // A free block stores the pointer to the next one in its own first bytes. The caller gets the
  // block with whatever bytes it held, not zeroed.
  free_ = *static_cast<void**>(block);
  ++out_;
  return block;
}

// Puts the block at the head of the free list, so the next alloc returns it first; its first bytes
// are overwritten at once. The block must come from this manager and be out.
void bmem_manager::free(void* block) {
  if (!block) return;
  *static_cast<void**>(block) = free_;
  free_ = block;
  --out_;
}

// --- vptrlist_t
// -----------------------------------------------------------------------------------

vptrlist_t::vptrlist_t(bmem_manager* pool) { set_pool(pool); }
vptrlist_t::~vptrlist_t() { clear(); }

void vptrlist_t::set_pool(bmem_manager* pool) {
  // Nodes go back to whatever pool_ names at that moment, so it may not change while nodes from
  // the old source exist.
  if (count) {
    host::log(host::channel::error, "<vptrlist_t> pool changed while the list holds %d nodes",
              count);
    return;
  }
  // A pool whose block size is still 0 is accepted here; take_node checks the size again for each
  // node.
  if (pool && pool->block_size() && pool->block_size() < sizeof(node_t)) {
    host::log(host::channel::error,
              "<vptrlist_t> pool blocks of %zu bytes cannot hold a %zu-byte node",
              pool->block_size(), sizeof(node_t));
    // Without a pool the list takes its nodes from the system allocator.
    pool = nullptr;
  }
  pool_ = pool;
}

namespace {
template <typename node_t>
node_t* take_node(bmem_manager* pool, size_t size) {
  // A pool with too small blocks fails instead of falling back to the system allocator, because
  // give_node picks the way to free from `pool` alone.
  if (pool) {
    if (pool->block_size() < size) {
      host::log(host::channel::error, "<list> node pool blocks of %zu bytes are smaller than %zu",
                pool->block_size(), size);
      return nullptr;
    }
    return static_cast<node_t*>(pool->alloc());
  }
  return static_cast<node_t*>(mem_sys_alloc(size));
}

void give_node(bmem_manager* pool, void* node) {
  if (pool)
    pool->free(node);
  else
    mem_sys_free(node);
}

// Links and unlinks nodes of either list kind.
template <typename list_t, typename node_t>
void link_end(list_t& l, node_t* n) {
  // In an empty list tail is null, so the node becomes head as well. The link helpers leave
  // `count` to their callers.
  n->next = nullptr;
  n->prev = l.tail;
  if (l.tail)
    l.tail->next = n;
  else
    l.head = n;
  l.tail = n;
}
template <typename list_t, typename node_t>
void link_front(list_t& l, node_t* n) {
  n->prev = nullptr;
  n->next = l.head;
  if (l.head)
    l.head->prev = n;
  else
    l.tail = n;
  l.head = n;
}
template <typename list_t, typename node_t>
void unlink(list_t& l, node_t* n) {
  // A missing neighbour means the node was head or tail, so that end moves instead. The node must
  // be in this list; its links are cleared, so a walk has to read `next` beforehand.
  if (n->prev)
    n->prev->next = n->next;
  else
    l.head = n->next;
  if (n->next)
    n->next->prev = n->prev;
  else
    l.tail = n->prev;
  n->next = n->prev = nullptr;
}
}  // namespace

// Appends without looking for duplicates; the same pointer may be listed several times. Null means
// no node could be had, and the list is then unchanged.
vptrlist_t::node_t* vptrlist_t::insert(void* data) {
  auto* n = take_node<node_t>(pool_, sizeof(node_t));
  if (!n) return nullptr;
  n->data = data;
  link_end(*this, n);
  ++count;
  return n;
}

vptrlist_t::node_t* vptrlist_t::insert_front(void* data) {
  auto* n = take_node<node_t>(pool_, sizeof(node_t));
  if (!n) return nullptr;
  n->data = data;
  link_front(*this, n);
  ++count;
  return n;
}

vptrlist_t::node_t* vptrlist_t::find(const void* data) const {
  for (node_t* n = head; n; n = n->next)
    if (n->data == data) return n;
  return nullptr;
}

// Drops the first match from the head only; further entries with the same pointer stay.
bool vptrlist_t::remove(const void* data) {
  node_t* n = find(data);
  if (!n) return false;
  remove_node(n);
  return true;
}

// Frees the node but not what its data points to. Membership is not checked, so the node must
// belong to this list.
void vptrlist_t::remove_node(node_t* node) {
  if (!node) return;
  unlink(*this, node);
  --count;
  give_node(pool_, node);
}

void vptrlist_t::move_to_end(node_t* node) {
  // Relinks the same node, so no allocation can fail and `count` stays right.
  if (!node || node == tail) return;
  unlink(*this, node);
  link_end(*this, node);
}

void vptrlist_t::move_to_front(node_t* node) {
  if (!node || node == head) return;
  unlink(*this, node);
  link_front(*this, node);
}

void vptrlist_t::clear() {
  while (head) remove_node(head);
}

// --- vdatalist_t
// ----------------------------------------------------------------------------------

vdatalist_t::vdatalist_t(size_t record_size, bmem_manager* pool) { set_pool(record_size, pool); }

namespace {
// Adds a byte distance through unsigned integers, where wrap-around is defined, so negative
// distances work too. Null stays null and keeps meaning "no pool".
template <typename T>
T* moved_by(T* p, ptrdiff_t delta) {
  return p ? reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(delta))
           : nullptr;
}
}  // namespace

// Adjusts only the pool pointer, for a pool whose address shifted by `delta` bytes; head, tail and
// the nodes are not touched.
void vptrlist_t::move_pool(ptrdiff_t delta) { pool_ = moved_by(pool_, delta); }
void vdatalist_t::move_pool(ptrdiff_t delta) { pool_ = moved_by(pool_, delta); }
vdatalist_t::~vdatalist_t() { clear(); }

// The pool's block size is not compared here; take_node checks that node header plus record fit at
// each insert.
bool vdatalist_t::set_pool(size_t record_size, bmem_manager* pool) {
  if (count) {
    host::log(host::channel::error, "<vdatalist_t> pool changed while the list holds %d records",
              count);
    return false;
  }
  size_ = record_size;
  pool_ = pool;
  return true;
}

vdatalist_t::node_t* vdatalist_t::new_node() {
  if (size_ == 0) {
    host::log(host::channel::error, "<vdatalist_t> insert before the record size was set");
    return nullptr;
  }
  // Header and record share one allocation. The record is zeroed because a reused pool block still
  // holds old bytes.
  auto* n = take_node<node_t>(pool_, sizeof(node_t) + size_);
  if (n) std::memset(n->data(), 0, size_);
  return n;
}

void* vdatalist_t::insert() {
  node_t* n = new_node();
  if (!n) return nullptr;
  link_end(*this, n);
  ++count;
  return n->data();
}

void* vdatalist_t::insert_front() {
  node_t* n = new_node();
  if (!n) return nullptr;
  link_front(*this, n);
  ++count;
  return n->data();
}

// Takes the address that insert returned and walks the list for it, so the cost grows with the
// position; an address that is not in the list gives false.
bool vdatalist_t::remove(void* record) {
  if (!record) return false;
  for (node_t* n = head; n; n = n->next) {
    if (n->data() == record) {
      unlink(*this, n);
      --count;
      give_node(pool_, n);
      return true;
    }
  }
  return false;
}

void vdatalist_t::move_to_end(void* record) {
  if (!record) return;
  for (node_t* n = head; n; n = n->next) {
    if (n->data() == record) {
      // Also right for the tail or a lone record: unlinking empties the ends and link_end sets
      // them again.
      unlink(*this, n);
      link_end(*this, n);
      return;
    }
  }
}

// Each pass removes the head, which remove finds at its first step, so clearing is linear.
void vdatalist_t::clear() {
  while (head) remove(head->data());
}

// --- hashes
// ---------------------------------------------------------------------------------------

namespace {
// Insertion-ordered table of byte keys; values are kept by the users below.
struct ordered_keys_t {
  // For each position i, index[keys[i]] is i. The owners keep a values or records vector in step
  // with these positions.
  std::vector<std::string> keys;
  std::unordered_map<std::string, int> index;

  int find(const void* key, size_t size) const {
    if (!key) return -1;
    // The key is compared over its full size, so zero bytes inside it count.
    auto it = index.find(std::string(static_cast<const char*>(key), size));
    return it == index.end() ? -1 : it->second;
  }
  // The key must be absent: emplace would keep the old position while `keys` still grew. Both
  // insert methods look it up first.
  int add(const void* key, size_t size) {
    keys.emplace_back(static_cast<const char*>(key), size);
    int i = static_cast<int>(keys.size()) - 1;
    index.emplace(keys.back(), i);
    return i;
  }
  void erase(int i) {
    // Must come before the erase below, since it reads keys[i].
    index.erase(keys[i]);
    keys.erase(keys.begin() + i);
    // Later keys moved down one place: removing B from A 0, B 1, C 2 leaves C at 1. This visits
    // the whole table, so removal is linear.
    for (auto& [k, v] : index)
      if (v > i) --v;
  }
  void clear() {
    keys.clear();
    index.clear();
  }
};
// A null key gets size 0 and is then refused by its null pointer; an empty string is a valid key.
size_t text_size(const char* key) { return key ? std::strlen(key) : 0; }
}  // namespace

struct vptrhash_t::impl_t {
  ordered_keys_t keys;
  std::vector<void*> values;
};

vptrhash_t::vptrhash_t() : impl_(new impl_t) {}
vptrhash_t::~vptrhash_t() { delete impl_; }

bool vptrhash_t::insert(const void* key, size_t key_size, void* value) {
  // A key already present keeps its old value and the call answers false.
  if (!key || impl_->keys.find(key, key_size) >= 0) return false;
  impl_->keys.add(key, key_size);
  impl_->values.push_back(value);
  return true;
}
bool vptrhash_t::insert(const char* key, void* value) { return insert(key, text_size(key), value); }

void* vptrhash_t::find(const void* key, size_t key_size) const {
  int i = impl_->keys.find(key, key_size);
  // A stored null looks the same as a missing key; index_of tells them apart.
  return i < 0 ? nullptr : impl_->values[i];
}
void* vptrhash_t::find(const char* key) const { return find(key, text_size(key)); }
int vptrhash_t::index_of(const void* key, size_t key_size) const {
  return impl_->keys.find(key, key_size);
}
int vptrhash_t::index_of(const char* key) const { return index_of(key, text_size(key)); }

bool vptrhash_t::remove(const void* key, size_t key_size) {
  int i = impl_->keys.find(key, key_size);
  if (i < 0) return false;
  impl_->keys.erase(i);
  // Erased at the same position as the key, or every later value would belong to the wrong key.
  impl_->values.erase(impl_->values.begin() + i);
  return true;
}
bool vptrhash_t::remove(const char* key) { return remove(key, text_size(key)); }

void vptrhash_t::clear() {
  impl_->keys.clear();
  impl_->values.clear();
}

int vptrhash_t::count() const { return static_cast<int>(impl_->values.size()); }
void* vptrhash_t::value_at(int i) const {
  return i >= 0 && i < count() ? impl_->values[i] : nullptr;
}
const void* vptrhash_t::key_at(int i, size_t* key_size) const {
  if (i < 0 || i >= count()) return nullptr;
  if (key_size) *key_size = impl_->keys.keys[i].size();
  // Points into the table's own copy of the key, so use it only until the table next changes.
  return impl_->keys.keys[i].data();
}

struct vdatahash_t::impl_t {
  size_t size;
  ordered_keys_t keys;
  // Each record has its own buffer, so a record's address survives inserts and the removal of
  // other records, though its position may change.
  std::vector<std::vector<unsigned char>> records;
};

vdatahash_t::vdatahash_t(size_t record_size) : impl_(new impl_t) {
  // An empty record's data() could be null, which find could not tell from a missing key.
  impl_->size = record_size ? record_size : 1;
}
vdatahash_t::~vdatahash_t() { delete impl_; }

// Finds or creates: an existing key returns its record unchanged with `created` false, a new one
// returns a zeroed record with `created` true, and a null key returns null.
void* vdatahash_t::insert(const void* key, size_t key_size, bool* created) {
  if (created) *created = false;
  if (!key) return nullptr;
  int i = impl_->keys.find(key, key_size);
  if (i >= 0) return impl_->records[i].data();
  impl_->keys.add(key, key_size);
  impl_->records.emplace_back(impl_->size, 0);
  if (created) *created = true;
  return impl_->records.back().data();
}
void* vdatahash_t::insert(const char* key, bool* created) {
  return insert(key, text_size(key), created);
}

void* vdatahash_t::find(const void* key, size_t key_size) const {
  int i = impl_->keys.find(key, key_size);
  return i < 0 ? nullptr : impl_->records[i].data();
}
void* vdatahash_t::find(const char* key) const { return find(key, text_size(key)); }

bool vdatahash_t::remove(const void* key, size_t key_size) {
  int i = impl_->keys.find(key, key_size);
  if (i < 0) return false;
  impl_->keys.erase(i);
  impl_->records.erase(impl_->records.begin() + i);
  return true;
}
bool vdatahash_t::remove(const char* key) { return remove(key, text_size(key)); }

void vdatahash_t::clear() {
  impl_->keys.clear();
  impl_->records.clear();
}

int vdatahash_t::count() const { return static_cast<int>(impl_->records.size()); }
void* vdatahash_t::record_at(int i) const {
  return i >= 0 && i < count() ? impl_->records[i].data() : nullptr;
}
const void* vdatahash_t::key_at(int i, size_t* key_size) const {
  if (i < 0 || i >= count()) return nullptr;
  if (key_size) *key_size = impl_->keys.keys[i].size();
  return impl_->keys.keys[i].data();
}

// --- dstring_t
// ------------------------------------------------------------------------------------

dstring_t::dstring_t(const char* text) { set(text); }
// Copies by length rather than up to the first zero byte, so embedded zeros survive.
dstring_t::dstring_t(const dstring_t& other) { set(other.text_, other.length_); }

dstring_t& dstring_t::operator=(const dstring_t& other) {
  if (this != &other) set(other.text_, other.length_);
  return *this;
}

dstring_t::~dstring_t() { mem_sys_free(text_); }

// Empties the string but keeps its capacity, so a shorter text needs no new allocation. Null text
// leaves it empty.
void dstring_t::set(const char* text, int length) {
  length_ = 0;
  if (text_) text_[0] = '\0';
  append(text, length);
}

void dstring_t::append(const char* text, int length) {
  if (!text) return;
  // A negative length means the text is zero-terminated and gets measured here.
  if (length < 0) length = static_cast<int>(std::strlen(text));
  int need = length_ + length + 1;
  if (need > capacity_) {
    // Doubles from 16, so many small appends reallocate seldom: a need of 40 goes 16, 32, 64.
    int capacity = capacity_ ? capacity_ : 16;
    while (capacity < need) capacity *= 2;
    auto* grown = static_cast<char*>(mem_sys_realloc(text_, static_cast<size_t>(capacity)));
    if (!grown) {
      host::log(host::channel::error, "<dstring_t> out of memory for %d bytes", capacity);
      // Length and text pointer are not yet changed, so the string keeps what it held before the
      // append.
      return;
    }
    text_ = grown;
    capacity_ = capacity;
  }
  std::memmove(text_ + length_, text, static_cast<size_t>(length));
  length_ += length;
  text_[length_] = '\0';
}

// --- randomizer_t
// --------------------------------------------------------------------------------- xorshift32; a
// zero state would stay zero, so it is replaced by the default seed.

void randomizer_t::seed(uint32_t s) { state_ = s ? s : default_seed; }

// The new state is also the result, so a nonzero state never yields 0. Changing the shifts or
// their order changes every sequence a seed repeats.
uint32_t randomizer_t::rand_u32() {
  uint32_t x = state_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state_ = x;
  return x;
}

// Keeps the top 24 bits, which a float holds exactly. The largest result is 16777215 / 16777216,
// so the range is 0 up to but not including 1.
float randomizer_t::rand() { return static_cast<float>(rand_u32() >> 8) * (1.0f / 16777216.0f); }
