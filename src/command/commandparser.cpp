#include "command/commandparser.h"

#include "command/commandlexer.h"

namespace lumivel::command {

namespace {

// A verb matches its full name or any shortening to at least four letters.
bool abbrev(const QString& word, const char* full) {
  const QString f = QString::fromLatin1(full);
  if (word == f) return true;
  return word.size() >= 4 && f.startsWith(word);
}

class Parser {
 public:
  explicit Parser(const QString& text) : text_(text) {}

  ParseResult run();

 private:
  const Token& peek(int ahead = 0) const {
    const std::size_t i = std::min(pos_ + std::size_t(ahead), toks_.size() - 1);
    return toks_[i];
  }
  bool atEnd() const { return peek().kind == Token::End; }
  bool isWord(const char* w, int ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == Token::Word && t.upper() == QLatin1String(w);
  }
  bool eatWord(const char* w) {
    if (!isWord(w)) return false;
    ++pos_;
    return true;
  }
  bool fail(const QString& what, int column) {
    if (error_.isEmpty()) {
      error_ = what;
      errorColumn_ = column;
    }
    return false;
  }
  bool fail(const QString& what) { return fail(what, peek().start + 1); }
  int column() const { return peek().start + 1; }

  // The text from the current token up to (not including) the next word of
  // `stops` outside parentheses, or the end.
  QString until(const QStringList& stops, int* startColumn = nullptr, bool stopAtComma = false);
  // The rest of the command as one piece of text.
  QString rest() {
    const int from = peek().start;
    pos_ = toks_.size() - 1;
    return text_.mid(from).trimmed();
  }
  bool expectEnd() {
    if (atEnd()) return true;
    return fail(QStringLiteral("Unrecognized phrase/keyword \"%1\"").arg(peek().text));
  }
  // FOR expr, NEXT n and ALL, in any order, until the end.
  bool scopeClauses(bool allowFields, Command& c);
  bool parseVerb(Command& c);
  bool parseUse(Command& c);
  bool parseReplace(Command& c);
  bool toVars(Command& c);

