// Modal dialogs and their controls: built from an instance's resource file, run inside
// DialogBoxParamA and driven by scripted answers, with every control's state kept for tests.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "host/win32/commdlg.h"
#include "host/win32/win32.h"

namespace win32 {
namespace {

// Deeper nesting is a runaway: the module opens at most a dialog from inside another.
constexpr size_t deepest = 2;
constexpr char trackbar_class[] = "msctls_trackbar32";

// Its address is the dialog's HWND, so it lives on the heap and stays put while the stack of
// dialogs grows.
struct open_dialog {
  dialog_state state;
  DLGPROC procedure = nullptr;
};

struct resource_file {
  // Set even when reading failed, so a bad file is reported once and not read again for each
  // dialog.
  bool loaded = false;
  std::vector<dialog_template> dialogs;
};

// State shared by all calls. The front of answers belongs to the next dialog that asks for one;
// active and focus may hold a dialog, a control, the desktop window or null.
struct dialog_world {
  std::deque<std::shared_ptr<dialog_answer>> answers;
  std::vector<std::unique_ptr<open_dialog>> stack;  // innermost last
  std::vector<dialog_state> closed;
  std::vector<std::string> problems;
  std::vector<message_box_record> boxes;
  std::function<void(const std::string&)> report;
  dialog_observer observer;
  dialog_person person;
  std::map<HINSTANCE, std::string> resource_paths;
  // Keyed by path, so instances with the same resource path share one parsed file.
  std::map<std::string, resource_file> files;
  HWND active = nullptr;
  HWND focus = nullptr;
  int cursor = 0;
};

dialog_world& world() {
  static dialog_world w;
  return w;
}

void problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
void problem(const char* format, ...) {
  // Longer texts are cut to 511 characters.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  world().problems.emplace_back(text);
  if (world().report)
    world().report(text);
  else
    std::fprintf(stderr, "win32: %s\n", text);
}

// The open dialog and, for a control's handle, the control itself.
struct found_window {
  open_dialog* dialog = nullptr;
  control_state* control = nullptr;
};

// Compares addresses only and does not follow the handle, so one from a closed dialog is simply
// not found. Outer dialogs are searched too, so their controls can be used while an inner dialog
// runs.
found_window find_window(HWND window) {
  for (const auto& d : world().stack) {
    if (window == d.get()) return {d.get(), nullptr};
    for (control_state& c : d->state.controls)
      if (window == c.hwnd) return {d.get(), &c};
  }
  return {};
}

// A control's handle is refused here as well, since the caller needs the dialog itself.
open_dialog* find_dialog(HWND window, const char* call) {
  found_window f = find_window(window);
  if (f.dialog && !f.control) return f.dialog;
  problem("%s: %p is no open dialog", call, window);
  return nullptr;
}

// With a repeated id the first control in template order is found.
control_state* find_control(open_dialog& d, int id) {
  for (control_state& c : d.state.controls)
    if (c.id == id) return &c;
  return nullptr;
}

// GetDlgItem's lookup: a missing id is recorded.
control_state* dialog_item(HWND dialog, int id, const char* call) {
  open_dialog* d = find_dialog(dialog, call);
  if (!d) return nullptr;
  control_state* c = find_control(*d, id);
  if (!c)
    problem("dialog %d: %s asks for control %d, which its template lacks", d->state.template_id,
            call, id);
  return c;
}

// "/a/b.so" gives "/a", "b.so" gives "." and "/b.so" gives an empty text, to which the caller adds
// the slash.
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The pointer leads into the cached file and holds until set_resource_file drops that path.
const dialog_template* find_template(HINSTANCE instance, int id) {
  auto path = world().resource_paths.find(instance);
  if (path == world().resource_paths.end()) {
    problem("dialog %d: the instance %p has no resource file (GetModuleHandleA names it)", id,
            instance);
    return nullptr;
  }
  resource_file& file = world().files[path->second];
  if (!file.loaded) {
    // Marked before reading, so that a failure counts as loaded too.
    file.loaded = true;
    std::ifstream in(path->second, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!in)
      problem("cannot read the resource file %s", path->second.c_str());
    else if (!read_resources(text.str(), file.dialogs, error))
      problem("resource file %s: %s", path->second.c_str(), error.c_str());
  }
  for (const dialog_template& d : file.dialogs)
    if (d.id == id) return &d;
  problem("dialog %d: no such template in %s", id, path->second.c_str());
  return nullptr;
}

bool is_class(const control_state& c, const char* name) {
  return strcasecmp(c.class_name.c_str(), name) == 0;
}

// A control counts as part of its dialog, so focus on an edit field makes the dialog focused.
bool inside(HWND window, const open_dialog& d) {
  if (!window) return false;
  if (window == &d) return true;
  for (const control_state& c : d.state.controls)
    if (window == c.hwnd) return true;
  return false;
}

// active and focused are worked out here, at the moment of the copy. The copied controls keep the
// handles of the live ones.
dialog_state snapshot(const open_dialog& d) {
  dialog_state s = d.state;
  s.active = inside(world().active, d);
  s.focused = inside(world().focus, d);
  return s;
}

// A row outside the entries means no selection: with 3 entries, row 3 gives -1. A combo box shows
// its selected row, so its text changes with it or is emptied.
void set_selection(control_state& c, int row) {
  c.selection = row >= 0 && row < static_cast<int>(c.entries.size()) ? row : -1;
  if (is_class(c, "ComboBox")) c.text = c.selection >= 0 ? c.entries[c.selection].text : "";
}

// Clamps before narrowing to int. std::clamp needs range_min <= range_max, which TBM_SETRANGE
// keeps by swapping.
int clamp_position(const control_state& c, long long position) {
  return static_cast<int>(std::clamp<long long>(position, c.range_min, c.range_max));
}

// The procedure's return value is not used; a dialog ends only through EndDialog or cancel.
void send(open_dialog& d, UINT message, WPARAM wparam, LPARAM lparam) {
  d.procedure(&d, message, wparam, lparam);
}

// The id goes in the low word and the code in the high word: id 1020 with code 1 makes 0x000103FC.
void command(open_dialog& d, int id, WORD code, const control_state* c) {
  send(d, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
       reinterpret_cast<LPARAM>(c ? c->hwnd : nullptr));
}

// Cancels the dialog as Escape does; a dialog that stays open is closed with 0.
void cancel(open_dialog& d) {
  // The command goes out even if the template has no Cancel button; the handle is then null.
  command(d, IDCANCEL, BN_CLICKED, find_control(d, IDCANCEL));
  if (d.state.ended) return;
  problem("dialog %d stayed open after Cancel; closed with 0", d.state.template_id);
  // Ended by force, so that run_modal can finish even if the procedure ignores IDCANCEL.
  d.state.ended = true;
  d.state.result = 0;
}

// Radio buttons that an automatic radio button unchecks: the run of radio buttons around it,
// broken by a radio button that begins a group.
void check_radio(open_dialog& d, control_state& radio) {
  std::vector<control_state>& all = d.state.controls;
  // The index comes from the address, so radio must be an element of this very vector and not a
  // copy.
  const auto at = static_cast<size_t>(&radio - all.data());
  // With radio buttons at 4, 5 and 6 and WS_GROUP on 4, checking 5 walks back to 4 and forward to
  // 6, then clears both.
  size_t first = at;
  while (first > 0 && !(all[first].style & WS_GROUP) && all[first - 1].is_radio()) --first;
  size_t last = at;
  while (last + 1 < all.size() && all[last + 1].is_radio() && !(all[last + 1].style & WS_GROUP))
    ++last;
  for (size_t i = first; i <= last; ++i) all[i].check = i == at ? 1 : 0;
}

// Plays one step as a user's action: the control changes first, then the procedure is told, so a
// handler that reads the control sees the new value. A step that does not fit is recorded as a
// problem and dropped. c stays valid after a command because the controls are not resized while
// the dialog is open.
void run_step(open_dialog& d, const dialog_step& step) {
  const int id = d.state.template_id;
  // Handled before the lookup, since this step needs no control.
  if (step.kind == dialog_step::inspect) {
    if (step.look) step.look(snapshot(d));
    return;
  }
  control_state* c = find_control(d, step.control);
  if (!c) {
    if (step.kind == dialog_step::press && (step.control == IDOK || step.control == IDCANCEL)) {
      command(d, step.control, BN_CLICKED, nullptr);  // Enter or Escape
      return;
    }
    problem("dialog %d: the answer names control %d, which the dialog lacks", id, step.control);
    return;
  }
  // A person could not use a disabled or hidden control, so the script may not either.
  if (!c->enabled || !c->visible) {
    problem("dialog %d: control %d is %s; the answer cannot use it", id, step.control,
            c->enabled ? "hidden" : "disabled");
    return;
  }
  const bool combo = is_class(*c, "ComboBox");
  switch (step.kind) {
    case dialog_step::select:
    case dialog_step::select_value: {
      if (!combo && !is_class(*c, "ListBox")) {
        problem("dialog %d: control %d is no combo or list box", id, step.control);
        return;
      }
      int row = step.value;
      if (step.kind == dialog_step::select_value) {
        // The first row with the data wins: for data 5, 7, 7 the value 7 picks row 1. No match
        // gives -1, which the range check below reports.
        auto it = std::find_if(c->entries.begin(), c->entries.end(),
                               [&](const control_state::entry& e) { return e.data == step.value; });
        row = it == c->entries.end() ? -1 : static_cast<int>(it - c->entries.begin());
      }
      if (row < 0 || row >= static_cast<int>(c->entries.size())) {
        problem("dialog %d: control %d has no row %s %d (%zu rows)", id, step.control,
                step.kind == dialog_step::select ? "numbered" : "with the data", step.value,
                c->entries.size());
        return;
      }
      set_selection(*c, row);
      command(d, step.control, combo ? CBN_SELCHANGE : LBN_SELCHANGE, c);
      // The handler of the first notification may have ended the dialog; it then gets no second
      // one.
      if (combo && !d.state.ended) command(d, step.control, CBN_SELENDOK, c);
      return;
    }
    case dialog_step::check:
      if (c->is_radio()) {
        if (step.value == 0) {
          problem("dialog %d: radio button %d cannot be cleared by a click", id, step.control);
          return;
        }
        // Only an automatic button changes by itself. For a plain one the procedure has to set the
        // check when it gets BN_CLICKED.
        if ((c->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) check_radio(d, *c);
      } else if (c->is_check_box()) {
        const int wanted = step.value != 0 ? 1 : 0;
        // A click would toggle the box, so when it already has the wanted state no click is sent.
        if (c->check == wanted) return;
        if ((c->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) c->check = wanted;
      } else {
        problem("dialog %d: control %d is no check box or radio button", id, step.control);
        return;
      }
      command(d, step.control, BN_CLICKED, c);
      return;
    case dialog_step::set_text:
      if (!is_class(*c, "Edit") || (c->style & ES_READONLY)) {
        problem("dialog %d: control %d is no edit field that takes typing", id, step.control);
        return;
      }
      c->text = step.text;
      command(d, step.control, EN_CHANGE, c);
      return;
    case dialog_step::scroll:
      if (!is_class(*c, trackbar_class)) {
        problem("dialog %d: control %d is no trackbar", id, step.control);
        return;
      }
      // Only the two thumb codes carry a position. Other codes leave the trackbar where it is and
      // just reach the procedure.
      if (step.value == SB_THUMBPOSITION || step.value == SB_THUMBTRACK)
        c->position = clamp_position(*c, step.position);
      // The code travels in the low word and the position in the high word, so the procedure sees
      // only 16 bits of the position.
      send(d, WM_HSCROLL,
           MAKEWPARAM(static_cast<WORD>(step.value), static_cast<WORD>(step.position)),
           reinterpret_cast<LPARAM>(c->hwnd));
      return;
    case dialog_step::press:
      if (!c->is_push_button()) {
        problem("dialog %d: control %d is no push button", id, step.control);
        return;
      }
      command(d, step.control, BN_CLICKED, c);
      return;
    case dialog_step::show_row:
    case dialog_step::double_click: {
      if (!is_class(*c, "ListBox")) {
        problem("dialog %d: control %d is no list box", id, step.control);
        return;
      }
      const int count = static_cast<int>(c->entries.size());
      if (step.kind == dialog_step::show_row) {
        // Scrolling sends no message. With 10 rows, 12 becomes 9; the inner max keeps the bounds
        // in order for an empty list, which gives 0.
        c->top = std::clamp(step.value, 0, std::max(0, count - 1));
        return;
      }
      if (step.value < 0 || step.value >= count) {
        problem("dialog %d: control %d has no row numbered %d (%d rows)", id, step.control,
                step.value, count);
        return;
      }
      set_selection(*c, step.value);
      // A double click selects the row first, so the procedure gets the selection change before
      // LBN_DBLCLK, unless it ends the dialog in between.
      command(d, step.control, LBN_SELCHANGE, c);
      if (!d.state.ended) command(d, step.control, LBN_DBLCLK, c);
      return;
    }
    case dialog_step::inspect:
      return;
  }
}

// Null leaves the choice to run_modal: the person if the queue is empty, else cancel. An answer
// for another template stays at the front for the dialog it names.
std::shared_ptr<dialog_answer> take_answer(int template_id) {
  auto& answers = world().answers;
  if (answers.empty()) {
    // With a person present an empty queue is no fault.
    if (!world().person)
      problem("dialog %d opened without a scripted answer; cancelled", template_id);
    return nullptr;
  }
  if (answers.front()->template_id != template_id) {
    problem("dialog %d opened while the answer of dialog %d was expected; cancelled", template_id,
            answers.front()->template_id);
    return nullptr;
  }
  std::shared_ptr<dialog_answer> a = answers.front();
  answers.pop_front();
  return a;
}

void build(open_dialog& d, const dialog_template& t) {
  d.state.template_id = t.id;
  d.state.caption = t.caption;
  d.state.controls.resize(t.controls.size());  // never resized again: handles stay put
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const control_template& from = t.controls[i];
    control_state& c = d.state.controls[i];
    // The control's own address is its handle, hence the rule that the vector must not move.
    c.hwnd = &c;
    c.id = from.id;
    c.class_name = from.class_name;
    c.style = from.style;
    c.enabled = !(from.style & WS_DISABLED);
    c.visible = (from.style & WS_VISIBLE) != 0;
    // A combo box gets its text from the selected row, so the template's text is left out for it
    // and for list boxes.
    if (!is_class(c, "ComboBox") && !is_class(c, "ListBox")) c.text = from.text;
  }
}

LRESULT list_message(open_dialog& d, control_state& c, UINT message, WPARAM wparam, LPARAM lparam) {
  // The message number alone tells which kind is meant; numbers outside the combo range are taken
  // as list box messages, so callers check is_list_message first.
  const bool combo = message >= CB_ADDSTRING && message <= CB_SETITEMDATA;
  const LRESULT err = combo ? CB_ERR : LB_ERR;
  if (!is_class(c, combo ? "ComboBox" : "ListBox")) {
    problem("dialog %d: message 0x%x does not suit control %d (%s)", d.state.template_id, message,
            c.id, c.class_name.c_str());
    return err;
  }
  const auto count = static_cast<int>(c.entries.size());
  // Goes through the signed type so that a -1 passed as WPARAM arrives as -1 and fails the range
  // test.
  const auto index = static_cast<int>(static_cast<INT_PTR>(wparam));
  const bool valid = index >= 0 && index < count;
  switch (message) {
    case CB_ADDSTRING:
    case LB_ADDSTRING:
      if (!lparam) return err;
      c.entries.push_back({reinterpret_cast<const char*>(lparam), 0});
      // count was taken before the push, so it is the new row's index: the first entry returns 0.
      return count;
    case CB_RESETCONTENT:
    case LB_RESETCONTENT:
      c.entries.clear();
      // Comes after the clear, and also empties the shown text of a combo box.
      set_selection(c, -1);
      c.top = 0;
      return CB_OKAY;
    case LB_SETTOPINDEX:
      if (!valid) return err;
      c.top = index;
      return LB_OKAY;
    case CB_GETCOUNT:
    case LB_GETCOUNT:
      return count;
    case CB_SETITEMDATA:
    case LB_SETITEMDATA:
      if (!valid) return err;
      c.entries[index].data = lparam;
      return 1;
    case CB_GETITEMDATA:
    case LB_GETITEMDATA:
      return valid ? c.entries[index].data : err;
    case CB_GETCURSEL:
    case LB_GETCURSEL:
      return c.selection >= 0 ? c.selection : err;
    case CB_SETCURSEL:
    case LB_SETCURSEL:
      // An invalid index, such as -1, clears the selection and returns the error value. The
      // procedure gets no notification, unlike with a scripted select.
      set_selection(c, valid ? index : -1);
      return valid ? index : err;
    default:
      return err;
  }
}

// Numbers within these ranges that list_message has no case for get its error value.
bool is_list_message(UINT message) {
  return (message >= CB_ADDSTRING && message <= CB_SETITEMDATA) ||
         (message >= LB_ADDSTRING && message <= LB_SETITEMDATA);
}

// The person's steps until the dialog closes; the person gone cancels it.
void answer_in_person(open_dialog& d, const dialog_template& t) {
  // Tells a person who left midway, which is no problem, from nobody having answered at all.
  bool acted = false;
  while (!d.state.ended) {
    dialog_step step;
    // Each round hands over a fresh snapshot, so the person sees what the last step changed. A
    // step that run_step refuses just leads to another round.
    if (!world().person(t, snapshot(d), step)) {
      if (!acted) problem("dialog %d: no scripted answer and nobody to answer; cancelled", t.id);
      cancel(d);
      return;
    }
    acted = true;
    run_step(d, step);
  }
}

// size counts the terminating NUL: "hello" into 4 bytes gives "hel". With a null buffer or no room
// nothing is written.
void copy_text(const std::string& text, LPSTR out, int size) {
  if (!out || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// A whole decimal number, spaces around it allowed, within the range of the signedness.
bool parse_int(const std::string& text, bool is_signed, long long& out) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // strtoll would also take a plus sign, other white space and, for an unsigned field, a minus, so
  // the first characters are checked here.
  if (!(*p >= '0' && *p <= '9') && !(is_signed && *p == '-' && p[1] >= '0' && p[1] <= '9'))
    return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(p, &end, 10);
  if (errno != 0) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything left over refuses the whole text: "12a" is no number, not 12.
  if (*end != '\0') return false;
  // The wider type makes this test possible: 4294967295 passes as unsigned and fails as signed.
  return is_signed ? out >= INT_MIN && out <= INT_MAX : out >= 0 && out <= UINT_MAX;
}

}  // namespace

bool control_state::is_push_button() const {
  if (strcasecmp(class_name.c_str(), "Button") != 0) return false;
  const DWORD type = style & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

bool control_state::is_check_box() const {
  const DWORD type = style & BS_TYPEMASK;
  return strcasecmp(class_name.c_str(), "Button") == 0 &&
         (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX);
}

bool control_state::is_radio() const {
  const DWORD type = style & BS_TYPEMASK;
  return strcasecmp(class_name.c_str(), "Button") == 0 &&
         (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

// Returns none when no row is selected, so the caller picks a value its rows do not use.
LPARAM control_state::selected_data(LPARAM none) const {
  return selection >= 0 && selection < static_cast<int>(entries.size()) ? entries[selection].data
                                                                        : none;
}

std::vector<std::string> control_state::entry_texts() const {
  std::vector<std::string> out;
  for (const entry& e : entries) out.push_back(e.text);
  return out;
}

const control_state* dialog_state::control(int id) const {
  for (const control_state& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

// The queue holds the same object that is returned, so steps added to it before the dialog opens
// are played.
std::shared_ptr<dialog_answer> expect_dialog(int template_id) {
  auto a = std::make_shared<dialog_answer>();
  a->template_id = template_id;
  world().answers.push_back(a);
  return a;
}

std::vector<int> pending_dialogs() {
  std::vector<int> out;
  for (const auto& a : world().answers) out.push_back(a->template_id);
  return out;
}

// Outermost dialog first; the last one is the one now running.
std::vector<dialog_state> open_dialogs() {
  std::vector<dialog_state> out;
  for (const auto& d : world().stack) out.push_back(snapshot(*d));
  return out;
}

// In order of closing, so an inner dialog comes before the one that opened it. The reference shows
// later closings too.
const std::vector<dialog_state>& closed_dialogs() { return world().closed; }

// Finds the latest one with this template. The pointer leads into the list, so it holds only until
// another dialog closes or dialogs_reset runs.
const dialog_state* last_closed_dialog(int template_id) {
  const auto& closed = world().closed;
  for (auto it = closed.rbegin(); it != closed.rend(); ++it)
    if (it->template_id == template_id) return &*it;
  return nullptr;
}

const std::vector<std::string>& dialog_problems() { return world().problems; }
void clear_dialog_problems() { world().problems.clear(); }
void set_dialog_observer(dialog_observer observer) { world().observer = std::move(observer); }

void set_dialog_report(std::function<void(const std::string&)> report) {
  world().report = std::move(report);
}
const std::vector<message_box_record>& message_boxes() { return world().boxes; }
int cursor_count() { return world().cursor; }

void set_resource_file(HINSTANCE instance, const std::string& path) {
  world().resource_paths[instance] = path;
  world().files.erase(path);  // read again at the next dialog
}

void note_module_instance(HINSTANCE instance, const char* name) {
  // An instance that already has a path keeps it, so one given by set_resource_file beforehand is
  // not replaced.
  if (!instance || !name || world().resource_paths.count(instance)) return;
  link_map* map = nullptr;
  // The instance is used as a dlopen handle to learn where the module was loaded from; an empty
  // path gives no folder to look in.
  if (dlinfo(instance, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) return;
  // A module loaded from /a/m.so and noted under the name "m" gets /a/m.res.
  world().resource_paths[instance] = directory_of(map->l_name) + "/" + name + ".res";
}

// Passed as an argument so that percent signs in the text are not read as a format.
void note_dialog_problem(const std::string& text) { problem("%s", text.c_str()); }

// Clears scripts and records only. The observer, the person, the report function, the resource
// paths and the parsed files stay, and so do open dialogs.
void dialogs_reset() {
  file_dialogs_reset();
  dialog_world& w = world();
  w.answers.clear();
  w.closed.clear();
  w.problems.clear();
  w.boxes.clear();
  w.active = nullptr;
  w.focus = nullptr;
  w.cursor = 0;
}

// Runs one dialog from creation to result within this call. A procedure that opens another dialog
// gets here again, and the inner one finishes before the outer one goes on. -1 means the dialog
// was not opened.
INT_PTR run_modal(const dialog_template& tmpl, DLGPROC procedure, LPARAM init) {
  const int id = tmpl.id;
  if (world().stack.size() >= deepest) {
    problem("dialog %d: a third dialog inside two open ones", id);
    return -1;
  }
  auto owned = std::make_unique<open_dialog>();
  open_dialog& d = *owned;
  d.procedure = procedure;
  d.state.hwnd = &d;
  d.state.depth = static_cast<int>(world().stack.size());
  build(d, tmpl);
  // Moving the pointer leaves the dialog itself in place, so d and the handles set above stay
  // valid.
  world().stack.push_back(std::move(owned));
  world().active = &d;
  world().focus = &d;

  HWND first = nullptr;
  // The first control that a tab could reach is offered to WM_INITDIALOG as its WPARAM; null when
  // there is none.
  for (const control_state& c : d.state.controls)
    if (!first && (c.style & WS_TABSTOP) && c.enabled && c.visible) first = c.hwnd;
  send(d, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
  // The observer sees what the procedure set up. A dialog that ended itself during WM_INITDIALOG
  // is not shown to it.
  if (!d.state.ended && world().observer) world().observer(tmpl, snapshot(d));
  if (!d.state.ended) {
    // Taken after WM_INITDIALOG: a dialog opened from there takes its answer first, and one that
    // ends there leaves the queue untouched.
    if (std::shared_ptr<dialog_answer> answer = take_answer(id)) {
      for (const dialog_step& step : answer->steps) {
        // Steps left over after the dialog has ended are dropped without a report.
        if (d.state.ended) break;
        run_step(d, step);
      }
      if (!d.state.ended) {
        problem("dialog %d: its answer ended without closing it; cancelled", id);
        cancel(d);
      }
    } else if (world().person && world().answers.empty()) {
      answer_in_person(d, tmpl);
    } else {
      // Reached without a person, or when the front answer names another template; a person is not
      // asked in the second case.
      cancel(d);
    }
  }

  // Recorded before active and focus are cleared, so the record still tells whether the dialog
  // held them at the end.
  world().closed.push_back(snapshot(d));
  // These handles point into the dialog that is about to be freed. They become null and do not go
  // back to the outer dialog.
  if (inside(world().active, d)) world().active = nullptr;
  if (inside(world().focus, d)) world().focus = nullptr;
  // Copied first, because pop_back destroys d.
  const INT_PTR result = d.state.result;
  world().stack.pop_back();
  return result;
}

void set_dialog_person(dialog_person person) { world().person = std::move(person); }
bool dialog_person_present() { return static_cast<bool>(world().person); }

}  // namespace win32

using win32::world;

extern "C" INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND, DLGPROC procedure,
                                   LPARAM init) {
  // The template number travels in the pointer itself, so a real string cannot be used as one.
  if (!IS_INTRESOURCE(name)) {
    win32::problem("DialogBoxParamA: templates are named by number, not \"%.64s\"",
                   name ? name : "");
    return -1;
  }
  const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  const win32::dialog_template* t = win32::find_template(instance, id);
  if (!t) return -1;
  if (!procedure) {
    win32::problem("dialog %d: DialogBoxParamA without a dialog procedure", id);
    return -1;
  }
  return win32::run_modal(*t, procedure, init);
}

// Only marks the dialog. The procedure runs on and may still use the controls; run_modal closes
// the dialog after the procedure returns. A second call replaces the result.
extern "C" BOOL EndDialog(HWND dialog, INT_PTR result) {
  win32::open_dialog* d = win32::find_dialog(dialog, "EndDialog");
  if (!d) return 0;
  d->state.ended = true;
  d->state.result = result;
  return 1;
}

extern "C" HWND GetDlgItem(HWND dialog, int id) {
  win32::control_state* c = win32::dialog_item(dialog, id, "GetDlgItem");
  return c ? c->hwnd : nullptr;
}

extern "C" BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  win32::control_state* c = win32::dialog_item(dialog, id, "SetDlgItemTextA");
  return c ? SetWindowTextA(c->hwnd, text) : 0;
}

extern "C" UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  win32::control_state* c = win32::dialog_item(dialog, id, "GetDlgItemTextA");
  if (!c) {
    // The buffer is emptied even on failure, so the caller does not read old bytes.
    win32::copy_text("", text, size);
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c->hwnd, text, size));
}

extern "C" BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  char text[16];
  // The same bits read differently: 4294967295 is written as "-1" when signed.
  if (is_signed)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

// Returns 0 both for the number 0 and for a failure; translated tells them apart. A signed -5
// comes back as 4294967291.
extern "C" UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  if (translated) *translated = 0;
  win32::control_state* c = win32::dialog_item(dialog, id, "GetDlgItemInt");
  long long v = 0;
  if (!c || !win32::parse_int(c->text, is_signed != 0, v)) return 0;
  if (translated) *translated = 1;
  return static_cast<UINT>(v);
}

// A dialog's handle changes its caption, and null text counts as empty. No EN_CHANGE is sent,
// unlike with a scripted set_text.
extern "C" BOOL SetWindowTextA(HWND window, LPCSTR text) {
  win32::found_window f = win32::find_window(window);
  if (!f.dialog) {
    win32::problem("SetWindowTextA: %p is no window of an open dialog", window);
    return 0;
  }
  (f.control ? f.control->text : f.dialog->state.caption) = text ? text : "";
  return 1;
}

extern "C" int GetWindowTextA(HWND window, LPSTR text, int size) {
  win32::found_window f = win32::find_window(window);
  if (!f.dialog) {
    win32::problem("GetWindowTextA: %p is no window of an open dialog", window);
    win32::copy_text("", text, size);
    return 0;
  }
  win32::copy_text(f.control ? f.control->text : f.dialog->state.caption, text, size);
  // Counts what fitted into the buffer, not the full text.
  return text && size > 0 ? static_cast<int>(std::strlen(text)) : 0;
}

extern "C" BOOL EnableWindow(HWND window, BOOL enable) {
  win32::found_window f = win32::find_window(window);
  if (!f.control) {
    if (!f.dialog) win32::problem("EnableWindow: %p is no window of an open dialog", window);
    return 0;
  }
  // The return value tells the state before the call: nonzero if the control was disabled.
  const bool was_disabled = !f.control->enabled;
  f.control->enabled = enable != 0;
  return was_disabled;
}

extern "C" BOOL ShowWindow(HWND window, int command) {
  win32::found_window f = win32::find_window(window);
  if (!f.control) {
    if (!f.dialog) win32::problem("ShowWindow: %p is no window of an open dialog", window);
    return f.dialog != nullptr;
  }
  const bool was_visible = f.control->visible;
  // Every command other than SW_HIDE shows the control; the return value is its earlier
  // visibility.
  f.control->visible = command != SW_HIDE;
  return was_visible;
}

extern "C" BOOL IsWindowEnabled(HWND window) {
  win32::found_window f = win32::find_window(window);
  return f.control ? f.control->enabled : f.dialog != nullptr;
}

extern "C" BOOL IsWindowVisible(HWND window) {
  win32::found_window f = win32::find_window(window);
  return f.control ? f.control->visible : f.dialog != nullptr;
}

// Answers from the stored state without calling the dialog procedure. The text messages work on
// dialogs and controls alike; the rest need a control of the matching class.
extern "C" LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  win32::found_window f = win32::find_window(window);
  if (!f.dialog) {
    win32::problem("SendMessageA 0x%x: %p is no window of an open dialog", message, window);
    return 0;
  }
  if (message == WM_SETTEXT) return SetWindowTextA(window, reinterpret_cast<LPCSTR>(lparam));
  if (message == WM_GETTEXT)
    return GetWindowTextA(window, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
  if (message == WM_GETTEXTLENGTH)
    return static_cast<LRESULT>((f.control ? f.control->text : f.dialog->state.caption).size());
  const int template_id = f.dialog->state.template_id;
  win32::control_state* c = f.control;
  if (!c) {
    win32::problem("dialog %d: message 0x%x sent to the dialog itself", template_id, message);
    return 0;
  }
  if (win32::is_list_message(message))
    return win32::list_message(*f.dialog, *c, message, wparam, lparam);
  const bool button = message == BM_GETCHECK || message == BM_SETCHECK;
  const bool trackbar = message == TBM_GETPOS || message == TBM_SETPOS || message == TBM_SETRANGE;
  // Also refuses unknown messages, so the switch below meets only button and trackbar messages
  // sent to a matching control.
  if ((button && !c->is_check_box() && !c->is_radio()) ||
      (trackbar && !win32::is_class(*c, win32::trackbar_class)) || (!button && !trackbar)) {
    win32::problem("dialog %d: message 0x%x does not suit control %d (%s)", template_id, message,
                   c->id, c->class_name.c_str());
    return 0;
  }
  switch (message) {
    case BM_GETCHECK:
      return c->check;
    case BM_SETCHECK:
      // Changes this button alone; other radio buttons of its group keep their checks, unlike with
      // a scripted click.
      c->check = wparam == BST_CHECKED ? 1 : 0;
      return 0;
    case TBM_GETPOS:
      return c->position;
    case TBM_SETPOS:
      c->position = win32::clamp_position(*c, lparam);
      return 0;
    case TBM_SETRANGE:
      // Minimum in the low word, maximum in the high word, both signed 16-bit numbers: 0x0064FFF6
      // gives -10 to 100.
      c->range_min = static_cast<int16_t>(LOWORD(static_cast<UINT_PTR>(lparam)));
      c->range_max = static_cast<int16_t>(HIWORD(static_cast<UINT_PTR>(lparam)));
      if (c->range_max < c->range_min) std::swap(c->range_min, c->range_max);
      // A position outside the new range is pulled to its nearer end: 80 becomes 50 when the range
      // is 0 to 50.
      c->position = win32::clamp_position(*c, c->position);
      return 0;
    default:
      return 0;
  }
}

extern "C" HWND SetActiveWindow(HWND window) {
  HWND previous = world().active;
  // Null and the desktop window are allowed and leave no dialog active. A refused handle changes
  // nothing.
  if (window && window != GetDesktopWindow() && !win32::find_window(window).dialog) {
    win32::problem("SetActiveWindow: %p is no window of an open dialog", window);
    return nullptr;
  }
  world().active = window;
  return previous;
}

// Only records the handle: neither the old nor the new window gets a message.
extern "C" HWND SetFocus(HWND window) {
  HWND previous = world().focus;
  if (window && window != GetDesktopWindow() && !win32::find_window(window).dialog) {
    win32::problem("SetFocus: %p is no window of an open dialog", window);
    return nullptr;
  }
  world().focus = window;
  return previous;
}

extern "C" HWND GetDesktopWindow(void) {
  // Only the address matters: it gives a fixed handle that differs from those of dialogs and
  // controls.
  static int desktop;
  return &desktop;
}

// Records the box and returns at once with IDOK, whichever buttons type asks for.
extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  win32::message_box_record r;
  r.caption = caption ? caption : "";
  r.text = text ? text : "";
  r.type = type;
  win32::found_window f = win32::find_window(owner);
  // Without an open dialog as owner the record keeps its default.
  if (f.dialog) r.dialog = f.dialog->state.template_id;
  world().boxes.push_back(std::move(r));
  return IDOK;
}

// Returns the count after the change: from 0, hiding once gives -1 and showing again gives 0.
extern "C" int ShowCursor(BOOL show) { return world().cursor += show ? 1 : -1; }
