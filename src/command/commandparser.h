// The command language, second phase: one command line as a Command.
//
// The parser knows the verbs and their clauses; expressions are kept as the
// text the user wrote, for the expression core to compile against the table
// they run on. Verbs may be shortened to their first four letters.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "xbase/status.h"

namespace lumivel::command {

enum class Verb {
  Use, Select, Browse, List, Display, Print, Store, Go, Skip, Locate, Continue, Seek, SetOrder,
  AppendBlank, Replace, Delete, Recall, Pack, Reindex, IndexOn, Count, Sum, CloseTables,
  Do, DoForm, Help, Quit, OpenDatabase,
};

struct Command {
  Verb verb = Verb::Help;
  QString verbName;       // as the user wrote it, upper case ("LIST")
  QString text;           // the whole command
  QString target;         // USE file, SELECT area, GO target, SET ORDER tag, DO name, TAG name
  QString expr;           // ? / SEEK / SKIP / INDEX ON / SUM expression(s)
  QStringList fields;     // LIST/DISPLAY field list; SUM expressions; ? / ?? expressions
  QList<int> fieldColumns;  // 1-based column of each of `fields`
  QString forExpr;        // FOR clause
  int forColumn = 0;      // 1-based column of the FOR expression
  QString whileExpr;      // WHILE clause
  int whileColumn = 0;
  int exprColumn = 0;
  QString next;           // NEXT n
  QString record;         // RECORD n
  bool all = false;       // ALL scope
  bool rest = false;      // REST scope
  bool sameLine = false;  // ?? (no new line before the values)
  std::vector<std::pair<QString, QString>> assignments;  // REPLACE f WITH e
  QStringList toVars;     // STORE/COUNT/SUM ... TO; name = ...
  QString in;             // USE ... IN n
  QString alias;          // USE ... ALIAS a
  enum Mode { DefaultMode, Shared, Exclusive, ReadOnly } mode = DefaultMode;
  bool again = false;
  bool noWait = false;

  // A scope or condition names the records (else the command works on the
  // current record, or on all of them where that is its default).
  bool scoped() const {
    return all || rest || !next.isEmpty() || !record.isEmpty() || !forExpr.isEmpty() || !whileExpr.isEmpty();
  }
};

// Parses one command line into `out`. A failure is a syntax error (number
// 10) with what is wrong and its 1-based column; `out` then holds what was
// read before it (the verb's name, for the message).
xbase::Status parseCommand(const QString& text, Command* out);

}  // namespace lumivel::command
