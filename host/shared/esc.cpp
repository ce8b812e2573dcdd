// The ".esc" script parser and the ".esc" resource kind.
#include "engine/esc.h"

#include <cstring>

#include "engine/entity.h"
#include "engine/evalue.h"
#include "host/engine/host.h"

namespace {

// Turns script text into a tree of nodes, and later writes the properties of such nodes into
// entities. lexer_t cuts the text into tokens stamped with their line, and parser_t reads them
// through a window of three, building esc_node_t values by recursive descent. The first failure is
// logged with its file and line and passes up as false through the callers, so esc_parse fills in
// the root only when the text parsed to its end. esc_apply_properties is a separate, later step
// that looks up the parsed keys in an entity's property table.
enum class tok { word, string, open, close, equals, end, bad };

// kind starts as end, so a token returned untouched marks the end of the text. In a bad token,
// text holds the error message instead of source text.
struct token_t {
  tok kind = tok::end;
  std::string text;
  int line = 0;
};

class lexer_t {
 public:
  lexer_t(const char* text, size_t size) : p_(text), end_(text + size) {}

  // Once the text is used up, further calls keep returning end, which lets the parser refill its
  // window past the last real token.
  token_t next() {
    skip();
    token_t t;
    t.line = line_;
    if (p_ >= end_) return t;
    const char c = *p_;
    if (c == '{' || c == '}' || c == '=') {
      ++p_;
      t.kind = c == '{' ? tok::open : c == '}' ? tok::close : tok::equals;
      return t;
    }
    if (c == '"') {
      ++p_;
      t.kind = tok::string;
      while (p_ < end_ && *p_ != '"') {
        // The newline is left unread, so skip() counts it on the next call and later line numbers
        // stay right.
        if (*p_ == '\n') {
          t.kind = tok::bad;
          t.text = "string not closed on its line";
          return t;
        }
        // A backslash is dropped only before a quote or another backslash. Elsewhere it stays in
        // the text, so \n is kept as two characters.
        if (*p_ == '\\' && p_ + 1 < end_ && (p_[1] == '"' || p_[1] == '\\')) ++p_;
        t.text += *p_++;
      }
      if (p_ >= end_) {
        t.kind = tok::bad;
        t.text = "string not closed";
        return t;
      }
      ++p_;
      return t;
    }
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
    // compare below 0x20 and be refused.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      t.kind = tok::bad;
      t.text = "unexpected control character";
      ++p_;
      return t;
    }
    t.kind = tok::word;
    // A word also ends at a structural character with no blank before it, so a=b gives three
    // tokens: word, equals, word.
    while (p_ < end_ && !is_space(*p_) && *p_ != '{' && *p_ != '}' && *p_ != '=' && *p_ != '"' &&
           !(static_cast<unsigned char>(*p_) < 0x20))
      t.text += *p_++;
    return t;
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  // Runs between tokens only, so a comment mark starts a comment there but not inside a word: a#b
  // is one word.
  void skip() {
    while (p_ < end_) {
      if (*p_ == '\n') {
        ++line_;
        ++p_;
      } else if (is_space(*p_)) {
        ++p_;
      } else if (*p_ == '#' || (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/')) {
        while (p_ < end_ && *p_ != '\n') ++p_;
      } else {
        break;
      }
    }
  }
  const char* p_;
  const char* end_;
  int line_ = 1;
};

class parser_t {
 public:
  // Fills the window up front, so peek(0) to peek(2) work from the first call. The text and the
  // file name are kept as pointers and must outlive the parser.
  parser_t(const char* text, size_t size, const char* file) : lex_(text, size), file_(file) {
    for (int i = 0; i < 3; ++i) look_[i] = lex_.next();
  }

  bool parse(esc_node_t& root) {
    if (peek().kind != tok::word) return fail(peek(), "expected \"block\" or \"window\"");
    const token_t head = take();
    if (head.text == "block") {
      root.kind = "block";
      root.line = head.line;
      if (!expect(tok::open, "{")) return false;
      if (!block_body(root)) return false;
    } else if (head.text == "window") {
      root.kind = "window";
      root.line = head.line;
      if (!class_name(root)) return false;
      if (!expect(tok::open, "{")) return false;
      if (!view_body(root, 1)) return false;
    } else {
      return fail(head, "expected \"block\" or \"window\", found \"" + head.text + "\"");
    }
    if (peek().kind != tok::end) return fail(peek(), "text after the end of the " + root.kind);
    return true;
  }

 private:
  const token_t& peek(int i = 0) const { return look_[i]; }
  // Returns a copy because the window shifts. A reference got from peek() shows the following
  // token after this call, so callers copy what they need from it first.
  token_t take() {
    token_t t = look_[0];
    look_[0] = look_[1];
    look_[1] = look_[2];
    look_[2] = lex_.next();
    return t;
  }

  // A bad token brings its own message from the lexer, which replaces the caller's text. The
  // result is false so that callers can return the call itself.
  bool fail(const token_t& at, const std::string& what) {
    if (at.kind == tok::bad)
      host::log(host::channel::error, "%s:%d: %s", file_, at.line, at.text.c_str());
    else if (at.kind == tok::end)
      host::log(host::channel::error, "%s:%d: %s (the file ends here)", file_, at.line,
                what.c_str());
    else
      host::log(host::channel::error, "%s:%d: %s", file_, at.line, what.c_str());
    return false;
  }

  bool expect(tok kind, const char* what) {
    if (peek().kind != kind) return fail(peek(), std::string("expected ") + what);
    take();
    return true;
  }

