// The editor's file commands in a session: the common file dialogs behind open, save and import,
// a new map, the preview of a saved map, /edit.ini kept between sessions, and saves that meet a
// failing write at every position.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor_parts.h"
#include "editor/tests/edit_fixture.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "host/engine/vfs_host.h"
#include "host/testkit/file_dialogs.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;
using edit_test::read_vfs;

// Each test starts from a loaded session with the home folder mounted and /maps made, sets the
// file dialog's answer first and then runs the command that asks for it. Failing writes are
// switched on for one command and off again. A command that ends the session leaves ctrl pointing
// at the old controller, so such tests null it and take the new one from live().
class file_commands : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    ASSERT_FALSE(h.mount_home().empty());
    eng::vfs_mkdir("/maps", 511);
  }
  void TearDown() override {
    // The streamed message is built only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(h.dialogs.problems().empty()) << h.dialogs.problems().front();
    editor_session::TearDown();
  }
  // The live controller of the current session (a command may have replaced it).
  edit_ctrl_e* live() {
    // Null as well when the controller's entity is of another type, since the dynamic_cast then
    // gives null; callers assert on it before use.
    if (!current_bridge() || !current_bridge()->base_ctrl) return nullptr;
    return dynamic_cast<edit_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
  }
};

TEST_F(file_commands, TheHudsSaveButtonsHintWhatWasWrittenOrWhyNot) {
  ui_editor_hud_t* hud = edit_session_hud();
  ASSERT_NE(hud, nullptr);
  ctrl->new_map();
  host::file_dialog.answer("hinted.mbd");
  edit_hud_command(*ctrl, 30);
  ASSERT_TRUE(ctrl->last_save.saved) << ctrl->last_save.message;
  EXPECT_NE(std::string(hud->lines[3]).find("saved"), std::string::npos) << hud->lines[3];

  // The map has its name now: the next save goes to it without asking, and fails to write.
  hud->set_hint("");
  // Position 0 makes the very next write fail and -1 turns failing off; left on, it could reach
  // the writes that follow.
  host::vfs_fail_write_at(0);
  edit_hud_command(*ctrl, 35);
  host::vfs_fail_write_at(-1);
  EXPECT_FALSE(ctrl->last_save.saved);
  EXPECT_NE(std::string(hud->lines[3]).find("not saved"), std::string::npos) << hud->lines[3];

  // Without the reset the "not saved" text would still stand and fail the check for an empty line
  // below.
  hud->set_hint("");
  ctrl->new_map();
  host::file_dialog.cancel();
  edit_hud_command(*ctrl, 30);
  EXPECT_STREQ(hud->lines[3], "") << "a cancelled dialog leaves the hint alone";
}

