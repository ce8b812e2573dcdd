// The shared library's localisation: texts carry keys between two pairs of at-signs
// ("@@ui_starting@@") that the module's translate callback turns into the text to show.
#pragma once

// Answers the text for a key (the characters between the at-signs); never null. The answer must
// stay valid until the next call of the callback.
using lcl_translate_fn = const char* (*)(const char* key);

// Requests and releases count users; the localisation is active while the count is above 0.
void lcl_api_request();
void lcl_api_release();
bool lcl_api_active();
// Sets the translate callback (null: keys show as themselves).
void lcl_callback(lcl_translate_fn fn);
// Copies text into out (size characters, always terminated when size > 0), replacing every
// "@@key@@" by the callback's answer; an "@@" without its closing pair is copied as it is. Keys
// longer than 255 characters are copied unchanged. Answers the length of the whole translation
// (which may exceed size - 1, as snprintf does), or -1 for a null text.
int lcl_translate(const char* text, char* out, int size);
