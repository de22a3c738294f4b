// Spell checking over real dictionary tables and Hunspell's en_US: word
// splitting, the suspect kinds, the field procedures and spellmaster, adding
// and removing words, a damaged dictionary table, two processes adding words.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <cstring>

#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "spell/checker.h"
#include "spell/dictionary.h"
#include "spell/spelldialog.h"
#include "spell/spellfields.h"
#include "spell/undoadd.h"
#include "xbase/table.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::spell;

namespace {

// --add <data folder> <prefix> <count>: adds count words made from prefix.
int addWords(const char* folder, const char* prefix, int count) {
  globals().reset();
  globals()._datafolder = QString::fromLocal8Bit(folder);
  data::setLockRetryScale(1);
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    // Lengths 5 to 14: every table gets some.
    QString w = QString::fromLatin1(prefix) + QString(i % 10, QChar(u'q')) + QChar(u'a' + i % 26) + QChar(u'a' + i / 26);
    if (Dictionary::instance().add(w) != AddResult::Added) ++failed;
  }
  return failed;
}

// How many live records of `alias` hold exactly `word`.
int occurrences(const QString& alias, const QString& word) {
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(data::sharedTablePath(alias).toStdString(), xbase::OpenMode::ReadOnly, &t).ok()) return -1;
  int n = 0;
  for (auto s = t->goTop(); s.ok() && !t->eof(); s = t->skip(1))
    if (data::fromTableText(t->trimmed("word")) == word) ++n;
  return n;
}

// With LUMIVEL_SCREENSHOTS set, keeps a picture of `w` there for looking at.
void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.show = true, .waitMs = 50, .screen = true}); }

QStringList suspects(const QString& text) {
  Checker c(Dictionary::instance());
  QStringList out;
  int pos = 0;
  while (auto s = c.next(text, pos)) {
    out << s->word.word + "=" + kindText(s->kind);
    pos = s->word.start + s->word.length;
  }
  return out;
}

}  // namespace

class SpellTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  ScriptedInteraction* script_ = nullptr;

  xbase::Table* object() { return data::area("object"); }

  void setObjectText(const char* field, const QString& text) {
    QVERIFY(object()->replace(field, xbase::Value(data::toTableText(text))).ok());
    QVERIFY(object()->flush().ok());
  }
  QString objectText(const char* field) {
    std::string out;
    if (!object()->readMemo(field, &out).ok()) return "<unreadable>";
    return data::fromTableText(out);
  }

  void makeWords(const QStringList& words) {
    const QString shared = dir_.filePath("sharedfiles");
    Dictionary::instance().reset();
    for (int n = 1; n <= 3; ++n) {
      const xbase::Status made = data::createTable(tableAlias(n).toStdString(), shared.toStdString());
      QVERIFY2(made.ok(), made.toString().c_str());
    }
    for (const QString& w : words) {
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(data::sharedTablePath(tableAlias(tableForLength(int(w.size())))).toStdString(),
                                 xbase::OpenMode::Exclusive, &t).ok());
      QVERIFY(t->appendBlank().ok());
      QVERIFY(t->replace("word", xbase::Value(data::toTableText(w))).ok());
      QVERIFY(t->flush().ok());
    }
  }

 private slots:
  void initTestCase() {
    QDir(dir_.path()).mkpath("sharedfiles");
    QDir(dir_.path()).mkpath("coins");
    globals().reset();
    globals()._datafolder = dir_.path();
    setStatusTimeScale(0.001);
    data::setLockRetryScale(0.01);
    registerSpellProcedures();
    QVERIFY(Dictionary::instance().hasBaseDictionary());
  }

  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    makeWords({"Qwzx", "silverplate", "Zzyzxvartanian"});
    data::workspace().close("object");
    const QString folder = dir_.filePath("coins");
    QVERIFY(data::createTable("object", folder.toStdString()).ok());
    QVERIFY(data::workspace().use((folder + "/object.dbf").toStdString(), xbase::OpenMode::Exclusive, "object").ok());
    QVERIFY(object()->appendBlank().ok());
    QVERIFY(object()->flush().ok());
  }

  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    setInteraction(nullptr);
  }

  void tableByLength() {
    const QList<QPair<int, int>> cases{{1, 1}, {8, 1}, {9, 2}, {12, 2}, {13, 3}, {40, 3}};
    for (const auto& [length, table] : cases) QCOMPARE(tableForLength(length), table);
    QCOMPARE(storedForm(QString(40, 'a')).size(), 30);
    QCOMPARE(storedForm(QString(9, 'a')).size(), 9);
  }

  void words_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("apostrophes") << "don't touch the owner's 'box'" << QStringList{"don't", "touch", "the", "owner's", "box"};
    QTest::newRow("typographic") << "owner\u2019s" << QStringList{"owner\u2019s"};
    QTest::newRow("hyphen") << "hand-painted" << QStringList{"hand", "painted"};
    QTest::newRow("numbers") << "1850s bowl, No. 12 A12 19th" << QStringList{"bowl", "No"};
    QTest::newRow("accents") << "café Zoë naïve" << QStringList{"café", "Zoë", "naïve"};
    QTest::newRow("empty") << "  ,.; " << QStringList{};
  }
  void words() {
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QStringList got;
    for (auto w = nextWord(text, 0); w; w = nextWord(text, w->start + w->length)) got << w->word;
    QCOMPARE(got, words);
  }

  // Owner's words by their table and capitalisation; Hunspell for the rest.
  void kinds() {
    QCOMPARE(suspects("A silver teapot"), QStringList{});
    QCOMPARE(suspects("A silvr teapot"), QStringList{"silvr=Not in Dictionary"});
    QCOMPARE(suspects("the the teapot"), QStringList{"the=Repeated Word"});
    QCOMPARE(suspects("The tHe teapot"), QStringList{"tHe=Repeated Word"});
    QCOMPARE(suspects("a tHe teapot"), QStringList{"tHe=Unknown capitalization"});
    QCOMPARE(suspects("Qwzx"), QStringList{});
    QCOMPARE(suspects("QWZX"), QStringList{});
    QCOMPARE(suspects("silverplate"), QStringList{});
    QCOMPARE(suspects("Zzyzxvartanian"), QStringList{});
    QCOMPARE(suspects("qwzx"), QStringList{"qwzx=Unknown capitalization"});
    QCOMPARE(suspects("THE London"), QStringList{});
  }

  void fieldChangedThroughDialog() {
    setObjectText("descriptio", "  A silvr teapot  ");
    script_->answerModal([](QDialog* d) {
      auto* dlg = qobject_cast<SpellDialog*>(d);
      QVERIFY(dlg);
      QCOMPARE(dlg->windowTitle(), QString("Vantora Spell Checker"));
      QCOMPARE(dlg->findChild<QLabel*>("kind")->text(), QString("Not in Dictionary:"));
      QVERIFY(dlg->findChild<QTextEdit*>("context")->toPlainText().contains("A silvr teapot"));
      keepShot(dlg, "spell_dialog");
      dlg->findChild<QLineEdit*>("changeTo")->setText("silver");
      QVERIFY(testing::clickButton(dlg, "Change"));
    });
    QVERIFY(runProcedure("spelldescriptio"));
    QCOMPARE(objectText("descriptio"), QString("A silver teapot"));
  }

  void cancelLeavesField() {
    setObjectText("descriptio", "  A silvr teapot  ");
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Cancel")); });
    spellField("descriptio");
    QCOMPARE(objectText("descriptio"), QString("  A silvr teapot  "));
  }

  void repeatedWordDeleted() {
    setObjectText("descriptio", "a the the teapot");
    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->findChild<QLabel*>("kind")->text(), QString("Repeated Word:"));
      QVERIFY(testing::clickButton(d, "Delete"));
    });
    spellField("descriptio");
    QCOMPARE(objectText("descriptio"), QString("a the teapot"));
  }

  void masterOnEmptyObject() {
    script_->answerMessage(MsgAnswer::Ok);
    spellmaster();
    QCOMPARE(script_->asked().size(), 1);
    QCOMPARE(script_->asked().at(0).text, QString("Spell Check Finished"));
    QCOMPARE(script_->asked().at(0).title, QString("Spell Check Complete"));
    QCOMPARE(script_->asked().at(0).icon, MsgIcon::Information);
  }

  // In its order, skipping empty fields; a cancelled field stays and the run goes on.
  void masterOrderAndCancel() {
    setObjectText("type", "tpyo one");
    setObjectText("condition", "condtion two");
    setObjectText("descriptio", "descriptoin three");
    QStringList seen;
    for (int i = 0; i < 3; ++i)
      script_->answerModal([&seen, i](QDialog* d) {
        seen << d->findChild<QTextEdit*>("context")->toPlainText();
        if (i == 0) {
          QVERIFY(testing::clickButton(d, "Cancel"));
        } else {
          d->findChild<QLineEdit*>("changeTo")->setText("fixed");
          QVERIFY(testing::clickButton(d, "Change"));
        }
      });
    script_->answerMessage(MsgAnswer::Ok);
    spellmaster();
    QCOMPARE(seen, (QStringList{"condtion two", "descriptoin three", "tpyo one"}));
    QCOMPARE(objectText("condition"), QString("condtion two"));
    QCOMPARE(objectText("descriptio"), QString("fixed three"));
    QCOMPARE(objectText("type"), QString("fixed one"));
  }

  // Add reuses the first blank record of the table; the word is then known.
  void addReusesBlankRecord() {
    {
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(data::sharedTablePath("words1").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
      QVERIFY(t->appendBlank().ok());  // a removed word's record
      QVERIFY(t->flush().ok());
    }
    Dictionary::instance().reset();
    setObjectText("descriptio", "Blorfk");
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Add")); });
    spellField("descriptio");
    QCOMPARE(lastAddedWord(), QString("Blorfk"));
    Dictionary::instance().reset();
    QCOMPARE(occurrences("words1", "Blorfk"), 1);
    std::unique_ptr<xbase::Table> t;
    QVERIFY(xbase::Table::open(data::sharedTablePath("words1").toStdString(), xbase::OpenMode::ReadOnly, &t).ok());
    QCOMPARE(t->recordCount(), 2u);
    QCOMPARE(suspects("Blorfk"), QStringList{});
  }

  void removeWord_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("left");
    QTest::newRow("deleted") << "Qwzx" << "Qwzx Deleted" << true << 0;
    QTest::newRow("leading blanks") << "   Qwzx" << "Qwzx Deleted" << true << 0;
    QTest::newRow("capitalisation") << "qwzx" << "" << false << 1;
    QTest::newRow("absent") << "Plonk" << "Not in Dictionary" << false << 1;
    QTest::newRow("long word") << "Zzyzxvartanian" << "Zzyzxvartanian Deleted" << true << 0;
  }
  void removeWord() {
    QFETCH(QString, typed);
    QFETCH(QString, title);
    QFETCH(bool, closed);
    QFETCH(int, left);
    const QString stored = typed.trimmed().toLower() == "qwzx" ? "Qwzx" : typed.trimmed();
    UndoAddDialog dialog(typed);
    if (typed == "Qwzx") keepShot(&dialog, "undo_add");
    script_->answerMessage(MsgAnswer::Ok);
    dialog.deleteWord();
    QCOMPARE(script_->asked().size(), 1);
    QCOMPARE(script_->asked().at(0).title, title);
    if (typed == "qwzx")
      QCOMPARE(script_->asked().at(0).text,
               QString("The word you typed in exists in the dictionary, but with a different capitalization. "
                       "In order to delete a word, your capitalization must match. \n\n    Word you typed: qwzx\n"
                       "Word in dictionary: Qwzx"));
    if (typed == "Plonk") QCOMPARE(script_->asked().at(0).text, QString("The word Plonk is not in the dictionary."));
    QCOMPARE(dialog.result() == QDialog::Accepted, closed);
    Dictionary::instance().reset();
    if (typed != "Plonk")
      QCOMPARE(occurrences(tableAlias(tableForLength(int(stored.size()))), stored), left);
  }

  void removeNothing() {
    UndoAddDialog dialog;
    dialog.deleteWord();
    QCOMPARE(statusLog().size(), 1);
    QCOMPARE(statusLog().at(0).text, QString("Nothing was deleted from the dictionary"));
    QVERIFY(script_->asked().isEmpty());
  }

  // A damaged table: one notice, Hunspell still checks, nothing is written to it.
  void damagedTable() {
    Dictionary::instance().reset();
    const QString dbf = data::sharedTablePath("words1");
    QFile f(dbf);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(8);
    f.write("\xff\xff", 2);  // header length past the end of the file
    f.close();
    const QByteArray before = [&] { QFile g(dbf); g.open(QIODevice::ReadOnly); return g.readAll(); }();
    QCOMPARE(suspects("A silvr teapot xqzt"), (QStringList{"silvr=Not in Dictionary", "xqzt=Not in Dictionary"}));
    QCOMPARE(Dictionary::instance().add("Bloop"), AddResult::Unavailable);
    QCOMPARE(statusLog().size(), 1);
    QVERIFY(statusLog().at(0).text.contains("words1"));
    QFile g(dbf);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll(), before);
  }

  // Two workstations adding at once: every word lands once.
  void twoProcessesAdd() {
    Dictionary::instance().reset();
    QProcess a, b;
    for (auto [p, prefix] : {std::pair<QProcess*, const char*>{&a, "alp"}, {&b, "bet"}}) {
      p->setProgram(QCoreApplication::applicationFilePath());
      p->setArguments({"--add", dir_.path(), prefix, "40"});
      p->start();
    }
    QVERIFY(a.waitForFinished(60000));
    QVERIFY(b.waitForFinished(60000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    for (const char* prefix : {"alp", "bet"})
      for (int i = 0; i < 40; ++i) {
        QString w = QString::fromLatin1(prefix) + QString(i % 10, QChar(u'q')) + QChar(u'a' + i % 26) + QChar(u'a' + i / 26);
        QCOMPARE(occurrences(tableAlias(tableForLength(int(w.size()))), w), 1);
      }
  }
};

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--add") == 0) {
    QCoreApplication app(argc, argv);
    return addWords(argv[2], argv[3], std::atoi(argv[4]));
  }
  QApplication app(argc, argv);
  SpellTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "spell_test.moc"
