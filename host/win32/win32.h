// The Win32 calls and types the module uses, over their Linux stand-ins in libwin32shim.so.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using HMODULE = void*;
using HINSTANCE = void*;
using HICON = void*;
using HWND = void*;
using BOOL = int;
using LPCSTR = const char*;
using LPSTR = char*;
using FARPROC = void*;
using UINT = unsigned int;
using SIZE_T = size_t;
using HANDLE = void*;
using HGLOBAL = void*;
using LPVOID = void*;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr int CSIDL_PERSONAL = 0x0005;
// Clipboard format of NUL-terminated ANSI text, and the global memory flag of a block that lives
// behind a handle (GlobalLock gives its address).
constexpr UINT CF_TEXT = 1;
constexpr UINT GMEM_MOVEABLE = 0x0002;

// Window messages and notification codes of dialogs and their controls.
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_USER = 0x0400;
constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_SELENDOK = 9;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
constexpr WORD EN_CHANGE = 0x0300;
// Combo and list box messages; their failure answer is -1.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr LRESULT LB_OKAY = 0;
constexpr LRESULT LB_ERR = -1;
// Buttons: check state of check boxes and radio buttons.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
// Trackbars: position (the answer of TBM_GETPOS), setting it and the range (lParam: the minimum in
// the low word, the maximum in the high word; wParam: redraw).
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
// Scroll codes of WM_HSCROLL and WM_VSCROLL (low word of wParam; the high word is the position).
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_ENDSCROLL = 8;
// ShowWindow commands, the dialog results of the standard buttons, message box types.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
// Window and control styles as the resource templates give them.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD ES_LEFT = 0x0;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr DWORD CBS_SIMPLE = 0x1;
constexpr DWORD CBS_DROPDOWN = 0x2;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD TBS_HORZ = 0x0;
constexpr DWORD TBS_AUTOTICKS = 0x1;

constexpr WORD LOWORD(UINT_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(UINT_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
// A resource named by its number, and whether a resource name is such a number.
inline LPCSTR MAKEINTRESOURCEA(WORD id) {
  return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id));
}
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }

extern "C" {
// dlsym on a library handle; every name asked for is recorded in order.
__attribute__((visibility("default"))) FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// "game" names the module itself (the library this call is made from); null names the host.
__attribute__((visibility("default"))) HMODULE GetModuleHandleA(LPCSTR name);
__attribute__((visibility("default"))) HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// The documents folder: the folder the host was given, or failure when it has none.
__attribute__((visibility("default"))) BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path,
                                                                    int folder, BOOL create);

// The clipboard, kept in memory: one opener at a time; EmptyClipboard, SetClipboardData and
// GetClipboardData need it open. Data set is owned by the clipboard from then on (the caller must
// not free it); data got stays the clipboard's.
__attribute__((visibility("default"))) BOOL OpenClipboard(HWND owner);
__attribute__((visibility("default"))) BOOL CloseClipboard(void);
__attribute__((visibility("default"))) BOOL EmptyClipboard(void);
__attribute__((visibility("default"))) HANDLE GetClipboardData(UINT format);
__attribute__((visibility("default"))) HANDLE SetClipboardData(UINT format, HANDLE data);
// Global memory: a handle of a block of `bytes` (null when flags other than GMEM_MOVEABLE are
// asked for or the size is absurd); GlobalLock gives its address (null for a handle that is no
// block), GlobalFree gives null on success and the handle back on failure.
__attribute__((visibility("default"))) HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
__attribute__((visibility("default"))) LPVOID GlobalLock(HGLOBAL memory);
__attribute__((visibility("default"))) BOOL GlobalUnlock(HGLOBAL memory);
__attribute__((visibility("default"))) HGLOBAL GlobalFree(HGLOBAL memory);

// Modal dialogs from the dialog templates of an instance's resource file: the dialog runs inside
// the call (no frame runs meanwhile), its controls are built from the template, the procedure gets
// WM_INITDIALOG, then the scripted answer (win32::expect_dialog) is replayed as WM_COMMAND and
// WM_HSCROLL messages until EndDialog; the call answers EndDialog's result. A missing template, a
// third dialog inside two open ones or a named template answer -1. A dialog without a scripted
// answer, or whose answer ends before the dialog does, is cancelled (IDCANCEL) and recorded.
__attribute__((visibility("default"))) INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name,
                                                               HWND parent, DLGPROC procedure,
                                                               LPARAM init);
__attribute__((visibility("default"))) BOOL EndDialog(HWND dialog, INT_PTR result);
// Controls of a dialog by id; an id the dialog lacks answers null and is recorded.
__attribute__((visibility("default"))) HWND GetDlgItem(HWND dialog, int id);
__attribute__((visibility("default"))) BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
__attribute__((visibility("default"))) UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text,
                                                            int size);
