// The host's containers: block pools, pointer and data lists, insertion-ordered hashes, a growing
// string and a repeatable random generator. All memory comes from the engine allocator.
#pragma once
#include <cstddef>
#include <cstdint>

// Fixed-size blocks handed out from chunks of `per_chunk` blocks. Blocks are not cleared; freed
// blocks are reused first. The pool frees all its chunks when destroyed.
class bmem_manager {
 public:
  bmem_manager() = default;
  ~bmem_manager();
  bmem_manager(const bmem_manager&) = delete;
  bmem_manager& operator=(const bmem_manager&) = delete;

  // Sets the block size (bytes, rounded up to pointer alignment) and blocks per chunk. Only
  // allowed while no block is out; answers false (with a log line) otherwise or for a size of 0.
  bool set_pars(size_t block_size, int per_chunk);
  void* alloc();           // null (with a log line) before set_pars or when memory runs out
  void free(void* block);  // null is ignored
  size_t block_size() const { return size_; }
  int blocks_out() const { return out_; }

 private:
  struct chunk_t;
  chunk_t* chunks_ = nullptr;
  void* free_ = nullptr;
  size_t size_ = 0;
  int per_chunk_ = 0;
  int out_ = 0;
};

// A doubly linked list of pointers. Nodes come from a node pool whose block size is at least
// sizeof(vptrlist_t::node_t) (set_pars(sizeof(vptrlist_t::node_t), n)), or from the engine
// allocator when no pool is given. head and count may be read directly.
class vptrlist_t {
 public:
  struct node_t {
    node_t* next;
    node_t* prev;
    void* data;
  };

  explicit vptrlist_t(bmem_manager* pool = nullptr);
  ~vptrlist_t();
  vptrlist_t(const vptrlist_t&) = delete;
  vptrlist_t& operator=(const vptrlist_t&) = delete;

  void set_pool(bmem_manager* pool);  // only while the list is empty
  // The pool moved in memory by delta bytes together with its owner (the list keeps its nodes).
  void move_pool(ptrdiff_t delta);

  node_t* insert(void* data);  // at the end; null when no node can be had
  node_t* insert_front(void* data);
  node_t* find(const void* data) const;
  bool remove(const void* data);  // the first node holding data
  void remove_node(node_t* node);
  void move_to_end(node_t* node);
  void move_to_front(node_t* node);
  void clear();

  node_t* head = nullptr;
  node_t* tail = nullptr;
  int count = 0;

 private:
  bmem_manager* pool_ = nullptr;
};

// A doubly linked list of fixed-size records stored in the nodes. With a pool the pool's block
// size must hold sizeof(node_t) + the record size. New records are cleared.
class vdatalist_t {
 public:
  struct node_t {
    node_t* next;
    node_t* prev;
    void* data() { return this + 1; }
  };

  vdatalist_t() = default;
  vdatalist_t(size_t record_size, bmem_manager* pool);
  ~vdatalist_t();
  vdatalist_t(const vdatalist_t&) = delete;
  vdatalist_t& operator=(const vdatalist_t&) = delete;

  // Record size and node pool; only while the list is empty.
  bool set_pool(size_t record_size, bmem_manager* pool);
  // The pool moved in memory by delta bytes together with its owner (the list keeps its nodes).
  void move_pool(ptrdiff_t delta);

  void* insert();  // a new cleared record at the end; null when none can be had
  void* insert_front();
  bool remove(void* record);
  // The record keeps its place in memory; only its place in the list changes.
  void move_to_end(void* record);
  void clear();
  static node_t* node_of(void* record) { return static_cast<node_t*>(record) - 1; }

  node_t* head = nullptr;
  node_t* tail = nullptr;
  int count = 0;

 private:
  node_t* new_node();
  size_t size_ = 0;
  bmem_manager* pool_ = nullptr;
};

// Hash from a byte key to a value, keeping the entries in insertion order: entry i is the i-th
// inserted (removal shifts the later ones down). Keys are copied.

class vptrhash_t {
 public:
  vptrhash_t();
  ~vptrhash_t();
  vptrhash_t(const vptrhash_t&) = delete;
  vptrhash_t& operator=(const vptrhash_t&) = delete;

  // Answers false (nothing changed) when the key is already present.
  bool insert(const void* key, size_t key_size, void* value);
  bool insert(const char* key, void* value);
  void* find(const void* key, size_t key_size) const;  // null when absent
  void* find(const char* key) const;
  int index_of(const void* key, size_t key_size) const;  // -1 when absent
  int index_of(const char* key) const;
  bool remove(const void* key, size_t key_size);
  bool remove(const char* key);
  void clear();

  int count() const;
  void* value_at(int i) const;
  const void* key_at(int i, size_t* key_size = nullptr) const;

  struct impl_t;

 private:
  impl_t* impl_;
};

// The same with fixed-size records copied into the table.
class vdatahash_t {
 public:
  explicit vdatahash_t(size_t record_size);
  ~vdatahash_t();
  vdatahash_t(const vdatahash_t&) = delete;
  vdatahash_t& operator=(const vdatahash_t&) = delete;

  // A cleared record for a new key, or the existing record of the key.
  void* insert(const void* key, size_t key_size, bool* created = nullptr);
  void* insert(const char* key, bool* created = nullptr);
  void* find(const void* key, size_t key_size) const;
  void* find(const char* key) const;
  bool remove(const void* key, size_t key_size);
  bool remove(const char* key);
  void clear();

  int count() const;
  void* record_at(int i) const;
  const void* key_at(int i, size_t* key_size = nullptr) const;

  struct impl_t;

 private:
  impl_t* impl_;
};

// A growing string that also keeps its length (it may hold zero bytes). text() is never null.
class dstring_t {
 public:
  dstring_t() = default;
  explicit dstring_t(const char* text);
  dstring_t(const dstring_t& other);
  dstring_t& operator=(const dstring_t& other);
  ~dstring_t();

  // Copies length bytes of text (all of it up to its zero when length is negative).
  void set(const char* text, int length = -1);
  void append(const char* text, int length = -1);
  const char* text() const { return text_ ? text_ : ""; }
  int length() const { return length_; }

 private:
  char* text_ = nullptr;
  int length_ = 0;
  int capacity_ = 0;
};

// A repeatable generator: the same seed gives the same sequence on every host.
class randomizer_t {
 public:
  static constexpr uint32_t default_seed = 0x2545F491u;
  randomizer_t() = default;
  explicit randomizer_t(uint32_t s) { seed(s); }

  void seed(uint32_t s);
  float rand();  // uniform in [0, 1)
  uint32_t rand_u32();

 private:
  uint32_t state_ = default_seed;
};