TEST_F(file_commands, SavingANewMapAsksOnceWithTheDialogsParameters) {
  ctrl->new_map();
  host::file_dialog.answer("fresh.mbd");
  ASSERT_TRUE(ctrl->save_map_as(nullptr, false)) << ctrl->last_save.message;
  EXPECT_STREQ(ctrl->map_path, "/maps/fresh.mbd");
  ASSERT_EQ(host::file_dialog.records().size(), 1u);
  const win32::file_dialog_record& r = host::file_dialog.records()[0];
  EXPECT_FALSE(r.open);
  EXPECT_EQ(r.filter, (std::vector<std::string>{"Map Binary Data Files (*.mbd)", "*.mbd",
                                                "All Files (*.*)", "*.*"}));
  EXPECT_EQ(r.flags, OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
  EXPECT_EQ(r.default_extension, "mbd");
  EXPECT_EQ(r.file_room, 256u);
  EXPECT_EQ(r.title_room, 256u);
  EXPECT_EQ(r.initial_file, "");
  ASSERT_GE(r.initial_folder.size(), 6u);
  EXPECT_EQ(r.initial_folder.substr(r.initial_folder.size() - 6), "\\maps\\");
  EXPECT_EQ(r.initial_folder.find('/'), std::string::npos);
  // Win32 draws the pointer while its display count is zero or more, so -1 shows that the dialog's
  // show was matched by a hide.
  EXPECT_EQ(h.dialogs.cursor_count(), -1) << "the pointer is hidden again";
  // The second save writes to the same file without asking.
  ASSERT_TRUE(ctrl->save_map_as(nullptr, false));
  EXPECT_EQ(host::file_dialog.records().size(), 1u);
}

TEST_F(file_commands, OpenTakesTheChosenMapAndRefusesOtherFolders) {
  // Writes the loaded map under a known name; after new_map() has emptied the session, edges can
  // only come back from that file.
  ASSERT_TRUE(ctrl->save_map_as("second.mbd", false));
  ctrl->new_map();
  ASSERT_EQ(ctrl->map.edges.count, 0);
  // Cancelled, or picked elsewhere: the map and its path stay.
  host::file_dialog.cancel();
  EXPECT_FALSE(ctrl->open_map(nullptr));
  host::file_dialog.answer_in("C:\\elsewhere", "second.mbd");
  EXPECT_FALSE(ctrl->open_map(nullptr));
  EXPECT_EQ(ctrl->map.edges.count, 0);
  EXPECT_STREQ(ctrl->map_path, "");
  host::file_dialog.answer("second.mbd");
  ASSERT_TRUE(ctrl->open_map(nullptr));
  EXPECT_STREQ(ctrl->map_path, "/maps/second.mbd");
  EXPECT_GT(ctrl->map.edges.count, 0);
  ASSERT_EQ(host::file_dialog.records().size(), 3u);
  EXPECT_TRUE(host::file_dialog.records()[2].open);
  EXPECT_TRUE(host::file_dialog.records()[2].chosen);
}

TEST_F(file_commands, ANewMapLetsGoOfEverythingButTheDefaults) {
  // The loaded map must have blocks, or the zero counts below would hold without anything being
  // released.
  ASSERT_GT(ctrl->map.city_blocks.count, 0);
  h.run_frames(2);
  ctrl->road_template.fields[map_field_left_quads] = 7;
  ctrl->new_map();
  EXPECT_EQ(ctrl->map.edges.count, 0);
  EXPECT_EQ(ctrl->map.nodes.count, 0);
  EXPECT_EQ(ctrl->map.city_blocks.count, 0);
  EXPECT_EQ(ctrl->map.free_items.count, 0);
  EXPECT_EQ(ctrl->server->city_block_instances, 0) << "every held reference was dropped";
  EXPECT_EQ(ctrl->server->visible_free_items(), 0);
  EXPECT_STREQ(ctrl->map_path, "");
  EXPECT_EQ(ctrl->road_template.fields[map_field_left_quads], 7);
  h.run_frames(2);
}

TEST_F(file_commands, ImportingAPrefabMapAddsItShiftedByTheOffset) {
  // Imported records are appended, so the old counts are also the indices of the first new ones:
  // nodes + 1 is the piece's second node.
  const int32_t nodes = ctrl->map.nodes.count;
  const int32_t edges = ctrl->map.edges.count;
  const int32_t items = ctrl->map.free_items.count;
  host::file_dialog.cancel();
  ctrl->import_prefab({1000, 0, 2000});
  EXPECT_EQ(ctrl->map.nodes.count, nodes);
  host::file_dialog.answer("lay_by.mbd");
  ctrl->modified = false;
  ctrl->import_prefab({1000, 0, 2000});
  ASSERT_EQ(ctrl->map.nodes.count, nodes + 2);
  EXPECT_EQ(ctrl->map.edges.count, edges + 1);
  EXPECT_EQ(ctrl->map.free_items.count, items + 1);
  // With the offset taken off, 7000 - 1000 and 2000 - 2000, the piece's own node stands at x 6000,
  // z 0.
  EXPECT_FLOAT_EQ(ctrl->map.nodes[nodes + 1].position.x, 7000.0f);
  EXPECT_FLOAT_EQ(ctrl->map.nodes[nodes + 1].position.z, 2000.0f);
  EXPECT_EQ(ctrl->map.edges[edges].node[0], nodes) << "the piece's indices follow the map's";
  EXPECT_TRUE(ctrl->modified);
  EXPECT_STREQ(eng::message_history(0), "map lay_by.mbd was imported with <1000 0 2000> offset");
  ASSERT_FALSE(host::file_dialog.records().empty());
  EXPECT_NE(host::file_dialog.records().back().initial_folder.find("\\prefabs\\"),
            std::string::npos);
}

TEST_F(file_commands, APreviewCutsTheNameAtItsLastDotAndExitReturnsToTheEditor) {
  // Two dots in the name tell the last from the first: a cut at the first would come back as
  // /maps/a.mbd.
  ASSERT_TRUE(ctrl->save_map_as("a.b.mbd", false));
  ctrl->preview();  // ends the editor session
  ctrl = nullptr;
  ASSERT_NE(current_bridge(), nullptr);
  EXPECT_EQ(current_bridge()->mode, session_preview);
  EXPECT_STREQ(current_bridge()->get_map_path(), "/maps/a.b.mbd");
  h.run_frames(2);
  ASSERT_EQ(eng::cmd_execute("exit"), 1);
  edit_ctrl_e* editor = live();
  ASSERT_NE(editor, nullptr);
  EXPECT_STREQ(editor->map_path, "/maps/a.b.mbd");
}

TEST_F(file_commands, SettingsAreKeptFromOneSessionToTheNext) {
  ctrl->road_template.fields[map_field_right_quads] = 19;
  ctrl->item_height = 345;
  ASSERT_EQ(eng::cmd_execute("menu"), 1);
  h.run_frames(2);  // the editor session ends and writes /edit.ini
  ctrl = nullptr;
  EXPECT_EQ(read_vfs("/edit.ini").size(), edit_settings_size);
  ASSERT_EQ(eng::cmd_execute("edit tavenor"), 1);
  edit_ctrl_e* next = live();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->road_template.fields[map_field_right_quads], 19);
  EXPECT_EQ(next->item_height, 345);
}

