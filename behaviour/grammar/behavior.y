/* Grammar of behavior files: one behaviour of a layer with its process, attribute values,
   features, hold set and the code tree of blocks that plays animations. */
@QSB_FRAME_DECLS@

%code {
#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_behavior_file.h"
}

%token TK_HEADER_START 257 TK_HEADER_ENCODING 258 TK_HEADER_VERSION 259 TK_HEADER_END 260
%token TK_QUILL_BEGIN 261 TK_QUILL_END 262 TK_VERSION_ATTRIBUTE 263 TK_STRING_BOOLEAN 264
%token TK_STRING_INT 265 TK_STRING_TIME 266 TK_STRING_PERCENT 267 TK_STRING_FLOAT 268
%token TK_STRING_STRING 269 TK_BEHAVIOR_BEGIN 270 TK_BEHAVIOR_END 271 TK_ATTRIBUTE_BEGIN 272
%token TK_ATTRIBUTES_BEGIN 273 TK_ATTRIBUTES_END 274 TK_FEATURE_BEGIN 275 TK_FEATURES_BEGIN 276
%token TK_FEATURES_END 277 TK_BEGIN_BEGIN 278 TK_BEGIN_END 279 TK_END_BEGIN 280 TK_END_END 281
%token TK_HOLD_BEGIN 282 TK_HOLD_END 283 TK_GENERATED_FREEZE_BEGIN 284 TK_CODE_BEGIN 285
%token TK_CODE_END 286 TK_BASE_BEGIN 287 TK_BASE_END 288 TK_ANIMATION_BEGIN 289
%token TK_ANIMATION_END 290 TK_PARALLEL_BEGIN 291 TK_PARALLEL_END 292 TK_SEQUENCE_BEGIN 293
%token TK_SEQUENCE_END 294 TK_BLEND_BEGIN 295 TK_BLEND_END 296 TK_NORMALIZE_BEGIN 297
%token TK_NORMALIZE_END 298 TK_NAME_ATTRIBUTE 299 TK_FROM_ATTRIBUTE 300 TK_TO_ATTRIBUTE 301
%token TK_IN_ATTRIBUTE 302 TK_VALUE_ATTRIBUTE 303 TK_PROCESS_ATTRIBUTE 304 TK_TIME_ATTRIBUTE 305
%token TK_FRAME_ATTRIBUTE 306 TK_TYPE_ATTRIBUTE 307 TK_OVERLAY_ATTRIBUTE 308
%token TK_END_ACTION_ATTRIBUTE 309 TK_RAMP_ATTRIBUTE 310 TK_RAMP_IN_ATTRIBUTE 311
%token TK_RAMP_OUT_ATTRIBUTE 312 TK_RAMP_TYPE_ATTRIBUTE 313 TK_FADE_TIME_ATTRIBUTE 314
%token TK_FADE_LENGTH_ATTRIBUTE 315 TK_FILE_ATTRIBUTE 316 TK_SPEED_ATTRIBUTE 317
%token TK_EVENT_ATTRIBUTE 318 TK_EVENT_DATA_ATTRIBUTE 319 TK_PROBABILITY_ATTRIBUTE 320
%token TK_WEIGHT_ATTRIBUTE 321 TK_PRIORITY_ATTRIBUTE 322 TK_END_TAG_OPEN 323
%token TK_END_TAG_CLOSED 324 TK_FLOAT 325 TK_STRING 326

%%

@QSB_FRAME_RULES@

body_section
  : TK_QUILL_BEGIN behavior_section TK_QUILL_END
  | TK_QUILL_BEGIN error { qsb_parse_message(p, "invalid behavior file"); YYABORT; }
  ;

behavior_section
  : TK_BEHAVIOR_BEGIN behavior_attributes TK_END_TAG_OPEN attributes_opt features hold_opt code
    TK_BEHAVIOR_END
  ;

behavior_attributes
  : process_attribute version_attribute
  | version_attribute process_attribute
  ;

process_attribute
  : TK_PROCESS_ATTRIBUTE TK_STRING_STRING {
      if (!qsb_behavior_action_process(p, $2.s)) YYABORT;
    }
  ;

version_attribute
  : TK_VERSION_ATTRIBUTE float { if (!qsb_behavior_action_version(p, $2.f)) YYABORT; }
  ;

/* A float value: a quoted float, or a quoted integer taken as a float. */
float
  : TK_STRING_FLOAT { $$.f = $1.f; }
  | TK_STRING_INT { $$.f = static_cast<float>($1.i); }
  ;

attributes_opt
  : %empty
  | TK_ATTRIBUTES_BEGIN attribute_list TK_ATTRIBUTES_END
  ;