  bool class_name(esc_node_t& node) {
    if (peek().kind != tok::string) return fail(peek(), "expected the class name in quotes");
    token_t name = take();
    if (name.text.empty() || name.text.size() > esc_name_max)
      return fail(name, "class name is empty or longer than 63 characters");
    node.class_name = name.text;
    return true;
  }

  // A node keyword: a word followed by a quoted class name and "{".
  bool at_node() const {
    return peek().kind == tok::word && peek(1).kind == tok::string && peek(2).kind == tok::open;
  }

  bool property(esc_node_t& node) {
    token_t key = take();
    if (key.text.size() > esc_name_max) return fail(key, "property name longer than 63 characters");
    if (!expect(tok::equals, "\"=\" after the property name")) return false;
    esc_property_t prop;
    prop.key = key.text;
    prop.line = key.line;
    // A value has no end mark, so its end is found by looking ahead. In "size = 1 2 color = red",
    // size takes 1 and 2 and stops at color, because "=" follows it. at_node() stops in the same
    // way before a nested node. A property may end up with no words.
    while ((peek().kind == tok::word || peek().kind == tok::string) &&
           peek(1).kind != tok::equals && !at_node())
      prop.words.push_back(take().text);
    // The loop also stops at a bad token. The message is empty because fail() logs the lexer's
    // text for this kind.
    if (peek().kind == tok::bad) return fail(peek(), "");
    node.properties.push_back(std::move(prop));
    return true;
  }

  bool block_body(esc_node_t& block) {
    for (;;) {
      const token_t& t = peek();
      if (t.kind == tok::close) {
        take();
        return true;
      }
      if (t.kind == tok::word && t.text == "entity") {
        esc_node_t entity;
        entity.kind = "entity";
        entity.line = take().line;
        if (!class_name(entity) || !expect(tok::open, "{")) return false;
        if (!properties_only(entity)) return false;
        block.children.push_back(std::move(entity));
        continue;
      }
      return fail(
          t, t.kind == tok::end ? "block not closed" : "expected \"entity\" or \"}\" in a block");
    }
  }

  bool properties_only(esc_node_t& node) {
    for (;;) {
      const token_t& t = peek();
      if (t.kind == tok::close) {
        take();
        return true;
      }
      if (t.kind == tok::word && peek(1).kind == tok::equals) {
        if (!property(node)) return false;
        continue;
      }
      return fail(t,
                  t.kind == tok::end ? node.kind + " not closed" : "expected a property or \"}\"");
    }
  }

  // depth is the level of the body being read, with the window's own body as 1. Refusing a child
  // once depth reaches esc_depth_max bounds the recursion.
  bool view_body(esc_node_t& node, int depth) {
    for (;;) {
      const token_t& t = peek();
      if (t.kind == tok::close) {
        take();
        return true;
      }
      // The quoted name tells a child from a property that happens to be called view: "view = 1"
      // goes on to the property branch below.
      if (t.kind == tok::word && (t.text == "view" || t.text == "group") &&
          peek(1).kind == tok::string) {
        if (depth >= esc_depth_max) return fail(t, "views nested too deeply");
        esc_node_t child;
        // The kind is copied before take(), since t refers to the window and would then show the
        // class name.
        child.kind = t.text;
        child.line = take().line;
        if (!class_name(child) || !expect(tok::open, "{")) return false;
        if (!view_body(child, depth + 1)) return false;
        node.children.push_back(std::move(child));
        continue;
      }
      if (t.kind == tok::word && peek(1).kind == tok::equals) {
        if (!property(node)) return false;
        continue;
      }
      return fail(t, t.kind == tok::end ? node.kind + " not closed"
                                        : "expected a property, \"view\", \"group\" or \"}\"");
    }
  }

  lexer_t lex_;
  const char* file_;
  token_t look_[3];
};

}  // namespace

esc_template_t esc_parse(const char* text, size_t size, const char* file) {
  esc_template_t result;
  result.file = file ? file : "(script)";
  if (!text) size = 0;
  // Names and values are passed on as C strings later, where a zero byte would cut them short.
  if (text && std::memchr(text, '\0', size)) {
    host::log(host::channel::error, "%s:1: the script holds a zero byte", result.file.c_str());
    return result;
  }
  parser_t parser(text ? text : "", size, result.file.c_str());
  // Parsing into a local node keeps a half-built tree out of the result when the parse fails.
  esc_node_t root;
  if (parser.parse(root)) {
    result.root = std::move(root);
    result.valid = true;
  }
  return result;
}

// Logs a property that fails and goes on with the rest, so false can mean that some properties
// were set. entity is used unchecked and must not be null.
bool esc_apply_properties(entity_t* entity, const esc_node_t& node, const char* file) {
  bool ok = true;
  for (const esc_property_t& prop : node.properties) {
    const evalue_def_t* def = evalue_find(entity->get_evalue_root(), prop.key.c_str());
    if (!def) {
      host::log(host::channel::error, "%s:%d: class %s has no property %s", file, prop.line,
                node.class_name.c_str(), prop.key.c_str());
      ok = false;
      continue;
    }
    // These pointers borrow from prop.words and hold for the length of the call below.
    std::vector<const char*> words;
    for (const std::string& w : prop.words) words.push_back(w.c_str());
    if (!evalue_set_words(entity, *def, words.data(), static_cast<int>(words.size()))) {
      host::log(host::channel::error, "%s:%d: bad value for property %s of class %s", file,
                prop.line, prop.key.c_str(), node.class_name.c_str());
      ok = false;
    }
  }
  return ok;
}