TEST_F(file_commands, AFailingWriteAnywhereLeavesEveryFileAndTheState) {
  ASSERT_TRUE(ctrl->save_map_as("safe.mbd", true)) << ctrl->last_save.message;
  ASSERT_TRUE(ctrl->save_map_as("safe.mbd", true));  // so that a .bak exists too
  auto files = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const char* ext : {".mbd", ".mbd.bak", ".aid", ".rte"})
      out.push_back(read_vfs(std::string("/maps/safe") + ext));
    return out;
  };
  const auto before = files();
  // read_vfs gives nothing for a missing file, so two missing files would compare equal; each must
  // have bytes first.
  for (const auto& f : before) ASSERT_FALSE(f.empty());
  ctrl->map.nodes[0].position.x += 10.0f;  // the next save writes other bytes
  bool saved = false;
  long position = 0;
  // Moves the failure one write further each time until it lies past the last write and the save
  // succeeds. The break skips the increment, so position ends as the number of failures met: with
  // five writes, 0 to 4 fail and it ends at 5. The bound of 100 ends the loop if no save succeeds.
  for (; !saved && position < 100; ++position) {
    SCOPED_TRACE(position);
    ctrl->modified = true;
    host::vfs_fail_write_at(position);
    saved = ctrl->save_map_as(nullptr, true);
    host::vfs_fail_write_at(-1);
    if (saved) break;
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(ctrl->modified);
    EXPECT_STREQ(ctrl->map_path, "/maps/safe.mbd");
    EXPECT_FALSE(ctrl->last_save.saved);
    EXPECT_EQ(read_vfs("/maps/safe.mbd.tmp").size(), 0u) << "no temporary is left";
  }
  EXPECT_TRUE(saved);
  EXPECT_GE(position, 3) << "each of the files met the failure once";
  // The good save did change bytes, so the equal files in the loop were not equal merely because
  // there was nothing new to write.
  EXPECT_NE(files(), before);
}

}  // namespace
