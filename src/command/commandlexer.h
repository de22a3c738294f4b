// The command language, first phase: a command line as tokens.
//
// Words (letters, digits, "_", and "." or "->" inside alias.field names),
// numbers, strings in '', "" or [], and single punctuation. Each token keeps
// its place in the text so that expressions are handed to the expression
// core as the user wrote them and errors can name the column.
#pragma once

#include <QString>
#include <vector>

#include "xbase/status.h"

namespace lumivel::command {

struct Token {
  enum Kind { Word, Number, String, Punct, End } kind = End;
  QString text;    // as written (strings with their quotes)
  int start = 0;   // offset in the command text
  int end = 0;     // one past the last character
  int depth = 0;   // parentheses open before the token
  // The word in upper case, for keyword matching (empty for other kinds).
  QString upper() const { return kind == Word ? text.toUpper() : QString(); }
};

// The tokens of `text` into `tokens`, which end with an End token (also
// when it fails). A failure (an unterminated string) is a syntax error
// with the column it starts at.
xbase::Status lexCommand(const QString& text, std::vector<Token>* tokens);

}  // namespace lumivel::command