__attribute__((visibility("default"))) BOOL SetDlgItemInt(HWND dialog, int id, UINT value,
                                                          BOOL is_signed);
// The control's whole text as a decimal number (spaces around it allowed); *translated tells
// whether it was one (0 is answered when not).
__attribute__((visibility("default"))) UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated,
                                                          BOOL is_signed);
__attribute__((visibility("default"))) BOOL SetWindowTextA(HWND window, LPCSTR text);
__attribute__((visibility("default"))) int GetWindowTextA(HWND window, LPSTR text, int size);
// Previous state: EnableWindow answers non-zero when the window was disabled, ShowWindow when
// it was visible.
__attribute__((visibility("default"))) BOOL EnableWindow(HWND window, BOOL enable);
__attribute__((visibility("default"))) BOOL ShowWindow(HWND window, int command);
__attribute__((visibility("default"))) BOOL IsWindowEnabled(HWND window);
__attribute__((visibility("default"))) BOOL IsWindowVisible(HWND window);
// The combo box, list box, button and trackbar messages above and the text messages; any other
// message, or one that does not suit the control's class, answers 0 and is recorded.
__attribute__((visibility("default"))) LRESULT SendMessageA(HWND window, UINT message,
                                                            WPARAM wparam, LPARAM lparam);
// The active and focused windows (null when none); each answers the previous one.
__attribute__((visibility("default"))) HWND SetActiveWindow(HWND window);
__attribute__((visibility("default"))) HWND SetFocus(HWND window);
__attribute__((visibility("default"))) HWND GetDesktopWindow(void);
// Recorded (win32::message_boxes) and answered IDOK.
__attribute__((visibility("default"))) int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption,
                                                       UINT type);
// The pointer's display count, raised or lowered by one; answers the new count.
__attribute__((visibility("default"))) int ShowCursor(BOOL show);
}

namespace win32 {
// Every name GetProcAddress and dll_register were asked for, in order.
void trace_note(const char* name);
const std::vector<std::string>& trace();
void trace_clear();
// Sets the answer of SHGetSpecialFolderPathA (empty: the call fails).
void set_documents_folder(const char* path);

// The clipboard as a test or the host sees it: the CF_TEXT it holds (false when it holds none),
// setting it (as another program would; null empties it), making OpenClipboard fail (as when
// another program keeps it open), and the state of a fresh start (empty, closed, opening works).
bool clipboard_text(std::string& out);
void clipboard_set_text(const char* text);
void clipboard_fail_open(bool fail);
void clipboard_reset();
// Blocks of GlobalAlloc not freed (the clipboard's own included).
int global_blocks();

// ---- Dialogs as tests and the host see them ----

// One control of an open or closed dialog with all the state it keeps.
struct control_state {
  HWND hwnd = nullptr;
  int id = 0;
  std::string class_name;  // "Button", "Edit", "Static", "ComboBox", "ListBox", "msctls_trackbar32"
  DWORD style = 0;
  std::string text;  // a combo box shows its selected entry's text
  bool enabled = true;
  bool visible = true;
  int check = 0;  // BST_ value of check boxes and radio buttons
  struct entry {
    std::string text;
    LPARAM data = 0;
  };
  std::vector<entry> entries;                        // combo and list boxes
  int selection = -1;                                // entry index, -1 none
  int top = 0;                                       // list boxes: the first entry shown
  int range_min = 0, range_max = 100, position = 0;  // trackbars

  bool is_push_button() const;
  bool is_check_box() const;
  bool is_radio() const;
  // The selected entry's item data; nothing selected answers `none`.
  LPARAM selected_data(LPARAM none = -1) const;
  // Texts of the entries in order.
  std::vector<std::string> entry_texts() const;
};

struct dialog_state {
  HWND hwnd = nullptr;
  int template_id = 0;
  int depth = 0;  // 0 for the first open dialog, 1 for one opened inside it
  std::string caption;
  std::vector<control_state> controls;
  bool ended = false;
  INT_PTR result = 0;
  // Whether this dialog (or one of its controls) was active / had the focus: now, or for a closed
  // dialog when it closed.
  bool active = false;
  bool focused = false;

