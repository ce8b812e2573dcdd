// Game shell helpers every subsystem calls: the shared def pool that holds the game-start
// context, the loading screen, screenshots, the money, number and clock texts of HUDs and
// notebook, the details level, the controls page's reserved keys and the documents folder.
//
// Texts are zml markup: a colour is an ARGB value printed as hex ("<color value=%x>") and every
// coloured text closes with "<color value=FFFFFFFF>". Clock texts take game seconds (a week is
// 604,800 s; day 0 is Monday). Output buffers are always terminated and cut at their size.
#pragma once
#include <cstdint>

class def_pool_t;
struct gfx_image_t;
struct cvar_t;

// --- shared def pool ---------------------------------------------------------------------------
// Counted: the first start creates the pool (empty name), the last stop destroys it. Null while
// no start is pending or when it could not be allocated.
void shell_start();
void shell_stop();
def_pool_t* shell_def_pool();

// --- loading screen ----------------------------------------------------------------------------
// Opens the window "splash"/"start" from "/ui/splash.esc" with the given number of steps and
// makes the menu sound tag (20) current. Each message advances one step; progress reports the
// part done inside the current step. Close makes the game sound tag (10) current again.
void splash_open(int steps);
void splash_close();
void loading_screen_message(const char* text);
void loading_screen_progress(float done, float total);
bool splash_is_open();
// The bar position the loading screen last set (0 while closed), for HUD code and tests.
float splash_bar_value();
// Each of the calls above draws one UI frame of its own, for a loading screen shown while no
// frame loop runs (a session loading inside the "map" command). Between begin and end, while a
// world process runs its entities' handlers (the player truck's warm-up), they only set the
// screen: the game process's frame, which draws the UI, follows in the same frame. Counted.
void splash_frame_loop_begin();
void splash_frame_loop_end();

// --- screenshots -------------------------------------------------------------------------------
// The console command "screenshot": asks the graphics device for a capture that the frame's
// gfx_try_capture hands to screenshot_write, which writes the first free
// "/screenshots/vk_%05d.png".
void screenshot_request();
// Writes a captured image as a PNG into the first free name; a file whose PNG could not be
// written is removed again.
void screenshot_write(gfx_image_t* image);

// --- texts -------------------------------------------------------------------------------------
// The colour of debts (AARRGGBB, as markup reads it): a light red that stays readable on the dark
// pager and notebook pages, where pure red is too dark.
constexpr uint32_t debt_colour = 0xFFFF5A4Au;
// Money as "$1,234"; a negative amount ("-$1,234") in debt_colour, a positive one in `colour`.
void format_money(int32_t amount, char* out, int size, uint32_t colour);
void format_grouped_number(int32_t value, char* out, int size, uint32_t colour);
void format_week_clock_12h(float seconds, char* out, int size, uint32_t colour);
void format_days_time(float seconds, char* out, int size);
// Localisation key of a weekday 0 (Monday) to 6; other values are taken modulo 7.
const char* weekday_key(int day);
// A key's binding name ("f5", "lshift", "kp_plus", "mouse1") as the keyboard or device shows it to
// the player ("F5", "Right Shift", "Num +", "Mouse 1"); a name it does not know is shown with its
// first letter in capitals and "_" as a space. An empty or null name gives an empty text.
void format_key_name(const char* name, char* out, int size);

// --- details level, keys, folders ---------------------------------------------------------------
// Change callback of g_details: the details level becomes the integer value of the text. Always
// accepts the change.
bool g_details_changed(cvar_t* variable, const char* value);
int details_level();
// Escape, F1 and Num Lock (scan codes 1, 59, 69) cannot be bound on the controls page.
bool key_is_reserved(int code);
// The user's documents folder with forward slashes; false when the system has none.
bool documents_get_path(char* buffer, int size);
