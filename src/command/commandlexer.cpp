/*
 * Cuts a command into tokens in one left-to-right pass, the first character of each deciding its
 * kind. Blanks yield no token but still count in the offsets, so the parser can slice whole
 * expressions out of the original text. Parenthesis depth is tracked alongside.
 */
#include "command/commandlexer.h"

namespace lumivel::command {

namespace {
bool wordStart(QChar c) { return c.isLetter() || c == '_'; }
bool wordChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }
}  // namespace

// token  := word | number | string | punct
// word   := (letter | "_") {letter | digit | "_"} {("." | "->") (letter | "_") {letter | digit | "_"}}
// number := digit {digit | "."} | "." digit {digit | "."}
// string := "'" {char} "'" | '"' {char} '"' | "[" {char} "]"
// punct  := any other character but blanks
xbase::Status lexCommand(const QString& s, std::vector<Token>* tokens) {
  tokens->clear();
  int depth = 0;
  int i = 0;
  const int n = int(s.size());
  while (i < n) {
    const QChar c = s[i];
    if (c.isSpace()) {
      ++i;
      continue;
    }
    Token t;
    t.start = i;
    if (c == '"' || c == '\'' || c == '[') {
      const QChar close = c == '[' ? QChar(']') : c;
      // The next closing character ends the string; there is no escape, so 'it''s' gives two
      // string tokens.
      const int j = int(s.indexOf(close, i + 1));
      if (j < 0) {
        tokens->push_back({Token::End, {}, n, n, depth});
        return xbase::Status(xbase::Err::BadExpression, "Unterminated string").setColumn(i + 1);
      }
      t.kind = Token::String;
      i = j + 1;
    } else if (c.isDigit() || (c == '.' && i + 1 < n && s[i + 1].isDigit())) {
      t.kind = Token::Number;
      while (i < n && (s[i].isDigit() || s[i] == '.')) ++i;
    } else if (wordStart(c)) {
      t.kind = Token::Word;
      while (i < n && wordChar(s[i])) ++i;
      // alias.field and alias->field stay one name
      while (i < n) {
        if (s[i] == '.' && i + 1 < n && wordStart(s[i + 1])) {
          i += 1;
        } else if (s.mid(i, 2) == QLatin1String("->") && i + 2 < n && wordStart(s[i + 2])) {
          i += 2;
        } else {
          break;
        }
        while (i < n && wordChar(s[i])) ++i;
      }
    } else {
      t.kind = Token::Punct;
      // Lowered before the token takes its depth, while "(" raises it only afterwards, so both of
      // a pair carry the outer depth: f(x) gives 0, 0, 1, 0.
      if (c == ')') --depth;
      ++i;
    }
    t.end = i;
    t.text = s.mid(t.start, t.end - t.start);
    t.depth = depth;
    if (c == '(' && t.kind == Token::Punct) ++depth;
    tokens->push_back(t);
  }
  // Parser::peek clamps to the last token, so even a blank command must leave one here.
  tokens->push_back({Token::End, {}, n, n, depth});
  return {};
}

}  // namespace lumivel::command