  // The control with this id; null (no record) when there is none.
  const control_state* control(int id) const;
};

// One step of a scripted answer, as a person would act on the dialog.
struct dialog_step {
  enum kind_t {
    select,        // choose row `value` of a combo or list box (CBN_SELCHANGE, then CBN_SELENDOK)
    select_value,  // choose the first row whose item data is `value`
    check,         // click a check box into state `value` (nothing sent when already there), or
                   // a radio button (value must be 1; always clicked)
    set_text,      // type `text` into an edit field (EN_CHANGE)
    scroll,        // WM_HSCROLL with scroll code `value` and `position`; a trackbar moves itself
                   // only for the thumb codes 4 and 5
    press,         // click a push button; 1 and 2 also without a button (Enter, Escape)
    inspect,       // calls `look` with the dialog's state at this point
    show_row,      // scroll a list box so that row `value` is the first shown (the wheel, the
                   // scroll bar); nothing is sent
    double_click,  // choose row `value` of a list box twice in a row (LBN_SELCHANGE, LBN_DBLCLK)
  };
  kind_t kind = press;
  int control = 0;
  int value = 0;
  int position = 0;
  std::string text;
  std::function<void(const dialog_state&)> look;
};

struct dialog_answer {
  int template_id = 0;
  std::vector<dialog_step> steps;
};

// Queues the answer of the next dialog; dialogs take the queued answers in order (a dialog
// opened inside another takes the next one while the outer answer waits). The returned answer
// may still be added to until the dialog opens.
std::shared_ptr<dialog_answer> expect_dialog(int template_id);
// Answers queued and not taken yet, in order.
std::vector<int> pending_dialogs();
// Reads one answer in the words of the test kit, for example
// `expect(100).select(1020, 3).check(1130, true).set_text(1000, "250").scroll(1110, 5, 400)
// .press(1)` (optionally preceded by "dialogs."); false with `error` set when the line is not one.
bool parse_dialog_answer(const std::string& line, dialog_answer& out, std::string& error);

// Dialogs open now (innermost last) and closed ones (in the order they closed).
std::vector<dialog_state> open_dialogs();
const std::vector<dialog_state>& closed_dialogs();
// The last closed dialog of a template; null when none closed.
const dialog_state* last_closed_dialog(int template_id);

// Faults recorded by the dialog calls: missing templates or control ids, unscripted dialogs,
// answers that did not close their dialog or acted on controls that could not take the action,
// messages the controls do not know. Each is also handed to the report function as it happens
// (the default writes it to stderr).
const std::vector<std::string>& dialog_problems();
void clear_dialog_problems();
void set_dialog_report(std::function<void(const std::string&)> report);

struct dialog_template;
// Told of every dialog once its procedure has set it up (after WM_INITDIALOG), with the template
// it was built from: what a person sees as it opens (gamehost --dialog-images draws it). Null
// stops telling.
using dialog_observer = std::function<void(const dialog_template&, const dialog_state&)>;
void set_dialog_observer(dialog_observer observer);

// The person at the screen, who answers the dialogs (the editor's and the common file dialogs)
// that have no scripted answer: asked again and again with the dialog as it stands, it gives the
// next step it took (a click, a row chosen, a text typed) and answers true, or answers false when
// it is gone (the run ends), which cancels the dialog. gamehost sets one in a window and while its
// --input has lines ahead. Without one an unscripted dialog is cancelled as a dialog problem.
using dialog_person =
    std::function<bool(const dialog_template&, const dialog_state&, dialog_step& step)>;
void set_dialog_person(dialog_person person);
bool dialog_person_present();

struct message_box_record {
  std::string caption;
  std::string text;
  UINT type = 0;
  int dialog = -1;  // template of the owning dialog, -1 for another owner
};
const std::vector<message_box_record>& message_boxes();
int cursor_count();

// The resource file whose templates an instance's dialogs come from. GetModuleHandleA(name) sets
// "<name>.res" beside the library it answers; this sets another.
void set_resource_file(HINSTANCE instance, const std::string& path);
// GetModuleHandleA's note of the library it answered for a name (first answer holds).
void note_module_instance(HINSTANCE instance, const char* name);
// Back to a fresh start: no answers, dialogs, records, message boxes or problems; cursor count 0;
// no active or focused window; the resource files of GetModuleHandleA stay known.
void dialogs_reset();

// Dialog templates as the resource compiler writes them and the dialogs read them.
struct control_template {
  int id = -1;
  std::string class_name;
  DWORD style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string text;
};
struct dialog_template {
  int id = 0;
  DWORD style = 0;
  std::string caption;
  std::vector<control_template> controls;
};
// DialogBoxParamA's work on a template at hand: builds the dialog, runs WM_INITDIALOG and answers
// it from the script, the person or nobody (cancelled), as the module's own dialogs; the common
// file dialogs run their built-in template through it.
INT_PTR run_modal(const dialog_template& tmpl, DLGPROC procedure, LPARAM init);
// Writes templates into the resource file's text form and reads them back; a malformed file
// answers false with `error` naming its line (the templates before it are kept).
std::string write_resources(const std::vector<dialog_template>& dialogs);
bool read_resources(const std::string& text, std::vector<dialog_template>& out, std::string& error);
// The resource compiler's part: the dialog templates of a resource script (DIALOGEX blocks with
// the usual control statements); false with `error` naming the line of the first fault.
bool compile_resource_script(const std::string& text, std::vector<dialog_template>& out,
                             std::string& error);
}  // namespace win32
