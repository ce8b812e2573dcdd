/* Grammar of layer files (".layer.xml"): the layer's processes, attributes, feature groups with
   their states, and the files of its behaviours and transitions. */
@QSB_FRAME_DECLS@

%code {
#include "behaviour/qsb_layer.h"

}

%token TK_HEADER_START 257 TK_HEADER_ENCODING 258 TK_HEADER_VERSION 259 TK_HEADER_END 260
%token TK_QUILL_BEGIN 261 TK_QUILL_END 262 TK_VERSION_ATTRIBUTE 263 TK_STRING_INT 264
%token TK_STRING_FLOAT 265 TK_STRING_STRING 266 TK_LAYER_BEGIN 267 TK_LAYER_END 268
%token TK_PROCESSES_BEGIN 269 TK_PROCESSES_END 270 TK_ATTRIBUTES_BEGIN 271 TK_ATTRIBUTES_END 272
%token TK_FEATURES_BEGIN 273 TK_FEATURES_END 274 TK_PROCESS_BEGIN 275 TK_ATTRIBUTE_BEGIN 276
%token TK_GROUP_BEGIN 277 TK_GROUP_END 278 TK_FEATURE_BEGIN 279 TK_FEATURE_END 280
%token TK_STATE_BEGIN 281 TK_STATE_END 282 TK_LOAD_TRANSITIONS_BEGIN 283
%token TK_LOAD_BEHAVIORS_BEGIN 284 TK_NAME_ATTRIBUTE 285 TK_FILE_ATTRIBUTE 286
%token TK_TYPE_ATTRIBUTE 287 TK_END_TAG_OPEN 288 TK_END_TAG_CLOSED 289 TK_FLOAT 290
%token TK_STRING 291

%%

@QSB_FRAME_RULES@

body_section
  : TK_QUILL_BEGIN layer_section TK_QUILL_END
  | TK_QUILL_BEGIN error { qsb_parse_message(p, "invalid qsb layer file"); YYABORT; }
  ;

layer_section
  : TK_LAYER_BEGIN inside_layer_section TK_LAYER_END
  | TK_LAYER_BEGIN error { qsb_parse_message(p, "version attribute missing"); YYABORT; }
  ;

inside_layer_section
  : layer_version layer_name TK_END_TAG_OPEN data_section
  | layer_name layer_version TK_END_TAG_OPEN data_section
  ;

layer_name
  : TK_NAME_ATTRIBUTE TK_STRING_STRING { qsb_layer_action_name(p, $2.s); }
  ;

layer_version
  : TK_VERSION_ATTRIBUTE TK_STRING_FLOAT {
      if (!qsb_version_is_1($2.f)) {
        qsb_parse_message(p, "invalid layer file version");
        YYABORT;
      }
    }
  ;

data_section
  : processes attributes features loads
  | TK_ATTRIBUTES_BEGIN { qsb_layer_processes_missing(p); YYABORT; }
  | TK_FEATURES_BEGIN { qsb_layer_processes_missing(p); YYABORT; }
  | loads { qsb_layer_processes_missing(p); YYABORT; }
  ;

processes
  : TK_PROCESSES_BEGIN processes_body TK_PROCESSES_END
  | TK_PROCESSES_BEGIN TK_PROCESSES_END {
      qsb_parse_message(p, "at least one process has to be specified.");
      YYABORT;
    }
  ;

processes_body
  : process
  | processes_body process
  ;

process
  : TK_PROCESS_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      if (!qsb_layer_action_process(p, $3.s)) YYABORT;
    }
  ;

attributes
  : TK_ATTRIBUTES_BEGIN attributes_body TK_ATTRIBUTES_END
  | TK_FEATURES_BEGIN { qsb_layer_attributes_missing(p); YYABORT; }
  | loads { qsb_layer_attributes_missing(p); YYABORT; }
  ;

attributes_body
  : %empty
  | attributes_body attribute
  ;

attribute
  : TK_ATTRIBUTE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING attribute_type TK_END_TAG_CLOSED {
      if (!qsb_layer_action_attribute(p, $3.s, $4.i)) YYABORT;
    }
  ;

