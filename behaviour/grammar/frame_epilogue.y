/* The syntax-error report of every behaviour-layer parser, in the frame's words. */
static const char* qsb_@QSB_KIND@_token_name(yysymbol_kind_t symbol) {
  if (symbol == YYSYMBOL_YYEMPTY) return nullptr;
  if (symbol == YYSYMBOL_YYEOF) return "$end";
  if (symbol == YYSYMBOL_YYUNDEF) return "$undefined";
  return yysymbol_name(symbol);
}

static int yyreport_syntax_error(const yypcontext_t* context, qsb_parse_t* p) {
  yysymbol_kind_t expected[4];
  const int count = yypcontext_expected_tokens(context, expected, 4);
  const char* names[4];
  for (int i = 0; i < count; ++i) names[i] = qsb_@QSB_KIND@_token_name(expected[i]);
  qsb_syntax_error(p, qsb_@QSB_KIND@_token_name(yypcontext_token(context)), names, count);
  return 0;
}
