/* Grammar of animation files: the model animation file and the feature states it needs. */
@QSB_FRAME_DECLS@

%code {
#include "behaviour/qsb_animation.h"
}

%token TK_HEADER_START 257 TK_HEADER_ENCODING 258 TK_HEADER_VERSION 259 TK_HEADER_END 260
%token TK_QUILL_BEGIN 261 TK_QUILL_END 262 TK_VERSION_ATTRIBUTE 263 TK_STRING_BOOLEAN 264
%token TK_STRING_INT 265 TK_STRING_FRAME 266 TK_STRING_TIME 267 TK_STRING_FLOAT 268
%token TK_STRING_STRING 269 TK_ANIMATION_BEGIN 270 TK_ANIMATION_END 271 TK_FEATURES_BEGIN 272
%token TK_FEATURES_END 273 TK_FEATURE_BEGIN 274 TK_FILE_ATTRIBUTE 275 TK_NAME_ATTRIBUTE 276
%token TK_FROM_ATTRIBUTE 277 TK_TO_ATTRIBUTE 278 TK_IN_ATTRIBUTE 279 TK_END_TAG_OPEN 280
%token TK_END_TAG_CLOSED 281 TK_FLOAT 282 TK_STRING 283

%%

@QSB_FRAME_RULES@

body_section
  : TK_QUILL_BEGIN animation_section TK_QUILL_END
  | TK_QUILL_BEGIN error { qsb_parse_message(p, "invalid animation file"); YYABORT; }
  ;

animation_section
  : TK_ANIMATION_BEGIN animation_attributes TK_END_TAG_OPEN features_section TK_ANIMATION_END
  ;

animation_attributes
  : file_attribute version_attribute
  | version_attribute file_attribute
  ;

file_attribute
  : TK_FILE_ATTRIBUTE TK_STRING_STRING { if (!qsb_animation_action_file($2.s)) YYABORT; }
  ;

version_attribute
  : TK_VERSION_ATTRIBUTE TK_STRING_FLOAT {
      if (!qsb_version_is_1($2.f)) {
        qsb_parse_message(p, "invalid animation file version");
        YYABORT;
      }
    }
  ;

features_section
  : TK_FEATURES_BEGIN features TK_FEATURES_END
  ;

features
  : %empty
  | features feature
  ;

feature
  : TK_FEATURE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_FROM_ATTRIBUTE TK_STRING_STRING
    TK_TO_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      if (!qsb_animation_action_feature(p, $3.s, $5.s, $7.s)) YYABORT;
    }
  | TK_FEATURE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_IN_ATTRIBUTE TK_STRING_STRING
    TK_END_TAG_CLOSED {
      if (!qsb_animation_action_feature(p, $3.s, $5.s, nullptr)) YYABORT;
    }
  ;

%%

@QSB_FRAME_EPILOGUE@

namespace {

const qsb_keyword_t animation_keywords[] = {
    {"<quill>", TK_QUILL_BEGIN},
    {"</quill>", TK_QUILL_END},
    {"version", TK_VERSION_ATTRIBUTE},
    {"<animation", TK_ANIMATION_BEGIN},
    {"</animation>", TK_ANIMATION_END},
    {"<features>", TK_FEATURES_BEGIN},
    {"</features>", TK_FEATURES_END},
    {"<feature", TK_FEATURE_BEGIN},
    {"file", TK_FILE_ATTRIBUTE},
    {"name", TK_NAME_ATTRIBUTE},
    {"from", TK_FROM_ATTRIBUTE},
    {"to", TK_TO_ATTRIBUTE},
    {"in", TK_IN_ATTRIBUTE},
};

const qsb_kind_t animation_kind = {
    "animation", animation_keywords, sizeof animation_keywords / sizeof animation_keywords[0],
    qsb_quoted_int | qsb_quoted_boolean | qsb_quoted_time | qsb_quoted_frame,
    {TK_HEADER_START, TK_HEADER_ENCODING, TK_HEADER_VERSION, TK_HEADER_END, TK_STRING_INT,
     TK_STRING_FLOAT, TK_STRING_STRING, TK_STRING_BOOLEAN, 0, TK_STRING_TIME, TK_STRING_FRAME,
     TK_END_TAG_OPEN, TK_END_TAG_CLOSED, TK_STRING}};

}  // namespace

const qsb_kind_t& qsb_animation_kind() { return animation_kind; }

int qsb_animation_parse(const void* bytes, size_t size) {
  qsb_parse_t parse(animation_kind, bytes, size);
  return qsb_animation_yyparse(&parse);
}
