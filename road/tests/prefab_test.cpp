// Prefab templates: the binary prefab file read field by field from a hand-built file, refused
// files, the def file's curve rules, lane starts, signs and service points, and the data tree's
// forks, crosses and prefabs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "road/tests/map_bytes.h"
#include "road/tests/segserver_fixture.h"

namespace {

using map_test::bytes_t;
using map_test::put_f32;
using map_test::put_i32;
using map_test::put_vec;
using seg_test::segserver;
using seg_test::segserver_bare;

// A record loaded straight from a file, freed with the test.
struct loaded_t {
  seg_prefab_def_t rec{};
  int bytes = 0;
  // The constructor does the loading and keeps load_prefab's result: above 0 for a loaded file, 0
  // for a refused or missing one. Tests check bytes before they look into rec.
  explicit loaded_t(const char* path) { bytes = seg_server_t::load_prefab(rec, path); }
  ~loaded_t() {
    // Of the whole record only mesh is freed here. A refused file leaves it null, so a failed load
    // has nothing to free.
    if (rec.mesh) eng::mem_sys_free(rec.mesh);
  }
  // A copy would hold the same mesh pointer and free the block a second time.
  loaded_t(const loaded_t&) = delete;
  loaded_t& operator=(const loaded_t&) = delete;
};

// Writes the low byte first and grows the buffer when the field ends past it, so fields can be
// written by offset. 0x0102 at offset 4 gives b[4] = 2 and b[5] = 1.
void put_u16(bytes_t& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Reserves the whole field, copies at most field characters and adds no terminator. Shorter text
// leaves the rest of the field as it was, which is zero in freshly grown bytes; text as long as
// the field ends without a zero byte.
void put_text(bytes_t& b, size_t at, const char* text, size_t field) {
  if (b.size() < at + field) b.resize(at + field);
  std::memcpy(b.data() + at, text, std::min(std::strlen(text), field));
}

// Built from the byte range and not from a C string, because the file is full of zero bytes and
// the text would end at the first of them.
std::string as_text(const bytes_t& b) { return {b.begin(), b.end()}; }

// Offsets of the hand-built file: one record of every kind, each field holding its own value.
constexpr size_t at_visual = 36, at_coll = 178, at_node = 236, at_curve = 504, at_sign = 628,
                 at_point = 664, at_dock = 676, at_light = 704, file_end = 732;

// Writes nine header words and then the records, back to back. Each offset is the sum of the sizes
// before it: the visual part has 32 bytes of name and key, 8 of counts, 36 of positions, 36 of
// normals, 24 of texture coordinates and 6 of indices, 142 in all, and 36 + 142 = 178 is where the
// collision part starts.
bytes_t fixture_bytes() {
  bytes_t b;
  // Version 3 is the one the loader accepts; the eight words after it are the record counts, all
  // 1.
  put_i32(b, 0, 3);
  for (size_t i = 1; i <= 8; ++i) put_i32(b, 4 * i, 1);
  put_text(b, at_visual, "visual_part_nam", 16);
  put_text(b, at_visual + 16, "fork2", 16);
  put_i32(b, at_visual + 32, 3);
  put_i32(b, at_visual + 36, 3);
  // Two opposite corners of a box and its middle, so that the centre and radius the loader derives
  // can be worked out by hand.
  put_vec(b, at_visual + 40, -10, 0, -20);
  put_vec(b, at_visual + 52, 10, 4, 20);
  put_vec(b, at_visual + 64, 0, 2, 0);
  for (int v = 0; v < 3; ++v) put_vec(b, at_visual + 76 + 12 * v, 0, 1, static_cast<float>(v));
  for (int v = 0; v < 6; ++v) put_f32(b, at_visual + 112 + 4 * v, 0.25f * static_cast<float>(v));
  // The indices run backwards, 2 1 0, so that values left at zero or filled in vertex order would
  // not match.
  for (int v = 0; v < 3; ++v) put_u16(b, at_visual + 136 + 2 * v, static_cast<uint16_t>(2 - v));
  put_i32(b, at_coll, 3);
  put_i32(b, at_coll + 4, 3);
  put_i32(b, at_coll + 8, 2);
  // The estimate the test expects is worked out from the counts, 4 + 36 + 6 = 46, so this stored
  // word must not turn up in it.
  put_i32(b, at_coll + 12, 12345);
  for (int v = 0; v < 3; ++v) put_vec(b, at_coll + 16 + 12 * v, 5, static_cast<float>(v), 6);
  for (int v = 0; v < 3; ++v) put_u16(b, at_coll + 52 + 2 * v, static_cast<uint16_t>(v));
  put_vec(b, at_node, 1, 2, 3);
  // The 64 heights fill two profiles of 32: h = 1 becomes profiles[0][1] = 0.5 and h = 63 becomes
  // profiles[1][31] = 31.5.
  for (int h = 0; h < 64; ++h)
    put_f32(b, at_node + 12 + 4 * static_cast<size_t>(h), 0.5f * static_cast<float>(h));
  put_text(b, at_curve, "Lane", 16);
  put_i32(b, at_curve + 16, 2);
  // x carries the array and y the point: array 0 is starts, 1 start_tangents, 2 ends, 3
  // end_tangents. Each array holds both its points before the next begins, hence 24 bytes per
  // array and 12 per point. ends[1] lies at 20 + 48 + 12 = 80 and reads x = 2, y = 1.
  for (int a = 0; a < 4; ++a)
    for (int p = 0; p < 2; ++p)
      put_vec(b, at_curve + 20 + 24 * static_cast<size_t>(a) + 12 * static_cast<size_t>(p),
              static_cast<float>(a), static_cast<float>(p), 7);
  put_f32(b, at_curve + 116, 100);
  put_f32(b, at_curve + 120, 200);
  put_text(b, at_sign, "signname", 8);  // eight characters: no terminator in the file
  put_vec(b, at_sign + 8, 11, 12, 13);
  for (int q = 0; q < 4; ++q) put_f32(b, at_sign + 20 + 4 * static_cast<size_t>(q), 0.5f);
  put_vec(b, at_point, 21, 22, 23);
  put_vec(b, at_dock, 31, 32, 33);
  // A dock is a position followed by a rotation in the order x, y, z, w, so byte 24 is w. The
  // three words skipped before it stay zero.
  put_f32(b, at_dock + 24, 1);
  put_vec(b, at_light, 41, 42, 43);
  put_f32(b, at_light + 12, 1);
  put_f32(b, at_light + 24, 0.25f);
  // Catches offsets and record sizes that no longer agree: the last write, the light's w at 704 +
  // 24, must end at 732.
  EXPECT_EQ(b.size(), file_end);
  return b;
}

// Reads the fixture back through the loader and compares fields of every kind with the numbers
// written at their offsets. There is no def file beside it, so whatever a def file would fill must
// show its default.
TEST_F(segserver_bare, prefab_file_fields_sit_at_their_offsets) {
  h.write_data("/p/fix.pfb", as_text(fixture_bytes()));
  loaded_t l("/p/fix.pfb");
  const seg_prefab_def_t& r = l.rec;
  ASSERT_GT(l.bytes, 0);
  ASSERT_NE(r.mesh, nullptr);
  EXPECT_STREQ(r.path, "/p/fix.pfb");

  ASSERT_EQ(r.visual_count, 1);
  const seg_prefab_visual_t& v = r.visuals[0];
  EXPECT_EQ(v.vertex_count, 3);
  EXPECT_EQ(v.index_count, 3);
  EXPECT_EQ(v.shader_slot, 14);
  // A vertex takes 32 bytes (12 position, 12 normal, 8 texture) and an index 2, so the part has 96
  // + 6 = 102.
  EXPECT_EQ(v.data_size, 32 * 3 + 2 * 3);
  EXPECT_FLOAT_EQ(v.positions[1].z, 20);
  EXPECT_FLOAT_EQ(v.normals[2].z, 2);
  EXPECT_FLOAT_EQ(v.uvs[5], 1.25f);
  EXPECT_EQ(v.indices[0], 2);
  EXPECT_EQ(v.indices[2], 0);
  EXPECT_FLOAT_EQ(v.centre.y, 2);  // box -10..10, 0..4, -20..20
  EXPECT_FLOAT_EQ(v.centre.x, 0);
  // Half the diagonal of the box: sides of 20, 4 and 40 give 0.5 x sqrt(2016), about 22.45.
  EXPECT_FLOAT_EQ(v.radius, 0.5f * std::sqrt(400.0f + 16.0f + 1600.0f));

  ASSERT_EQ(r.coll_count, 1);
  EXPECT_EQ(r.colls[0].kind, 2);
  EXPECT_EQ(r.colls[0].estimate, 4 * 3 / 3 + 12 * 3 + 2 * 3);
  EXPECT_FLOAT_EQ(r.colls[0].positions[2].y, 2);
  EXPECT_EQ(r.colls[0].indices[2], 2);

  ASSERT_EQ(r.node_count, 1);
  EXPECT_FLOAT_EQ(r.nodes[0].position.z, 3);
  EXPECT_FLOAT_EQ(r.nodes[0].profiles[0][1], 0.5f);
  EXPECT_FLOAT_EQ(r.nodes[0].profiles[1][31], 31.5f);
  // Lane starts come from the def file. Without one, each slot holds -1 and not 0, because 0 is
  // the index of a real curve.
  for (int lane = 0; lane < seg_prefab_lanes; ++lane)
    for (int s = 0; s < seg_prefab_lane_curves; ++s) EXPECT_EQ(r.lanes[0][lane][s], -1);

  ASSERT_EQ(r.curve_count, 1);
  const seg_curve_t& c = r.curves[0];
  EXPECT_STREQ(c.name, "Lane");
  EXPECT_EQ(c.point_count, 2);
  EXPECT_FLOAT_EQ(c.starts[1].y, 1);
  EXPECT_FLOAT_EQ(c.start_tangents[0].x, 1);
  EXPECT_FLOAT_EQ(c.ends[1].x, 2);
  EXPECT_FLOAT_EQ(c.end_tangents[1].x, 3);
  EXPECT_FLOAT_EQ(c.end_tangents[1].z, 7);
  EXPECT_FLOAT_EQ(c.lengths[1], 200);
  // The 124 bytes of a curve record hold no type, flags or followers, so these are the loader's
  // defaults until a def file names the curve.
  EXPECT_EQ(c.type, seg_curve_plain);
  EXPECT_EQ(c.flags, 0);
  EXPECT_EQ(c.next_count, 0);
  for (int32_t next : c.next) EXPECT_EQ(next, -1);

  ASSERT_EQ(r.sign_count, 1);
  // The loaded name needs room for a terminator of its own, since the file's eight bytes have none
  // and the comparison reads up to a zero.
  EXPECT_STREQ(r.signs[0].name, "signname");  // all eight characters kept
  EXPECT_FLOAT_EQ(r.signs[0].position.z, 13);
  EXPECT_FLOAT_EQ(r.signs[0].rotation.w, 0.5f);
  ASSERT_EQ(r.point_count, 1);
  EXPECT_FLOAT_EQ(r.points[0].y, 22);
  ASSERT_EQ(r.dock_count, 1);
  EXPECT_FLOAT_EQ(r.docks[0].position.x, 31);
  EXPECT_FLOAT_EQ(r.docks[0].rotation.w, 1);
  ASSERT_EQ(r.light_count, 1);
  EXPECT_FLOAT_EQ(r.lights[0].position.y, 42);
  EXPECT_FLOAT_EQ(r.lights[0].rotation.x, 1);
  EXPECT_FLOAT_EQ(r.lights[0].rotation.w, 0.25f);

  // A missing def file is logged but does not refuse the prefab: everything checked above was
  // loaded all the same.
  EXPECT_EQ(r.services[0].kind, seg_service_none);
  EXPECT_TRUE(logged_error("Cannot load definition file /p/fix.def"));
  // No message may speak of the prefab itself. The word searched for is neither in the path nor in
  // the def file's error, so that one passes.
  for (const host::log_line& line : host::log_lines())
    EXPECT_EQ(line.text.find("prefab"), std::string::npos) << line.text;
}

// Every refused file logs its reason and leaves the record empty but for its path.
TEST_F(segserver_bare, prefab_files_that_do_not_fit_are_refused) {
  // Each case does one kind of damage to a fresh copy of the fixture. The lambdas convert to the
  // plain function pointer because they capture nothing, which works since the offsets they use
  // are constants.
  struct case_t {
    const char* name;
    void (*edit)(bytes_t&);
    const char* log;
  };
  // With 3 nodes the second would need 268 bytes where 228 are left. The huge counts test size
  // arithmetic: 0x10000000 points x 48 bytes of vectors is 3 x 2^32, which is 0 in 32 bits, so a
  // wrapped size would seem to fit. Three vertices allow indices 0 to 2, so 3 is the first one
  // outside.
  const case_t cases[] = {
      {"wrong version", [](bytes_t& b) { put_i32(b, 0, 2); },
       "Incorrect prefab version (/p/bad.pfb)"},
      {"empty file", [](bytes_t& b) { b.clear(); }, "Incorrect prefab version (/p/bad.pfb)"},
      {"version cut", [](bytes_t& b) { b.resize(2); }, "Incorrect prefab version (/p/bad.pfb)"},
      {"header cut", [](bytes_t& b) { b.resize(20); }, "header is cut short"},
      {"visual part cut", [](bytes_t& b) { b.resize(at_visual + 60); }, "exceeds the file"},
      {"node cut", [](bytes_t& b) { b.resize(at_node + 100); }, "exceeds the file"},
      {"last locator cut", [](bytes_t& b) { b.resize(file_end - 1); }, "exceeds the file"},
      {"node count too large", [](bytes_t& b) { put_i32(b, 4, 3); }, "exceeds the file"},
      {"negative count", [](bytes_t& b) { put_i32(b, 20, -1); }, "exceeds the file"},
      {"vertex count too large", [](bytes_t& b) { put_i32(b, at_visual + 32, 0x7fffffff); },
       "exceeds the file"},
      {"curve points too many", [](bytes_t& b) { put_i32(b, at_curve + 16, 0x10000000); },
       "exceeds the file"},
      {"visual index out of range", [](bytes_t& b) { put_u16(b, at_visual + 136, 3); },
       "index beyond the vertices"},
      {"collision index out of range", [](bytes_t& b) { put_u16(b, at_coll + 56, 9); },
       "index beyond the vertices"},
  };
  for (const case_t& t : cases) {
    SCOPED_TRACE(t.name);
    bytes_t b = fixture_bytes();
    t.edit(b);
    h.write_data("/p/bad.pfb", as_text(b));
    // Cleared for each case, because many share a message and one could otherwise pass on the line
    // logged by the case before it.
    host::log_clear();
    loaded_t l("/p/bad.pfb");
    EXPECT_EQ(l.bytes, 0);
    EXPECT_EQ(l.rec.mesh, nullptr);
    EXPECT_STREQ(l.rec.path, "/p/bad.pfb");
    // The counts must be 0 even when just the last byte of the file is missing; a refused file
    // leaves no half-filled record.
    EXPECT_EQ(l.rec.visual_count + l.rec.coll_count + l.rec.node_count + l.rec.curve_count +
                  l.rec.sign_count,
              0);
    EXPECT_TRUE(logged_error(t.log));
  }
  // A file that cannot be opened differs from a refused one: the record does not even receive the
  // path.
  host::log_clear();
  loaded_t missing("/p/none.pfb");
  EXPECT_EQ(missing.bytes, 0);
  EXPECT_STREQ(missing.rec.path, "");
  EXPECT_TRUE(logged_error("Cannot open /p/none.pfb."));
}

// A file of one visual part (vertices, indices) and one collision part (its type).
bytes_t part_file(int32_t vertices, int32_t indices, int32_t coll_type, const char* key) {
  // Header words that are not written stay zero, so the file has these two parts and nothing else.
  // Vertex and index data are all zero too, which keeps each index inside the vertices. With 3
  // vertices and no indices the collision part starts at 76 + 96 = 172.
  bytes_t b;
  put_i32(b, 0, 3);
  put_i32(b, 8, 1);
  put_i32(b, 12, 1);
  put_text(b, 36, "big", 16);
  put_text(b, 52, key, 16);
  put_i32(b, 68, vertices);
  put_i32(b, 72, indices);
  const size_t coll = 76 + 32 * static_cast<size_t>(vertices) + 2 * static_cast<size_t>(indices);
  b.resize(coll, 0);
  put_i32(b, coll, 0);
  put_i32(b, coll + 4, 0);
  put_i32(b, coll + 8, coll_type);
  // Having no vertices or indices, the collision part ends with its 16-byte head.
  b.resize(coll + 16, 0);
  return b;
}

// These problems are logged at most: the file still loads, with the part's counts and sizes as
// given.
TEST_F(segserver_bare, oversized_parts_and_unknown_keys_are_reported_and_kept) {
  struct case_t {
    int32_t vertices, indices, type;
    const char* key;
    int32_t kind, slot;
    const char* log;  // null: nothing logged
  };
  // The first two rows lie on either side of the size limit: 32 x 2000 + 2 x 600 = 65200 bytes
  // pass silently, 32 x 2010 + 1200 = 65520 are reported. Collision types from the file turn into
  // kinds, 1 into 4, 2 into 2, 3 into 3 and 4 into 1; the unknown type 7 is reported and becomes
  // 0. An unknown shader key gives slot -1.
  const case_t cases[] = {
      {2000, 600, 1, "terrain3", 4, 3, nullptr},
      {2010, 600, 3, "misc0", 3, 20, "big part of /p/part.pfb prefab exceeds 64k boundary !!!"},
      {3, 0, 4, "railing1", 1, 17, nullptr},
      {3, 0, 7, "cross1", 0, 5, "Wrong collision part type in part 0 of /p/part.pfb."},
      {3, 0, 2, "bridge1", 2, -1, "unsupported part shader bridge1 in prefab /p/part.pfb"},
  };
  for (const case_t& t : cases) {
    SCOPED_TRACE(t.key);
    h.write_data("/p/part.pfb", as_text(part_file(t.vertices, t.indices, t.type, t.key)));
    // An empty def unit keeps the missing-file error out of the log; the rows without a message
    // allow no error line.
    h.write_data("/p/part.def", "part {\n}\n");
    host::log_clear();
    loaded_t l("/p/part.pfb");
    ASSERT_GT(l.bytes, 0);
    ASSERT_EQ(l.rec.visual_count, 1);
    EXPECT_EQ(l.rec.visuals[0].shader_slot, t.slot);
    EXPECT_EQ(l.rec.visuals[0].data_size, 32 * t.vertices + 2 * t.indices);
    EXPECT_EQ(l.rec.colls[0].kind, t.kind);
    if (t.log) {
      EXPECT_TRUE(logged_error(t.log));
    } else {
      for (const host::log_line& line : host::log_lines())
        EXPECT_NE(line.level, host::channel::error) << line.text;
    }
  }
}

// The fixture file with a def file beside it.
class prefab_def : public segserver_bare {
 protected:
  // Writes a prefab of 2 nodes, 4 curves and 1 sign, puts body into its def file, loads the pair
  // and leaves the record in l. The nodes are zero and the curves have no points, so a curve takes
  // 20 bytes: the nodes end at 572, the curves at 652 and the sign at 688.
  void load(const std::string& body) {
    bytes_t b;
    put_i32(b, 0, 3);
    put_i32(b, 4, 2);   // nodes
    put_i32(b, 16, 4);  // curves
    put_i32(b, 20, 1);  // signs
    size_t at = 36 + 2 * 268;
    for (const char* name : {"Alpha", "beta", "gamma", "delta"}) {
      put_text(b, at, name, 16);
      put_i32(b, at + 16, 0);
      at += 20;
    }
    put_text(b, at, "boarding", 8);  // a full field: its settings must still find it
    b.resize(at + 36, 0);
    // Definition files stay cached by name: each load writes a new pair.
    const std::string name = "jn" + std::to_string(++loads_);
    path = "/p/" + name + ".pfb";
    h.write_data(path, as_text(b));
    h.write_data("/p/" + name + ".def", name + " {\n" + body + "}\n");
    host::log_clear();
    // Replacing l frees the record of the load before, so a reference into it must not be used
    // after another call.
    l = std::make_unique<loaded_t>(path.c_str());
    ASSERT_GT(l->bytes, 0);
  }
  std::unique_ptr<loaded_t> l;
  std::string path;
  int loads_ = 0;
};

TEST_F(prefab_def, lane_starts_fill_free_slots_in_order) {
  // An item is a lane and a curve name; a space separates them as well as a colon, and case is
  // ignored. Lane 0 of node 0 gets alpha, gamma and delta in the order written, as indices 0, 2
  // and 3, and the item after them is reported since the lane is full. The absurd node_count must
  // be held to the prefab's own 2 nodes.
  load(
      "node_count = 2000000000\nnode0 = 0:alpha;1:beta;0:gamma;0 delta;0:none;2:beta\nnode1 = "
      "3:DELTA;5:alpha\n");
  const seg_prefab_def_t& r = l->rec;
  EXPECT_EQ(r.lanes[0][0][0], 0);
  EXPECT_EQ(r.lanes[0][0][1], 2);
  EXPECT_EQ(r.lanes[0][0][2], 3);
  EXPECT_EQ(r.lanes[0][1][0], 1);
  EXPECT_EQ(r.lanes[0][2][0], 1);
  EXPECT_EQ(r.lanes[1][3][0], 3);
  EXPECT_TRUE(logged_error("lane 0 of node 0 has more than 3 start curves"));
  EXPECT_TRUE(logged_error("lane 5 of node 1 is out of range"));
  EXPECT_TRUE(logged_error("the def file names 2000000000 nodes, the prefab has 2"));
  // Entry node 1 turned by orientation 1 wraps to node 0.
  const int32_t* lane = seg_server_t::get_lane_curves(r, 1, 0, 1);
  ASSERT_NE(lane, nullptr);
  EXPECT_EQ(lane[1], 2);
  // Two turns from node 1 of two lead back to node 1, whose lane 3 starts on delta, index 3. Lanes
  // run from 0 to 3, so lane 4 gives null.
  EXPECT_EQ(seg_server_t::get_lane_curves(r, 1, 3, 2)[0], 3);
  EXPECT_EQ(seg_server_t::get_lane_curves(r, 0, 4, 0), nullptr);
}

TEST_F(prefab_def, curve_rules_and_sign_settings) {
  // Units find their curve or sign by name, ignoring case, and a name the binary file lacks is
  // reported. The counts far above the units present must not keep the load from finishing.
  load(
      "curve_count = 2000000000\nsign_count = 2000000000\n"
      "curve {\nname = ALPHA\nnext = beta;gamma;missing\ntype = out2\noutput = 2;0\nout_lanes = "
      "1;3\n"
      "priority = yes\ntrucks_only = \nblinker = RIGHT\n}\n"
      "curve {\nname = beta\ntype = switch\njoin = 1\ntruck_dock = 1\nblinker = left\n}\n"
      "curve {\nname = gamma\ntype = stop\noutput = 4\nnext = a;b;c;d;e;f;g;h;i\n}\n"
      "curve {\nname = nobody\n}\n"
      "sign {\nname = BOARDING\nmodel_id = 4\ndest0 = 7\ndest2 = 9\narrow0 = 3\n}\n"
      "sign {\nname = other\n}\n");
  const seg_prefab_def_t& r = l->rec;
  const seg_curve_t& a = r.curves[0];
  EXPECT_EQ(a.type, 2);
  EXPECT_EQ(a.next_count, 3);
  EXPECT_EQ(a.next[0], 1);
  EXPECT_EQ(a.next[1], 2);
  // The name that matches no curve keeps its place in the list: next_count includes it and its
  // entry is -1, so a reader of next has to expect -1 below next_count.
  EXPECT_EQ(a.next[2], -1);
  EXPECT_EQ(a.next[3], -1);
  // output and out_lanes are read in pairs: 2;0 with 1;3 sends output 2 to lane 1 and output 0 to
  // lane 3, and marks those two outputs as used.
  EXPECT_EQ(a.output_used[2], 1);
  EXPECT_EQ(a.output_used[0], 1);
  EXPECT_EQ(a.output_used[1], 0);
  EXPECT_EQ(a.output_lane[2], 1);
  EXPECT_EQ(a.output_lane[0], 3);
  // trucks_only is present but has no value, so it sets no flag.
  EXPECT_EQ(a.flags, seg_curve_priority | seg_curve_blinker_right);
  EXPECT_EQ(r.curves[1].type, seg_curve_switch);
  EXPECT_EQ(r.curves[1].flags, seg_curve_join | seg_curve_truck_dock | seg_curve_blinker_left);
  EXPECT_EQ(r.curves[2].type, seg_curve_stop);
  // None of the names a to i is a curve, yet the first eight count; the ninth is dropped with a
  // message because next has no room for it.
  EXPECT_EQ(r.curves[2].next_count, seg_curve_next_max);
  EXPECT_EQ(r.curves[3].type, seg_curve_plain);  // no rules: as read from the binary file
  EXPECT_TRUE(logged_error("curve name nobody, doesn't exist in prefab " + path));
  EXPECT_TRUE(logged_error("curve gamma has 9 next curves, 8 kept"));
  EXPECT_TRUE(logged_error("curve gamma names output 4"));
  const seg_prefab_sign_t& s = r.signs[0];
  EXPECT_EQ(s.model_id, 4);
  EXPECT_EQ(s.dest[0], 7);
  EXPECT_EQ(s.dest[1], 0);
  EXPECT_EQ(s.dest[2], 9);
  // The file's 3 minus 1. An arrow the file does not name is -1, the same as one given as 0.
  EXPECT_EQ(s.arrow[0], 2);
  EXPECT_EQ(s.arrow[1], -1);
  EXPECT_TRUE(logged_error("sign name other, doesn't exist in prefab " + path));
}

// An arrow is stored as the def file's value minus 1: the smallest int has no such value.
TEST_F(prefab_def, sign_arrows_at_the_ends_of_the_int_range) {
  // -2147483648 minus 1 would overflow, which is undefined for a signed int, so the value is
  // reported and the arrow stays -1. 2147483647 minus 1 fits and must pass without a message.
  load(
      "sign_count = 1\nsign {\nname = BOARDING\narrow0 = -2147483648\narrow1 = 2147483647\narrow2 "
      "= "
      "0\n}\n");
  const seg_prefab_sign_t& s = l->rec.signs[0];
  EXPECT_EQ(s.arrow[0], -1);
  EXPECT_EQ(s.arrow[1], 2147483646);
  EXPECT_EQ(s.arrow[2], -1);
  EXPECT_TRUE(logged_error("arrow0 = -2147483648 out of range"));
  EXPECT_FALSE(logged_error("arrow1"));
}

TEST(prefab_curve_type, names_give_types) {
  // out with a digit from 0 to 3 gives that digit, and text after it is ignored, as out2x shows.
  // Anything else but stop and switch falls to 4, null included.
  const std::pair<const char*, int> cases[] = {
      {"stop", 6}, {"switch", 5}, {"out0", 0}, {"out3", 3},  {"out2x", 2},
      {"out4", 4}, {"out", 4},    {"", 4},     {"plain", 4}, {nullptr, 4}};
  for (const auto& [text, type] : cases)
    EXPECT_EQ(seg_server_t::curve_type(text), type) << (text ? text : "null");
}

TEST_F(prefab_def, service_slots) {
  struct case_t {
    const char* body;
    int32_t kind0, kind1;
    float first0_x, second0_x, first1_x;
  };
  // Each point has its own x, which tells where it landed. A truck stop takes slot 0 from a single
  // gas station but loses it to a service station; weigh stations keep out a truck dealer. With
  // gas and service both present, gas takes slot 0 and service slot 1, each with its pair in first
  // and second. gas_station1 without gas_station0 counts as nothing.
  const case_t cases[] = {
      {"gas_station0 = 1 0 0\ntruck_stop = 2 0 0\n", 3, 0, 2, 0, 0},
      {"gas_station0 = 1 0 0\ngas_station1 = 5 0 0\nservice_station0 = 3 0 0\nservice_station1 = 4 "
       "0 0\n",
       5, 6, 1, 5, 3},
      {"service_station0 = 3 0 0\ntruck_stop = 2 0 0\n", 2, 0, 3, 0, 0},
      {"weigh_station0 = 6 0 0\nweigh_station1 = 7 0 0\ntruck_dealer = 8 0 0\n", 7, 0, 6, 7, 0},
      {"truck_dealer = 8 0 0\n", 4, 0, 8, 0, 0},
      {"gas_station1 = 5 0 0\n", 0, 0, 0, 0, 0},
  };
  for (const case_t& t : cases) {
    SCOPED_TRACE(t.body);
    load(t.body);
    const seg_prefab_def_t& r = l->rec;
    EXPECT_EQ(r.services[0].kind, t.kind0);
    EXPECT_EQ(r.services[1].kind, t.kind1);
    EXPECT_FLOAT_EQ(r.services[0].first.x, t.first0_x);
    EXPECT_FLOAT_EQ(r.services[0].second.x, t.second0_x);
    EXPECT_FLOAT_EQ(r.services[1].first.x, t.first1_x);
  }
  // The key's first digit is the second index and its second digit the first: noweather12 fills
  // noweather[2][1]. The other end, noweather[2][0], is not named and stays 0.
  load("noweather00 = 1 2 3\nnoweather10 = 4 5 6\nnoweather12 = 7 8 9\n");
  EXPECT_FLOAT_EQ(l->rec.noweather[0][0].y, 2);
  EXPECT_FLOAT_EQ(l->rec.noweather[0][1].z, 6);
  EXPECT_FLOAT_EQ(l->rec.noweather[2][0].x, 0);
  EXPECT_FLOAT_EQ(l->rec.noweather[2][1].x, 7);
  // Beside a truck stop the noweather entry is not taken over: y stays 0 where the file says 2.
  load("truck_stop = 1 1 1\nnoweather00 = 1 2 3\n");
  EXPECT_FLOAT_EQ(l->rec.noweather[0][0].y, 0);
}

// The data tree's forks, crosses and prefabs load into the server's templates (the small test map
// takes the first fork, cross and four prefabs; the career map the second fork and cross and the
// three prefabs after them; the last is the fuel station under works).
TEST_F(segserver, data_tree_prefabs_fill_the_templates) {
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  // A missing def file, an unknown shader key or an oversized part in the data tree would leave an
  // error line here.
  for (const host::log_line& line : host::log_lines())
    EXPECT_NE(line.level, host::channel::error) << line.text;
  ASSERT_EQ(server.fork_count, 2);
  ASSERT_EQ(server.cross_count, 2);
  ASSERT_EQ(server.prefab_count, 8);
  // The fuel station serves fuel and service; the dealer prefab is a truck dealer; the ground
  // tile serves nothing and collides as terrain; the stations' yards collide as road surface
  // (kind 4), as they are drawn; the fuel station under works has its board.
  EXPECT_EQ(server.prefabs[1].services[0].kind, seg_service_gas);
  EXPECT_EQ(server.prefabs[1].services[1].kind, seg_service_station);
  EXPECT_EQ(server.prefabs[2].services[0].kind, seg_service_dealer);
  EXPECT_EQ(server.prefabs[2].services[1].kind, seg_service_none);
  EXPECT_EQ(server.prefabs[3].services[0].kind, seg_service_none);
  EXPECT_EQ(server.prefabs[3].curve_count, 0);
  ASSERT_EQ(server.prefabs[3].coll_count, 1);
  EXPECT_EQ(server.prefabs[3].colls[0].kind, 3);
  for (int32_t yard : {0, 1, 2, 4, 5, 7}) {
    ASSERT_GE(server.prefabs[yard].coll_count, 1) << yard;
    EXPECT_EQ(server.prefabs[yard].colls[0].kind, 4) << yard;
  }
  EXPECT_EQ(server.prefabs[1].sign_count, 0);
  EXPECT_EQ(server.prefabs[7].sign_count, 1);
  EXPECT_EQ(server.prefabs[7].services[0].kind, seg_service_gas);

  const seg_prefab_def_t& fork = server.forks[0];
  EXPECT_STREQ(fork.path, "/prefabs/fork.pfb");
  EXPECT_EQ(fork.node_count, 3);
  ASSERT_EQ(fork.visual_count, 5);  // asphalt, branch, the dock's yard beside and south and north
  EXPECT_EQ(fork.visuals[0].shader_slot, 8);  // road0
  EXPECT_EQ(fork.visuals[2].shader_slot, 8);
  // The asphalt is flat, so only the 800 and 2000 sides enter the diagonal.
  EXPECT_FLOAT_EQ(fork.visuals[0].radius, 0.5f * std::sqrt(800.0f * 800.0f + 2000.0f * 2000.0f));
  ASSERT_EQ(fork.coll_count, 5);
  EXPECT_EQ(fork.colls[0].kind, 4);
  EXPECT_EQ(fork.colls[2].kind, 4);
  ASSERT_EQ(fork.curve_count, 11);
  // Every way in begins with a switch to the lanes on and to the dock curve, which only trucks
  // take and which leads off the lanes.
  const int32_t* start = seg_server_t::get_lane_curves(fork, 0, 0, 0);
  // Lane slots and next hold curve indices, and find_curve turns a name into such an index, so
  // this check does not depend on where the curve stands in the file.
  EXPECT_EQ(start[0], seg_server_t::find_curve(fork, "in0"));
  EXPECT_EQ(start[1], -1);
  const seg_curve_t& in0 = fork.curves[start[0]];
  EXPECT_EQ(in0.type, seg_curve_switch);
  ASSERT_EQ(in0.next_count, 3);
  EXPECT_EQ(in0.next[0], seg_server_t::find_curve(fork, "main0"));
  EXPECT_EQ(in0.next[1], seg_server_t::find_curve(fork, "turn0"));
  // The order in next counts here: the dock curve is the third follower, after the two lane
  // curves.
  const seg_curve_t& dock0 = fork.curves[in0.next[2]];
  EXPECT_EQ(dock0.flags, seg_curve_trucks_only | seg_curve_truck_dock | seg_curve_blinker_right);
  EXPECT_EQ(dock0.next_count, 0);
  EXPECT_FLOAT_EQ(dock0.ends[dock0.point_count - 1].x, -2500);
  const seg_curve_t& join = fork.curves[seg_server_t::find_curve(fork, "join2")];
  EXPECT_EQ(join.flags, seg_curve_join | seg_curve_blinker_left);
  EXPECT_EQ(join.next_count, 1);
  EXPECT_EQ(join.next[0], seg_server_t::find_curve(fork, "tail2"));
  // Leaving curves put the car into the one lane of the next road; the output picks the node.
  EXPECT_EQ(fork.curves[1].type, 0);
  EXPECT_EQ(fork.curves[1].output_used[2], 1);
  EXPECT_EQ(fork.curves[1].point_count, 2);
  EXPECT_FLOAT_EQ(fork.curves[1].ends[1].x, 1000);
  ASSERT_EQ(fork.sign_count, 1);
  // Arrows are stored minus 1, so this stands for a 2 in the def file.
  EXPECT_EQ(fork.signs[0].arrow[1], 1);
  EXPECT_EQ(fork.signs[0].dest[1], 2);
  EXPECT_FLOAT_EQ(fork.nodes[0].profiles[1][31], 20);

  const seg_prefab_def_t& cross = server.crosses[0];
  EXPECT_EQ(cross.node_count, 4);
  // The asphalt drives as road, the verge around it as terrain (wheel rays pass through railings).
  ASSERT_EQ(cross.coll_count, 2);
  EXPECT_EQ(cross.colls[0].kind, 4);
  EXPECT_EQ(cross.colls[1].kind, 3);
  EXPECT_EQ(cross.light_count, 4);
  ASSERT_EQ(cross.curve_count, 8);
  EXPECT_EQ(cross.curves[0].type, 0);
  EXPECT_EQ(cross.curves[0].output_used[1], 1);  // straight on from node 0 leaves at node 1
  EXPECT_EQ(cross.curves[0].flags, seg_curve_priority);
  EXPECT_EQ(cross.curves[4].flags, 0);  // an empty priority value sets nothing
  EXPECT_EQ(cross.curves[3].flags, seg_curve_blinker_right);
  EXPECT_EQ(cross.visuals[0].shader_slot, 4);  // cross0
  // Each arm's light stands on the right of the cars coming in by that arm (traffic keeps right),
  // outside the crossing itself.
  for (int32_t j = 0; j < cross.node_count && j < cross.light_count; ++j) {
    // Nodes lie around the crossing's origin, so a node's position points outwards along its arm.
    // For a node at (0, 0, 10) the way in is (0, 0, -10) and right is (10, 0, 0), that is +x, so a
    // light at (3, 0, 12) scores 30 and stands on the right.
    const vec_t out = cross.nodes[j].position;
    const vec_t in{-out.x, 0.0f, -out.z};  // the arriving cars' way
    const vec_t right{-in.z, 0.0f, in.x};  // right of it (forward is -z, right +x)
    const vec_t light = cross.lights[j].position;
    EXPECT_GT(vec_dot(light, right), 0.0f) << "light " << j;
    // Measures along the arm without a square root: for the same node, 12 x 10 = 120 is at least
    // 10 x 10 = 100, so the light is no nearer the middle than the node.
    EXPECT_GE(vec_dot(light, out), vec_dot(out, out)) << "light " << j;
  }

  const seg_prefab_def_t& depot = server.prefabs[0];
  EXPECT_EQ(depot.dock_count, 2);
  EXPECT_EQ(depot.point_count, 2);
  EXPECT_EQ(depot.services[0].kind, seg_service_gas_pair);
  // A pair kind means that second holds a point as well as first.
  EXPECT_FLOAT_EQ(depot.services[0].second.z, 1600);
  EXPECT_EQ(depot.curves[0].type, seg_curve_switch);
  EXPECT_EQ(depot.curves[1].flags, seg_curve_truck_dock | seg_curve_trucks_only);
  EXPECT_EQ(depot.curves[1].type, seg_curve_stop);
  server.unload();
  EXPECT_FALSE(server.loaded());
}

}  // namespace
