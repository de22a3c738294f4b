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

  xbase::Status run(Command* c);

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
  // The first failure is the one told.
  bool fail(const QString& what, int column) {
    if (error_.ok()) error_ = xbase::Status(xbase::Err::BadExpression, what.toStdString()).setColumn(column);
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
  bool isPunct(const char* p, int ahead = 0) const {
    const Token& t = peek(ahead);
    return t.kind == Token::Punct && t.text == QLatin1String(p);
  }
  // A string token's text without its quotes.
  static QString unquoted(const Token& t) { return t.text.mid(1, t.text.size() - 2); }

  // The rules, one function each; the grammar line above each says what it
  // takes. Each starts after the verb (the verb is in `c` already).
  bool parseCommand(Command& c);
  bool parsePrint(Command& c);
  bool parseAssignment(Command& c);
  bool scopeClauses(bool allowFields, Command& c);
  bool toVars(Command& c);
  bool parseTarget(Command& c, const QString& missing);
  bool parseStore(Command& c);
  bool parseUse(Command& c);
  bool parseSelect(Command& c);
  bool parseBrowse(Command& c);
  bool parseList(Command& c);
  bool parseGo(Command& c);
  bool parseSkip(Command& c);
  bool parseLocate(Command& c);
  bool parseSeek(Command& c);
  bool parseSet(Command& c);
  bool parseAppend(Command& c);
  bool parseReplace(Command& c);
  bool parseDelete(Command& c);
  bool parseIndex(Command& c);
  bool parseCount(Command& c);
  bool parseSum(Command& c);
  bool parseClose(Command& c);
  bool parseDo(Command& c);
  bool parseHelp(Command& c);
  bool parseOpen(Command& c);
  bool parseAlone(Command& c);

  QString text_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  xbase::Status error_;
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

// clauses := [fields] {"FOR" expr | "WHILE" expr | scope | "TO" vars}
// fields  := expr {"," expr} [","]              (LIST, DISPLAY and SUM only)
// scope   := "ALL" | "REST" | "NEXT" n | "RECORD" n   (one at most)
// "TO" vars goes with COUNT and SUM only.
bool Parser::scopeClauses(bool allowFields, Command& c) {
  static const QStringList stops{"FOR", "WHILE", "NEXT", "ALL", "REST", "RECORD", "TO"};
  if (allowFields && !atEnd() && !stops.contains(peek().upper())) {
    while (!atEnd() && !stops.contains(peek().upper())) {
      int col = 0;
      const QString f = until(stops, &col, true);
      if (f.isEmpty()) return fail(QStringLiteral("Missing field or expression"));
      c.fields << f;
      c.fieldColumns << col;
      if (isPunct(",")) ++pos_;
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

// vars := name {"," name}
bool Parser::toVars(Command& c) {
  while (true) {
    if (peek().kind != Token::Word) return fail(QStringLiteral("Missing variable name after TO"));
    c.toVars << peek().text;
    ++pos_;
    if (isPunct(",")) {
      ++pos_;
      continue;
    }
    return true;
  }
}

// print := ("?" | "??") [expr {"," expr}]
bool Parser::parsePrint(Command& c) {
  const Token& first = peek();
  c.verb = Verb::Print;
  ++pos_;
  c.sameLine = isPunct("?") && peek().start == first.end;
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
    if (isPunct(",")) {
      ++pos_;
      if (atEnd()) return fail(QStringLiteral("Missing expression after ,"));
    }
  }
  return true;
}

// assignment := name "=" expr        (a memory variable; "==" is a comparison)
bool Parser::parseAssignment(Command& c) {
  c.verb = Verb::Store;
  c.verbName = QStringLiteral("STORE");
  c.toVars << peek().text;
  pos_ += 2;
  c.exprColumn = column();
  c.expr = rest();
  if (c.expr.isEmpty()) return fail(QStringLiteral("Missing expression after ="));
  return true;
}

// store := "STORE" expr "TO" vars
bool Parser::parseStore(Command& c) {
  c.expr = until({"TO"}, &c.exprColumn);
  if (c.expr.isEmpty()) return fail(QStringLiteral("Missing expression after STORE"));
  if (!eatWord("TO")) return fail(QStringLiteral("STORE needs TO and a variable name"));
  if (!toVars(c)) return false;
  return expectEnd();
}

// use := "USE" [string | file] {"IN" area | "ALIAS" name | "SHARED" | "EXCLUSIVE" | "NOUPDATE" | "AGAIN"}
// (a bare file name runs to the first of the words after it)
bool Parser::parseUse(Command& c) {
  static const QStringList stops{"IN", "ALIAS", "SHARED", "EXCLUSIVE", "AGAIN", "NOUPDATE"};
  if (!atEnd() && !stops.contains(peek().upper())) {
    if (peek().kind == Token::String) {
      c.target = unquoted(peek());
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

// target := token      (one token, the command's target, and the end)
bool Parser::parseTarget(Command& c, const QString& missing) {
  if (atEnd()) return fail(missing);
  c.target = peek().text;
  ++pos_;
  return expectEnd();
}

// select := "SELECT" (area | alias)
bool Parser::parseSelect(Command& c) { return parseTarget(c, QStringLiteral("SELECT needs a work area or alias")); }

// browse := "BROWSE" {"NOWAIT"}
bool Parser::parseBrowse(Command& c) {
  while (!atEnd()) {
    if (eatWord("NOWAIT")) c.noWait = true;
    else return fail(QStringLiteral("Unrecognized phrase/keyword \"%1\"").arg(peek().text));
  }
  return true;
}

// list := ("LIST" | "DISPLAY") clauses
bool Parser::parseList(Command& c) { return scopeClauses(true, c); }

// go := ("GO" | "GOTO") target      (TOP, BOTTOM or a record number: checked when it runs)
bool Parser::parseGo(Command& c) { return parseTarget(c, QStringLiteral("GO needs TOP, BOTTOM or a record number")); }

// skip := "SKIP" [text]             (a whole number: checked when it runs)
bool Parser::parseSkip(Command& c) {
  c.exprColumn = column();
  c.expr = rest();
  return true;
}

// locate := "LOCATE" clauses        (a FOR among them)
bool Parser::parseLocate(Command& c) {
  if (!scopeClauses(false, c)) return false;
  if (c.forExpr.isEmpty()) return fail(QStringLiteral("LOCATE needs a FOR clause"));
  return true;
}

// seek := "SEEK" expr
bool Parser::parseSeek(Command& c) {
  c.exprColumn = column();
  c.expr = rest();
  if (c.expr.isEmpty()) return fail(QStringLiteral("SEEK needs an expression"));
  return true;
}

// set := "SET" "ORDER" ["TO"] ["TAG"] [tag]
bool Parser::parseSet(Command& c) {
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

// append := "APPEND" "BLANK"
bool Parser::parseAppend(Command&) {
  if (!eatWord("BLANK")) return fail(QStringLiteral("Only APPEND BLANK is known"));
  return expectEnd();
}

// replace := "REPLACE" field "WITH" expr {"," field "WITH" expr} [","] clauses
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
    if (isPunct(",")) ++pos_;
  }
  if (c.assignments.empty()) return fail(QStringLiteral("Missing field name"));
  return scopeClauses(false, c);
}

// delete := ("DELETE" | "RECALL") clauses
bool Parser::parseDelete(Command& c) { return scopeClauses(false, c); }

// index := "INDEX" "ON" expr "TAG" name ["FOR" expr]
bool Parser::parseIndex(Command& c) {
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

// count := "COUNT" clauses
bool Parser::parseCount(Command& c) { return scopeClauses(false, c); }

// sum := "SUM" fields clauses
bool Parser::parseSum(Command& c) {
  if (!scopeClauses(true, c)) return false;
  if (c.fields.isEmpty()) return fail(QStringLiteral("SUM needs an expression"));
  return true;
}

// close := "CLOSE" ("TABLES" | "ALL" | "DATABASES" | "DATA") ["ALL"]
bool Parser::parseClose(Command&) {
  if (!(eatWord("TABLES") || eatWord("ALL") || eatWord("DATABASES") || eatWord("DATA")))
    return fail(QStringLiteral("CLOSE needs TABLES, DATABASES or ALL"));
  eatWord("ALL");
  return expectEnd();
}

// do := "DO" ["FORM"] (name | string)
bool Parser::parseDo(Command& c) {
  if (eatWord("FORM")) c.verb = Verb::DoForm;
  if (peek().kind != Token::Word && peek().kind != Token::String)
    return fail(QStringLiteral("DO needs the name of a procedure"));
  c.target = peek().kind == Token::String ? unquoted(peek()) : peek().text;
  ++pos_;
  return expectEnd();
}

// help := "HELP" {any}              (the page lists every command)
bool Parser::parseHelp(Command&) { return true; }

// open := "OPEN" ("DATABASE" | "DATA") [string | name] ["SHARED" | "EXCLUSIVE"]
bool Parser::parseOpen(Command& c) {
  if (!(eatWord("DATABASE") || eatWord("DATA"))) return fail(QStringLiteral("OPEN needs DATABASE"));
  if (peek().kind == Token::String) {
    c.target = unquoted(peek());
    ++pos_;
  } else {
    c.target = until({"SHARED", "EXCLUSIVE"});
  }
  eatWord("SHARED") || eatWord("EXCLUSIVE");
  return expectEnd();
}

// alone := "CONTINUE" | "PACK" | "REINDEX" | "QUIT"
bool Parser::parseAlone(Command&) { return expectEnd(); }

// command := print | assignment | verb ...
// A verb is its full name or a shortening of it to four letters or more;
// the table gives the rule that reads the rest.
bool Parser::parseCommand(Command& c) {
  const Token& first = peek();
  if (first.kind == Token::Punct && first.text == QLatin1String("?")) return parsePrint(c);
  if (first.kind != Token::Word) return fail(QStringLiteral("Unrecognized command verb"));
  if (isPunct("=", 1) && !(isPunct("=", 2) && peek(2).start == peek(1).end)) return parseAssignment(c);
  struct Rule {
    const char* name;
    Verb verb;
    bool (Parser::*parse)(Command&);
  };
  static constexpr Rule kRules[] = {
      {"STORE", Verb::Store, &Parser::parseStore},
      {"USE", Verb::Use, &Parser::parseUse},
      {"SELECT", Verb::Select, &Parser::parseSelect},
      {"BROWSE", Verb::Browse, &Parser::parseBrowse},
      {"LIST", Verb::List, &Parser::parseList},
      {"DISPLAY", Verb::Display, &Parser::parseList},
      {"GO", Verb::Go, &Parser::parseGo},
      {"GOTO", Verb::Go, &Parser::parseGo},
      {"SKIP", Verb::Skip, &Parser::parseSkip},
      {"LOCATE", Verb::Locate, &Parser::parseLocate},
      {"CONTINUE", Verb::Continue, &Parser::parseAlone},
      {"SEEK", Verb::Seek, &Parser::parseSeek},
      {"SET", Verb::Help, &Parser::parseSet},  // SET ORDER: the verb once ORDER is read
      {"APPEND", Verb::AppendBlank, &Parser::parseAppend},
      {"REPLACE", Verb::Replace, &Parser::parseReplace},
      {"DELETE", Verb::Delete, &Parser::parseDelete},
      {"RECALL", Verb::Recall, &Parser::parseDelete},
      {"PACK", Verb::Pack, &Parser::parseAlone},
      {"REINDEX", Verb::Reindex, &Parser::parseAlone},
      {"INDEX", Verb::IndexOn, &Parser::parseIndex},
      {"COUNT", Verb::Count, &Parser::parseCount},
      {"SUM", Verb::Sum, &Parser::parseSum},
      {"CLOSE", Verb::CloseTables, &Parser::parseClose},
      {"DO", Verb::Do, &Parser::parseDo},
      {"HELP", Verb::Help, &Parser::parseHelp},
      {"QUIT", Verb::Quit, &Parser::parseAlone},
      {"OPEN", Verb::OpenDatabase, &Parser::parseOpen},
  };
  const QString w = first.upper();
  c.verbName = w;
  ++pos_;
  for (const Rule& rule : kRules) {
    if (!abbrev(w, rule.name)) continue;
    c.verb = rule.verb;
    return (this->*rule.parse)(c);
  }
  return fail(QStringLiteral("Unrecognized command verb \"%1\"").arg(first.text), first.start + 1);
}

xbase::Status Parser::run(Command* c) {
  c->text = text_;
  if (xbase::Status s = lexCommand(text_, &toks_); !s.ok()) return s;
  if (!parseCommand(*c)) return error_;
  return {};
}

}  // namespace

xbase::Status parseCommand(const QString& text, Command* out) { return Parser(text).run(out); }

}  // namespace lumivel::command
