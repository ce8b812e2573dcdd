/* Grammar of behaviour lists: behavior entries, and group entries that read another list in
   place (its header, wrapper and behaviors element follow the group entry in the token stream). */
@QSB_FRAME_DECLS@

%code {
#include "behaviour/qsb_behaviors.h"
}

%token TK_HEADER_START 257 TK_HEADER_ENCODING 258 TK_HEADER_VERSION 259 TK_HEADER_END 260
%token TK_QUILL_BEGIN 261 TK_QUILL_END 262 TK_VERSION_ATTRIBUTE 263 TK_STRING_FLOAT 264
%token TK_STRING_STRING 265 TK_BEHAVIOR_BEGIN 266 TK_BEHAVIORS_BEGIN 267 TK_BEHAVIORS_END 268
%token TK_BEHAVIOR_GROUP_BEGIN 269 TK_FILE_ATTRIBUTE 270 TK_END_TAG_OPEN 271
%token TK_END_TAG_CLOSED 272 TK_FLOAT 273 TK_STRING 274

%%

@QSB_FRAME_RULES@

body_section
  : TK_QUILL_BEGIN behaviors_section TK_QUILL_END
  | TK_QUILL_BEGIN error { qsb_parse_message(p, "invalid qsb behaviors file"); YYABORT; }
  ;

behaviors_section
  : TK_BEHAVIORS_BEGIN TK_VERSION_ATTRIBUTE TK_STRING_FLOAT {
      if (!qsb_version_is_1($3.f)) {
        qsb_parse_message(p, "invalid behaviors file version");
        YYABORT;
      }
    }
    TK_END_TAG_OPEN entries TK_BEHAVIORS_END
  ;

entries
  : %empty
  | entries entry
  ;

/* The included file's wrapper ends in a state without lookahead, so the include is left before
   the next token of the including file is read. */
entry
  : TK_BEHAVIOR_BEGIN TK_FILE_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      qsb_behaviors_action_load($3.s);
    }
  | TK_BEHAVIOR_GROUP_BEGIN TK_FILE_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      if (!qsb_behaviors_action_include($3.s)) YYERROR;
    }
    header body_section { qsb_behaviors_action_leave(); }
  ;

%%

@QSB_FRAME_EPILOGUE@

namespace {

const qsb_keyword_t behaviors_keywords[] = {
    {"<quill>", TK_QUILL_BEGIN},
    {"</quill>", TK_QUILL_END},
    {"version", TK_VERSION_ATTRIBUTE},
    {"<behavior", TK_BEHAVIOR_BEGIN},
    {"<behaviors", TK_BEHAVIORS_BEGIN},
    {"</behaviors>", TK_BEHAVIORS_END},
    {"<behavior_group", TK_BEHAVIOR_GROUP_BEGIN},
    {"file", TK_FILE_ATTRIBUTE},
};

/* No integer class: a quoted 1 is a text here. */
const qsb_kind_t behaviors_kind = {
    "behaviors", behaviors_keywords, sizeof behaviors_keywords / sizeof behaviors_keywords[0], 0,
    {TK_HEADER_START, TK_HEADER_ENCODING, TK_HEADER_VERSION, TK_HEADER_END, 0, TK_STRING_FLOAT,
     TK_STRING_STRING, 0, 0, 0, 0, TK_END_TAG_OPEN, TK_END_TAG_CLOSED, TK_STRING}};

}  // namespace

const qsb_kind_t& qsb_behaviors_kind() { return behaviors_kind; }
