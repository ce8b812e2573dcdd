// The common file dialogs: GetOpenFileNameA and GetSaveFileNameA answered from a script or, without
// one, by the person at the screen through a dialog of their own (the folder's files of the
// filter's kind listed, a name typed), with the parameters of every call recorded.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>

#include "host/win32/quoted.h"
#include "host/win32/commdlg.h"

namespace win32 {
namespace {

// Answers the open and save dialog calls. run_file_dialog copies the caller's parameters into a
// record, then takes the next queued answer or, when none is queued and a person is present, runs
// a modal dialog built here. Both ways lead to deliver, which writes the chosen file into the
// caller's buffers and the record; a call with parameters is recorded whether it succeeds or is
// cancelled. Answers, records and the folder lister are one shared state. The modal dialog finds
// its call through person_context, which must be set before run_modal and put back afterwards.
struct file_world {
  std::deque<file_dialog_answer> answers;
  std::vector<file_dialog_record> records;
  folder_lister lister;
};

file_world& files() {
  static file_world w;
  return w;
}

std::string text_or_empty(LPCSTR text) { return text ? std::string(text) : std::string(); }

// The texts lie end to end, each with its own terminator, so a step is the text's length plus one.
// "Maps\0*.mbd\0\0" gives {"Maps", "*.mbd"}: a description, then its patterns. Null gives an empty
// list, and at most 64 texts are kept.
std::vector<std::string> filter_texts(LPCSTR filter) {
  std::vector<std::string> out;
  // The list ends with an empty text; a runaway list is cut.
  for (const char* at = filter; at && *at && out.size() < 64; at += std::strlen(at) + 1)
    out.emplace_back(at);
  return out;
}

bool copy_into(const std::string& text, LPSTR out, DWORD room) {
  // The terminator needs room too: "a.pfb" has 5 characters and fits only from room 6 on. On
  // failure nothing is written, so the caller's buffer keeps what it held.
  if (!out || room == 0 || text.size() + 1 > room) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The name as the dialog hands it out: with the default extension when it has none.
std::string with_default_extension(const std::string& name, LPCSTR extension) {
  // A dot anywhere counts as an extension: with "mbd" as the default, "map" becomes "map.mbd" but
  // "v1.2" stays as it is. The extension comes without its dot, which is added below.
  if (!extension || !*extension || name.empty() || name.find('.') != std::string::npos) return name;
  return name + "." + extension;
}

// Callers put their own separator between folder and name, so "C:\data\" and "C:\data" must give
// the same path. A text of separators alone becomes empty.
std::string without_trailing_separators(std::string folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// Fills the caller's buffers with the file chosen in a folder; false when they are too small.
bool deliver(LPOPENFILENAMEA p, file_dialog_record& record, const std::string& folder_in,
             const std::string& name) {
  const std::string folder = without_trailing_separators(folder_in);
  const std::string file = folder.empty() ? name : folder + "\\" + name;
  // The offsets set below are 16 bits wide, which is why a path longer than 0xFFFF is refused. A
  // null or too small lpstrFile also ends here.
  if (file.size() > 0xFFFF || !copy_into(file, p->lpstrFile, p->nMaxFile)) return false;
  // The title buffer is optional: null skips it, but one that is given must hold the whole name.
  if (p->lpstrFileTitle && !copy_into(name, p->lpstrFileTitle, p->nMaxFileTitle)) return false;
  // Offsets count from the start of the full path. For "C:\data" and "a.pfb" the path has 13
  // characters, so the name begins at 13 - 5 = 8; the dot is at 1 in the name, so the extension
  // begins at 8 + 1 + 1 = 10. Without a dot the extension offset is 0.
  const size_t name_at = file.size() - name.size();
  const size_t dot = name.rfind('.');
  p->nFileOffset = static_cast<WORD>(name_at);
  p->nFileExtension = dot == std::string::npos ? 0 : static_cast<WORD>(name_at + dot + 1);
  // Set only after the copies have succeeded, so a record marked chosen means that the caller
  // received the file.
  record.chosen = true;
  record.file = file;
  record.file_title = name;
  return true;
}

// --- the dialog a person uses ----------------------------------------------------------------------

// Ids of the controls, as the system's own file dialog numbers them.
constexpr int id_folder = 1091, id_files = 1120, id_name = 1152, id_types = 1089, id_note = 1090;

// Built anew for each call because the caption and the default button's text depend on it.
// Controls that the code fills or reads have ids of their own; the fixed labels share -1.
dialog_template person_template(bool open, const std::string& title) {
  dialog_template t;
  t.id = open ? file_open_template : file_save_template;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.caption = title.empty() ? (open ? "Open" : "Save As") : title;
  const DWORD shown = WS_CHILD | WS_VISIBLE;
  auto add = [&](int id, const char* cls, DWORD style, int x, int y, int cx, int cy,
                 const char* text) {
    t.controls.push_back({id, cls, shown | style, x, y, cx, cy, text});
  };
  add(-1, "Static", SS_LEFT, 7, 7, 56, 10, "Look in:");
  add(id_folder, "Static", SS_LEFT, 66, 7, 187, 10, "");
  add(id_files, "ListBox", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 20, 246, 90, "");
  add(-1, "Static", SS_LEFT, 7, 118, 56, 10, "File name:");
  add(id_name, "Edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 66, 116, 130, 12, "");
  add(IDOK, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 203, 115, 50, 14, open ? "Open" : "Save");
  add(-1, "Static", SS_LEFT, 7, 136, 56, 10, "Files of type:");
  add(id_types, "Static", SS_LEFT, 66, 136, 130, 10, "");
  add(IDCANCEL, "Button", BS_PUSHBUTTON | WS_TABSTOP, 203, 133, 50, 14, "Cancel");
  add(id_note, "Static", SS_LEFT, 7, 152, 246, 10, "");
  return t;
}

// Whether a file name matches one of the patterns of a filter entry ("*.mbd;*.pfb", "*.*").
bool matches(const std::string& name, const std::string& patterns) {
  size_t at = 0;
  // With "*.mbd;*.pfb" the first pattern runs from 0 to 5 and the second from 6 to 11; then at is
  // 12, past the size of 11, and the loop ends. The last pattern has no semicolon after it, so the
  // npos from find is brought down to the size.
  while (at <= patterns.size()) {
    const size_t end = std::min(patterns.find(';', at), patterns.size());
    const std::string pattern = patterns.substr(at, end - at);
    if (pattern == "*.*" || pattern == "*") return true;
    // Only a leading star is a wildcard: "*.pfb" asks whether the name ends in ".pfb", whatever
    // the case. A pattern without it must equal the whole name.
    if (pattern.size() > 1 && pattern[0] == '*') {
      const std::string tail = pattern.substr(1);
      if (name.size() >= tail.size() &&
          strcasecmp(name.c_str() + name.size() - tail.size(), tail.c_str()) == 0)
        return true;
    } else if (strcasecmp(pattern.c_str(), name.c_str()) == 0) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// What one running dialog needs from its call. The pointers are borrowed from run_file_dialog, so
// the context may be used only while that call is still in progress.
struct person_dialog {
  LPOPENFILENAMEA p = nullptr;
  file_dialog_record* record = nullptr;
  bool open = true;
  std::string folder;  // as the caller gave it (backslashes)
};
// The call whose dialog is now running, or null when there is none. person_procedure gets its
// state from here, as it ignores its LPARAM.
person_dialog* person_context = nullptr;

std::string item_text(HWND dialog, int id) {
  // Text beyond 1023 characters is cut; the zeroed buffer reads as an empty text if nothing is
  // written to it.
  char text[1024] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

void fill_files(HWND dialog, const person_dialog& c) {
  // The caller's folder has backslashes, while opendir and stat need forward slashes. The copy is
  // changed so that c.folder keeps the form shown to the person and handed back.
  std::string real = c.folder;
  for (char& ch : real)
    if (ch == '\\') ch = '/';
  const std::vector<std::string> filter = c.record->filter;
  // Index 1 holds the patterns of the first filter entry; a filter without a full pair lists
  // everything.
  const std::string patterns = filter.size() >= 2 ? filter[1] : "*.*";
  std::vector<std::string> names, listed;
  // The lister gets the folder with forward slashes and no trailing separator. If it returns
  // false, the folder is read from disk instead.
  if (files().lister && files().lister(without_trailing_separators(real), listed)) {
    for (const std::string& name : listed)
      if (matches(name, patterns)) names.push_back(name);
  } else if (DIR* d = opendir(real.empty() ? "." : real.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      struct stat st {};
      // readdir also returns folders and other entries; stat, which follows links, lets only
      // regular files through.
      if (name == "." || name == ".." || stat((real + "/" + name).c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode) || !matches(name, patterns))
        continue;
      names.push_back(name);
    }
    closedir(d);
  }
  // readdir promises no order, so the names are sorted here, with upper and lower case treated
  // alike.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  HWND list = GetDlgItem(dialog, id_files);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : names)
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  SetDlgItemTextA(dialog, id_types, filter.empty() ? "All files" : filter[0].c_str());
}

// Takes the typed name: the default extension when it has none; a name with a folder in it or
// (to open) one that does not exist keeps the dialog open with a note.
void choose(HWND dialog, person_dialog& c) {
  std::string name = item_text(dialog, id_name);
  const size_t first = name.find_first_not_of(' ');
  // Spaces at both ends are dropped: in "  map " the first letter is at 2 and the last at 4, so 4
  // + 1 - 2 = 3 characters are kept. A name of spaces alone becomes empty, and the dialog simply
  // stays open.
  name =
      first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(' ') + 1 - first);
  if (name.empty()) return;
  if (name.find_first_of("\\/:") != std::string::npos) {
    SetDlgItemTextA(dialog, id_note, "Type a name without a folder.");
    return;
  }
  // The extension is added before the existence test, so that the test looks for the name that
  // would be delivered.
  name = with_default_extension(name, c.p->lpstrDefExt);
  std::string real = c.folder;
  for (char& ch : real)
    if (ch == '\\') ch = '/';
  struct stat st {};
  const bool exists = stat((without_trailing_separators(real) + "/" + name).c_str(), &st) == 0;
  if (c.open && (c.p->Flags & OFN_FILEMUSTEXIST) && !exists) {
    SetDlgItemTextA(dialog, id_note, (name + " is not there.").c_str());
    return;
  }
  // If the caller's buffers are too small, the dialog closes as cancelled, and the call returns
  // FALSE.
  EndDialog(dialog, deliver(c.p, *c.record, c.folder, name) ? IDOK : IDCANCEL);
}

// The text of the list's chosen row ("" when none).
std::string chosen_row(HWND dialog) {
  for (const dialog_state& d : open_dialogs()) {
    if (d.hwnd != dialog) continue;
    const control_state* list = d.control(id_files);
    // A negative selection means that no row is chosen; the upper bound guards against an index
    // beyond the entries.
    if (list && list->selection >= 0 && list->selection < static_cast<int>(list->entries.size()))
      return list->entries[static_cast<size_t>(list->selection)].text;
  }
  return {};
}

INT_PTR person_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  person_dialog* c = person_context;
  if (!c) return FALSE;
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, id_folder, c->folder.c_str());
    fill_files(dialog, *c);
    if (c->p->lpstrFile && c->p->nMaxFile > 0) {
      // The buffer's text may lack a terminator, so nMaxFile bounds the read.
      const std::string initial(c->p->lpstrFile, strnlen(c->p->lpstrFile, c->p->nMaxFile));
      SetDlgItemTextA(dialog, id_name, initial.c_str());
    }
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  const WORD code = HIWORD(wparam);
  if (id == id_files && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
    const std::string chosen = chosen_row(dialog);
    if (!chosen.empty()) {
      SetDlgItemTextA(dialog, id_name, chosen.c_str());
      SetDlgItemTextA(dialog, id_note, "");
    }
    // The row's name has just been put into the name field, and choose reads it back from there. A
    // double click thus passes the same checks as a typed name.
    if (code == LBN_DBLCLK) choose(dialog, *c);
    return TRUE;
  }
  if (id == id_name && code == EN_CHANGE) {
    SetDlgItemTextA(dialog, id_note, "");
    return TRUE;
  }
  if (id == IDOK) {
    choose(dialog, *c);
    return TRUE;
  }
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

BOOL run_file_dialog(LPOPENFILENAMEA p, bool open) {
  const char* call = open ? "GetOpenFileNameA" : "GetSaveFileNameA";
  if (!p) {
    // Without parameters there is nothing to record, so this is the one way out that bypasses
    // finish.
    note_dialog_problem(std::string(call) + " without parameters");
    return FALSE;
  }
  file_dialog_record record;
  record.open = open;
  record.filter = filter_texts(p->lpstrFilter);
  record.flags = p->Flags;
  record.default_extension = text_or_empty(p->lpstrDefExt);
  record.initial_folder = text_or_empty(p->lpstrInitialDir);
  record.title = text_or_empty(p->lpstrTitle);
  record.file_room = p->nMaxFile;
  record.title_room = p->nMaxFileTitle;
  if (p->lpstrFile && p->nMaxFile > 0)
    record.initial_file.assign(p->lpstrFile, strnlen(p->lpstrFile, p->nMaxFile));
  file_world& w = files();
  // The record is captured by reference and copied into the list only here, so it includes what
  // deliver wrote. Each return below must go through finish, or the call would be missing from
  // file_dialogs().
  auto finish = [&](BOOL result) {
    w.records.push_back(record);
    return result;
  };
  if (w.answers.empty()) {
    if (!dialog_person_present()) {
      note_dialog_problem(std::string(call) + ": no scripted answer; cancelled");
      return finish(FALSE);
    }
    // A person answers: the dialog is drawn and driven like the others.
    person_dialog context{p, &record, open, record.initial_folder};
    // The outer context is kept and put back so that a file dialog started while another runs does
    // not leave the first one without its state, or pointing at locals that are gone.
    person_dialog* outer = person_context;
    person_context = &context;
    const INT_PTR result = run_modal(person_template(open, record.title), person_procedure, 0);
    person_context = outer;
    return finish(result == IDOK ? TRUE : FALSE);
  }
  // Copied before pop_front, which destroys the queued element.
  const file_dialog_answer answer = w.answers.front();
  w.answers.pop_front();
  // A mismatched answer is already off the queue, so the next call gets the one after it.
  if ((answer.kind == file_dialog_answer::open && !open) ||
      (answer.kind == file_dialog_answer::save && open)) {
    note_dialog_problem(std::string(call) + ": the answer was for " +
                        (open ? "a save" : "an open") + " dialog; cancelled");
    return finish(FALSE);
  }
  if (answer.cancel) return finish(FALSE);
  // As the system's dialog, a name typed without an extension gets the default one.
  const std::string name = with_default_extension(answer.name, p->lpstrDefExt);
  // An answer without a folder falls back on the caller's initial folder; if that is empty too,
  // deliver hands out the bare name.
  const std::string folder = answer.folder.empty() ? record.initial_folder : answer.folder;
  return finish(deliver(p, record, folder, name) ? TRUE : FALSE);
}

// One word of a script line: a run of non-spaces, or a quoted text.
bool next_word(const std::string& line, size_t& at, std::string& out) {
  while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
  if (at >= line.size()) return false;
  // Quotes let a name contain spaces: "my map.pfb" in quotes is one word, without them it would be
  // two.
  if (line[at] == '"') return read_quoted(line, at, out);
  const size_t start = at;
  while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
  out = line.substr(start, at - start);
  return true;
}

}  // namespace

void expect_file_dialog(const file_dialog_answer& answer) { files().answers.push_back(answer); }

// An empty lister brings back reading from disk.
void set_folder_lister(folder_lister lister) { files().lister = std::move(lister); }

size_t pending_file_dialogs() { return files().answers.size(); }

// The reference is to the live list: later calls add to it and file_dialogs_reset empties it.
const std::vector<file_dialog_record>& file_dialogs() { return files().records; }

void file_dialogs_reset() {
  files().answers.clear();
  files().records.clear();
  files().lister = nullptr;
}

bool parse_file_dialog_answer(const std::string& line, file_dialog_answer& out,
                              std::string& error) {
  out = file_dialog_answer{};
  size_t at = 0;
  std::string word;
  if (!next_word(line, at, word) || word != "file") {
    error = "a file dialog answer begins with \"file\"";
    return false;
  }
  if (!next_word(line, at, word)) {
    error = "expected open, save or cancel after \"file\"";
    return false;
  }
  if (word == "cancel") {
    out.cancel = true;
  } else if (word == "open" || word == "save") {
    out.kind = word == "open" ? file_dialog_answer::open : file_dialog_answer::save;
    if (!next_word(line, at, out.name) || out.name.empty()) {
      error = "expected the chosen file's name after \"file " + word + "\"";
      return false;
    }
    // next_word returns false both at the end of the line and for a bad quoted text. Looking for
    // anything but blanks from this position tells an omitted folder, which is allowed, from a
    // malformed one.
    const size_t before = at;
    if (!next_word(line, at, out.folder) &&
        line.find_first_not_of(" \t\r", before) != std::string::npos) {
      error = "the folder after the name is not a word or a quoted text";
      return false;
    }
  } else {
    error = "unknown file dialog answer \"" + word + "\" (open, save, cancel)";
    return false;
  }
  if (next_word(line, at, word)) {
    error = "unexpected \"" + word + "\" at the end of the file dialog answer";
    return false;
  }
  return true;
}

}  // namespace win32

extern "C" BOOL GetOpenFileNameA(LPOPENFILENAMEA parameters) {
  return win32::run_file_dialog(parameters, true);
}

extern "C" BOOL GetSaveFileNameA(LPOPENFILENAMEA parameters) {
  return win32::run_file_dialog(parameters, false);
}
