// Behaviour lists: a layer's behaviors file names the behavior files of the layer, and may read
// further lists in place through group entries. The nesting level is 0 between reads, 1 while
// the top file is parsed and one more per open group; groups nest at most 9 deep (the scanner
// keeps at most 10 inputs), a deeper group is refused and ends the parse.
#pragma once
#include <cstddef>

struct qsb_parse_t;

// Reads a behaviors file: at level 0 parses it, at a higher level (inside a group entry's
// action) switches the running parse to it. A file that does not open logs "<qsb> cannot find
// qsb_behaviors file (%s) at level (%i)".
void qsb_behaviors_read(const char* path);
// Parses behaviors-file bytes as a top file; the parser's result (0 accepted).
int qsb_behaviors_parse(const void* bytes, size_t size);
int qsb_behaviors_level();

// The kind table and the generated parser.
struct qsb_kind_t;
const qsb_kind_t& qsb_behaviors_kind();
int qsb_behaviors_yyparse(qsb_parse_t* p);

// Semantic actions of the behaviors grammar. Include answers false when the group is refused
// for its depth (the parse then ends through the error alternative).
void qsb_behaviors_action_load(const char* name);
bool qsb_behaviors_action_include(const char* name);
void qsb_behaviors_action_leave();
