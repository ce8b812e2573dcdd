/* Grammar of transitions files: per feature a matrix of state animations and single transitions
   between its states, then compound transitions over two or more features; each transition
   plays a behaviour file or blends two animations. */
@QSB_FRAME_DECLS@

%code {
#include "behaviour/qsb_transitions.h"
}

%token TK_HEADER_START 257 TK_HEADER_ENCODING 258 TK_HEADER_VERSION 259 TK_HEADER_END 260
%token TK_QUILL_BEGIN 261 TK_QUILL_END 262 TK_VERSION_ATTRIBUTE 263 TK_STRING_BOOLEAN 264
%token TK_STRING_INT 265 TK_STRING_PERCENT 266 TK_STRING_FLOAT 267 TK_STRING_STRING 268
%token TK_TRANSITIONS_BEGIN 269 TK_TRANSITIONS_END 270 TK_SIMPLE_BEGIN 271 TK_SIMPLE_END 272
%token TK_COMPOUND_BEGIN 273 TK_COMPOUND_END 274 TK_MATRIX_BEGIN 275 TK_MATRIX_END 276
%token TK_STATE_BEGIN 277 TK_FEATURE_BEGIN 278 TK_FEATURE_END 279 TK_TRANSITION_BEGIN 280
%token TK_TRANSITION_END 281 TK_PLAY_BEHAVIOR_BEGIN 282 TK_FEATURES_BEGIN 283
%token TK_FEATURES_END 284 TK_BLEND_BEGIN 285 TK_BLEND_END 286 TK_FROM_BEGIN 287 TK_FROM_END 288
%token TK_TO_BEGIN 289 TK_TO_END 290 TK_ANIMATION_BEGIN 291 TK_NAME_ATTRIBUTE 292
%token TK_ANIMATION_PRIORITY_ATTRIBUTE 293 TK_NO_STRETCH_ATTRIBUTE 294 TK_FROM_ATTRIBUTE 295
%token TK_TO_ATTRIBUTE 296 TK_IN_ATTRIBUTE 297 TK_FILE_ATTRIBUTE 298 TK_STATE_ATTRIBUTE 299
%token TK_OVERLAY_ATTRIBUTE 300 TK_SPEED_ATTRIBUTE 301 TK_WEIGHT_ATTRIBUTE 302
%token TK_END_TAG_OPEN 303 TK_END_TAG_CLOSED 304 TK_FLOAT 305 TK_STRING 306

%%

@QSB_FRAME_RULES@

body_section
  : TK_QUILL_BEGIN transitions_section TK_QUILL_END
  ;

/* A number: its value in f, and in i whether it was a percent (then already times 0.01). */
float
  : TK_STRING_FLOAT { $$.f = $1.f; $$.i = 0; }
  | TK_STRING_INT { $$.f = static_cast<float>($1.i); $$.i = 0; }
  | TK_STRING_PERCENT { $$.f = $1.f * 0.01f; $$.i = 1; }
  ;

transitions_section
  : TK_TRANSITIONS_BEGIN TK_VERSION_ATTRIBUTE TK_STRING_FLOAT TK_END_TAG_OPEN {
      if (!qsb_version_is_1($3.f)) {
        qsb_parse_message(p, "invalid transition file version");
        YYABORT;
      }
    }
    simple_section compound_section TK_TRANSITIONS_END
  | error { qsb_parse_message(p, "invalid data file"); YYABORT; }
  ;

simple_section
  : TK_SIMPLE_BEGIN optional_features TK_SIMPLE_END
  ;

optional_features
  : %empty
  | features
  ;

features
  : feature
  | features feature
  ;

feature
  : TK_FEATURE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_END_TAG_OPEN {
      qsb_current_transitions()->select_feature($3.s);
    }
    feature_transitions_or_matrix TK_FEATURE_END
  ;

feature_transitions_or_matrix
  : matrix
  | matrix feature_transitions
  | feature_transitions
  ;

