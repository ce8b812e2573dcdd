// The shared library's zml markup system (tags img, align, font, color, offset, br, ret, VERBATIM).
// Only its life cycle is here yet: zml_init and zml_shutdown count users, and a localized markup
// system passes its texts through lcl_translate before laying them out.
#pragma once

void zml_init();
void zml_shutdown();
bool zml_is_active();
void zml_localized(bool on);
bool zml_is_localized();