attribute_list
  : attribute
  | attribute_list attribute
  ;

attribute
  : attribute_name TK_STRING_FLOAT TK_END_TAG_CLOSED {
      if (!qsb_behavior_action_attribute(p, $1.s, qsb_value_float, 0, $2.f)) YYABORT;
    }
  | attribute_name TK_STRING_INT TK_END_TAG_CLOSED {
      if (!qsb_behavior_action_attribute(p, $1.s, qsb_value_int, $2.i, 0.0f)) YYABORT;
    }
  | attribute_name TK_STRING_BOOLEAN TK_END_TAG_CLOSED {
      if (!qsb_behavior_action_attribute(p, $1.s, qsb_value_boolean, $2.i, 0.0f)) YYABORT;
    }
  ;

attribute_name
  : TK_ATTRIBUTE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_VALUE_ATTRIBUTE { $$ = $3; }
  ;

features
  : TK_FEATURES_BEGIN feature_list TK_FEATURES_END { qsb_behavior_action_features_end(); }
  ;

feature_list
  : %empty
  | feature_list feature
  ;

feature
  : TK_FEATURE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_FROM_ATTRIBUTE TK_STRING_STRING
    TK_TO_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      if (!qsb_behavior_action_feature(p, $3.s, $5.s, $7.s)) YYABORT;
    }
  | TK_FEATURE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_IN_ATTRIBUTE TK_STRING_STRING
    TK_END_TAG_CLOSED {
      if (!qsb_behavior_action_feature(p, $3.s, $5.s, nullptr)) YYABORT;
    }
  ;

hold_opt
  : %empty
  | TK_HOLD_BEGIN hold_content TK_HOLD_END
  ;

hold_content
  : TK_GENERATED_FREEZE_BEGIN freeze_type TK_END_TAG_CLOSED { qsb_behavior_action_freeze(); }
  | { qsb_behavior_action_hold_begin(); } hold_animations {
      if (!qsb_behavior_action_hold_end()) YYABORT;
    }
  ;

freeze_type
  : %empty
  | TK_TYPE_ATTRIBUTE TK_STRING_STRING { qsb_behavior_action_freeze_type(p, $2.s); }
  ;

hold_animations
  : hold_animation
  | hold_animations hold_animation
  ;

hold_animation
  : TK_ANIMATION_BEGIN { qsb_behavior_action_hold_clear(); } hold_parameters TK_END_TAG_CLOSED {
      qsb_behavior_action_hold_add(p);
    }
  ;

hold_parameters
  : %empty
  | hold_parameters hold_parameter
  ;

hold_parameter
  : TK_FILE_ATTRIBUTE TK_STRING_STRING { qsb_behavior_action_hold_file(p, $2.s); }
  | TK_FRAME_ATTRIBUTE TK_STRING_INT {
      qsb_behavior_action_hold_frame(3, static_cast<float>($2.i));
    }
  | TK_FRAME_ATTRIBUTE TK_STRING_PERCENT { qsb_behavior_action_hold_frame(2, $2.f); }
  | TK_WEIGHT_ATTRIBUTE float { qsb_behavior_action_hold_weight($2.f); }
  ;

code
  : TK_CODE_BEGIN { if (!qsb_behavior_action_code_begin()) YYABORT; } blocks TK_CODE_END {
      if (!qsb_behavior_action_block_close()) YYABORT;
    }
  ;

blocks
  : block
  | blocks block
  ;

blocks_opt
  : %empty
  | blocks
  ;

block
  : base_block
  | parallel_block
  | sequence_block
  | animation_block
  | blend_block
  | normalize_block
  ;

close_block
  : %empty { if (!qsb_behavior_action_block_close()) YYABORT; }
  ;

open_block
  : %empty { if (!qsb_behavior_action_block_open()) YYABORT; }
  ;

base_block
  : TK_BASE_BEGIN { if (!qsb_behavior_action_block_clear(0)) YYABORT; } base_parameters base_rest
  ;

base_rest
  : TK_END_TAG_CLOSED { qsb_behavior_action_base_empty(p); YYABORT; }
  | TK_END_TAG_OPEN open_block blocks { qsb_behavior_action_normalize(); } TK_BASE_END close_block
  ;

base_parameters
  : %empty
  | base_parameters base_parameter
  ;

base_parameter
  : TK_FADE_LENGTH_ATTRIBUTE float { qsb_behavior_param_fade_length($2.f); }
  | TK_FADE_TIME_ATTRIBUTE float { qsb_behavior_param_fade_time($2.f); }
  ;

parallel_block
  : TK_PARALLEL_BEGIN { if (!qsb_behavior_action_block_clear(2)) YYABORT; } code_parameters
    open_block parallel_rest
  ;