matrix
  : TK_MATRIX_BEGIN optional_priority optional_overlay optional_nostretch TK_END_TAG_OPEN
    matrix_rules TK_MATRIX_END
  ;

optional_priority
  : %empty { qsb_current_transitions()->set_priority(1); }
  | TK_ANIMATION_PRIORITY_ATTRIBUTE TK_STRING_INT {
      qsb_current_transitions()->set_priority($2.i);
    }
  ;

optional_overlay
  : %empty { qsb_current_transitions()->clear_overlay(); }
  | TK_OVERLAY_ATTRIBUTE TK_STRING_PERCENT { qsb_current_transitions()->set_overlay($2.f); }
  ;

optional_nostretch
  : %empty { qsb_current_transitions()->set_no_stretch(false); }
  | TK_NO_STRETCH_ATTRIBUTE TK_STRING_BOOLEAN {
      qsb_current_transitions()->set_no_stretch($2.i != 0);
    }
  ;

matrix_rules
  : matrix_rule
  | matrix_rules matrix_rule
  ;

matrix_rule
  : TK_STATE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_FILE_ATTRIBUTE TK_STRING_STRING
    TK_END_TAG_CLOSED { qsb_current_transitions()->set_state_animation($3.s, $5.s); }
  ;

feature_transitions
  : feature_transition
  | feature_transitions feature_transition
  ;

feature_transition
  : TK_TRANSITION_BEGIN { qsb_current_transitions()->begin_single(); }
    TK_FROM_ATTRIBUTE TK_STRING_STRING TK_TO_ATTRIBUTE TK_STRING_STRING TK_END_TAG_OPEN {
      qsb_current_transitions()->set_single_states($4.s, $6.s);
    }
    transition_action TK_TRANSITION_END { qsb_current_transitions()->end_single(); }
  ;

transition_action
  : behavior
  | blend
  ;

blend
  : TK_BLEND_BEGIN TK_OVERLAY_ATTRIBUTE float TK_END_TAG_OPEN {
      qsb_current_transitions()->begin_blend($3.f, $3.i ? 2 : 1);
      qsb_transitions_blend_clear();
    }
    from_blend to_blend TK_BLEND_END { qsb_current_transitions()->end_blend(); }
  ;

from_blend
  : TK_FROM_BEGIN blend_action TK_FROM_END
  ;

to_blend
  : TK_TO_BEGIN blend_action TK_TO_END
  ;

blend_action
  : animation
  ;

animation
  : playing_animation
  | freezed_frame
  ;

playing_animation
  : TK_ANIMATION_BEGIN animation_params TK_END_TAG_CLOSED {
      if (!qsb_transitions_blend_add(p)) YYABORT;
    }
  ;

animation_params
  : %empty
  | animation_params animation_param
  ;

animation_param
  : TK_FILE_ATTRIBUTE TK_STRING_STRING { if (!qsb_transitions_blend_file(p, $2.s)) YYABORT; }
  | TK_SPEED_ATTRIBUTE float { qsb_transitions_blend_speed($2.f); }
  | TK_WEIGHT_ATTRIBUTE float { qsb_transitions_blend_weight($2.f); }
  ;

/* An animation element without attributes and without "/>" adds nothing. */
freezed_frame
  : TK_ANIMATION_BEGIN
  ;

behavior
  : TK_PLAY_BEHAVIOR_BEGIN TK_FILE_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      qsb_current_transitions()->set_behavior_action($3.s);
    }
  ;

compound_section
  : TK_COMPOUND_BEGIN compound_transitions TK_COMPOUND_END
  ;

compound_transitions
  : %empty
  | compound_transitions compound_transition
  ;

compound_transition
  : TK_TRANSITION_BEGIN { qsb_current_transitions()->begin_compound(); }
    compound_features_state transition_action TK_TRANSITION_END {
      qsb_current_transitions()->end_compound();
    }
  ;

compound_features_state
  : TK_FEATURES_BEGIN compound_features TK_FEATURES_END
  ;

