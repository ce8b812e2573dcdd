// Stored layout of every road map record: a hand-built record is placed into a map file, read,
// its fields checked one by one, and the file written back byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "road/road.h"
#include "road/tests/map_bytes.h"

namespace {

using namespace map_test;

// Arrays in file order with their stored record sizes.
constexpr int file_sizes[] = {48, 36, 164, 72, 44, 528, 84, 16, 184};
constexpr int fillers = 8;  // default records in every array, so index fields 0..7 are valid

// One row of the table: build gives the record's stored bytes, and check looks at the map read
// from a file holding them. The array number picks the entry in file_sizes and the place in the
// file, so it must follow file order. The checks look at index 0, because the test overwrites the
// first filler record.
struct record_case_t {
  const char* name;
  int array;  // position in file order
  std::function<bytes_t()> build;
  std::function<void(const road_map_t&)> check;
};

// Googletest finds this by argument-dependent lookup, so a failing case prints its name instead of
// a dump of the struct's raw bytes.
void PrintTo(const record_case_t& c, std::ostream* os) { *os << c.name; }

// A map with `fillers` default records in every array, as stored bytes.
bytes_t filler_map() {
  // The same count in every array lets first_record_offset work out positions from file_sizes
  // alone. An array filled with a different number of records would shift all the arrays stored
  // after it.
  road_map_t map;
  add_defaults(map.nodes, fillers);
  add_defaults(map.aux_nodes, fillers);
  add_defaults(map.edges, fillers);
  add_defaults(map.aux_edges, fillers);
  add_defaults(map.signs, fillers);
  add_defaults(map.city_blocks, fillers);
  add_defaults(map.free_items, fillers);
  add_defaults(map.stamps, fillers);
  add_defaults(map.misc_items, fillers);
  return write_map(map);
}

// Byte offset of record 0 of an array: 8 bytes stand before the first array, and each array has a
// 4-byte word ahead of its records. For the edges (array 2) this gives 8 + (4 + 8 * 48) + (4 + 8 *
// 36) + 4 = 692. A wrong size in file_sizes therefore moves every later array too.
size_t first_record_offset(int array) {
  size_t at = 8;
  for (int i = 0; i < array; ++i) at += 4 + static_cast<size_t>(fillers * file_sizes[i]);
  return at + 4;
}

// Bounds with distinct words: reserved 0xB0 + k, minimum on axis a = base + a, maximum base + 10 +
// a.
void put_bounds(bytes_t& b, size_t at, float base) {
  // Stored bounds take 48 bytes: two reserved words, five minima from offset 8 and five maxima
  // from offset 28. With base 100 the minima are 100 to 104 and the maxima 110 to 114, so a
  // swapped axis or a min/max mix-up shows.
  put_u32(b, at, 0xB0);
  put_u32(b, at + 4, 0xB1);
  for (int a = 0; a < 5; ++a) {
    put_f32(b, at + 8 + 4 * static_cast<size_t>(a), base + static_cast<float>(a));
    put_f32(b, at + 28 + 4 * static_cast<size_t>(a), base + 10 + static_cast<float>(a));
  }
}

// Counterpart of put_bounds and must be given the same base. Exact comparison works because these
// small whole numbers have exact float values.
void expect_bounds(const map_bounds_t& b, float base) {
  EXPECT_EQ(b.reserved[0], 0xB0u);
  EXPECT_EQ(b.reserved[1], 0xB1u);
  for (int a = 0; a < 5; ++a) {
    EXPECT_EQ(b.min[a], base + static_cast<float>(a)) << "axis " << a;
    EXPECT_EQ(b.max[a], base + 10 + static_cast<float>(a)) << "axis " << a;
  }
}

void expect_vec(const vec_t& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

// Fields within a record mostly get different values, so that two exchanged offsets fail a check.
// References to nodes, edges and signs stay below 8, since the file holds only that many of each.
const record_case_t record_cases[] = {
    {"node", 0,
     [] {
       bytes_t b(48);
       put_vec(b, 0, 1, 2, 3);
       put_vec(b, 12, 0, 0, -1);
       put_i32(b, 24, 3);
       put_i32(b, 28, 5);
       put_i32(b, 32, 2);
       put_i32(b, 36, 0);
       put_u32(b, 40, 0x00020312);
       put_i32(b, 44, 7);
       return b;
     },
     [](const road_map_t& m) {
       const map_node_t& n = m.nodes[0];
       expect_vec(n.position, 1, 2, 3);
       expect_vec(n.direction, 0, 0, -1);
       EXPECT_EQ(n.back_edge, 3);
       EXPECT_EQ(n.forward_edge, 5);
       EXPECT_EQ(n.back_kind, 2);
       EXPECT_EQ(n.forward_kind, 0);
       EXPECT_EQ(n.flags, 0x00020312u);
       // The one flags word 0x00020312 must yield compass 1 and places 3 and 2 through the
       // helpers, which ties their bit positions to the stored format.
       EXPECT_EQ(map_node_compass(n.flags), 1u);
       EXPECT_EQ(map_node_place(n.flags, 0), 3u);
       EXPECT_EQ(map_node_place(n.flags, 1), 2u);
       EXPECT_EQ(n.road_name, 7);
     }},
    {"aux node", 1,
     [] {
       bytes_t b(36);
       put_vec(b, 0, 4, 5, 6);
       put_vec(b, 12, 1, 0, 0);
       put_i32(b, 24, 4);
       put_i32(b, 28, 6);
       put_i32(b, 32, 0x55);
       return b;
     },
     [](const road_map_t& m) {
       const map_aux_node_t& n = m.aux_nodes[0];
       expect_vec(n.position, 4, 5, 6);
       expect_vec(n.direction, 1, 0, 0);
       EXPECT_EQ(n.edge[0], 4);
       EXPECT_EQ(n.edge[1], 6);
       // Reserved words of this kind are kept as read; clearing them would also break the byte
       // comparison at the end of the test.
       EXPECT_EQ(n.reserved, 0x55);
     }},
    {"edge", 2,
     [] {
       bytes_t b(164);
       put_i32(b, 0, map_edge_road);
       put_bounds(b, 4, 100);
       put_i32(b, 52, 9);
       put_i32(b, 56, 8);
       for (int i = 0; i < 4; ++i) put_i32(b, 60 + 4 * static_cast<size_t>(i), i + 1);
       for (int k = 0; k < 16; ++k) put_i32(b, 76 + 4 * static_cast<size_t>(k), 100 + k);
       // Has to follow the loop, because it replaces the integer 105 in slot 5 with the bits of a
       // float.
       put_f32(b, 76 + 4 * 5, 1.25f);
       put_f32(b, 140, 1234.5f);
       put_i32(b, 144, 77);
       put_i32(b, 148, 100003);
       put_i32(b, 152, 6);
       put_i32(b, 156, -1);
       put_i32(b, 160, 4);
       return b;
     },
     [](const road_map_t& m) {
       const map_edge_t& e = m.edges[0];
       EXPECT_EQ(e.kind, map_edge_road);
       expect_bounds(e.bounds, 100);
       EXPECT_EQ(e.model, 9);
       EXPECT_EQ(e.look, 8);
       // The 164 stored bytes are used up by the other fields, so the slot is not in the file and
       // a freshly read edge starts at -1.
       EXPECT_EQ(e.visual_slot, -1);
       for (int i = 0; i < 4; ++i) EXPECT_EQ(e.node[i], i + 1);
       for (int k = 0; k < 16; ++k) {
         // This slot holds float bits: 1.25f read as an integer is 0x3FA00000, not 105. It is
         // checked through the float accessor after the loop.
         if (k == map_field_left_coefficient) continue;
         EXPECT_EQ(e.fields[k], 100 + k) << "slot " << k;
       }
       EXPECT_EQ(map_edge_field_float(e, map_field_left_coefficient), 1.25f);
       EXPECT_EQ(e.length, 1234.5f);
       EXPECT_EQ(e.noise_row, 77);
       EXPECT_EQ(e.road_number, 100003);
       EXPECT_EQ(e.first_sign, 6);
       EXPECT_EQ(e.semaphore, -1);
       EXPECT_EQ(e.stamp_group, 4);
     }},
    {"aux edge", 3,
     [] {
       bytes_t b(72);
       put_bounds(b, 0, 200);
       put_i32(b, 48, 3);
       put_i32(b, 52, 4);
       put_i32(b, 56, 2);
       put_i32(b, 60, 5);
       put_i32(b, 64, 0x99);
       put_f32(b, 68, 600.25f);
       return b;
     },
     [](const road_map_t& m) {
       const map_aux_edge_t& e = m.aux_edges[0];
       expect_bounds(e.bounds, 200);
       EXPECT_EQ(e.model, 3);
       EXPECT_EQ(e.shader, 4);
       EXPECT_EQ(e.node[0], 2);
       EXPECT_EQ(e.node[1], 5);
       EXPECT_EQ(e.reserved, 0x99);
       EXPECT_EQ(e.length, 600.25f);
       EXPECT_EQ(e.aux_slot, -1);
     }},
    {"sign", 4,
     [] {
       bytes_t b(44);
       put_i32(b, 0, 2);
       put_i32(b, 4, 7);
       put_i32(b, 8, -350);
       put_u32(b, 12, 0x10021203);
       // The texts are stored as two arrays of three, not as pairs: first_text takes offsets 16 to
       // 27 and second_text 28 to 39.
       for (int i = 0; i < 3; ++i) {
         put_i32(b, 16 + 4 * static_cast<size_t>(i), 10 + i);
         put_i32(b, 28 + 4 * static_cast<size_t>(i), 20 + i);
       }
       put_f32(b, 40, 0.25f);
       return b;
     },
     [](const road_map_t& m) {
       const map_sign_t& s = m.signs[0];
       EXPECT_EQ(s.model, 2);
       EXPECT_EQ(s.edge, 7);
       EXPECT_EQ(s.offset, -350);
       EXPECT_EQ(s.boards, 0x10021203u);
       EXPECT_TRUE(s.boards & map_sign_left_side);
       EXPECT_EQ(map_sign_arrow(s.boards, 0), 3u);
       EXPECT_EQ(map_sign_arrow(s.boards, 2), 2u);
       EXPECT_EQ(map_sign_compass(s.boards, 0), 1u);
       EXPECT_EQ(map_sign_compass(s.boards, 1), 2u);
       for (int i = 0; i < 3; ++i) {
         EXPECT_EQ(s.first_text[i], 10 + i);
         EXPECT_EQ(s.second_text[i], 20 + i);
       }
       EXPECT_EQ(s.position, 0.25f);
     }},
    {"city block", 5,
     [] {
       bytes_t b(528);
       // The three arrays have 16 entries each: outline from 4, second from 196, pair from 388,
       // ending at 516. Filling entries 0 and 13 pins both the start and the stride, for example 4
       // + 13 * 12 = 160. Entries 14 and 15 stay zero here, or the written file would differ from
       // the one read.
       put_i32(b, 0, 3);
       put_vec(b, 4, 1, 2, 3);
       put_vec(b, 4 + 13 * 12, 13, 14, 15);
       put_vec(b, 196, 21, 22, 23);
       put_vec(b, 196 + 13 * 12, 33, 34, 35);
       put_u32(b, 388, 0xA);
       put_u32(b, 392, 0xB);
       put_u32(b, 388 + 13 * 8, 0xC);
       put_u32(b, 392 + 13 * 8, 0xD);
       put_i32(b, 516, 2);
       put_i32(b, 520, 3);
       put_i32(b, 524, 0x12345678);
       return b;
     },
     [](const road_map_t& m) {
       const map_city_block_t& c = m.city_blocks[0];
       EXPECT_EQ(c.point_count, 3);
       expect_vec(c.outline[0], 1, 2, 3);
       // Entry 13 is expected although point_count is 3: reading does not cut the arrays off at
       // the count.
       expect_vec(c.outline[13], 13, 14, 15);
       expect_vec(c.second[0], 21, 22, 23);
       expect_vec(c.second[13], 33, 34, 35);
       EXPECT_EQ(c.pair[0][0], 0xAu);
       EXPECT_EQ(c.pair[0][1], 0xBu);
       EXPECT_EQ(c.pair[13][0], 0xCu);
       EXPECT_EQ(c.pair[13][1], 0xDu);
       EXPECT_EQ(c.background, 2);
       EXPECT_EQ(c.look, 3);
       EXPECT_EQ(c.seed, 0x12345678);
       // Not part of the 528 stored bytes; a block just read has no buildings yet.
       EXPECT_EQ(c.buildings, nullptr);
     }},
    {"free item", 6,
     [] {
       bytes_t b(84);
       put_i32(b, 0, 4);
       put_i32(b, 4, 5);
       put_vec(b, 8, 7, 8, 9);
       put_vec(b, 20, 0, 90, 0);
       put_u32(b, 32, map_free_item_collision);
       put_bounds(b, 36, 300);
       return b;
     },
     [](const road_map_t& m) {
       const map_free_item_t& f = m.free_items[0];
       EXPECT_EQ(f.model, 4);
       EXPECT_EQ(f.look, 5);
       expect_vec(f.position, 7, 8, 9);
       expect_vec(f.rotation, 0, 90, 0);
       EXPECT_EQ(f.flags, map_free_item_collision);
       expect_bounds(f.bounds, 300);
       EXPECT_EQ(f.visible, 0);
       EXPECT_EQ(f.instance, nullptr);
     }},
    {"stamp", 7,
     [] {
       bytes_t b(16);
       put_i32(b, 0, 5);
       put_i32(b, 4, 6);
       put_i32(b, 8, -7);
       put_i32(b, 12, 8);
       return b;
     },
     [](const road_map_t& m) {
       const map_stamp_t& s = m.stamps[0];
       EXPECT_EQ(s.stamp, 5);
       EXPECT_EQ(s.shader, 6);
       EXPECT_EQ(s.x, -7);
       EXPECT_EQ(s.y, 8);
     }},
    {"misc item", 8,
     [] {
       bytes_t b(184);
       put_i32(b, 0, map_misc_mover);
       // Points fill offsets 4 to 51 and vectors 52 to 99. For i = 2 the point (2, 2.5, -2) goes
       // to 28 and the vector (12, 0, 0) to 76. For i = 0, -f is negative zero, which compares
       // equal to zero in the check, so only the byte comparison can notice a lost sign.
       for (int i = 0; i < 4; ++i) {
         const float f = static_cast<float>(i);
         put_vec(b, 4 + 12 * static_cast<size_t>(i), f, f + 0.5f, -f);
         put_vec(b, 52 + 12 * static_cast<size_t>(i), 10 + f, 0, 0);
       }
       put_i32(b, 100, 11);
       put_i32(b, 104, 12);
       put_i32(b, 108, 13);
       // The parts do not overlap, as 500 fits in the low 16 bits; likewise 250000 stays below bit
       // 28 in the state word.
       put_u32(b, 112, 2u << 16 | 500u);
       put_i32(b, 116, 6);
       put_i32(b, 120, 7);
       put_u32(b, 124, 1u << 28 | 250000u);
       put_u32(b, 128, 0xDEADBEEF);
       put_u32(b, 132, 2u | map_mover_bounce | map_mover_use_curve);
       put_bounds(b, 136, 400);
       return b;
     },
     [](const road_map_t& m) {
       const map_misc_item_t& i = m.misc_items[0];
       EXPECT_EQ(i.type, map_misc_mover);
       for (int k = 0; k < 4; ++k) {
         const float f = static_cast<float>(k);
         expect_vec(i.point[k], f, f + 0.5f, -f);
         expect_vec(i.vector[k], 10 + f, 0, 0);
       }
       EXPECT_EQ(i.value[0], 11);
       EXPECT_EQ(i.value[1], 12);
       EXPECT_EQ(i.value[2], 13);
       EXPECT_EQ(i.speed, 2u << 16 | 500u);
       EXPECT_EQ(i.model, 6);
       EXPECT_EQ(i.look, 7);
       EXPECT_EQ(i.state, 1u << 28 | 250000u);
       // The stored word survives unchanged while the instance pointer below stays null, so
       // reading does not turn one into the other.
       EXPECT_EQ(i.instance_word, 0xDEADBEEFu);
       EXPECT_EQ(i.flags, 2u | map_mover_bounce | map_mover_use_curve);
       expect_bounds(i.bounds, 400);
       EXPECT_EQ(i.current_point, -1);
       EXPECT_EQ(i.list_node, nullptr);
       EXPECT_EQ(i.instance, nullptr);
     }},
};

class record_layout : public ::testing::TestWithParam<record_case_t> {};

TEST_P(record_layout, reads_each_field_at_its_offset_and_writes_the_same_bytes) {
  const record_case_t& c = GetParam();
  bytes_t file = filler_map();
  const bytes_t record = c.build();
  // A builder of the wrong length would overwrite part of the next record, or leave filler bytes
  // in this one, and the later failures would point at the wrong field.
  ASSERT_EQ(record.size(), static_cast<size_t>(file_sizes[c.array]));
  std::copy(record.begin(), record.end(),
            file.begin() + static_cast<std::ptrdiff_t>(first_record_offset(c.array)));

  // Drops lines logged earlier, so that the check for an empty log covers this read alone.
  host::log_clear();
  road_map_t map;
  ASSERT_EQ(road_map_read(file.data(), file.size(), nullptr, map), static_cast<int>(file.size()));
  // Calling front() on the empty list is no problem here: googletest evaluates the streamed
  // message only when the comparison fails, and then there is a line to show.
  EXPECT_EQ(host::log_lines().size(), 0u) << host::log_lines().front().text;
  c.check(map);
  // Catches what the field checks leave out, such as a neighbouring record changed by the read or
  // a field written to another offset.
  EXPECT_EQ(write_map(map), file);
}

INSTANTIATE_TEST_SUITE_P(records, record_layout, ::testing::ValuesIn(record_cases),
                         [](const ::testing::TestParamInfo<record_case_t>& info) {
                           std::string name = info.param.name;
                           // Googletest accepts only letters, digits and underscores in these
                           // names, so "aux node" becomes "aux_node". Names must also stay unique
                           // within the table.
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

// Entries 14 and 15 of a city block's arrays are not map data: ignored on reading, zero on writing.
TEST(city_block_layout, reserved_entries_are_ignored_and_written_as_zero) {
  bytes_t file = filler_map();
  const size_t at = first_record_offset(5);
  // Each array gets junk in one reserved entry, at record offsets 172, 376 and 500.
  put_vec(file, at + 4 + 14 * 12, 1, 2, 3);
  put_vec(file, at + 196 + 15 * 12, 4, 5, 6);
  put_u32(file, at + 388 + 14 * 8, 7);
  road_map_t map;
  ASSERT_GT(road_map_read(file.data(), file.size(), nullptr, map), 0);
  expect_vec(map.city_blocks[0].outline[14], 0, 0, 0);
  expect_vec(map.city_blocks[0].second[15], 0, 0, 0);
  EXPECT_EQ(map.city_blocks[0].pair[14][0], 0u);
  // Comparing with a fresh filler file shows that the junk is gone and that nothing else in the
  // file changed.
  EXPECT_EQ(write_map(map), filler_map());
}

// The empty bounds of a new record are the bits the format names.
TEST(bounds_layout, empty_bounds_have_the_stored_bits) {
  const map_bounds_t b;
  // Comparing bits leaves no room for rounding. The two words differ only in the sign bit: the
  // minimum is a huge positive number and the maximum its negative, so min lies above max and the
  // first point taken in by min and max replaces both.
  uint32_t lo, hi;
  std::memcpy(&lo, &b.min[0], 4);
  std::memcpy(&hi, &b.max[4], 4);
  EXPECT_EQ(lo, 0x7F7D87D7u);
  EXPECT_EQ(hi, 0xFF7D87D7u);
}

}  // namespace