parallel_rest
  : TK_END_TAG_CLOSED close_block
  | TK_END_TAG_OPEN blocks TK_PARALLEL_END close_block
  | TK_END_TAG_OPEN error {
      qsb_parse_message(p, "parallel block has to contaion at least one subblock");
      YYABORT;
    }
  ;

sequence_block
  : TK_SEQUENCE_BEGIN { if (!qsb_behavior_action_block_clear(1)) YYABORT; } code_parameters
    open_block sequence_rest
  ;

sequence_rest
  : TK_END_TAG_CLOSED close_block
  | TK_END_TAG_OPEN blocks TK_SEQUENCE_END close_block
  | TK_END_TAG_OPEN error {
      qsb_parse_message(p, "sequence block has to contain at least one subblock");
      YYABORT;
    }
  ;

animation_block
  : TK_ANIMATION_BEGIN { if (!qsb_behavior_action_block_clear(3)) YYABORT; }
    animation_parameters open_block animation_rest
  ;

animation_rest
  : TK_END_TAG_CLOSED close_block
  | TK_END_TAG_OPEN blocks_opt TK_ANIMATION_END close_block
  ;

blend_block
  : TK_BLEND_BEGIN { if (!qsb_behavior_action_block_clear(4)) YYABORT; } blend_parameters
    open_block TK_END_TAG_OPEN blocks { if (!qsb_behavior_action_blend(p)) YYABORT; }
    TK_BLEND_END close_block
  ;

normalize_block
  : TK_NORMALIZE_BEGIN { if (!qsb_behavior_action_block_clear(6)) YYABORT; }
    normalize_parameters open_block TK_END_TAG_OPEN blocks { qsb_behavior_action_normalize(); }
    TK_NORMALIZE_END close_block
  ;

code_parameters
  : %empty
  | code_parameters code_parameter
  ;

code_parameter
  : TK_SPEED_ATTRIBUTE float { qsb_behavior_param_speed(p, $2.f); }
  | TK_TIME_ATTRIBUTE float { if (!qsb_behavior_param_time(p, $2.f, 0)) YYABORT; }
  | TK_TIME_ATTRIBUTE TK_STRING_PERCENT { if (!qsb_behavior_param_time(p, $2.f, 1)) YYABORT; }
  | TK_FRAME_ATTRIBUTE float { if (!qsb_behavior_param_frame(p, $2.f)) YYABORT; }
  | TK_PROBABILITY_ATTRIBUTE float { if (!qsb_behavior_param_probability(p, $2.f)) YYABORT; }
  | TK_EVENT_ATTRIBUTE TK_STRING_STRING { if (!qsb_behavior_param_event(p, $2.s)) YYABORT; }
  | TK_EVENT_DATA_ATTRIBUTE TK_STRING_STRING {
      if (!qsb_behavior_param_event_data(p, $2.s)) YYABORT;
    }
  ;

animation_parameters
  : %empty
  | animation_parameters animation_parameter
  ;

animation_parameter
  : code_parameter
  | TK_WEIGHT_ATTRIBUTE float { qsb_behavior_param_weight($2.f); }
  | TK_FILE_ATTRIBUTE TK_STRING_STRING { if (!qsb_behavior_param_file(p, $2.s)) YYABORT; }
  | TK_PRIORITY_ATTRIBUTE TK_STRING_INT { qsb_behavior_param_priority($2.i); }
  | TK_END_ACTION_ATTRIBUTE TK_STRING_STRING { qsb_behavior_param_end_action(p, $2.s); }
  | TK_RAMP_ATTRIBUTE TK_STRING_PERCENT { if (!qsb_behavior_param_ramp(p, $2.f)) YYABORT; }
  | TK_RAMP_IN_ATTRIBUTE TK_STRING_PERCENT { if (!qsb_behavior_param_ramp_in(p, $2.f)) YYABORT; }
  | TK_RAMP_OUT_ATTRIBUTE TK_STRING_PERCENT {
      if (!qsb_behavior_param_ramp_out(p, $2.f)) YYABORT;
    }
  | TK_RAMP_TYPE_ATTRIBUTE TK_STRING_STRING { qsb_behavior_param_ramp_type(p, $2.s); }
  ;

blend_parameters
  : %empty
  | blend_parameters blend_parameter
  ;

blend_parameter
  : code_parameter
  | TK_OVERLAY_ATTRIBUTE TK_STRING_TIME { qsb_behavior_param_overlay(1, $2.f); }
  | TK_OVERLAY_ATTRIBUTE TK_STRING_PERCENT { qsb_behavior_param_overlay(2, $2.f); }
  ;