compound_features
  : compound_feature
  | compound_features compound_feature
  ;

compound_feature
  : TK_FEATURE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_FROM_ATTRIBUTE TK_STRING_STRING
    TK_TO_ATTRIBUTE TK_STRING_STRING TK_END_TAG_CLOSED {
      qsb_current_transitions()->add_compound_feature($3.s, $5.s, $7.s);
    }
  | TK_FEATURE_BEGIN TK_NAME_ATTRIBUTE TK_STRING_STRING TK_IN_ATTRIBUTE TK_STRING_STRING
    TK_END_TAG_CLOSED {
      qsb_current_transitions()->add_compound_feature($3.s, $5.s, $5.s);
    }
  ;

%%

@QSB_FRAME_EPILOGUE@

namespace {

const qsb_keyword_t transitions_keywords[] = {
    {"<quill>", TK_QUILL_BEGIN},
    {"</quill>", TK_QUILL_END},
    {"<transitions", TK_TRANSITIONS_BEGIN},
    {"</transitions>", TK_TRANSITIONS_END},
    {"<simple>", TK_SIMPLE_BEGIN},
    {"</simple>", TK_SIMPLE_END},
    {"<compound>", TK_COMPOUND_BEGIN},
    {"</compound>", TK_COMPOUND_END},
    {"<matrix", TK_MATRIX_BEGIN},
    {"</matrix>", TK_MATRIX_END},
    {"<state", TK_STATE_BEGIN},
    {"<play_behavior", TK_PLAY_BEHAVIOR_BEGIN},
    {"<feature", TK_FEATURE_BEGIN},
    {"</feature>", TK_FEATURE_END},
    {"<transition", TK_TRANSITION_BEGIN},
    {"<transition>", TK_TRANSITION_BEGIN},
    {"</transition>", TK_TRANSITION_END},
    {"<features>", TK_FEATURES_BEGIN},
    {"</features>", TK_FEATURES_END},
    {"<blend", TK_BLEND_BEGIN},
    {"</blend>", TK_BLEND_END},
    {"<from>", TK_FROM_BEGIN},
    {"</from>", TK_FROM_END},
    {"<to>", TK_TO_BEGIN},
    {"</to>", TK_TO_END},
    {"<animation", TK_ANIMATION_BEGIN},
    {"version", TK_VERSION_ATTRIBUTE},
    {"name", TK_NAME_ATTRIBUTE},
    {"animation_priority", TK_ANIMATION_PRIORITY_ATTRIBUTE},
    {"no_stretch", TK_NO_STRETCH_ATTRIBUTE},
    {"from", TK_FROM_ATTRIBUTE},
    {"to", TK_TO_ATTRIBUTE},
    {"in", TK_IN_ATTRIBUTE},
    {"file", TK_FILE_ATTRIBUTE},
    {"state", TK_STATE_ATTRIBUTE},
    {"overlay", TK_OVERLAY_ATTRIBUTE},
    {"speed", TK_SPEED_ATTRIBUTE},
    {"weight", TK_WEIGHT_ATTRIBUTE},
};

const qsb_kind_t transitions_kind = {
    "transitions", transitions_keywords,
    sizeof transitions_keywords / sizeof transitions_keywords[0],
    qsb_quoted_int | qsb_quoted_boolean | qsb_quoted_percent,
    {TK_HEADER_START, TK_HEADER_ENCODING, TK_HEADER_VERSION, TK_HEADER_END, TK_STRING_INT,
     TK_STRING_FLOAT, TK_STRING_STRING, TK_STRING_BOOLEAN, TK_STRING_PERCENT, 0, 0,
     TK_END_TAG_OPEN, TK_END_TAG_CLOSED, TK_STRING}};

}  // namespace

const qsb_kind_t& qsb_transitions_kind() { return transitions_kind; }

int qsb_transitions_parse(const void* bytes, size_t size) {
  qsb_parse_t parse(transitions_kind, bytes, size);
  return qsb_transitions_yyparse(&parse);
}
