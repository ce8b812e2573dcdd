// Semantic actions of the behavior-file grammar (grammar/behavior.y). They check each block
// parameter as it is read, keep the parameters of the block being opened and of the hold
// animation in progress, and drive the current behaviour definition. An action answering false
// ends the parse; its message is on the message channel as "\r[qsb_behavior_parse] ...", where
// "(%i:%i)" is the line and end column of the token read last.
#pragma once

struct qsb_parse_t;

int qsb_behavior_yyparse(qsb_parse_t* p);

bool qsb_behavior_action_process(const qsb_parse_t* p, const char* name);
bool qsb_behavior_action_version(const qsb_parse_t* p, float version);
bool qsb_behavior_action_attribute(const qsb_parse_t* p, const char* name, int kind, int int_value,
                                   float float_value);
bool qsb_behavior_action_feature(const qsb_parse_t* p, const char* name, const char* from,
                                 const char* to);
void qsb_behavior_action_features_end();

// Hold section.
void qsb_behavior_action_freeze_type(const qsb_parse_t* p, const char* type);
void qsb_behavior_action_freeze();
void qsb_behavior_action_hold_begin();
bool qsb_behavior_action_hold_end();
void qsb_behavior_action_hold_clear();
void qsb_behavior_action_hold_file(const qsb_parse_t* p, const char* name);
void qsb_behavior_action_hold_frame(int unit, float amount);  // unit 2 percent, 3 frames
void qsb_behavior_action_hold_weight(float weight);
void qsb_behavior_action_hold_add(const qsb_parse_t* p);

// Code section and blocks.
bool qsb_behavior_action_code_begin();
bool qsb_behavior_action_block_clear(int type);  // after the opening keyword
bool qsb_behavior_action_block_open();           // after the parameter list
bool qsb_behavior_action_block_close();
void qsb_behavior_action_normalize();
bool qsb_behavior_action_blend(const qsb_parse_t* p);
void qsb_behavior_action_base_empty(const qsb_parse_t* p);

// Block parameters.
void qsb_behavior_param_fade_length(float seconds);
void qsb_behavior_param_fade_time(float seconds);
void qsb_behavior_param_speed(const qsb_parse_t* p, float speed);
bool qsb_behavior_param_time(const qsb_parse_t* p, float value, int unit);  // 0 s, 1 percent
bool qsb_behavior_param_frame(const qsb_parse_t* p, float frame);
bool qsb_behavior_param_probability(const qsb_parse_t* p, float probability);
bool qsb_behavior_param_event(const qsb_parse_t* p, const char* type);
bool qsb_behavior_param_event_data(const qsb_parse_t* p, const char* data);
void qsb_behavior_param_weight(float weight);
bool qsb_behavior_param_file(const qsb_parse_t* p, const char* name);
void qsb_behavior_param_priority(int priority);
void qsb_behavior_param_end_action(const qsb_parse_t* p, const char* action);
bool qsb_behavior_param_ramp(const qsb_parse_t* p, float percent);
bool qsb_behavior_param_ramp_in(const qsb_parse_t* p, float percent);
bool qsb_behavior_param_ramp_out(const qsb_parse_t* p, float percent);
void qsb_behavior_param_ramp_type(const qsb_parse_t* p, const char* type);
void qsb_behavior_param_overlay(int unit, float value);  // 1 seconds, 2 percent
void qsb_behavior_param_normalize_type(const qsb_parse_t* p, const char* type);
