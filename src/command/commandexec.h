// The command language, last phase: running a parsed command on the
// program's work areas.
//
// The interpreter numbers the work areas it uses (SELECT 0 takes the lowest
// free one) and reaches every table through the workspace of the open
// collection, so a USE of a table the program has open already selects it
// instead of opening a second copy. It closes only the tables it opened
// itself: the program's own tables stay open for its screens. Records change
// through data::RecordEdit (record locks with the one retry policy in shared
// mode); whole-table operations are the table store's crash-safe rewrites.
// Failures are handed to the installed error handler, naming the command,
// the column and what is wrong.
#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "command/commandparser.h"
#include "xbase/status.h"
#include "xbase/table.h"

namespace lumivel::command {

class Expr;
class SessionNames;

// The help page of the command window and its language.
inline constexpr int kCommandHelpContext = 6700;

// Where commands write their output.
class CommandOutput {
 public:
  virtual ~CommandOutput() = default;
  virtual void line(const QString& text) = 0;
  // ??: `text` goes on at the end of the last line written.
  virtual void sameLine(const QString& text) { line(text); }
  // Polled by long commands (LIST, REPLACE ... FOR); true stops them.
  virtual bool interrupted() { return false; }
};

class Interpreter {
 public:
  explicit Interpreter(CommandOutput* output);
  ~Interpreter();  // closes the tables this interpreter opened
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Parses and runs one command. False when it failed (the failure went to
  // the installed error handler). QUIT is the window's business: it runs as
  // nothing here.
  bool run(const QString& text);

  // Opens the grid for BROWSE; default: the command browse screen in the
  // main window. Tests replace it.
  using BrowseOpener = std::function<void(const QString& alias)>;
  void setBrowseOpener(BrowseOpener opener) { browse_ = std::move(opener); }

  int currentArea() const { return current_; }
  // Selects the open table `alias` in work area 1, as the window starts
  // (the object table of the open collection). False when it is not open.
  bool startIn(const QString& alias);
  QString currentAlias() const;
  // The memory variables: STORE ... TO, name = value, COUNT and SUM ... TO.
  const QMap<QString, xbase::Value>& variables() const { return vars_; }

  // The column-wise text of a value, as ? and LIST show it; text read in
  // the code page `mark` (xbase/codepage.h).
  static QString show(const xbase::Value& v, std::uint8_t mark = 0x03);

 private:
  // Every step below gives its failure as a Status: the dialect's error
  // number, what is wrong and, where it is known, the column in the command.
  xbase::Status execute(const Command& c);
  // The table of the current work area into `out`.
  xbase::Status table(xbase::Table** out);
  xbase::Table* currentTable() const;
  // Compiles the FOR clause of `c` when it has one; it must be logical.
  xbase::Status forClause(const Command& c, xbase::Table* t, std::unique_ptr<Expr>* cond);
  // Both: the current table into `t`, its FOR clause into `cond`.
  xbase::Status tableFor(const Command& c, xbase::Table** t, std::unique_ptr<Expr>* cond);
  // A memory variable's name as written (M.x and M->x name x), upper case;
  // "" for a name of a table's field.
  static QString variableName(const QString& written);

  xbase::Status use(const Command& c);
  xbase::Status select(const Command& c);
  xbase::Status list(const Command& c);
  xbase::Status print(const Command& c);
  xbase::Status store(const Command& c);
  xbase::Status go(const Command& c);
  xbase::Status skip(const Command& c);
  xbase::Status locate(const Command& c, bool continuing);
  xbase::Status seek(const Command& c);
  xbase::Status setOrder(const Command& c);
  xbase::Status appendBlank();
  xbase::Status replace(const Command& c);
  xbase::Status deleteRecall(const Command& c);
  xbase::Status wholeTable(const Command& c);
  xbase::Status reindexSettingAside(xbase::Table* t);
  xbase::Status countSum(const Command& c);
  xbase::Status closeTables();
  xbase::Status doProcedure(const Command& c);

  // The steps of USE.
  xbase::Status useArea(const Command& c, int* area) const;
  xbase::Status closeWorkArea(int area);
  void vacate(int* area);
  bool selectOpen(const Command& c, int area, const QString& path);
  xbase::Status open(const Command& c, int area, const QString& path);

  // Calls `visit` for each record in the command's scope (current record;
  // FOR/ALL: every record from the top; NEXT n: n from the current one;
  // REST: from the current one to the end; RECORD n: that one; WHILE: as
  // long as it holds); a failure of `visit` ends the walk with it.
  using Visit = std::function<xbase::Status(xbase::Table&)>;
  xbase::Status walk(const Command& c, xbase::Table* t, bool defaultAll, bool deletedToo, const Visit& visit);
  xbase::Status walkRecord(const Command& c, xbase::Table* t, const Expr* whileCond, const Visit& visit);
  xbase::Status walkPhysical(xbase::Table* t, const Visit& visit);
  // Lets the window breathe every 256 records; the failure when the user
  // interrupted the command.
  xbase::Status poll(int* polled);

  // The refusal when the object form is editing record `recno` of `t` (any
  // record for 0): the command leaves that record alone.
  static xbase::Status refuseEditedRecord(const xbase::Table* t, std::uint32_t recno);
  int freeArea() const;
  int areaOf(const std::string& alias) const;

  CommandOutput* out_;
  BrowseOpener browse_;
  std::map<int, std::string> areas_;  // work area number -> alias
  QSet<QString> owned_;               // aliases (upper case) this interpreter opened
  QHash<QString, xbase::OpenMode> asked_;  // the mode USE asked for, by owned alias
  int current_ = 1;
  QString locateFor_;                 // the FOR of the last LOCATE, for CONTINUE
  QString locateAlias_;
  int locateColumn_ = 0;
  QMap<QString, xbase::Value> vars_;
  SessionNames* session_ = nullptr;  // the names of the command running
};

}  // namespace lumivel::command
