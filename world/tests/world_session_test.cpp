// A game session on tavenor with the world demo overlay (demo/world): the placer's kept marks are
// drawn on the first road as positioned 0x12d records, the emitter plays on its pin, and the run
// report shows both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host.h"
#include "host/engine/report.h"
#include "host/engine/snd_host.h"
#include "host/testkit/testkit.h"

namespace {

// The track marks of the last frame that recorded draws.
// The marks of the last frame that drew the world (its roads are prototypes; the HUD's gauges
// draw in every frame, also while a session is still loading).
std::vector<const host::render_record*> last_marks() {
  int last = -1;
  for (const host::render_record& r : host::render_records())
    if (r.kind == host::draw_kind::proto) last = std::max(last, r.frame);
  return host::render_records(last, host::draw_kind::cache, "/shaders/effects/track.shd");
}

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(world_session, demo_overlay_lays_marks_on_the_road_and_plays_its_sound) {
  host::test_host h;
  ASSERT_NE(h.start(), 0);
  ASSERT_GE(eng::vfs_mount_device("/", VK_SOURCE_DIR "/demo/world", 5000, vfs_mount_read), 0);
  ASSERT_EQ(h.exec("map tavenor"), 1);
  h.run_frames(200);

  // The six rays of the placer hit the road around (0, 0, -3000): six kept pieces, drawn every
  // frame in front of the surface.
  const auto marks = last_marks();
  ASSERT_EQ(marks.size(), 6u);
  for (const host::render_record* r : marks) {
    EXPECT_EQ(r->format, 0x12du);
    EXPECT_EQ(r->mode, 0x1u);  // decals.wrap_vk: positioned records
    ASSERT_TRUE(r->has_bounds);
    EXPECT_NEAR(r->world_lo.y, 0.0f, 30.0f);
    EXPECT_NEAR(r->world_hi.y, 0.0f, 30.0f);
    EXPECT_GT(r->world_lo.z, -3400.0f);
    EXPECT_LT(r->world_hi.z, -2600.0f);
    EXPECT_GT(r->index_count, 0);
  }

  const std::vector<std::string> sounds = host::sound_report_lines();
  EXPECT_TRUE(has_line(sounds, "sound /sounds/environment/demo_hum.ogg playing"))
      << ::testing::PrintToString(sounds);
  EXPECT_TRUE(
      has_line(host::draw_report_lines(), "cache format 0x12d /shaders/effects/track.shd x 6"))
      << ::testing::PrintToString(host::draw_report_lines());
  EXPECT_FALSE(host::log_contains("decal pool is not built"));
  EXPECT_FALSE(host::log_contains("<decals>"));

  // A second session on the same map lays the same marks: its records match point for point.
  std::vector<host::render_record> first;
  for (const host::render_record* r : marks) first.push_back(*r);
  ASSERT_EQ(h.exec("map tavenor"), 1);
  h.run_frames(20);
  const auto again = last_marks();
  ASSERT_EQ(again.size(), first.size());
  EXPECT_GT(again[0]->frame, first[0].frame) << "drawn by the second session";
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(again[i]->vertex_count, first[i].vertex_count) << i;
    EXPECT_EQ(again[i]->index_count, first[i].index_count) << i;
    EXPECT_EQ(again[i]->world_lo, first[i].world_lo) << i;
    EXPECT_EQ(again[i]->world_hi, first[i].world_hi) << i;
  }
  h.expect_no_unimplemented_calls();
}

}  // namespace
