/* The frame of every behaviour-layer file: header lines (or one quoted text), then the kind's
   body section. */
input
  : header body_section
  ;

header
  : header_line
  | header header_line
  | TK_STRING_STRING { qsb_header_text(p, $1.s); }
  ;

header_line
  : TK_HEADER_START header_inside TK_HEADER_END
  ;

header_inside
  : %empty
  | header_inside TK_HEADER_VERSION TK_STRING_FLOAT { qsb_header_version(p, $3.f); }
  | header_inside TK_HEADER_ENCODING TK_STRING_STRING
  ;
