/* Declarations that every behaviour-layer grammar shares; @QSB_KIND@ is the kind's word. */
%define api.pure full
%define api.prefix {qsb_@QSB_KIND@_yy}
%define api.value.type {qsb_value_t}
%define parse.error custom
%param {qsb_parse_t* p}
%expect 0

%code requires {
#include "behaviour/qsb_frame.h"
}

%code {
/* The state stack starts with 20 entries and doubles up to 10000. */
#define YYINITDEPTH 20
#define YYMAXDEPTH 10000

static int qsb_@QSB_KIND@_yylex(qsb_value_t* value, qsb_parse_t* p) {
  return p->scanner.next(value);
}

/* Only the exhausted stack reaches here: syntax errors go through the report below. */
static void qsb_@QSB_KIND@_yyerror(qsb_parse_t* p, const char*) {
  qsb_syntax_message(p, "parser stack overflow");
}
}
