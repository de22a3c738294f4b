// The command language as golden scripts (each command with the output it
// must give, errors shown as "! message"), and the command window: Enter
// and the ";" continuation, the history, QUIT, BROWSE, drops and the
// error-handler swap around each command.
#include <QApplication>
#include <QScrollBar>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <tuple>

#include "command/commandexec.h"
#include "command/commandwindow.h"
#include "command/tablebrowse.h"
#include "data/collection.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "data/upgrades.h"
#include "errors/errhand.h"
#include "misc/misc_register.h"
#include "objects/objectform.h"
#include "objects/objects_register.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/scripted_interaction.h"
#include "platform/testing.h"
#include "../sample_collection.h"
#include "../screenshot.h"
#include "../status_check.h"

using namespace lumivel;
using namespace lumivel::command;

namespace {

// Shows the window first; under a window manager the whole screen too.
void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.show = true, .waitMs = 300, .screen = true}); }

// A data folder with the collection "shop" holding the table stock:
//   1 Silver dollar  Coins   150.00  1921-05-01  sold
//   2 Penny          Coins     0.50  blank
//   3 Blue stamp     Stamps   80.00  1999-12-31
//   4 Atlas          Books   120.25  2001-02-03  (deleted)
struct Shop {
  QTemporaryDir dir;
  QString folder;
  Shop() {
    globals().reset();
    globals()._datafolder = dir.path();
    globals().global = QStringLiteral("shop");
    folder = dir.filePath("shop");
    QDir().mkpath(folder);
    QDir().mkpath(dir.filePath("sharedfiles"));
    const std::string path = (folder + "/stock.dbf").toStdString();
    MUST(xbase::Table::create(path,
                              {{"descriptio", xbase::FieldType::Character, 14},
                               {"category", xbase::FieldType::Character, 8},
                               {"value", xbase::FieldType::Numeric, 8, 2},
                               {"acquired", xbase::FieldType::Date},
                               {"sold", xbase::FieldType::Logical},
                               {"notes", xbase::FieldType::Memo}},
                              {{"category", "UPPER(category)"}}));
    std::unique_ptr<xbase::Table> t;
    MUST(xbase::Table::open(path, xbase::OpenMode::Exclusive, &t));
    struct Row { const char* d; const char* c; double v; xbase::Date a; bool sold; const char* notes; };
    const Row rows[] = {{"Silver dollar", "Coins", 150, xbase::Date::fromYmd(1921, 5, 1), true, "Morgan"},
                        {"Penny", "Coins", 0.5, {}, false, ""},
                        {"Blue stamp", "Stamps", 80, xbase::Date::fromYmd(1999, 12, 31), false, ""},
                        {"Atlas", "Books", 120.25, xbase::Date::fromYmd(2001, 2, 3), false, ""}};
    for (const Row& r : rows) {
      MUST(t->appendBlank());
      MUST(t->replace("descriptio", std::string(r.d)));
      MUST(t->replace("category", std::string(r.c)));
      MUST(t->replace("value", r.v));
      MUST(t->replace("acquired", r.a));
      MUST(t->replace("sold", r.sold));
      if (*r.notes) MUST(t->replace("notes", std::string(r.notes)));
    }
    MUST(t->go(4));
    MUST(t->markDeleted());
    MUST(t->flush());
  }
  ~Shop() {
    data::closeAll();
    globals().reset();
  }
};

// Output lines and failures of an interpreter, in order.
struct Transcript : CommandOutput {
  QStringList lines;
  void line(const QString& text) override { lines << text; }
};

// Runs a golden script: lines beginning with ". " are commands, the lines
// up to the next command are the output they must give ("! " + message
// for a failure). Compares the whole transcript.
// With `numbers`, a failure shows as "! #N message" (N the error number).
void runScript(const QString& script, Interpreter* in = nullptr, Transcript* out = nullptr, bool numbers = false) {
  Transcript own;
  Transcript& t = out ? *out : own;
  std::unique_ptr<Interpreter> made;
  if (!in) {
    made = std::make_unique<Interpreter>(&t);
    made->setBrowseOpener([&t](const QString& alias) { t.lines << "(browse " + alias + ")"; });
    in = made.get();
  }
  ScopedErrorHandler failures([&t, numbers](const ErrorInfo& e) {
    t.lines << "! " + (numbers ? QStringLiteral("#%1 ").arg(e.number) : QString()) + e.message;
  });
  QStringList want, got;
  for (const QString& raw : script.split('\n')) {
    const QString line = raw.trimmed().isEmpty() ? QString() : raw;
    if (line.isEmpty()) continue;
    want << line;
    if (line.startsWith(". ")) {
      got << line;
      t.lines.clear();
      in->run(line.mid(2));
      got << t.lines;
    }
  }
  if (got != want) {
    QString diff;
    for (int i = 0; i < std::max(want.size(), got.size()); ++i) {
      const QString w = i < want.size() ? want[i] : "<none>";
      const QString g = i < got.size() ? got[i] : "<none>";
      diff += (w == g ? "   " : "-> ") + g + (w == g ? QString() : "   [expected] " + w) + "\n";
    }
    QFAIL(qPrintable("transcript differs:\n" + diff));
  }
}

}  // namespace

class CommandTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    misc::registerMiscScreens();
    registerObjectsScreens();
    data::setLockRetryScale(0.01);
  }
  void cleanup() {
    data::closeAll();
    setInteraction(nullptr);
  }

  // Opening, listing with fields and FOR, moving, ? over the current record,
  // the order and SEEK. Deleted records are not listed.
  void scriptReading() {
    Shop shop;
    runScript(R"(
. USE stock
. LIST
Record# descriptio     category    value acquired   sold notes
      1 Silver dollar  Coins      150.00 05/01/1921 .T.  Memo
      2 Penny          Coins        0.50   /  /     .F.  memo
      3 Blue stamp     Stamps      80.00 12/31/1999 .F.  memo
. LIST descriptio FOR value > 100
Record# descriptio
      1 Silver dollar
. LIST descriptio, value * 2 FOR category = "Coins" .AND. .NOT. sold
Record# descriptio      value * 2
      2 Penny                   1
. GO 3
. ? value * 2
160
. ? "<" + ALLTRIM(descriptio) + ">"
<Blue stamp>
. GO BOTTOM
. DISPLAY descriptio
Record# descriptio
      3 Blue stamp
. SKIP -1
. DISPLAY descriptio
Record# descriptio
      2 Penny
. GO TOP
. LIST descriptio NEXT 2
Record# descriptio
      1 Silver dollar
      2 Penny
. SET ORDER TO category
. SEEK "STAMPS"
. DISPLAY descriptio
Record# descriptio
      3 Blue stamp
. SEEK "TOYS"
No find
. LOCATE FOR value < 100
Record = 2
. CONTINUE
Record = 3
. CONTINUE
End of LOCATE scope
. COUNT FOR category = "Coins" TO coins
2 records
. SUM value, value * 2 TO total, twice
230.5  461
. ? twice
461
)");
  }

  // Changes: REPLACE with FOR and with several fields, APPEND BLANK, DELETE,
  // RECALL (which reaches deleted records), PACK, INDEX ON, and the file as
  // an outside reader sees it afterwards.
  void scriptChanging() {
    Shop shop;
    runScript(R"(
. USE stock
. REPLACE value WITH value * 1.1 FOR category = "Coins"
2 records replaced
. LIST value
Record#    value
      1   165.00
      2     0.55
      3    80.00
. APPEND BLANK
. REPLACE descriptio WITH "Globe", category WITH "Maps", value WITH 12
. DISPLAY descriptio, category, value
Record# descriptio     category    value
      5 Globe          Maps        12.00
. DELETE FOR value < 1
1 record deleted
. COUNT
3 records
. RECALL FOR category = "Books"
1 record recalled
. PACK
4 records in the table
. INDEX ON UPPER(descriptio) TAG descr
. LIST descriptio
Record# descriptio
      3 Atlas
      2 Blue stamp
      4 Globe
      1 Silver dollar
)");
    data::closeAll();
    std::unique_ptr<xbase::Table> t;
    MUST(xbase::Table::open((shop.folder + "/stock.dbf").toStdString(), xbase::OpenMode::ReadOnly, &t));
    QCOMPARE(t->recordCount(), 4u);
    MUST(t->go(4));
    QCOMPARE(QString::fromStdString(t->trimmed("descriptio")), QString("Globe"));
    QCOMPARE(t->getNumber("value"), 12.0);
  }

  // Where the record pointer ends after each scope, as the dialect has it:
  // NEXT n on the last record in scope (at the end when the table ran
  // out first), WHILE on the first record that fails it, RECORD n on n, no
  // scope on the current record; ALL, REST and FOR at the end of the table.
  // A REPLACE ... NEXT 1 followed by a plain REPLACE changes one record
  // twice. In index order NEXT follows the index.
  void scriptScopesAndThePointer() {
    Shop shop;
    runScript(R"(
. USE stock
. APPEND BLANK
. REPLACE descriptio WITH "Globe", category WITH "Maps", value WITH 12
. APPEND BLANK
. REPLACE descriptio WITH "Old map", category WITH "Maps", value WITH 30
. GO 1
. LIST descriptio NEXT 2
Record# descriptio
      1 Silver dollar
      2 Penny
. ? RECNO()
2
. GO 5
. LIST descriptio NEXT 5
Record# descriptio
      5 Globe
      6 Old map
. DISPLAY descriptio
Record# descriptio
! DISPLAY: End of file encountered
. GO 2
. LIST descriptio REST
Record# descriptio
      2 Penny
      3 Blue stamp
      5 Globe
      6 Old map
. ? RECNO()
7
. GO 1
. LIST descriptio WHILE category = "Coins"
Record# descriptio
      1 Silver dollar
      2 Penny
. ? RECNO()
3
. GO 2
. LIST descriptio FOR value > 50
Record# descriptio
      1 Silver dollar
      3 Blue stamp
. ? RECNO()
7
. GO 3
. DISPLAY descriptio
Record# descriptio
      3 Blue stamp
. ? RECNO()
3
. DISPLAY descriptio ALL
Record# descriptio
      1 Silver dollar
      2 Penny
      3 Blue stamp
      5 Globe
      6 Old map
. ? RECNO()
7
. LIST descriptio RECORD 5
Record# descriptio
      5 Globe
. ? RECNO()
5
. GO 1
. LIST descriptio NEXT 3 FOR category = "Coins"
Record# descriptio
      1 Silver dollar
      2 Penny
. ? RECNO()
3
. GO 1
. COUNT WHILE value > 100
1 record
. ? RECNO()
2
. GO 2
. REPLACE value WITH 1 NEXT 1
1 record replaced
. REPLACE value WITH value + 1
. ? RECNO(), value
2 2
. GO 3
. ? value
80
. GO 1
. SUM value NEXT 2
152
. ? RECNO()
2
. DELETE NEXT 1
1 record deleted
. ? RECNO(), DELETED()
2 .T.
. RECALL NEXT 1
1 record recalled
. SET ORDER TO category
. GO TOP
. LIST descriptio NEXT 3
Record# descriptio
      1 Silver dollar
      2 Penny
      5 Globe
. ? RECNO()
5
. LIST descriptio NEXT 2 ALL
! LIST, column 24: ALL: a command takes one scope (ALL, NEXT, REST or RECORD)
. LIST descriptio WHILE value
Record# descriptio
! LIST, column 23: The WHILE expression is not logical
. LIST descriptio RECORD 99
Record# descriptio
! LIST, column 24: Record 99 is out of range
)");
  }

  // ? and ?? take a list of expressions; ?? goes on on the same line. An
  // error in any of them shows nothing, and its message names the
  // expression and one column, once.
  void scriptPrintLists() {
    Shop shop;
    runScript(R"S(
. USE stock
. ? value, UPPER(category), sold
150 COINS    .T.
. ?? "and", 1 + 1
and 2
. ? value, 2 * * 3
! ?, column 14: Syntax error. Unexpected character '*' in "2 * * 3"
. ? value, nosuch
! ?, column 10: Variable 'NOSUCH' is not found in "nosuch"
. ? value,
! ?, column 9: Missing expression after ,
)S");
  }

  // Another program's table in code page 1251 (mark 0xC9): its text shows
  // as that code page has it, typed text goes in in that code page, and what
  // the code page cannot hold is refused.
  void otherCodePagesAreShownAndWrittenInTheirOwn() {
    Shop shop;
    const std::string path = (shop.folder + "/kasse.dbf").toStdString();
    MUST(xbase::Table::create(path, {{"name", xbase::FieldType::Character, 12}}));
    {
      std::unique_ptr<xbase::Table> t;
      MUST(xbase::Table::open(path, xbase::OpenMode::Exclusive, &t));
      MUST(t->appendBlank());
      MUST(t->replace("name", std::string("\xE0\xEC\xE1\xF3\xEB\xE0\xF2\xEE\xF0\xED\xEE")));
    }
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(29));
    QVERIFY(f.write("\xC9", 1) == 1);
    f.close();
    runScript(QString::fromUtf8(R"S(
. USE kasse
. ? name, LEN(TRIM(name))
амбулаторно  11
. REPLACE name WITH 'Київ'
. ? name = 'Київ'
.T.
. REPLACE name WITH 'Київ 中文'
! REPLACE, column 19: Cannot store 中文 in a table of code page cp1251
)S"));
    data::closeAll();
    std::unique_ptr<xbase::Table> t;
    MUST(xbase::Table::open(path, xbase::OpenMode::ReadOnly, &t));
    MUST(t->go(1));
    QCOMPARE(t->trimmed("name"), std::string("\xCA\xE8\xBF\xE2"));
  }

  // Errors name the command, the column where it applies and what is wrong;
  // nothing is changed by a command that fails before it starts.
  void scriptErrors() {
    Shop shop;
    const QByteArray before = [&] {
      QFile f(shop.folder + "/stock.dbf");
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    runScript(R"(
. LIST
! LIST: No table is open in the current work area
. USE nothere
! USE: File 'nothere.dbf' does not exist
. USE stock
. FROB 1
! FROB, column 1: Unrecognized command verb "FROB"
. LIST FOR foo > 1
! LIST, column 10: Variable 'FOO' is not found in "foo > 1"
. REPLACE value WITH "x" FOR .T.
! REPLACE, column 20: Data type mismatch: VALUE is numeric (0 records replaced before)
. REPLACE nosuch WITH 1
! REPLACE, column 9: Field NOSUCH is not found
. GO 99
! GO, column 4: Record 99 is out of range
. SEEK "X"
! SEEK: Table has no index order set
. ? [unterminated
! ?, column 3: Unterminated string
. DO nosuchthing
! DO, column 4: Procedure nosuchthing is not found
. OPEN DATABASE "/tmp/x.dbc"
! OPEN: /tmp/x.dbc is a database container; this program has none of its own and opens free tables only: USE a .dbf file instead
. USE
. SELECT stock
! SELECT, column 8: Alias STOCK is not found
)");
    QFile f(shop.folder + "/stock.dbf");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
  }

  // Each failure carries the dialect's error number: the command's own
  // (no table, range, scope, names) and the store's (an unknown tag).
  void scriptErrorNumbers() {
    Shop shop;
    Transcript t;
    Interpreter in(&t);
    runScript(R"(
. LIST
! #52 LIST: No table is open in the current work area
. USE nothere
! #1 USE: File 'nothere.dbf' does not exist
. ? [open
! #10 ?, column 3: Unterminated string
. FROB
! #10 FROB, column 1: Unrecognized command verb "FROB"
. LIST FOR
! #10 LIST, column 9: Missing expression after FOR
. USE stock IN zz
! #13 USE: Alias zz is not found
. USE stock
. USE stock IN 0 AGAIN ALIAS stock
! #24 USE: Alias name STOCK is already in use
. SELECT nothere
! #13 SELECT, column 8: Alias NOTHERE is not found
. GO 99
! #5 GO, column 4: Record 99 is out of range
. LIST RECORD 9
Record# descriptio     category    value acquired   sold notes
! #5 LIST, column 13: Record 9 is out of range
. SKIP x
! #11 SKIP, column 6: SKIP needs a whole number
. GO TOP
. SKIP -1
. SKIP -1
! #38 SKIP: Beginning of file encountered
. CONTINUE
! #42 CONTINUE: CONTINUE without a LOCATE in this work area
. SEEK "X"
! #26 SEEK: Table has no index order set
. SET ORDER TO nosuch
! #1683 SET, column 14: Index tag is not found: nosuch
. REPLACE nosuch WITH 1
! #12 REPLACE, column 9: Field NOSUCH is not found
. REPLACE value WITH "x" FOR .T.
! #9 REPLACE, column 20: Data type mismatch: VALUE is numeric (0 records replaced before)
. COUNT TO a, b
! #11 COUNT: TO names 2 variables for 1 results
. LIST WHILE descriptio
Record# descriptio     category    value acquired   sold notes
! #9 LIST, column 12: The WHILE expression is not logical
. DO nosuchthing
! #1 DO, column 4: Procedure nosuchthing is not found
. OPEN DATABASE x
! #1 OPEN: x is a database container; this program has none of its own and opens free tables only: USE a .dbf file instead
. GO BOTTOM
. SKIP
. SKIP
! #4 SKIP: End of file encountered
. DELETE
! #4 DELETE: End of file encountered
)", &in, &t, true);
  }

  // Names in expressions: fields of the selected table first, then memory
  // variables (STORE, =, COUNT ... TO; M. passes a field of the same name
  // by), then alias.field / alias->field of another work area, by alias or
  // area letter; memos as text, in FOR clauses too. Errors give the xBase
  // number and the column of the name or operator at fault.
  void scriptNames() {
    Shop shop;
    {
      std::unique_ptr<xbase::Table> t;
      const std::string path = (shop.folder + "/rates.dbf").toStdString();
      MUST(xbase::Table::create(path, {{"code", xbase::FieldType::Character, 6},
                                       {"factor", xbase::FieldType::Numeric, 5, 2},
                                       {"remark", xbase::FieldType::Memo}}));
      MUST(xbase::Table::open(path, xbase::OpenMode::Exclusive, &t));
      for (auto [code, factor, remark] : {std::tuple{"LOW", 0.5, ""}, std::tuple{"HIGH", 2.0, "dear things"}}) {
        MUST(t->appendBlank());
        MUST(t->replace("code", std::string(code)));
        MUST(t->replace("factor", factor));
        if (*remark) MUST(t->replace("remark", std::string(remark)));
      }
      MUST(t->flush());
    }
    Transcript t;
    Interpreter in(&t);
    runScript(R"S(
. USE stock
. SELECT 0
. USE rates ALIAS r
. GO 2
. SELECT stock
. STORE 100 TO limit, cap
. LIST descriptio FOR value > limit
Record# descriptio
      1 Silver dollar
. floor = 50
. COUNT FOR value > floor .AND. value < cap TO mid
1 record
. ? mid * 2
2
. GO 1
. ? r->factor * value
300
. ? TRIM(r.code) + "/" + TRIM(B.code)
HIGH/HIGH
. ? r->remark
dear things
. LIST descriptio FOR "Morgan" $ notes .AND. "dear" $ r->remark
Record# descriptio
      1 Silver dollar
. value = 3
. GO 1
. ? value
150
. ? M.value + m->limit
103
. REPLACE value WITH value + M.value FOR "organ" $ notes
1 record replaced
. GO 1
. ? value
153
. ? nosuch + 1
! #12 ?, column 3: Variable 'NOSUCH' is not found in "nosuch + 1"
. ? descriptio + limit
! #107 ?, column 14: Operator/operand type mismatch in "descriptio + limit"
. LIST FOR sold .AND. zz->code = "X"
! #13 LIST, column 21: Alias 'ZZ' is not found in "sold .AND. zz->code = "X""
. LIST FOR notes
Record# descriptio     category    value acquired   sold notes
! #9 LIST, column 10: The FOR expression is not logical
. SUM notes
! #9 SUM, column 5: notes is not numeric
. STORE 1 TO r.code
! #10 STORE, column 12: r.code is no memory variable name (REPLACE changes fields)
. ? 1 / (cap - 100)
! #1307 ?, column 5: Division by zero in "1 / (cap - 100)"
)S", &in, &t, true);
    QCOMPARE(in.variables().value("CAP"), xbase::Value(100.0));
  }

  // A memo that cannot be read stops a FOR clause over it with the store's
  // error, instead of counting as empty.
  void damagedMemoInAForClauseIsAnError() {
    Shop shop;
    {
      QFile fpt(shop.folder + "/stock.fpt");
      QVERIFY(fpt.open(QIODevice::ReadWrite));
      QByteArray bytes = fpt.readAll();
      const qsizetype at = bytes.indexOf("Morgan");
      QVERIFY(at > 8);
      bytes.replace(at - 4, 4, QByteArray("\x7f\xff\xff\xff", 4));  // a length past the file's end
      QVERIFY(fpt.seek(0));
      QCOMPARE(fpt.write(bytes), bytes.size());
    }
    Transcript t;
    Interpreter in(&t);
    QList<ErrorInfo> errors;
    ScopedErrorHandler h([&](const ErrorInfo& e) { errors << e; });
    in.run("USE stock");
    in.run("COUNT FOR \"Morgan\" $ notes TO found");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].number, int(xbase::Err::MemoDamaged));
    QVERIFY2(errors[0].message.startsWith("COUNT, column 22: Memo file is damaged"), qPrintable(errors[0].message));
    QVERIFY(!in.variables().contains("FOUND"));
  }

  // A table kept read-only by nothing but another program's index file
  // beside it: REINDEX sets the file aside, rebuilds the table's own tags and
  // opens it again as USE asked, writable. Opened NOUPDATE it stays as asked.
  void reindexSetsOtherProgramsIndexFilesAside() {
    Shop shop;
    {
      QFile idx(shop.folder + "/STOCK.IDX");
      QVERIFY(idx.open(QIODevice::WriteOnly));
      QVERIFY(idx.write(QByteArray(1024, '\0')) == 1024);
    }
    Transcript t;
    Interpreter in(&t);
    QStringList failures;
    ScopedErrorHandler h([&](const ErrorInfo& e) { failures << e.message; });
    in.run("USE stock NOUPDATE");
    in.run("REINDEX");
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains("opened exclusively"), qPrintable(failures[0]));  // the store refuses, as before
    QVERIFY(QFile::exists(shop.folder + "/STOCK.IDX"));
    in.run("USE stock SHARED");
    QVERIFY(t.lines.contains("STOCK is open read-only"));
    t.lines.clear();
    in.run("SET ORDER TO category");
    in.run("REINDEX");
    QVERIFY2(failures.size() == 1, qPrintable(failures.join('\n')));
    QCOMPARE(t.lines, QStringList{"Set aside as STOCK.IDX.old: an index file of another program, not kept up to date here"});
    QVERIFY(!QFile::exists(shop.folder + "/STOCK.IDX"));
    QVERIFY(QFile::exists(shop.folder + "/STOCK.IDX.old"));
    xbase::Table* stock = data::area("stock");
    QVERIFY(stock);
    QCOMPARE(stock->mode(), xbase::OpenMode::Shared);
    QCOMPARE(QString::fromStdString(stock->order()).toLower(), QString("category"));
    in.run("REPLACE value WITH 1 FOR category = \"Stamps\"");
    QVERIFY2(failures.size() == 1, qPrintable(failures.join('\n')));
    in.run("SEEK \"STAMPS\"");
    in.run("? value");
    QCOMPARE(t.lines.last(), QString("1"));
  }

  // In shared mode REPLACE computes the new value from the record as the
  // lock reads it: another user's change in between is not written over.
  void sharedReplaceReadsTheRecordUnderItsLock() {
    Shop shop;
    Transcript t;
    Interpreter in(&t);
    QStringList failures;
    ScopedErrorHandler h([&](const ErrorInfo& e) { failures << e.message; });
    in.run("USE stock SHARED");
    in.run("? value");
    QCOMPARE(t.lines.value(0), QString("150"));
    {
      std::unique_ptr<xbase::Table> other;
      MUST(xbase::Table::open((shop.folder + "/stock.dbf").toStdString(), xbase::OpenMode::Shared, &other));
      MUST(other->go(1));
      MUST(other->lockCurrent());
      MUST(other->replace("value", 500.0));
      MUST(other->unlockAll());
    }
    in.run("REPLACE value WITH value + 1");
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
    data::closeAll();
    std::unique_ptr<xbase::Table> check;
    MUST(xbase::Table::open((shop.folder + "/stock.dbf").toStdString(), xbase::OpenMode::ReadOnly, &check));
    MUST(check->go(1));
    QCOMPARE(check->getNumber("value"), 501.0);
  }

  // A REPLACE ... FOR that meets a record locked by another user stops
  // there and says how many records it changed.
  void replaceStoppedByALockSaysHowManyChanged() {
    Shop shop;
    std::unique_ptr<xbase::Table> other;
    Transcript t;
    Interpreter in(&t);
    ScopedErrorHandler failures([&t](const ErrorInfo& e) { t.lines << "! " + e.message; });
    in.run("USE stock SHARED");
    MUST(xbase::Table::open((shop.folder + "/stock.dbf").toStdString(), xbase::OpenMode::Shared, &other));
    MUST(other->lockRecord(2));
    in.run("REPLACE value WITH 1 FOR .T.");
    QCOMPARE(t.lines.size(), 1);
    QVERIFY2(t.lines[0].startsWith("! REPLACE: record 2:"), qPrintable(t.lines[0]));
    QVERIFY2(t.lines[0].endsWith("(1 record replaced before)"), qPrintable(t.lines[0]));
    MUST(other->unlockAll());
    MUST(other->go(1));
    QCOMPARE(other->getNumber("value"), 1.0);
    MUST(other->go(3));
    QCOMPARE(other->getNumber("value"), 80.0);
  }

  // Work areas: SELECT 0 takes a free one, USE ... IN opens without leaving
  // the current area, ALIAS and AGAIN give a second name; a table the
  // program has open is selected, not opened again, and never closed here.
  void workAreas() {
    Shop shop;
    MUST(data::workspace().use((shop.folder + "/stock.dbf").toStdString(), xbase::OpenMode::Shared, "stock"));
    Transcript t;
    Interpreter in(&t);
    runScript(R"(
. USE stock
. ? ALLTRIM(descriptio)
Silver dollar
. USE
! USE: STOCK is kept open by the program; it is not closed from here
. SELECT 0
. USE stock AGAIN ALIAS second SHARED
. GO 3
. SELECT stock
. ? ALLTRIM(descriptio)
Silver dollar
. SELECT second
. ? ALLTRIM(descriptio)
Blue stamp
. CLOSE TABLES
. SELECT second
! SELECT, column 8: Alias SECOND is not found
)", &in, &t);
    QVERIFY(data::area("stock"));
  }

  // DO runs any registered procedure; COUNT/SUM reach memory variables.
  void doRunsProceduresByName() {
    int ran = 0;
    registerProcedure("cmdtest_proc", [&ran] { ++ran; });
    runScript(R"(
. DO cmdtest_proc
. do CMDTEST_PROC
)");
    QCOMPARE(ran, 2);
  }

  // LIST streams its lines and stops when interrupted (Escape in the window).
  void listStopsWhenInterrupted() {
    Shop shop;
    struct Stopping : Transcript {
      bool interrupted() override { return lines.size() >= 2; }
    } t;
    Interpreter in(&t);
    QStringList failures;
    ScopedErrorHandler h([&](const ErrorInfo& e) { failures << e.message; });
    in.run("USE stock");
    in.run("LIST descriptio");
    QCOMPARE(t.lines, QStringList({"Record# descriptio", "      1 Silver dollar"}));
    QCOMPARE(failures, QStringList({"LIST: Interrupted"}));
  }

  // A table of another program's making that lacks its memo file opens
  // read-only with the store's warning shown; changing it is refused.
  void useShowsTheStoresWarnings() {
    Shop shop;
    QVERIFY(QFile::remove(shop.folder + "/stock.fpt"));
    Transcript t;
    Interpreter in(&t);
    QStringList failures;
    ScopedErrorHandler h([&](const ErrorInfo& e) { failures << e.message; });
    in.run("USE stock");
    QCOMPARE(t.lines.size(), 2);
    QVERIFY2(t.lines[0].startsWith("Warning: ") && t.lines[0].contains("memo", Qt::CaseInsensitive),
             qPrintable(t.lines[0]));
    QCOMPARE(t.lines[1], QString("STOCK is open read-only"));
    in.run("REPLACE value WITH 1");
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].startsWith("REPLACE: record 1:"), qPrintable(failures[0]));
  }

  // On the seeded Sample collection, opened as the program opens it: USE
  // selects the program's object table, LIST reads it, and DO upto204 finds
  // nothing to add and leaves the collection open again.
  void sampleCollectionAndAnUpgrade() {
    QTemporaryDir dir;
    openSampleCollection(dir);
    QStringList failures;
    ScopedErrorHandler h([&](const ErrorInfo& e) { failures << e.message; });
    data::registerUpgradeProcedures();
    xbase::Table* program = data::area("object");
    QVERIFY(program);
    const QString object = QString::fromStdString(program->path());
    const QByteArray before = [&] { QFile f(object); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    Transcript t;
    Interpreter in(&t);
    in.run("USE object");
    in.run("COUNT FOR value > 100 TO dear");
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
    QVERIFY(in.variables().value("DEAR") != xbase::Value(0.0));
    t.lines.clear();
    in.run("LIST descriptio FOR value > 100");
    QCOMPARE(t.lines.size(), 1 + int(std::get<double>(in.variables().value("DEAR"))));
    in.run("DO upto204");
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
    QVERIFY(data::area("object"));
    QFile f(object);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // A memo named in the list shows its text; the reopened collection
    // stands on its first object again.
    QVERIFY2(!t.lines.last().endsWith("Memo"), qPrintable(t.lines.last()));
    in.run("DISPLAY descriptio");
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
    QVERIFY2(t.lines.last().startsWith("      1 Sterling silver teapot"), qPrintable(t.lines.last()));
    data::closeAll();
    globals().reset();
  }

  // ---- The window --------------------------------------------------------------

  // Enter at the end of a line ending in ";" opens a new line; Enter there
  // runs both lines as one command, kept in the history as typed. The same
  // command twice in a row is kept once; a line of the history runs again.
  void enterContinuationAndHistory() {
    Shop shop;
    auto scripted = std::make_unique<ScriptedInteraction>();
    ScriptedInteraction* answers = scripted.get();
    setInteraction(std::move(scripted));
    CommandWindow w;
    w.show();
    QPlainTextEdit* edit = w.editBox();
    QTest::keyClicks(edit, "LIST descriptio;");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->toPlainText(), QString("LIST descriptio;\n"));
    QVERIFY(w.commandbuffer().isEmpty());
    // USE first, on the line above: Enter on it runs it alone.
    QTest::keyClicks(edit, "FOR value > 100");
    edit->moveCursor(QTextCursor::Start);
    edit->insertPlainText("USE stock\n");
    edit->moveCursor(QTextCursor::Start);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(w.commandbuffer(), QString("USE stock\r"));
    QTest::keyClicks(edit, "LIST descriptio;");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "  FOR value > 100");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(w.command(), QString("LIST descriptio   FOR value > 100"));
    QCOMPARE(w.commandbuffer(), QString("USE stock\rLIST descriptio;\r  FOR value > 100\r"));
    QCOMPARE(w.outputPane()->toPlainText(), QString("Record# descriptio\n      1 Silver dollar"));
    QCOMPARE(edit->toPlainText(), QString("USE stock\nLIST descriptio;\n  FOR value > 100\n"));
    QCOMPARE(edit->textCursor().position(), int(edit->toPlainText().size()));
    // Twice in a row: once in the history.
    for (int i = 0; i < 2; ++i) {
      QTest::keyClicks(edit, "? 1 + 1");
      QTest::keyClick(edit, Qt::Key_Return);
    }
    QCOMPARE(w.commandbuffer().count("? 1 + 1"), 1);
    QVERIFY(w.outputPane()->toPlainText().endsWith("2\n2"));
    // ?? goes on on the last line of the output.
    w.runcommand("? \"total:\", 2");
    w.runcommand("?? \" and\", 3");
    QVERIFY2(w.outputPane()->toPlainText().endsWith("\ntotal: 2 and 3"), qPrintable(w.outputPane()->toPlainText()));
    // The second line of the history is the continued LIST: Enter on it
    // runs the whole command again, and it is added again (it differs from
    // the last command).
    edit->moveCursor(QTextCursor::Start);
    edit->moveCursor(QTextCursor::Down);
    w.outputPane()->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(w.outputPane()->toPlainText(), QString("Record# descriptio\n      1 Silver dollar"));
    QVERIFY(w.commandbuffer().endsWith("? 1 + 1\rLIST descriptio;\r  FOR value > 100\r"));
    QVERIFY2(answers->asked().isEmpty(), qPrintable(answers->asked().value(0).text));
    keepShot(&w, "command_window");
  }

  // QUIT in any case closes the command window only.
  void quitClosesOnlyTheWindow() {
    QWidget main;
    main.show();
    QPointer<CommandWindow> w = new CommandWindow;
    w->show();
    QTest::keyClicks(w->editBox(), "quit");
    QTest::keyClick(w->editBox(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);
    QVERIFY(main.isVisible());
  }

  // BROWSE opens the grid inside the main window without waiting; the
  // command window takes the next command while the grid is open, and an
  // edit in the grid changes the record.
  void browseOpensInTheMainWindow() {
    Shop shop;
    QWidget main;
    auto* mdi = new QMdiArea(&main);
    main.resize(900, 600);
    mdi->resize(900, 600);
    setScreenHost(&main, mdi);
    main.show();
    CommandWindow w;
    w.show();
    w.runcommand("USE stock");
    w.runcommand("BROWSE");
    QCOMPARE(mdi->subWindowList().size(), 1);
    auto* browse = mdi->subWindowList()[0]->findChild<TableBrowse*>();
    QVERIFY(browse);
    QCOMPARE(browse->windowTitle(), QString("STOCK"));
    QAbstractItemModel* m = browse->grid()->model();
    QCOMPARE(m->rowCount(), 4);
    // Sized to its columns and rows, inside the main window's room.
    QCoreApplication::processEvents();
    QMdiSubWindow* frame = mdi->subWindowList()[0];
    QVERIFY2(mdi->viewport()->rect().contains(frame->geometry()), qPrintable(QString("%1x%2").arg(frame->width()).arg(frame->height())));
    QCOMPARE(browse->grid()->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(browse->grid()->verticalScrollBar()->maximum(), 0);
    QVERIFY(frame->width() < 800);
    QCOMPARE(m->data(m->index(0, 0)).toString(), QString("Silver dollar"));
    QCOMPARE(m->headerData(3, Qt::Vertical).toString(), QString("4 *"));
    QVERIFY(m->setData(m->index(1, 2), "2.75"));
    QTest::keyClicks(w.editBox(), "? value");
    QTest::keyClick(w.editBox(), Qt::Key_Return);
    QCOMPARE(w.outputPane()->toPlainText(), QString("2.75"));
    mdi->subWindowList()[0]->resize(700, 300);
    keepShot(&main, "command_browse");
    setScreenHost(nullptr, nullptr);
  }

  // A dropped .fpt opens the table of that name in a free work area and
  // browses it, each command in the history; a dropped database container
  // gets a clear message; other files do nothing.
  void dropsOpenTables() {
    Shop shop;
    auto scripted = std::make_unique<ScriptedInteraction>();
    ScriptedInteraction* answers = scripted.get();
    answers->answerMessage(MsgAnswer::Ok);
    setInteraction(std::move(scripted));
    QStringList browsed;
    CommandWindow w;
    w.interpreter()->setBrowseOpener([&](const QString& alias) { browsed << alias; });
    w.show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/elsewhere/a.txt"), QUrl::fromLocalFile(shop.folder + "/stock.fpt")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.editBox()->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::LinkAction);  // file lists are offered as links
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.editBox()->viewport(), &drop);
    QVERIFY2(answers->asked().isEmpty(), qPrintable(answers->asked().value(0).text + " / " + w.commandbuffer()));
    QCOMPARE(browsed, QStringList({"STOCK"}));
    QCOMPARE(w.commandbuffer(),
             QString("SELECT 0\rUSE \"%1/stock.dbf\" AGAIN\rBROWSE\r").arg(shop.folder));
    QVERIFY(answers->asked().isEmpty());
    QVERIFY(!w.dropPath("/elsewhere/notes.txt"));
    QVERIFY(w.dropPath("/elsewhere/Inventory.DCT"));
    QCOMPARE(answers->asked(QuestionKind::Message).size(), 1);
    QVERIFY(answers->asked()[0].text.contains("Inventory.dbc is a database container"));
    QVERIFY(w.commandbuffer().endsWith("OPEN DATABASE \"/elsewhere/Inventory.dbc\"\r"));
  }

  // Around each command the window's handler shows failures as a message
  // with the exclamation icon; afterwards the handler installed before is
  // back, whether the command failed or not. A failed command is still in
  // the history.
  void errorHandlerIsSwappedAroundEachCommand() {
    Shop shop;
    QStringList global;
    setErrorHandler([&](const ErrorInfo& e) { global << e.message; });
    auto scripted = std::make_unique<ScriptedInteraction>();
    ScriptedInteraction* answers = scripted.get();
    answers->answerMessage(MsgAnswer::Ok);
    setInteraction(std::move(scripted));
    CommandWindow w;
    w.show();
    QTest::keyClicks(w.editBox(), "LIST FOR nosuch = 1");
    QTest::keyClick(w.editBox(), Qt::Key_Return);
    QCOMPARE(answers->asked(QuestionKind::Message).size(), 1);
    const Question q = answers->asked(QuestionKind::Message)[0];
    QCOMPARE(q.icon, MsgIcon::Exclamation);
    QCOMPARE(q.text, QString("LIST: No table is open in the current work area"));
    QVERIFY(global.isEmpty());
    QCOMPARE(w.commandbuffer(), QString("LIST FOR nosuch = 1\r"));
    reportError({1, "after a failed command", {}, {}, 0});
    QTest::keyClicks(w.editBox(), "? 1");
    QTest::keyClick(w.editBox(), Qt::Key_Return);
    reportError({1, "after a good command", {}, {}, 0});
    QCOMPARE(global, QStringList({"after a failed command", "after a good command"}));
    QCOMPARE(answers->asked(QuestionKind::Message).size(), 1);
    setErrorHandler({});
  }

  // Over the Sample collection with the object form open in the main
  // window: the window starts on the object table; a failed command's box
  // sits over the command window, and when it closes (its parent gets the
  // activation back, as on screen) the command line has the focus, so the
  // object form never takes it and the order set stays.
  void failedCommandKeepsTheOrderAndTheFocus() {
    QTemporaryDir dir;
    openSampleCollection(dir);
    QWidget main;
    auto* mdi = new QMdiArea(&main);
    main.resize(1400, 900);
    mdi->resize(1400, 900);
    setScreenHost(&main, mdi);
    main.show();
    openScreen("object");
    QVERIFY(objects::ObjectForm::openForms().size() == 1);
    auto scripted = std::make_unique<ScriptedInteraction>();
    ScriptedInteraction* answers = scripted.get();
    setInteraction(std::move(scripted));
    QPointer<CommandWindow> window = new CommandWindow(&main);
    CommandWindow& w = *window;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.editBox()->setFocus();
    QCOMPARE(w.interpreter()->currentAlias(), QString("OBJECT"));
    auto type = [&](const QString& command) {
      QTest::keyClicks(w.editBox(), command);
      QTest::keyClick(w.editBox(), Qt::Key_Return);
      // A real box gives the activation back to its parent as it closes.
      if (!answers->asked().isEmpty() && answers->asked().last().over) {
        QWidget* over = answers->asked().last().over->window();
        over->activateWindow();
        QApplication::setActiveWindow(over);
        answers->clear();
      }
      QCoreApplication::processEvents();
    };
    auto top = [&] {
      w.outputPane()->clear();
      type("GO TOP");
      type("DISPLAY id, category");
      return w.outputPane()->toPlainText();
    };
    type("SET ORDER TO category");
    const QString inCategoryOrder = top();
    answers->answerMessage(MsgAnswer::Ok);
    type("FOO");
    QCOMPARE(top(), inCategoryOrder);
    QVERIFY2(!inCategoryOrder.contains("      1 "), qPrintable(inCategoryOrder));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.editBox()));
    // The box itself: over the command window.
    answers->answerMessage(MsgAnswer::Ok);
    QTest::keyClicks(w.editBox(), "GO 99999");
    QTest::keyClick(w.editBox(), Qt::Key_Return);
    QCOMPARE(answers->asked().size(), 1);
    QCOMPARE(answers->asked()[0].over.data(), static_cast<QWidget*>(&w));
    w.resize(700, 400);
    w.move(200, 150);
    keepShot(&w, "command_over_form");
    // The object table is wider than the main window: the grid takes the
    // room there is and no more.
    w.runcommand("BROWSE");
    QCoreApplication::processEvents();
    QMdiSubWindow* grid = nullptr;
    for (QMdiSubWindow* sub : mdi->subWindowList())
      if (sub->findChild<TableBrowse*>()) grid = sub;
    QVERIFY(grid);
    QVERIFY(mdi->viewport()->rect().contains(grid->geometry()));
    QVERIFY2(grid->width() > 1200, qPrintable(QString::number(grid->width())));
    keepShot(&main, "command_browse_objects");
    w.close();
    closeAllScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setScreenHost(nullptr, nullptr);
    data::closeAll();
    globals().reset();
  }

  // The menu entry's screen name opens one command window, captioned "Command".
  void openedByName() {
    QVERIFY(hasScreen("command"));
    openScreen("command");
    CommandWindow* w = CommandWindow::instance();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->windowTitle(), QString("Command"));
    openScreen("command");
    QCOMPARE(CommandWindow::instance(), w);
    w->close();
  }
};

QTEST_MAIN(CommandTest)
#include "command_test.moc"
