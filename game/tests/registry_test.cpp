// The class table as the host sees it: names, order, kind flags, factories and the guard lock; and
// the module-wide state that a registration starts over.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "economy/economy_core.h"
#include "engine/vprocess.h"
#include "frame/frame.h"
#include "game/registry.h"
#include "host/testkit/testkit.h"

namespace {

// The tests load the module into a test host and hold its class table against the expected list,
// row by row. The same list drives the parameterised tests, which build and destroy an object of
// each row's class and watch the module guard's lock count go up and come back. Separate tests
// cover a null object, an allocation that fails and the opponent's turn after an earlier session.
// A row's position matters: the game's own table is read at the row number less eight, so the
// world classes have to be registered first.
struct expected_class {
  const char* name;
  int kind;
};

// Registration order: the world presentation's eight classes, then the game's seventy.
const expected_class expected[] = {{"world.map", 1},
                                   {"sounds.plain_sound", 1},
                                   {"decals.wrap.placer", 1},
                                   {"decals.wrap", 1},
                                   {"decals.plain", 1},
                                   {"decals.qmd", 1},
                                   {"world.sky", 1},
                                   {"helpers.box_helper", 1},
                                   {"actors.car", 0},
                                   {"actors.trailer", 0},
                                   {"actors.ai", 0},
                                   {"traffic", 0},
                                   {"editor.ctrl", 0},
                                   {"ui.handler.editor.hud", 0},
                                   {"ui.handler.editor.help", 0},
                                   {"editor.camera.top", 0},
                                   {"editor.camera.free", 0},
                                   {"game.ctrl", 0},
                                   {"economy.ctrl", 0},
                                   {"decals.wrap_vk", 0},
                                   {"ui.handler.system.console", 0},
                                   {"ui.handler.system.bugreport", 0},
                                   {"ui.handler.menu.main", 0},
                                   {"ui.handler.menu.game", 0},
                                   {"ui.handler.menu.load", 0},
                                   {"ui.handler.menu.save", 0},
                                   {"ui.handler.menu.optionsbase", 0},
                                   {"ui.handler.menu.options1", 0},
                                   {"ui.handler.menu.options2", 0},
                                   {"ui.handler.menu.options3", 0},
                                   {"ui.handler.options.informer", 0},
                                   {"ui.handler.menu.newgame", 0},
                                   {"ui.handler.hud.job3d", 0},
                                   {"ui.handler.hud.job", 0},
                                   {"ui.handler.hud", 0},
                                   {"ui.handler.jukebox", 0},
                                   {"ui.handler.call911", 0},
                                   {"ui.handler.gameover", 0},
                                   {"ui.handler.mbackground", 0},
                                   {"ui.handler.msgbox", 0},
                                   {"ui.handler.menu.credits", 0},
                                   {"ui.handler.menu.notebook", 0},
                                   {"ui.handler.screen.routes", 0},
                                   {"ui.handler.screen.trucks", 0},
                                   {"ui.handler.screen.economy", 0},
                                   {"ui.handler.screen.competition", 0},
                                   {"ui.handler.screen.roadmap", 0},
                                   {"ui.handler.dialog.driver", 0},
                                   {"ui.handler.dialog.color", 0},
                                   {"ui.handler.dialog.gfxtest", 0},
                                   {"ui.window", 0},
                                   {"ui.comp.historyline", 0},
                                   {"ui.comp.logview", 0},
                                   {"ui.comp.text", 0},
                                   {"ui.comp.button", 0},
                                   {"ui.comp.group", 0},
                                   {"ui.comp.common.button", 0},
                                   {"ui.comp.common.text", 0},
                                   {"ui.comp.common.slider", 0},
                                   {"ui.comp.common.frame", 0},
                                   {"ui.comp.common.list", 0},
                                   {"ui.comp.common.dropdown", 0},
                                   {"ui.comp.common.inputline", 0},
                                   {"ui.comp.gauge", 0},
                                   {"ui.comp.area_map", 0},
                                   {"ui.comp.mirror", 0},
                                   {"ui.comp.make", 0},
                                   {"ui.comp.menu_model", 0},
                                   {"ui.comp.truckbutton", 0},
                                   {"ui.comp.arrow", 0},
                                   {"ui.comp.progress", 0},
                                   {"ui.comp.double_bar", 0},
                                   {"ui.comp.color.pick", 0},
                                   {"ui.comp.tooltip", 0},
                                   {"environment", 1},
                                   {"env.snow", 1},
                                   {"env.rain", 1},
                                   {"particle.car_smoke", 1}};

// A host with the module registered (one test per process: registration is module-wide).
class registry : public ::testing::TestWithParam<int> {
 protected:
  // Clearing comes before the load, so that the module's rows start at 0 and the test parameter
  // can serve as a row number. When the load fails, the assertion ends the set-up and gtest skips
  // the test body.
  void SetUp() override {
    entity_registry_clear();
    ASSERT_TRUE(h.load());
  }
  // gtest calls this even after a fatal failure in SetUp or in the test body, so a test here can
  // return early without stopping the host itself.
  void TearDown() override { h.stop(); }
  host::test_host h;
};

TEST(registry_table, host_sees_seventy_eight_unique_classes_in_order) {
  host::test_host h;
  entity_registry_clear();
  ASSERT_TRUE(h.load());
  // Fatal on purpose: the loop below indexes both tables up to 77, so a wrong count has to end the
  // test before a row is read that is not there.
  ASSERT_EQ(entity_class_count(), 78);
  std::set<std::string> seen;
  for (int i = 0; i < 78; ++i) {
    const entity_reg_t* reg = entity_class(i);
    ASSERT_NE(reg, nullptr);
    EXPECT_STREQ(reg->name, expected[i].name) << "row " << i;
    EXPECT_EQ(reg->kind, expected[i].kind) << reg->name;
    // The insert answers false in its second member when the name is already in the set, which is
    // how a name registered twice shows up.
    EXPECT_TRUE(seen.insert(reg->name).second) << "duplicate " << reg->name;
    for (const char* ch = reg->name; *ch; ++ch)
      EXPECT_TRUE(std::islower(*ch) || std::isdigit(*ch) || *ch == '.' || *ch == '_') << reg->name;
    // Two rows alone carry the first factory as well as the second. For them both sizes must
    // agree; for the other 76 the first factory must be null and its size 0.
    const bool both = std::strcmp(reg->name, "world.map") == 0 ||
                      std::strcmp(reg->name, "sounds.plain_sound") == 0;
    EXPECT_EQ(reg->create1 != nullptr, both) << reg->name;
    EXPECT_EQ(reg->size1, both ? reg->size2 : 0u) << reg->name;
  }
  h.stop();
}

TEST_P(registry, create_destroy_pairs_keep_the_guard_count) {
  const entity_reg_t* reg = entity_class(GetParam());
  ASSERT_NE(reg, nullptr);
  SCOPED_TRACE(reg->name);
  vprocess_t* guard = module_guard();
  ASSERT_NE(guard, nullptr);
  // The count is compared with this reading and not with zero, so the test holds whatever locks
  // the load left on the guard.
  const int before = guard->lock_count();

  // Null asks the factory to allocate the object itself; the destroy with flag 0 is its
  // counterpart. The object holds one lock on the guard for as long as it lives.
  entity_t* object = reg->create2(nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(guard->lock_count(), before + 1);
  reg->destroy2(object, 0);
  EXPECT_EQ(guard->lock_count(), before);

  // Construction in given memory answers that memory and keeps it on an in-place destroy.
  void* memory = std::aligned_alloc(64, (reg->size2 + 63) / 64 * 64);
  // The block just taken is rounded up to whole 64-byte units, as aligned_alloc wants a multiple
  // of the alignment: a size of 100 gives 163 / 64 = 2 units, 128 bytes. Filling it with a
  // non-zero byte means that a constructor counting on zeroed memory does not find it here.
  std::memset(memory, 0xCD, reg->size2);
  entity_t* placed = reg->create2(memory);
  // A dynamic_cast to void* gives the start of the complete object, so the comparison holds even
  // for a class whose entity_t base does not lie at its beginning.
  EXPECT_EQ(dynamic_cast<void*>(placed), memory);
  EXPECT_EQ(guard->lock_count(), before + 1);
  // Flag 1 ends the object but leaves the block to the test, which frees it below; flag 0 here
  // would pair the factory's release with memory it did not allocate.
  reg->destroy2(placed, 1);
  EXPECT_EQ(guard->lock_count(), before);
  std::free(memory);
}

TEST_P(registry, class_name_operation_answers_the_registered_name) {
  const int index = GetParam();
  if (index < 8) GTEST_SKIP() << "world classes are checked by the world presentation";
  const module_class_t& c = game_class(index - 8);
  // Addresses are compared, not contents: row 8 must be the very entry inside game_class(0), and
  // row 77 the one inside game_class(69).
  ASSERT_EQ(&c.reg, entity_class(index));
  // The two handlers and the widgets without a name operation, and the host's own window and
  // group classes.
  const bool unnamed = std::strcmp(c.reg.name, "ui.handler.menu.credits") == 0 ||
                       std::strcmp(c.reg.name, "ui.handler.call911") == 0 ||
                       std::strcmp(c.reg.name, "ui.window") == 0 ||
                       std::strcmp(c.reg.name, "ui.comp.group") == 0 ||
                       std::strcmp(c.reg.name, "ui.comp.text") == 0 ||
                       std::strcmp(c.reg.name, "ui.comp.button") == 0 ||
                       std::strncmp(c.reg.name, "ui.comp.common.", 15) == 0 ||
                       std::strcmp(c.reg.name, "ui.comp.historyline") == 0 ||
                       std::strcmp(c.reg.name, "ui.comp.logview") == 0 ||
                       std::strcmp(c.reg.name, "ui.comp.tooltip") == 0;
  // This checks both ways: a listed class that gains a name operation fails as well as an unlisted
  // one that lacks it. Being fatal, it also keeps the call below from going through a null
  // pointer.
  ASSERT_EQ(c.class_name == nullptr, unnamed) << c.reg.name;
  if (unnamed) return;
  entity_t* object = c.reg.create2(nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(c.class_name(object), c.reg.name);
  c.reg.destroy2(object, 0);
}

// The range leaves out its end, so the parameters are 0 to 77, one for each row of the expected
// list.
INSTANTIATE_TEST_SUITE_P(all_classes, registry, ::testing::Range(0, 78),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // gtest takes only letters, digits and underscores in a parameter's
                           // name, so "world.map" becomes "world_map". Names must stay different
                           // after the change, or gtest refuses the suite.
                           std::string name = expected[info.param].name;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

TEST(registry_destroy, null_object_only_gives_back_one_lock) {
  host::test_host h;
  ASSERT_TRUE(h.load());
  vprocess_t* guard = module_guard();
  ASSERT_NE(guard, nullptr);
  // Two locks are taken by hand, one for each destroy below, as no object was created to take
  // them. The count then goes 2, 1, 0, whichever flag is passed.
  guard->lock();
  guard->lock();
  entity_factory_destroy(nullptr, 0);
  EXPECT_EQ(guard->lock_count(), 1);
  entity_factory_destroy(nullptr, 1);
  EXPECT_EQ(guard->lock_count(), 0);
  h.stop();
}

TEST(registry_factory, failed_allocation_gives_the_lock_back) {
  host::test_host h;
  ASSERT_TRUE(h.load());
  vprocess_t* guard = module_guard();
  ASSERT_NE(guard, nullptr);
  auto saved = eng::mem_sys_alloc;
  // Every allocation through this hook fails until it is put back, so nothing but the one create
  // call stands in between, and the checks come after the restore.
  eng::mem_sys_alloc = [](size_t) -> void* { return nullptr; };
  entity_t* object = game_class(0).reg.create2(nullptr);
  eng::mem_sys_alloc = saved;
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(guard->lock_count(), 0);
  EXPECT_TRUE(host::log_contains("cannot allocate"));
  h.stop();
}

// The opponent companies take their turns one a step, and the turn belongs to the module: a
// session after the module was registered again (a test host does so for every test) starts with
// the first opponent as after a fresh load. It went on from the last session, so a test's traffic
// and opponents drew other random numbers after some other test had played a session.
TEST(module_registration, a_session_starts_with_the_first_opponents_turn_after_another_session) {
  // The turn left behind depends on how many frames were played. If one count happened to leave it
  // at the first opponent, a turn carried over would go unnoticed there, but the neighbouring
  // counts can still show it.
  for (const int frames : {100, 101, 102}) {
    SCOPED_TRACE(testing::Message() << frames << " frames played before");
    {
      // The inner block ends this host's life before the second one is constructed.
      host::test_host h;
      h.args({"-homeless"});
      ASSERT_NE(h.start(), 0);
      ASSERT_EQ(h.exec("map tavenor"), 1);
      h.run_frames(frames);
      h.stop();
    }
    host::test_host h;
    h.args({"-homeless"});
    ASSERT_NE(h.start(), 0);
    // Read before the map is opened, so it is the second start that must have set the turn back,
    // not the new session.
    EXPECT_EQ(economy_t::next_opponent(), 1);
    ASSERT_EQ(h.exec("map tavenor"), 1);
    // One frame has to move the turn on; without this a turn that stayed at 1 throughout would
    // pass the check above.
    h.run_frames(1);
    EXPECT_NE(economy_t::next_opponent(), 1) << "the first opponent took no turn";
    h.stop();
  }
}

}  // namespace
