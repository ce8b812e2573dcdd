// The common file dialogs: GetOpenFileNameA and GetSaveFileNameA answered from a script, with the
// parameters of every call recorded.
#include <cctype>
#include <cstring>
#include <deque>

#include "host/win32/quoted.h"
#include "host/win32/commdlg.h"

namespace win32 {
namespace {

struct file_world {
  std::deque<file_dialog_answer> answers;
  std::vector<file_dialog_record> records;
};

file_world& files() {
  static file_world w;
  return w;
}

std::string text_or_empty(LPCSTR text) { return text ? std::string(text) : std::string(); }

std::vector<std::string> filter_texts(LPCSTR filter) {
  std::vector<std::string> out;
  // The list ends with an empty text; a runaway list is cut.
  for (const char* at = filter; at && *at && out.size() < 64; at += std::strlen(at) + 1)
    out.emplace_back(at);
  return out;
}

bool copy_into(const std::string& text, LPSTR out, DWORD room) {
  if (!out || room == 0 || text.size() + 1 > room) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

BOOL run_file_dialog(LPOPENFILENAMEA p, bool open) {
  const char* call = open ? "GetOpenFileNameA" : "GetSaveFileNameA";
  if (!p) {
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
  auto finish = [&](BOOL result) {
    w.records.push_back(record);
    return result;
  };
  if (w.answers.empty()) {
    note_dialog_problem(std::string(call) + ": no scripted answer; cancelled");
    return finish(FALSE);
  }
  const file_dialog_answer answer = w.answers.front();
  w.answers.pop_front();
  if ((answer.kind == file_dialog_answer::open && !open) ||
      (answer.kind == file_dialog_answer::save && open)) {
    note_dialog_problem(std::string(call) + ": the answer was for " +
                        (open ? "a save" : "an open") + " dialog; cancelled");
    return finish(FALSE);
  }
  if (answer.cancel) return finish(FALSE);
  std::string folder = answer.folder.empty() ? record.initial_folder : answer.folder;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const std::string file = folder.empty() ? answer.name : folder + "\\" + answer.name;
  if (file.size() > 0xFFFF || !copy_into(file, p->lpstrFile, p->nMaxFile)) return finish(FALSE);
  if (p->lpstrFileTitle && !copy_into(answer.name, p->lpstrFileTitle, p->nMaxFileTitle))
    return finish(FALSE);
  const size_t name_at = file.size() - answer.name.size();
  const size_t dot = answer.name.rfind('.');
  p->nFileOffset = static_cast<WORD>(name_at);
  p->nFileExtension = dot == std::string::npos ? 0 : static_cast<WORD>(name_at + dot + 1);
  record.chosen = true;
  record.file = file;
  record.file_title = answer.name;
  return finish(TRUE);
}

// One word of a script line: a run of non-spaces, or a quoted text.
bool next_word(const std::string& line, size_t& at, std::string& out) {
  while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
  if (at >= line.size()) return false;
  if (line[at] == '"') return read_quoted(line, at, out);
  const size_t start = at;
  while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
  out = line.substr(start, at - start);
  return true;
}

}  // namespace

void expect_file_dialog(const file_dialog_answer& answer) { files().answers.push_back(answer); }

size_t pending_file_dialogs() { return files().answers.size(); }

const std::vector<file_dialog_record>& file_dialogs() { return files().records; }

void file_dialogs_reset() {
  files().answers.clear();
  files().records.clear();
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
