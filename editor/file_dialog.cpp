/*
 * Runs the Windows open and save dialogs on the host folder that a virtual folder maps to, and
 * hands back a bare file name. The virtual folder is opened just to learn its device, whose name
 * and the virtual path form the start folder. After the dialog, the folder part of the chosen path
 * is compared with that start folder.
 */
#include "editor/file_dialog.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/vfs.h"
#include "frame/file_replace.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

// Pairs of label and pattern, each ended by a NUL; the literal's own final NUL supplies the double
// one that ends the list.
constexpr char filter[] = "Map Binary Data Files (*.mbd)\0*.mbd\0All Files (*.*)\0*.*\0";
constexpr DWORD file_room = 256;

std::string without_trailing_separators(std::string folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

}  // namespace

bool edit_file_dialog(edit_ctrl_e&, char* name, size_t room, bool open, bool prefab) {
  if (!name || room < 2) return false;
  // ShowCursor changes a counter and the pointer shows while it is at least 0, so one call may not
  // suffice. Every return below this point has to run `hide` first.
  while (ShowCursor(TRUE) < 0) {
  }
  auto hide = []() {
    while (ShowCursor(FALSE) >= 0) {
    }
  };
  const char* virtual_folder = prefab ? "/prefabs/" : "/maps/";
  if (!prefab) frame_settle_maps();
  const int folder = eng::vfs_open(virtual_folder, vfs_o_rdonly, 0);
  if (folder < 0) {
    logger.warning("the folder %s cannot be opened", virtual_folder);
    hide();
    return false;
  }
  const char* device = eng::vfs_get_device_name(folder);
  char initial[512];
  std::snprintf(initial, sizeof initial, "%s%s",
                without_trailing_separators(device ? device : "").c_str(), virtual_folder);
  eng::vfs_close(folder);
  v_unix2dos_path(initial);

  char file[file_room] = {};
  char title[file_room] = {};
  OPENFILENAMEA parameters{};
  parameters.lStructSize = sizeof parameters;
  parameters.lpstrFilter = filter;
  parameters.nFilterIndex = 1;
  parameters.lpstrFile = file;
  parameters.nMaxFile = file_room;
  parameters.lpstrFileTitle = title;
  parameters.nMaxFileTitle = file_room;
  parameters.lpstrInitialDir = initial;
  parameters.lpstrDefExt = "mbd";
  parameters.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  const BOOL chosen = open ? GetOpenFileNameA(&parameters) : GetSaveFileNameA(&parameters);
  hide();
  if (!chosen) return false;
  file[file_room - 1] = title[file_room - 1] = '\0';
  // nFileOffset is where the name starts in the full path: for "C:\game\maps\town.mbd" it is 13,
  // which leaves the folder "C:\game\maps" once its separator is trimmed.
  const size_t offset = parameters.nFileOffset < std::strlen(file) ? parameters.nFileOffset : 0;
  const std::string picked = without_trailing_separators(std::string(file, offset));
  if (!picked.empty() && picked != without_trailing_separators(initial)) {
    logger.error("%s was picked in %s; only files of %s (%s) can be %s", title, picked.c_str(),
                 virtual_folder, initial, open ? "opened" : "saved");
    return false;
  }
  std::snprintf(name, room - 1, "%s", title);
  return true;
}
