/* Grammar of info files (".info.xml"): a model's file, its layer files and its looks (named lists
   of shader files, where a skip keeps slots with the fallback shader). */
@QSB_FRAME_DECLS@

%code {
#include <cmath>

#include "behaviour/qsb_info.h"
}

%token TK_HEADER_START 257 TK_HEADER_ENCODING 258 TK_HEADER_VERSION 259 TK_HEADER_END 260
%token TK_QUILL_BEGIN 261 TK_QUILL_END 262 TK_VERSION_ATTRIBUTE 263 TK_STRING_INT 264
%token TK_STRING_FLOAT 265 TK_STRING_STRING 266 TK_INFO_BEGIN 267 TK_INFO_END 268
%token TK_MODEL_BEGIN 269 TK_LAYER_BEGIN 270 TK_LOOKS_BEGIN 271 TK_LOOKS_END 272
%token TK_LOOK_BEGIN 273 TK_LOOK_END 274 TK_SHADER_BEGIN 275 TK_SKIP_BEGIN 276
%token TK_FILE_ATTRIBUTE 277 TK_NAME_ATTRIBUTE 278 TK_COUNT_ATTRIBUTE 279 TK_END_TAG_OPEN 280
%token TK_END_TAG_CLOSED 281 TK_FLOAT 282 TK_STRING 283

%%

@QSB_FRAME_RULES@

body_section
  : TK_QUILL_BEGIN info_section TK_QUILL_END
  | TK_QUILL_BEGIN error { qsb_parse_message(p, "invalid qsb info file"); YYABORT; }
  ;

info_section
  : TK_INFO_BEGIN inside_info_section TK_INFO_END
  | TK_INFO_BEGIN error { qsb_parse_message(p, "version attribute missing"); YYABORT; }
  ;

inside_info_section
  : info_version info_name TK_END_TAG_OPEN data_section
  | info_name info_version TK_END_TAG_OPEN data_section
  ;

info_name
  : TK_NAME_ATTRIBUTE TK_STRING_STRING
  ;

info_version
  : TK_VERSION_ATTRIBUTE TK_STRING_FLOAT {
      if (!qsb_version_is_1($2.f)) {
        qsb_parse_message(p, "invalid info file version");
        YYABORT;
      }
    }
  ;

data_section
  : model layers looks
  ;

model
  : TK_MODEL_BEGIN TK_FILE_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      if (!qsb_current_info()->set_model($3.s)) YYABORT;
    }
  ;

layers
  : layer { if (!qsb_current_info()->add_layer($1.s)) YYABORT; }
  | layers layer { if (!qsb_current_info()->add_layer($2.s)) YYABORT; }
  ;

/* Its value is the file; the name is read and ignored. */
layer
  : TK_LAYER_BEGIN layer_name layer_file TK_END_TAG_CLOSED { $$ = $3; }
  | TK_LAYER_BEGIN layer_file layer_name TK_END_TAG_CLOSED { $$ = $2; }
  | TK_LAYER_BEGIN layer_file TK_END_TAG_CLOSED { $$ = $2; }
  ;

layer_name
  : TK_NAME_ATTRIBUTE TK_STRING_STRING
  ;

layer_file
  : TK_FILE_ATTRIBUTE TK_STRING_STRING { $$ = $2; }
  ;

looks
  : TK_LOOKS_BEGIN inside_looks TK_LOOKS_END
  ;

inside_looks
  : look
  | inside_looks look
  ;

look
  : TK_LOOK_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_END_TAG_OPEN {
      qsb_current_info()->begin_look($3.s);
    }
    shaders TK_LOOK_END
  ;

shaders
  : shader
  | shaders shader
  ;

shader
  : TK_SHADER_BEGIN TK_FILE_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      qsb_current_info()->add_shader($3.s);
    }
  | TK_SKIP_BEGIN TK_COUNT_ATTRIBUTE int TK_END_TAG_CLOSED {
      qsb_current_info()->skip_shaders($3.i);
    }
  ;

/* A count written as a float is rounded to the nearest whole number, a half to the even one. */
int
  : TK_STRING_FLOAT {
      const float rounded = std::nearbyint($1.f);
      $$.i = rounded >= 2147483647.0f ? 2147483647
             : rounded <= -2147483648.0f ? -2147483647 - 1 : static_cast<int>(rounded);
    }
  | TK_STRING_INT
  ;

%%

@QSB_FRAME_EPILOGUE@

namespace {

const qsb_keyword_t info_keywords[] = {
    {"<quill>", TK_QUILL_BEGIN},
    {"</quill>", TK_QUILL_END},
    {"<info", TK_INFO_BEGIN},
    {"</info>", TK_INFO_END},
    {"<model", TK_MODEL_BEGIN},
    {"<layer", TK_LAYER_BEGIN},
    {"<looks>", TK_LOOKS_BEGIN},
    {"</looks>", TK_LOOKS_END},
    {"<look", TK_LOOK_BEGIN},
    {"</look>", TK_LOOK_END},
    {"<shader", TK_SHADER_BEGIN},
    {"<skip", TK_SKIP_BEGIN},
    {"version", TK_VERSION_ATTRIBUTE},
    {"file", TK_FILE_ATTRIBUTE},
    {"name", TK_NAME_ATTRIBUTE},
    {"count", TK_COUNT_ATTRIBUTE},
};

const qsb_kind_t info_kind = {
    "info", info_keywords, sizeof info_keywords / sizeof info_keywords[0], qsb_quoted_int,
    {TK_HEADER_START, TK_HEADER_ENCODING, TK_HEADER_VERSION, TK_HEADER_END, TK_STRING_INT,
     TK_STRING_FLOAT, TK_STRING_STRING, 0, 0, 0, 0, TK_END_TAG_OPEN, TK_END_TAG_CLOSED, TK_STRING}};

}  // namespace

const qsb_kind_t& qsb_info_kind() { return info_kind; }

int qsb_info_parse(const void* bytes, size_t size) {
  qsb_parse_t parse(info_kind, bytes, size);
  return qsb_info_yyparse(&parse);
}