  QString text_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  QString error_;
  int errorColumn_ = 0;
};

QString Parser::until(const QStringList& stops, int* startColumn, bool stopAtComma) {
  const int from = peek().start;
  if (startColumn) *startColumn = from + 1;
  const int baseDepth = peek().depth;
  while (!atEnd()) {
    const Token& t = peek();
    if (t.depth == baseDepth) {
      if (t.kind == Token::Word && stops.contains(t.upper())) {
        // A keyword that follows "." is part of .AND./.T. style tokens.
        const bool dotted = pos_ > 0 && toks_[pos_ - 1].kind == Token::Punct &&
                            toks_[pos_ - 1].text == QLatin1String(".") &&
                            toks_[pos_ - 1].end == t.start;
        if (!dotted) break;
      }
      if (stopAtComma && t.kind == Token::Punct && t.text == QLatin1String(",")) break;
    }
    ++pos_;
  }
  return text_.mid(from, peek().start - from).trimmed();
}

bool Parser::scopeClauses(bool allowFields, Command& c) {
  static const QStringList stops{"FOR", "WHILE", "NEXT", "ALL", "REST", "RECORD", "TO"};
  if (allowFields && !atEnd() && !stops.contains(peek().upper())) {
    while (!atEnd() && !stops.contains(peek().upper())) {
      int col = 0;
      const QString f = until(stops, &col, true);
      if (f.isEmpty()) return fail(QStringLiteral("Missing field or expression"));
      c.fields << f;
      c.fieldColumns << col;
      if (peek().kind == Token::Punct && peek().text == QLatin1String(",")) ++pos_;
    }
  }
  // One scope (ALL, NEXT n, REST, RECORD n) at most.
  int wordColumn = 0;
  auto scope = [&](const QString& word) {
    if (c.all || c.rest || !c.next.isEmpty() || !c.record.isEmpty())
      return fail(QStringLiteral("%1: a command takes one scope (ALL, NEXT, REST or RECORD)").arg(word), wordColumn);
    return true;
  };
  while (!atEnd()) {
    const QString word = peek().upper();
    wordColumn = column();
    if (eatWord("FOR")) {
      c.forExpr = until(stops, &c.forColumn);
      if (c.forExpr.isEmpty()) return fail(QStringLiteral("Missing expression after FOR"));
    } else if (eatWord("WHILE")) {
      c.whileExpr = until(stops, &c.whileColumn);
      if (c.whileExpr.isEmpty()) return fail(QStringLiteral("Missing expression after WHILE"));
    } else if (eatWord("NEXT") || eatWord("RECORD")) {
      if (!scope(word)) return false;
      if (peek().kind != Token::Number || peek().text.contains('.'))
        return fail(word == QLatin1String("NEXT") ? QStringLiteral("NEXT needs a number of records")
                                                  : QStringLiteral("RECORD needs a record number"));
      (word == QLatin1String("NEXT") ? c.next : c.record) = peek().text;
      ++pos_;
    } else if (eatWord("ALL")) {
      if (!scope(word)) return false;
      c.all = true;
    } else if (eatWord("REST")) {
      if (!scope(word)) return false;
      c.rest = true;
    } else if (isWord("TO") && (c.verb == Verb::Count || c.verb == Verb::Sum)) {
      ++pos_;
      if (!toVars(c)) return false;
    } else {
      return fail(QStringLiteral("Unrecognized phrase/keyword \"%1\"").arg(peek().text));
    }
  }
  return true;
}

bool Parser::toVars(Command& c) {
  while (true) {
    if (peek().kind != Token::Word) return fail(QStringLiteral("Missing variable name after TO"));
    c.toVars << peek().text;
    ++pos_;
    if (peek().kind == Token::Punct && peek().text == QLatin1String(",")) {
      ++pos_;
      continue;
    }
    return true;
  }
}

bool Parser::parseUse(Command& c) {
  static const QStringList stops{"IN", "ALIAS", "SHARED", "EXCLUSIVE", "AGAIN", "NOUPDATE"};
  if (!atEnd() && !stops.contains(peek().upper())) {
    if (peek().kind == Token::String) {
      c.target = peek().text.mid(1, peek().text.size() - 2);
      ++pos_;
    } else {
      // A bare file name may hold characters the lexer splits (dots, slashes).
      c.target = until(stops);
    }
    if (c.target.trimmed().isEmpty()) return fail(QStringLiteral("Missing file name"));
  }
  while (!atEnd()) {
    if (eatWord("IN")) {
      if (atEnd()) return fail(QStringLiteral("IN needs a work area"));
      c.in = peek().text;
      ++pos_;
    } else if (eatWord("ALIAS")) {
      if (peek().kind != Token::Word) return fail(QStringLiteral("ALIAS needs a name"));
      c.alias = peek().text;
      ++pos_;
    } else if (eatWord("SHARED")) {
      c.mode = Command::Shared;
    } else if (eatWord("EXCLUSIVE")) {
      c.mode = Command::Exclusive;
    } else if (eatWord("NOUPDATE")) {
      c.mode = Command::ReadOnly;
    } else if (eatWord("AGAIN")) {
      c.again = true;
    } else {
      return fail(QStringLiteral("Unrecognized phrase/keyword \"%1\"").arg(peek().text));
    }
  }
  return true;
}

bool Parser::parseReplace(Command& c) {
  static const QStringList stops{"FOR", "WHILE", "NEXT", "ALL", "REST", "RECORD"};
  while (!atEnd() && !stops.contains(peek().upper())) {
    if (peek().kind != Token::Word) return fail(QStringLiteral("Missing field name"));
    const QString field = peek().text;
    ++pos_;
    if (!eatWord("WITH")) return fail(QStringLiteral("Missing WITH after %1").arg(field));
    int col = 0;
    const QString e = until(stops, &col, true);
    if (e.isEmpty()) return fail(QStringLiteral("Missing expression after WITH"), col);
    c.assignments.emplace_back(field, e);
    if (peek().kind == Token::Punct && peek().text == QLatin1String(",")) ++pos_;
  }
  if (c.assignments.empty()) return fail(QStringLiteral("Missing field name"));
  return scopeClauses(false, c);
}

bool Parser::parseVerb(Command& c) {
  const Token& first = peek();
  if (first.kind == Token::Punct && first.text == QLatin1String("?")) {
    // ? and ?? take a list of expressions, separated by commas.
    c.verb = Verb::Print;
    ++pos_;
    c.sameLine = peek().kind == Token::Punct && peek().text == QLatin1String("?") && peek().start == first.end;
    if (c.sameLine) ++pos_;
    c.verbName = c.sameLine ? QStringLiteral("??") : QStringLiteral("?");
    c.exprColumn = column();
    c.expr = text_.mid(peek().start).trimmed();
    while (!atEnd()) {
      int col = 0;
      const QString e = until({}, &col, true);
      if (e.isEmpty()) return fail(QStringLiteral("Missing expression"), col);
      c.fields << e;
      c.fieldColumns << col;
      if (peek().kind == Token::Punct && peek().text == QLatin1String(",")) {
        ++pos_;
        if (atEnd()) return fail(QStringLiteral("Missing expression after ,"));
      }
    }
    return true;
  }
  if (first.kind != Token::Word) return fail(QStringLiteral("Unrecognized command verb"));
  // name = expression: a memory variable (== would be a comparison).
  if (peek(1).kind == Token::Punct && peek(1).text == QLatin1String("=") &&
      !(peek(2).kind == Token::Punct && peek(2).text == QLatin1String("=") && peek(2).start == peek(1).end)) {
    c.verb = Verb::Store;
    c.verbName = QStringLiteral("STORE");
    c.toVars << first.text;
    pos_ += 2;
    c.exprColumn = column();
    c.expr = rest();
    if (c.expr.isEmpty()) return fail(QStringLiteral("Missing expression after ="));
    return true;
  }
  const QString w = first.upper();
  c.verbName = w;
  ++pos_;
  auto exprRest = [&] {
    c.exprColumn = column();
    c.expr = rest();
    return true;
  };
  if (abbrev(w, "STORE")) {
    c.verb = Verb::Store;
    c.expr = until({"TO"}, &c.exprColumn);
    if (c.expr.isEmpty()) return fail(QStringLiteral("Missing expression after STORE"));
    if (!eatWord("TO")) return fail(QStringLiteral("STORE needs TO and a variable name"));
    if (!toVars(c)) return false;
    return expectEnd();
  }
  if (abbrev(w, "USE")) {
    c.verb = Verb::Use;
    return parseUse(c);
  }
  if (abbrev(w, "SELECT")) {
    c.verb = Verb::Select;
    if (atEnd()) return fail(QStringLiteral("SELECT needs a work area or alias"));
    c.target = peek().text;
    ++pos_;
    return expectEnd();
  }
  if (abbrev(w, "BROWSE")) {
    c.verb = Verb::Browse;
    while (!atEnd()) {
      if (eatWord("NOWAIT")) c.noWait = true;
      else return fail(QStringLiteral("Unrecognized phrase/keyword \"%1\"").arg(peek().text));
    }
    return true;
  }
  if (abbrev(w, "LIST") || abbrev(w, "DISPLAY")) {
    c.verb = abbrev(w, "LIST") ? Verb::List : Verb::Display;
    return scopeClauses(true, c);
  }
  if (w == QLatin1String("GO") || abbrev(w, "GOTO")) {
    c.verb = Verb::Go;
    if (atEnd()) return fail(QStringLiteral("GO needs TOP, BOTTOM or a record number"));
    c.target = peek().text;
    ++pos_;
    return expectEnd();
  }
  if (abbrev(w, "SKIP")) {
    c.verb = Verb::Skip;
    return exprRest();
  }
  if (abbrev(w, "LOCATE")) {
    c.verb = Verb::Locate;
    if (!scopeClauses(false, c)) return false;
    if (c.forExpr.isEmpty()) return fail(QStringLiteral("LOCATE needs a FOR clause"));
    return true;
  }
  if (abbrev(w, "CONTINUE")) {
    c.verb = Verb::Continue;
    return expectEnd();
  }
  if (abbrev(w, "SEEK")) {
    c.verb = Verb::Seek;
    exprRest();
    if (c.expr.isEmpty()) return fail(QStringLiteral("SEEK needs an expression"));
    return true;
  }
  if (w == QLatin1String("SET")) {
    if (!eatWord("ORDER")) return fail(QStringLiteral("Only SET ORDER TO is known"));
    eatWord("TO");
    c.verb = Verb::SetOrder;
    eatWord("TAG");
    if (!atEnd()) {
      c.target = peek().text;
      ++pos_;
    }
    return expectEnd();
  }
  if (abbrev(w, "APPEND")) {
    c.verb = Verb::AppendBlank;
    if (!eatWord("BLANK")) return fail(QStringLiteral("Only APPEND BLANK is known"));
    return expectEnd();
  }
  if (abbrev(w, "REPLACE")) {
    c.verb = Verb::Replace;
    return parseReplace(c);
  }
  if (abbrev(w, "DELETE") || abbrev(w, "RECALL")) {
    c.verb = abbrev(w, "DELETE") ? Verb::Delete : Verb::Recall;
    return scopeClauses(false, c);
  }
  if (abbrev(w, "PACK")) {
    c.verb = Verb::Pack;
    return expectEnd();
  }
  if (abbrev(w, "REINDEX")) {
    c.verb = Verb::Reindex;
    return expectEnd();
  }
  if (abbrev(w, "INDEX")) {
    c.verb = Verb::IndexOn;
    if (!eatWord("ON")) return fail(QStringLiteral("INDEX needs ON"));
    c.expr = until({"TAG"}, &c.exprColumn);
    if (c.expr.isEmpty()) return fail(QStringLiteral("Missing expression after ON"));
    if (!eatWord("TAG")) return fail(QStringLiteral("INDEX ON needs TAG name"));
    if (peek().kind != Token::Word) return fail(QStringLiteral("TAG needs a name"));
    c.target = peek().text;
    ++pos_;
    if (eatWord("FOR")) c.forExpr = until({}, &c.forColumn);
    return expectEnd();
  }
  if (abbrev(w, "COUNT")) {
    c.verb = Verb::Count;
    return scopeClauses(false, c);
  }
  if (w == QLatin1String("SUM")) {
    c.verb = Verb::Sum;
    if (!scopeClauses(true, c)) return false;
    if (c.fields.isEmpty()) return fail(QStringLiteral("SUM needs an expression"));
    return true;
  }
  if (abbrev(w, "CLOSE")) {
    c.verb = Verb::CloseTables;
    if (!(eatWord("TABLES") || eatWord("ALL") || eatWord("DATABASES") || eatWord("DATA")))
      return fail(QStringLiteral("CLOSE needs TABLES, DATABASES or ALL"));
    eatWord("ALL");
    return expectEnd();
  }
  if (w == QLatin1String("DO")) {
    if (eatWord("FORM")) c.verb = Verb::DoForm;
    else c.verb = Verb::Do;
    if (peek().kind != Token::Word && peek().kind != Token::String)
      return fail(QStringLiteral("DO needs the name of a procedure"));
    c.target = peek().kind == Token::String ? peek().text.mid(1, peek().text.size() - 2) : peek().text;
    ++pos_;
    return expectEnd();
  }
  if (w == QLatin1String("HELP")) {
    c.verb = Verb::Help;
    return true;  // HELP <anything>: the page lists every command
  }
  if (w == QLatin1String("QUIT")) {
    c.verb = Verb::Quit;
    return expectEnd();
  }
  if (abbrev(w, "OPEN")) {
    c.verb = Verb::OpenDatabase;
    if (!(eatWord("DATABASE") || eatWord("DATA"))) return fail(QStringLiteral("OPEN needs DATABASE"));
    if (peek().kind == Token::String) {
      c.target = peek().text.mid(1, peek().text.size() - 2);
      ++pos_;
    } else {
      c.target = until({"SHARED", "EXCLUSIVE"});
    }
    eatWord("SHARED") || eatWord("EXCLUSIVE");
    return expectEnd();
  }
  return fail(QStringLiteral("Unrecognized command verb \"%1\"").arg(first.text), first.start + 1);
}

ParseResult Parser::run() {
  ParseResult r;
  const LexResult lex = lexCommand(text_);
  if (!lex.error.isEmpty()) {
    r.error = lex.error;
    r.column = lex.errorColumn;
    return r;
  }
  toks_ = lex.tokens;
  r.command.text = text_;
  r.ok = parseVerb(r.command);
  if (!r.ok) {
    r.error = error_;
    r.column = errorColumn_;
  }
  return r;
}

}  // namespace

ParseResult parseCommand(const QString& text) { return Parser(text).run(); }

}  // namespace lumivel::command