attribute_type
  : %empty { $$.i = 0; }
  | TK_TYPE_ATTRIBUTE TK_STRING_STRING {
      $$.i = qsb_layer_action_type(p, $2.s);
      if ($$.i < 0) YYABORT;
    }
  ;

features
  : TK_FEATURES_BEGIN features_groups TK_FEATURES_END
  | TK_FEATURES_BEGIN TK_FEATURES_END {
      qsb_parse_message(p, "<verbatim><</verbatim>group<verbatim>></verbatim> tag missing (at least one)");
      YYABORT;
    }
  ;

features_groups
  : feature_group
  | features_groups feature_group
  ;

feature_group
  : TK_GROUP_BEGIN { qsb_current_layer()->open_group(); }
    optional_group_name TK_END_TAG_OPEN features_in_group TK_GROUP_END
  ;

optional_group_name
  : %empty
  | TK_NAME_ATTRIBUTE TK_STRING_STRING
  ;

features_in_group
  : feature
  | feature features_in_group
  ;

feature
  : TK_FEATURE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_END_TAG_OPEN {
      if (!qsb_layer_action_feature(p, $3.s)) YYABORT;
    }
    feature_states TK_FEATURE_END
  ;

feature_states
  : feature_state
  | feature_state feature_states
  ;

feature_state
  : TK_STATE_BEGIN TK_STRING TK_STATE_END {
      if (!qsb_layer_action_state(p, $2.s)) YYABORT;
    }
  ;

loads
  : load_behaviors load_transitions
  | load_transitions load_behaviors
  | load_behaviors
  ;

load_behaviors
  : TK_LOAD_BEHAVIORS_BEGIN TK_FILE_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      qsb_current_layer()->set_behaviors_file($3.s);
    }
  ;

load_transitions
  : TK_LOAD_TRANSITIONS_BEGIN TK_FILE_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      qsb_current_layer()->set_transitions_file($3.s);
    }
  ;

%%

@QSB_FRAME_EPILOGUE@

namespace {

const qsb_keyword_t layer_keywords[] = {
    {"<quill>", TK_QUILL_BEGIN},
    {"</quill>", TK_QUILL_END},
    {"<layer", TK_LAYER_BEGIN},
    {"</layer>", TK_LAYER_END},
    {"<processes>", TK_PROCESSES_BEGIN},
    {"</processes>", TK_PROCESSES_END},
    {"<process", TK_PROCESS_BEGIN},
    {"<attributes>", TK_ATTRIBUTES_BEGIN},
    {"</attributes>", TK_ATTRIBUTES_END},
    {"<attribute", TK_ATTRIBUTE_BEGIN},
    {"<features>", TK_FEATURES_BEGIN},
    {"</features>", TK_FEATURES_END},
    {"<group", TK_GROUP_BEGIN},
    {"</group>", TK_GROUP_END},
    {"<feature", TK_FEATURE_BEGIN},
    {"</feature>", TK_FEATURE_END},
    {"<state>", TK_STATE_BEGIN},
    {"</state>", TK_STATE_END},
    {"<load_behaviors", TK_LOAD_BEHAVIORS_BEGIN},
    {"<load_transitions", TK_LOAD_TRANSITIONS_BEGIN},
    {"version", TK_VERSION_ATTRIBUTE},
    {"name", TK_NAME_ATTRIBUTE},
    {"file", TK_FILE_ATTRIBUTE},
    {"type", TK_TYPE_ATTRIBUTE},
};

const qsb_kind_t layer_kind = {
    "layer", layer_keywords, sizeof layer_keywords / sizeof layer_keywords[0], qsb_quoted_int,
    {TK_HEADER_START, TK_HEADER_ENCODING, TK_HEADER_VERSION, TK_HEADER_END, TK_STRING_INT,
     TK_STRING_FLOAT, TK_STRING_STRING, 0, 0, 0, 0, TK_END_TAG_OPEN, TK_END_TAG_CLOSED, TK_STRING}};

}  // namespace

const qsb_kind_t& qsb_layer_kind() { return layer_kind; }

int qsb_layer_parse(const void* bytes, size_t size) {
  qsb_parse_t parse(layer_kind, bytes, size);
  return qsb_layer_yyparse(&parse);
}