normalize_parameters
  : %empty
  | normalize_parameters normalize_parameter
  ;

normalize_parameter
  : code_parameter
  | TK_TYPE_ATTRIBUTE TK_STRING_STRING { qsb_behavior_param_normalize_type(p, $2.s); }
  ;

%%

@QSB_FRAME_EPILOGUE@

namespace {

const qsb_keyword_t behavior_keywords[] = {
    {"<quill>", TK_QUILL_BEGIN},
    {"</quill>", TK_QUILL_END},
    {"<behavior", TK_BEHAVIOR_BEGIN},
    {"</behavior>", TK_BEHAVIOR_END},
    {"<attributes>", TK_ATTRIBUTES_BEGIN},
    {"</attributes>", TK_ATTRIBUTES_END},
    {"<attribute", TK_ATTRIBUTE_BEGIN},
    {"<features>", TK_FEATURES_BEGIN},
    {"</features>", TK_FEATURES_END},
    {"<feature", TK_FEATURE_BEGIN},
    {"<hold>", TK_HOLD_BEGIN},
    {"</hold>", TK_HOLD_END},
    {"<generated_freeze", TK_GENERATED_FREEZE_BEGIN},
    {"<code>", TK_CODE_BEGIN},
    {"</code>", TK_CODE_END},
    {"<base", TK_BASE_BEGIN},
    {"</base>", TK_BASE_END},
    {"<animation", TK_ANIMATION_BEGIN},
    {"</animation>", TK_ANIMATION_END},
    {"<parallel", TK_PARALLEL_BEGIN},
    {"</parallel>", TK_PARALLEL_END},
    {"<sequence", TK_SEQUENCE_BEGIN},
    {"</sequence>", TK_SEQUENCE_END},
    {"<blend", TK_BLEND_BEGIN},
    {"</blend>", TK_BLEND_END},
    {"<normalize", TK_NORMALIZE_BEGIN},
    {"</normalize>", TK_NORMALIZE_END},
    {"<begin>", TK_BEGIN_BEGIN},
    {"</begin>", TK_BEGIN_END},
    {"<end>", TK_END_BEGIN},
    {"</end>", TK_END_END},
    {"version", TK_VERSION_ATTRIBUTE},
    {"name", TK_NAME_ATTRIBUTE},
    {"from", TK_FROM_ATTRIBUTE},
    {"to", TK_TO_ATTRIBUTE},
    {"in", TK_IN_ATTRIBUTE},
    {"value", TK_VALUE_ATTRIBUTE},
    {"process", TK_PROCESS_ATTRIBUTE},
    {"time", TK_TIME_ATTRIBUTE},
    {"frame", TK_FRAME_ATTRIBUTE},
    {"type", TK_TYPE_ATTRIBUTE},
    {"overlay", TK_OVERLAY_ATTRIBUTE},
    {"end_action", TK_END_ACTION_ATTRIBUTE},
    {"ramp", TK_RAMP_ATTRIBUTE},
    {"ramp_in", TK_RAMP_IN_ATTRIBUTE},
    {"ramp_out", TK_RAMP_OUT_ATTRIBUTE},
    {"ramp_type", TK_RAMP_TYPE_ATTRIBUTE},
    {"fade_time", TK_FADE_TIME_ATTRIBUTE},
    {"fade_length", TK_FADE_LENGTH_ATTRIBUTE},
    {"file", TK_FILE_ATTRIBUTE},
    {"speed", TK_SPEED_ATTRIBUTE},
    {"event", TK_EVENT_ATTRIBUTE},
    {"event_data", TK_EVENT_DATA_ATTRIBUTE},
    {"probability", TK_PROBABILITY_ATTRIBUTE},
    {"weight", TK_WEIGHT_ATTRIBUTE},
    {"priority", TK_PRIORITY_ATTRIBUTE},
};

const qsb_kind_t behavior_kind = {
    "behavior", behavior_keywords, sizeof behavior_keywords / sizeof behavior_keywords[0],
    qsb_quoted_int | qsb_quoted_boolean | qsb_quoted_percent | qsb_quoted_time,
    {TK_HEADER_START, TK_HEADER_ENCODING, TK_HEADER_VERSION, TK_HEADER_END, TK_STRING_INT,
     TK_STRING_FLOAT, TK_STRING_STRING, TK_STRING_BOOLEAN, TK_STRING_PERCENT, TK_STRING_TIME, 0,
     TK_END_TAG_OPEN, TK_END_TAG_CLOSED, TK_STRING}};

}  // namespace

const qsb_kind_t& qsb_behavior_kind() { return behavior_kind; }
