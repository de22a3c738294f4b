// Importing objects from CSV files: reading the file, matching columns,
// what cannot be stored, numbering, all or nothing (cancel, full disk,
// a killed process) and the round trip of an exported collection.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/objectimport.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/dbftext.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "search/csv.h"
#include "search/csvimport.h"
#include "search_fixture.h"
#include "../file_size_limit.h"

using namespace lumivel;
using namespace lumivel::search;
using searchfixture::Collection;
using searchfixture::Obj;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QString memo(xbase::Table* t, const char* field) {
  QString s;
  searchfixture::check(data::memoText(t, field, &s));
  return s;
}

// Every live object as "field=value" lines, in record order, for comparing
// two collections field by field (serialno left out: it is the counter's).
QStringList objectsOf(xbase::Table* t, bool withId = true) {
  QStringList out;
  searchfixture::check(t->setOrder(""));
  searchfixture::check(data::forEachRecord(t, [&](xbase::Table& r) {
    QStringList fields;
    if (withId) fields << QStringLiteral("id=%1").arg(r.getNumber("id"));
    for (const QString& f : importableFields()) {
      const std::string name = f.toStdString();
      const xbase::FieldDef& d = r.fields()[std::size_t(r.fieldIndex(name))];
      QString v = d.type == xbase::FieldType::Memo ? memo(&r, name.c_str())
                  : d.type == xbase::FieldType::Currency ? QString::number(r.getNumber(name), 'f', 2)
                                                         : data::fieldText(&r, name);
      fields << f + "=" + v;
    }
    out << fields.join('|');
    return true;
  }));
  return out;
}

// A collection of `n` objects with texts that test the file: separators,
// quotes, line breaks, formulas, accents, large and negative amounts.
void fillTricky(Collection& c, int n) {
  const char* texts[] = {"plain", "=1+1", "-2+3", "@SUM(A1)", "'=kept", "comma, and \"quotes\"",
                         "two\r\nlines", "Café naïve — 5€", "+44 20 7946 0000", "\ttabbed"};
  for (int i = 0; i < n; ++i) {
    Obj o;
    const QString t = QString::fromUtf8(texts[i % 10]);
    o.text = {{"category", i % 2 ? "Art" : "Coins"},
              {"id_own", "N-" + std::to_string(i)},
              {"location", "Vault"},
              {"descriptio", toDbf(t + " " + QString::number(i))},
              {"maker", toDbf(t)},
              {"flex8", toDbf(QString(300, 'x'))},
              {"image1c", "caption"}};
    o.number = {{"value", i == 0 ? 999999999.99 : i == 1 ? -999999999.99 : i * 10.25}, {"cost", i * 0.5}};
    c.add(o);
  }
}

}  // namespace

class SearchImportTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    setStatusTimeScale(0.001);
    data::setLockRetryScale(0.01);
  }
  void cleanup() { QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n'))); }

  // What the reader makes of the encodings, separators and quoting
  // spreadsheets write.
  void readingFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QStringList>("lastRow");
    QTest::newRow("UTF-8 with BOM, commas, CRLF")
        << QByteArray("\xEF\xBB\xBFType,Value\r\nCaf\xC3\xA9,1\r\n") << int(CsvEncoding::Utf8) << ","
        << QStringList{"Type", "Value"} << QStringList{QString::fromUtf8("Café"), "1"};
    QTest::newRow("Windows-1252, semicolons")
        << QByteArray("Type;Value\nCaf\xE9 \x80;1,50\n") << int(CsvEncoding::Windows1252) << ";"
        << QStringList{"Type", "Value"} << QStringList{QString::fromUtf8("Café €"), "1,50"};
    QTest::newRow("tabs, no line end at the end")
        << QByteArray("Type\tValue\na,b\t2") << int(CsvEncoding::Utf8) << "\t" << QStringList{"Type", "Value"}
        << QStringList{"a,b", "2"};
    QTest::newRow("quoted separators, quotes and line breaks")
        << QByteArray("Type,Maker\n\"a, \"\"b\"\"\",\"line 1\nline 2\"\n\n\"\",x\n") << int(CsvEncoding::Utf8) << ","
        << QStringList{"Type", "Maker"} << QStringList{"", "x"};
  }
  void readingFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QString, separator);
    QFETCH(QStringList, headings);
    QFETCH(QStringList, lastRow);
    CsvFile f;
    const xbase::Status s = parseCsv(bytes, &f);
    QVERIFY2(s.ok(), s.message().c_str());
    QCOMPARE(int(f.encoding), encoding);
    QCOMPARE(QString(f.separator), separator);
    QCOMPARE(f.headings, headings);
    QVERIFY(!f.rows.empty());
    QCOMPARE(f.rows.back(), lastRow);
    if (QTest::currentDataTag() == QByteArray("quoted separators, quotes and line breaks")) {
      QCOMPARE(f.rows.size(), std::size_t(2));  // the empty line is no row
      QCOMPARE(f.rows[0], (QStringList{"a, \"b\"", "line 1\nline 2"}));
      QCOMPARE(f.lines, (std::vector<int>{2, 5}));
    }
  }

  void unreadableFiles() {
    CsvFile f;
    xbase::Status s = parseCsv("Type,Maker\n\"never closed,x\n", &f);
    QVERIFY(!s.ok());
    QVERIFY2(lumivel::messageOf(s).contains("line 2"), s.message().c_str());
    s = parseCsv("\xEF\xBB\xBF \r\n", &f);
    QVERIFY(!s.ok());
    QVERIFY(lumivel::messageOf(s).contains("empty"));
  }

  // Columns go to fields by name, caption or default caption, without
  // regard to case; a field goes to its first column only.
  void matchingColumns() {
    Collection c;
    c.setLabel("type", "Style");
    c.setLabel("cat", "Kind");
    const QStringList m = matchColumns({"Object ID", "kind", "TYPE", "style", "Flex3", "Flex Field 4", "descriptio",
                                        "Description", "Picture 2", "Own Object ID", "Value", "nothing known"});
    QCOMPARE(m, (QStringList{"", "category", "type", "", "flex3", "flex4", "descriptio", "", "image2", "id_own",
                             "value", ""}));
  }

  // Rows that cannot be stored are told, row by row, and keep the file from
  // being imported; the preview shows what will be stored.
  void problemsAndPreview() {
    Collection c;
    QTemporaryDir dir;
    const QString path = dir.path() + "/in.csv";
    writeBytes(path, QByteArray("Category,Value,Description,Picture 1\n"
                                "Coins,\"$1,234.50\",'=1+1,\n" +
                                QByteArray(41, 'c') + ",12abc,fine,missing.jpg\n"
                                "Art,1.005,\xE4\xB8\xAD,\n"
                                "Art,5,ok,,extra\n"));
    ImportObjectsDialog d;
    QVERIFY(d.openFile(path));
    const QStringList lines = d.problems()->toPlainText().split('\n');
    QCOMPARE(lines, (QStringList{
                        "Row 2 (line 3), Category: 41 characters, the field holds 40",
                        "Row 2 (line 3), Value: \"12abc\" is not a number",
                        "Note: Row 2 (line 3), Picture 1: the picture file missing.jpg is not there; it is linked as named",
                        "Row 3 (line 4), Value: \"1.005\" has more than two decimals",
                        QString::fromUtf8("Row 3 (line 4), Description: holds characters the tables cannot store: 中"),
                        "Row 4 (line 5): 5 fields where the heading line has 4"}));
    QVERIFY(!d.importButton()->isEnabled());
    d.show();
    searchfixture::screenshot(&d, "import_problems");
    QCOMPARE(d.preview()->rowCount(), 4);
    QCOMPARE(d.preview()->item(0, 1)->text(), QString("$1,234.50"));
    QCOMPARE(d.preview()->item(0, 2)->text(), QString("=1+1"));  // the apostrophe against formulas is gone
    // Not importing the bad columns leaves only the row with the extra field.
    d.chooseField(0, "");
    d.chooseField(1, "");
    d.chooseField(2, "");
    QCOMPARE(d.problems()->toPlainText().count("Row "), 2);
    QVERIFY(!d.importButton()->isEnabled());
    QCOMPARE(d.plan().mapping(), (QStringList{"", "", "", "image1"}));
    // A field chosen for a second column leaves the first.
    d.chooseField(1, "image1");
    QCOMPARE(d.plan().mapping(), (QStringList{"", "image1", "", ""}));
    QCOMPARE(c.object()->liveCount(), 0u);
  }

  // The exported collection imports into an empty one as the same objects,
  // numbered from the new collection's counters; pictures named relative
  // to the file are linked by their full path.
  void exportedCollectionImportsBack() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/collection.csv";
    QStringList before;
    {
      Collection source;
      fillTricky(source, 25);
      before = objectsOf(source.object());
      script_->answerFile(path);
      exportObjects();
      QVERIFY(QFile::exists(path));
    }
    fixture::Options o;
    o.nextserial = 500;
    o.nextobjno = 1;
    fixture::Collection target(o);
    ImportObjectsDialog d;
    QVERIFY(d.openFile(path));
    QVERIFY2(d.importButton()->isEnabled(), qPrintable(d.problems()->toPlainText()));
    d.show();
    searchfixture::screenshot(&d, "import_preview");
    script_->answerMessage(MsgAnswer::Ok);
    QVERIFY(d.runImport());
    QCOMPARE(script_->asked().last().text, QString("25 objects were added, numbered 1 to 25."));
    QCOMPARE(objectsOf(target.object()), before);
    QCOMPARE(target.pref("nextserial"), 525.0);
    QCOMPARE(target.pref("nextobjno"), 26.0);
    QVERIFY(target.object()->go(1).ok());
    QCOMPARE(target.object()->getNumber("serialno"), 500.0);
    QVERIFY(!QFile::exists(data::importJournalPath(target.object()->path())));

    // A second import numbers on from there; a relative picture is linked.
    writeBytes(dir.path() + "/p.jpg", "not really a picture");
    writeBytes(dir.path() + "/two.csv", "Description;Picture 1;Value\nsecond;p.jpg;1.234,50\n");
    QVERIFY(d.openFile(dir.path() + "/two.csv"));
    script_->answerMessage(MsgAnswer::Ok);
    QVERIFY(d.runImport());
    QVERIFY(target.object()->go(26).ok());
    QCOMPARE(target.object()->getNumber("id"), 26.0);
    QCOMPARE(memo(target.object(), "image1"), QDir::cleanPath(dir.path() + "/p.jpg"));
    QCOMPARE(target.object()->getNumber("value"), 1234.5);
  }

  // All or nothing: a cancel (the dialog's Cancel while the bar runs) and a
  // full disk leave the collection and its counters as they were.
  void cancelAndFullDiskLeaveNothing() {
    Collection c;
    c.add({{{"category", "Art"}, {"descriptio", "kept"}}, {}});
    const QStringList before = objectsOf(c.object());
    const double serial = c.pref("nextserial");
    QTemporaryDir dir;
    QByteArray csv("Description,Flex Field 1\n");
    for (int i = 0; i < 3000; ++i) csv += "object " + QByteArray::number(i) + "," + QByteArray(200, 'f') + "\n";
    writeBytes(dir.path() + "/big.csv", csv);
    ImportObjectsDialog d;
    QVERIFY(d.openFile(dir.path() + "/big.csv"));
    bool barShown = false;
    QTimer::singleShot(0, &d, [&] {
      barShown = d.progress()->isVisibleTo(&d);
      QVERIFY(testing::clickButton(&d, "Cancel"));
    });
    QVERIFY(!d.runImport());
    QVERIFY(barShown);
    QVERIFY(statusLog().last().text.contains("cancelled"));
    QCOMPARE(objectsOf(c.object()), before);
    QCOMPARE(c.pref("nextserial"), serial);

    {
      // The files may grow a little: the import fails part of the way.
      qint64 largest = 0;
      for (const char* f : {"object.dbf", "object.fpt", "object.cdx"})
        largest = std::max(largest, QFileInfo(QString::fromStdString(c.folder() + f)).size());
      testing::FileSizeLimit full(rlim_t(largest + 200000));
      script_->answerMessage(MsgAnswer::Ok);
      QVERIFY(!d.runImport());
    }
    QVERIFY(script_->asked().last().text.contains("Nothing was added"));
    QCOMPARE(objectsOf(c.object()), before);
    QCOMPARE(c.pref("nextserial"), serial);
    QVERIFY(!QFile::exists(data::importJournalPath(c.object()->path())));
    // Nothing half-done stands in the way of the next import.
    script_->answerMessage(MsgAnswer::Ok);
    QVERIFY(d.runImport());
    QCOMPARE(c.object()->liveCount(), 3001u);
  }

  // A process killed in the middle of an import leaves its journal; the
  // next opening takes the objects away and gives the numbers back. While
  // the importing process lives (it holds the journal's lock) nothing is
  // undone.
  void killedImportIsUndoneOnOpening() {
    Collection c;
    c.add({{{"category", "Art"}, {"descriptio", "kept"}}, {}});
    const QStringList before = objectsOf(c.object());
    const double serial = c.pref("nextserial");
    const std::string folder = c.folder();
    c.close();
    const pid_t child = fork();
    if (child == 0) {
      c.reopen(xbase::OpenMode::Shared);  // as a workstation of a shared folder: each object written at once
      data::ImportOutcome out;
      (void)data::importObjects(
          5000,
          [](std::size_t i, std::vector<data::FieldValue>* f) {
            f->push_back({"descriptio", xbase::Value(std::string("new ") + std::to_string(i))});
            return true;
          },
          [](std::size_t done, std::size_t) {
            if (done >= 3000) ::_exit(0);  // killed: nothing after this point is written
            return true;
          },
          &out);
      ::_exit(1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QCOMPARE(WEXITSTATUS(status), 0);
    c.reopen(xbase::OpenMode::Exclusive);
    const QString journal = data::importJournalPath(c.object()->path());
    QVERIFY(QFile::exists(journal));
    const std::uint32_t written = c.object()->liveCount();
    QVERIFY(written > 1u);  // what the killed process wrote is there

    {
      // Another process importing: its lock keeps the journal.
      const int fd = ::open(QFile::encodeName(journal).constData(), O_RDWR);
      struct flock l{};
      l.l_type = F_WRLCK;
      QCOMPARE(::fcntl(fd, F_OFD_SETLK, &l), 0);
      std::size_t undone = 1;
      QVERIFY(data::undoInterruptedImport(&undone).ok());
      QCOMPARE(undone, std::size_t(0));
      QVERIFY(QFile::exists(journal));
      ::close(fd);
    }
    std::size_t undone = 0;
    QVERIFY(data::undoInterruptedImport(&undone).ok());
    QCOMPARE(undone, std::size_t(written - 1));
    QVERIFY(!QFile::exists(journal));
    QCOMPARE(objectsOf(c.object()), before);
    QCOMPARE(c.pref("nextserial"), serial);
  }

  // In multi-user mode the import holds the table lock and leaves no lock.
  void sharedCollection() {
    fixture::Options o;
    o.mode = xbase::OpenMode::Shared;
    fixture::Collection c(o);
    QTemporaryDir dir;
    writeBytes(dir.path() + "/s.csv", "Category,Description\nArt,one\nCoins,two\n");
    ImportObjectsDialog d;
    QVERIFY(d.openFile(dir.path() + "/s.csv"));
    script_->answerMessage(MsgAnswer::Ok);
    QVERIFY(d.runImport());
    QCOMPARE(c.object()->liveCount(), 2u);
    for (std::uint32_t r : {1u, 2u}) QVERIFY(!c.object()->isLocked(r));
    std::unique_ptr<xbase::Table> other;
    QVERIFY(xbase::Table::open(c.folder() + "object.dbf", xbase::OpenMode::Shared, &other).ok());
    QVERIFY(other->lockTable(0).ok());  // nothing of ours is held
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(SearchImportTest)
#include "search_import_test.moc"
