// The common file dialogs (commdlg) the module uses, over their stand-ins in libwin32shim.so, and
// their scripting as tests and the host see it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "win32.h"

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of texts (name, pattern), each ended by NUL, the list by another
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;  // in: the initial name; out: folder and name of the chosen file
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;  // out: the chosen file's name and extension
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;     // out: where the name begins in lpstrFile
  WORD nFileExtension;  // out: where the extension begins (0 when none)
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
// Templates of the file dialogs a person uses (no module template takes these numbers).
constexpr int file_open_template = 1536;
constexpr int file_save_template = 1537;

extern "C" {
// Modal like the dialogs of win32.h and answered from the file-dialog script
// (win32::expect_file_dialog) or, without an answer there, by the person (win32::dialog_person)
// through a dialog of template file_open_template or file_save_template: the files of
// lpstrInitialDir that the filter's first pattern takes in list 1120, the name typed in edit 1152,
// OK and Cancel. A name without an extension gets lpstrDefExt, as the system's dialog does. A
// chosen file fills lpstrFile with "<folder>\<name>" (the folder of the answer, else
// lpstrInitialDir), lpstrFileTitle with the name, and the offsets; FALSE when cancelled, unscripted
// without a person (recorded as a dialog problem), or when a buffer is too small.
__attribute__((visibility("default"))) BOOL GetOpenFileNameA(LPOPENFILENAMEA parameters);
__attribute__((visibility("default"))) BOOL GetSaveFileNameA(LPOPENFILENAMEA parameters);
}

namespace win32 {

// Adds a fault to dialog_problems (and hands it to the report function).
void note_dialog_problem(const std::string& text);

// The scripted answer of the next file dialog: a file chosen (its name and, when not empty, the
// host folder it was picked in) or the dialog cancelled. `kind` limits it to an open or a save
// dialog; a dialog of the other kind takes it as a fault and cancels.
struct file_dialog_answer {
  enum kind_t { any, open, save } kind = any;
  bool cancel = false;
  std::string name;
  std::string folder;
};
// What a file dialog was given and what it answered.
struct file_dialog_record {
  bool open = true;
  std::vector<std::string> filter;  // the filter texts in order (name, pattern, ...)
  DWORD flags = 0;
  std::string default_extension, initial_folder, initial_file, title;
  DWORD file_room = 0, title_room = 0;
  bool chosen = false;
  std::string file, file_title;
};
void expect_file_dialog(const file_dialog_answer& answer);
// Answers queued and not taken yet.
size_t pending_file_dialogs();
const std::vector<file_dialog_record>& file_dialogs();
// Reads one line of a dialog script: "file open <name> [folder]", "file save <name> [folder]" or
// "file cancel" (a name or folder with spaces in double quotes); false with `error` set.
bool parse_file_dialog_answer(const std::string& line, file_dialog_answer& out, std::string& error);
// No answers and no records (dialogs_reset does this too).
void file_dialogs_reset();

// The names a folder holds as the program sees it, for the dialog a person uses (a program that
// lays several folders over one answers their union): false leaves it to the folder itself. The
// host folder comes with forward slashes.
using folder_lister = std::function<bool(const std::string& folder, std::vector<std::string>&)>;
void set_folder_lister(folder_lister lister);

}  // namespace win32
