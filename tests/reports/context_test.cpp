// programContext(): what the open tables give every report to print.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "data/collection.h"
#include "data/tables.h"
#include "data/schema.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "reports/context.h"
#include "reports/report.h"
#include "xbase/table.h"

using namespace lumivel;

// Checks that the context handed to reports carries field values from the open tables and values
// from the program's globals. The test fills the two tables, moves both record pointers off the
// first record, and takes the snapshot, which must still hold the first record's values and leave
// the pointers where they were. The same snapshot is then rendered through a small definition, and
// the PDF is read back with pdftotext.
class ContextTest : public QObject {
  Q_OBJECT
 private slots:
  void openTablesAndGlobals() {
    QTemporaryDir dir;
    globals().reset();
    globals().global = "Sample";
    globals()._ownername = "Ada Byron";
    for (const char* name : {"preferences", "company"}) {
      QVERIFY(data::createTable(name, dir.path().toStdString()).ok());
      QVERIFY(data::workspace().use((dir.path() + "/" + name + ".dbf").toStdString(), xbase::OpenMode::Exclusive, name).ok());
    }
    xbase::Table* p = data::area("preferences");
    QVERIFY(p->appendBlank().ok());
    QVERIFY(p->replace("rep_title", xbase::Value(toDbf("Caf\u00e9 inventory"))).ok());
    QVERIFY(p->replace("p_app_nam", xbase::Value(true)).ok());
    QVERIFY(p->appendBlank().ok());  // a stray second record is not the one read
    QVERIFY(p->replace("rep_title", xbase::Value(std::string("wrong"))).ok());
    xbase::Table* c = data::area("company");
    QVERIFY(c->appendBlank().ok());
    QVERIFY(c->replace("firstname", xbase::Value(std::string("Ada"))).ok());
    // Skipping past the last record leaves company at end of file, so a read at the current
    // position would give blanks. The context must still find "Ada", and the table must still be
    // at end of file afterwards.
    QVERIFY(c->goBottom().ok() && c->skip(1).ok() && c->eof());

    const reports::ReportContext ctx = reports::programContext();
    QCOMPARE(ctx.records.value("preferences").toMap().value("rep_title").toString().trimmed(),
             QString("Caf\u00e9 inventory"));
    QCOMPARE(ctx.records.value("preferences").toMap().value("p_app_nam").toBool(), true);
    QCOMPARE(ctx.records.value("company").toMap().value("firstname").toString().trimmed(), QString("Ada"));
    QCOMPARE(ctx.variables.value("global").toString(), QString("Sample"));
    QCOMPARE(ctx.variables.value("_ownername").toString(), QString("Ada Byron"));
    QCOMPARE(p->recno(), 2u);  // pointers as they were
    QVERIFY(c->eof());

    // A definition printing them.
    std::shared_ptr<const reports::Definition> def;
    QVERIFY(reports::parseDefinition(
                "band detail height=5\n  field x=0 y=0 w=* = trim(preferences.rep_title) + ' / ' + "
                "trim(company.firstname) + ' / ' + global\n",
                "ctx.rpt", &def).ok());
    reports::MemoryRowSource rows("object", {"id"});
    // The detail band prints once per row, so one row gives one line. Its id is never printed: the
    // text comes from the context alone.
    rows.addRow({1.0});
    const QString pdf = dir.filePath("ctx.pdf");
    QVERIFY(reports::renderToPdf({{def, &rows, true}}, pdf, ctx).ok());
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(text.readAllStandardOutput()).trimmed(), QString("Caf\u00e9 inventory / Ada / Sample"));
    // The tables are closed while their folder still exists, as dir is removed when the function
    // returns.
    data::closeAll();
  }
};

QTEST_MAIN(ContextTest)
#include "context_test.moc"
