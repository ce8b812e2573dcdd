// The file cipher: enciphered files read back through mm_map(path, 16).
#include "engine/def.h"
#include "host/tests/files_fixture.h"

namespace {

using cipher = files_fixture;

// 44 characters long; the size check below counts on the cipher adding nothing but its header.
const char* table = "dallas {\n  name0 = Tester\n  time0 = 812.5\n}\n";

TEST_F(cipher, enciphered_file_reads_back_through_mm_map) {
  put(home, "highscores/free_mode.def", table);
  // The key is repeatable: the same argument gives the same key, another argument a different one.
  cipher_key_t key = cipher_key_gen();
  EXPECT_EQ(key, cipher_key_gen());
  EXPECT_NE(key, cipher_key_gen("other"));
  ASSERT_TRUE(cipher_file("/highscores/free_mode.def", key));
  std::string bytes = real(home + "/highscores/free_mode.def");
  ASSERT_EQ(bytes.size(), strlen(table) + cipher_header_size);
  EXPECT_EQ(bytes.compare(0, 6, std::string(cipher_magic, 6)), 0);
  // A readable name in the stored bytes would mean that the text was not enciphered.
  EXPECT_EQ(bytes.find("Tester"), std::string::npos);

  // Enciphering again leaves the file as it is.
  ASSERT_TRUE(cipher_file("/highscores/free_mode.def", key));
  // Comparing all bytes shows that the second call, though it answers true, did not encipher
  // twice.
  EXPECT_EQ(real(home + "/highscores/free_mode.def"), bytes);

  c_item_t* item = mm_map("/highscores/free_mode.def", 16);
  ASSERT_NE(item, nullptr);
  // The item loads on acquire, so this is where the file is read and deciphered.
  auto* pool = static_cast<def_pool_t*>(host::cache_acquire(item));
  ASSERT_NE(pool, nullptr);
  ASSERT_NE(pool->find("dallas"), nullptr);
  EXPECT_STREQ(pool->find("dallas")->get_value("name0"), "Tester");
  EXPECT_FLOAT_EQ(pool->find("dallas")->get_real("time0"), 812.5f);
  host::cache_release(item);
  ci_dec_refs(item);
}

TEST_F(cipher, header_cut_short_does_not_load) {
  // Six magic bytes and two more: enough to be taken for an enciphered file, too few for the whole
  // header. The failure shows at the acquire, not at mm_map.
  put(home, "cut.def", std::string(cipher_magic, 6) + "\x01\x02");
  c_item_t* item = mm_map("/cut.def", 16);
  EXPECT_EQ(host::cache_acquire(item), nullptr);
  EXPECT_TRUE(host::log_contains("cut short"));
  ci_dec_refs(item);
  EXPECT_FALSE(cipher_file("/missing.def", 1));
  // Plain text passes through the decipher unchanged.
  std::string plain = "a {\n}\n";
  size_t n = plain.size();
  EXPECT_TRUE(cipher_decode(plain.data(), n));
  EXPECT_EQ(n, plain.size());
}

}  // namespace
