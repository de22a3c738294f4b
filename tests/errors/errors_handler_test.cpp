// errhand, the step mechanism, the error screen and its mail link.
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <stdexcept>

#include "errors/errhand.h"
#include "errors/errorform.h"
#include "errors/procedure.h"
#include "errors_support.h"
#include "platform/shell.h"

using namespace lumivel;
using errtest::field;
using errtest::memo;

namespace {
// A file that cannot be opened gives an empty array, while an existing empty file gives the 20
// bytes of its SHA-1, so the two never compare equal.
QByteArray digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}
}  // namespace

// The tests share process-wide state: the one ErrorLog instance, the error and shutdown handlers
// and the interaction. Each test makes its own DataFolder, so data.log() is a different file every
// time. Answers for the screen are queued before the error is raised, because errhand shows the
// screen and returns only when it has been answered.
class ErrorsHandlerTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after each test function, also after one that failed halfway. The log has to
  // be closed because the next test works in another folder. The procedure end and
  // globals().workspace are not reset here, so the tests that set them put them back themselves.
  void cleanup() {
    ErrorLog::instance().close();
    setErrorHandler({});
    setShutdownHandler({});
    setInteraction(nullptr);
  }

  // A failure in the middle of five steps is logged with its five values and
  // the remaining steps still run.
  void failedStepIsLoggedAndTheRestRuns() {
    errtest::DataFolder data;
    auto* s = testing::installScript();
    QStringList shown;
    // The note is typed with blanks around it on purpose: the row's "what" is expected trimmed.
    // The pointer to shown receives what the form displays, for the comparison further down.
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing", "  copying my coins  ", &shown));

    QStringList ran;
    int failingLine = 0;
    Procedure p("copydata");
    // A step body may return nothing, a bool or a Status. No result, true and an ok Status all
    // count as success, so of these five steps only the third adds to failures().
    STEP(p, "copy company.dbf") { ran << "1"; };
    STEP(p, "copy database.dbf") { ran << "2"; return true; };
    // __LINE__ + 1 is the line of the STEP directly below, which is the line the step reports.
    // Anything inserted between the two, even a comment, makes the expected number wrong.
    failingLine = __LINE__ + 1;
    STEP(p, "copy category.dbf") { ran << "3"; Procedure::raise(xbase::Err::AccessDenied, "File access is denied."); };
    STEP(p, "copy scategory.dbf") { ran << "4"; return xbase::Status(); };
    STEP(p, "copy location.dbf") { ran << "5"; };

    QCOMPARE(ran, (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(p.failures(), 1);
    // The order is that of the form: number, message, code line, line number, program.
    // AccessDenied arrives as 1705, and the text given to STEP serves as the code line.
    QCOMPARE(shown, (QStringList{"1705", "File access is denied.", "copy category.dbf",
                                 QString::number(failingLine), "copydata"}));
    QVERIFY(s->failures().isEmpty());
    QVERIFY(!ErrorLog::instance().isOpen());  // closed with the screen

    auto log = errtest::openLog(data.log());
    QVERIFY(log);
    QCOMPARE(log->liveCount(), 1u);
    QVERIFY(log->goTop().ok());
    QCOMPARE(field(*log, "error"), QString("1705"));
    QCOMPARE(memo(*log, "message"), QString("File access is denied."));
    QCOMPARE(memo(*log, "message1"), QString("copy category.dbf"));
    QCOMPARE(field(*log, "program"), QString("copydata"));
    // Error and line number are character fields in the log, so both are compared as text.
    QCOMPARE(field(*log, "lineno"), QString::number(failingLine));
    QCOMPARE(memo(*log, "what"), QString("copying my coins"));
    const xbase::Value v = log->get("datetime");
    // Checked before the std::get below, which would throw if the value held another type.
    QVERIFY(std::holds_alternative<xbase::DateTime>(v));
    int y = 0, m = 0, d = 0;
    // The date part is stored as a day number and is turned into year, month and day here. Only
    // the day is compared with the clock, not the time.
    xbase::Date{std::get<xbase::DateTime>(v).julian}.toYmd(&y, &m, &d);
    QCOMPARE(QDate(y, m, d), QDate::currentDate());
  }

  // Every way a step can fail reaches the handler with its number and text.
  void failureKindsOfASTep() {
    errtest::DataFolder data;
    QList<ErrorInfo> seen;
    // While capture lives, errors go to this lambda instead of errhand, so no screen opens and no
    // answer has to be scripted. The list is declared first because the lambda refers to it and
    // must not outlive it.
    ScopedErrorHandler capture([&](const ErrorInfo& e) { seen << e; });
    Procedure p("upto301");
    STEP(p, "returns false") { return false; };
    STEP(p, "failed status") { return xbase::Status(xbase::Err::FileInUse, "File is in use.", "company.dbf"); };
    STEP(p, "throws") { throw std::runtime_error("bad value"); };
    STEP(p, "raises") { Procedure::raise(xbase::Err::FileNotFound, "File does not exist."); };
    STEP(p, "succeeds") { return xbase::Status(); };
    QCOMPARE(seen.size(), 4);
    QCOMPARE(p.failures(), 4);
    // A step that returns false carries no number of its own, so it gets the same one as a thrown
    // std::exception. A failed Status and a raised error keep the number of their code: FileInUse
    // gives 3, FileNotFound gives 1.
    QCOMPARE(seen[0].number, kExceptionErrorNumber);
    QCOMPARE(seen[1].number, 3);
    QVERIFY(seen[1].message.contains("File is in use."));
    QVERIFY(seen[1].message.contains("company.dbf"));
    QCOMPARE(seen[1].file, QString("company.dbf"));
    QCOMPARE(seen[1].codeLine, QString("failed status"));
    QCOMPARE(seen[2].number, kExceptionErrorNumber);
    QCOMPARE(seen[2].message, QString("bad value"));
    QCOMPARE(seen[3].number, 1);
    for (const ErrorInfo& e : seen) QCOMPARE(e.program, QString("upto301"));
    QCOMPARE(seen[2].codeLine, QString("throws"));
    // Shows that the line belongs to the step itself and not to the procedure's declaration, which
    // would give the same number for both.
    QVERIFY(seen[3].lineNo > seen[0].lineNo);
  }

  // The end step runs once as each procedure goes out of scope (not for a
  // procedure it runs itself), and its failure reaches the handler.
  void procedureEndRunsAsTheLastStep() {
    errtest::DataFolder data;
    QList<ErrorInfo> seen;
    ScopedErrorHandler capture([&](const ErrorInfo& e) { seen << e; });
    // Static, so that the end step's lambda can use them without capturing anything. They keep
    // their values between calls, which is why the counter is set to 0 again.
    static int ends = 0;
    static xbase::Status result;
    ends = 0;
    setProcedureEnd([]() -> xbase::Status {
      ++ends;
      // This procedure also goes out of scope inside the end step. If it ran the end step in turn,
      // the recursion would not stop; the count of 1 after the first procedure shows that it does
      // not.
      Procedure inner("inner");
      return result;
    });
    result = xbase::Status();
    { Procedure p("saves"); STEP(p, "write") { return true; }; }
    QCOMPARE(ends, 1);
    QVERIFY(seen.isEmpty());
    // The end step reads result when the procedure's scope closes, so it is set before the block.
    // The procedure has no steps at all, and its end still runs, taking the count from 1 to 2.
    result = xbase::Status(xbase::Err::DiskFull, "Not enough disk space", "objects.dbf");
    { Procedure p("saves"); }
    // cleanup() does not do this. Left in place, the end step would report the disk error for each
    // procedure in the tests that follow.
    setProcedureEnd(nullptr);
    QCOMPARE(ends, 2);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].program, QString("saves"));
    QCOMPARE(seen[0].codeLine, QString("write the changes to disk"));
    QVERIFY(seen[0].message.contains("Not enough disk space"));
  }

  // A status becomes the handler's error once, the same way from a step and
  // from reportIfFailed: number, message with file and offset, file, column.
  void statusConvertsOnce() {
    errtest::DataFolder data;
    QList<ErrorInfo> seen;
    ScopedErrorHandler capture([&](const ErrorInfo& e) { seen << e; });
    xbase::Status damaged(xbase::Err::IndexDamaged, "Index node is damaged.", "object.cdx", 1536);
    xbase::Status syntax(xbase::Err::BadExpression, "Syntax error.");
    syntax.setColumn(7);
    // An ok status returns true and reaches no handler; a failed one is reported and returns
    // false. With the failing step below, that makes two errors from three statuses.
    QVERIFY(reportIfFailed(xbase::Status(), "REPLACE x", "objectform", 10));
    QVERIFY(!reportIfFailed(damaged, "SEEK 12", "objectform", 11));
    Procedure p("search");
    STEP(p, "SET FILTER TO") { return syntax; };
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].number, 1707);
    // File and offset are appended to the message when the status has them: "object.cdx" and 1536
    // here. The syntax error has neither, so its message stays as it was and only the column is
    // carried over.
    QCOMPARE(seen[0].message, QString("Index node is damaged. (object.cdx, offset 1536)"));
    QCOMPARE(seen[0].file, QString("object.cdx"));
    QCOMPARE(seen[0].codeLine, QString("SEEK 12"));
    QCOMPARE(seen[0].program, QString("objectform"));
    QCOMPARE(seen[0].lineNo, 11);
    QCOMPARE(seen[1].number, 10);
    QCOMPARE(seen[1].message, QString("Syntax error."));
    QCOMPARE(seen[1].column, 7);
    QCOMPARE(seen[1].program, QString("search"));
    QCOMPARE(seen[1].codeLine, QString("SET FILTER TO"));
  }

  // Starts without a log file, so the first errhand call has to create it. Field names and the tag
  // are compared without regard to case, but the order of the fields counts.
  void errorlogCreatedWithItsLayout() {
    errtest::DataFolder data;
    QVERIFY(!QFile::exists(data.log()));
    auto* s = testing::installScript();
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing"));
    errhand(12, "Variable 'X' is not found.", "? x", "command", 123);

    auto log = errtest::openLog(data.log());
    QVERIFY(log);
    struct Expect { const char* name; xbase::FieldType type; int length; };
    const Expect expect[] = {{"DATETIME", xbase::FieldType::DateTime, 8}, {"ERROR", xbase::FieldType::Character, 5},
                             {"MESSAGE", xbase::FieldType::Memo, 4},     {"MESSAGE1", xbase::FieldType::Memo, 4},
                             {"PROGRAM", xbase::FieldType::Character, 50}, {"LINENO", xbase::FieldType::Character, 5},
                             {"WHAT", xbase::FieldType::Memo, 4}};
    // Must hold before the loop, which indexes the fields from 0 to 6.
    QCOMPARE(log->fields().size(), size_t(7));
    for (size_t i = 0; i < 7; ++i) {
      QCOMPARE(QString::fromStdString(log->fields()[i].name).toUpper(), QString(expect[i].name));
      QCOMPARE(log->fields()[i].type, expect[i].type);
      QCOMPARE(int(log->fields()[i].length), expect[i].length);
    }
    const auto tags = log->tags();
    QCOMPARE(tags.size(), size_t(1));
    QCOMPARE(QString::fromStdString(tags[0].name).toLower(), QString("datetime"));
    QCOMPARE(QString::fromStdString(tags[0].expression).toLower(), QString("datetime"));
    QVERIFY(log->goTop().ok());
    QCOMPARE(field(*log, "lineno"), QString("123"));
    QCOMPARE(memo(*log, "what"), QString());  // empty note, empty what
    // Gives up the test's own hold on the log. While it is open here, errhand could not add the
    // second row.
    log.reset();

    // A later error, after the log was closed (as after a restart), adds a row.
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing", "second"));
    errhand(1, "File does not exist.", "use object", "use", 7);
    log = errtest::openLog(data.log());
    QCOMPARE(log->liveCount(), 2u);
  }

  // Another xBase reader sees the layout and the row as written (memos included).
  void outsideReaderReadsTheLog() {
    if (!QFile::exists("/usr/bin/python3")) QSKIP("Debian's python3 is not installed");
    errtest::DataFolder data;
    auto* s = testing::installScript();
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing", QString::fromUtf8("Zoë's coins")));
    errhand(1705, "File access is denied.", "copy category.dbf", "copydata", 123);
    QProcess py;
    // The script prints three lines: the fields as name, type and length, the first row's texts
    // joined by "|", and the year of its time stamp. The checks below take them by position.
    py.start("/usr/bin/python3", {"-c",
                                  "import sys, dbfread\n"
                                  "t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='replace')\n"
                                  "print(';'.join('%s %s %d' % (f.name, f.type, f.length) for f in t.fields))\n"
                                  "r = list(t)[0]\n"
                                  "print('|'.join([r['ERROR'], r['MESSAGE'], r['MESSAGE1'], r['PROGRAM'], r['LINENO'], r['WHAT']]))\n"
                                  "print(r['DATETIME'].year)\n",
                                  data.log()});
    QVERIFY(py.waitForFinished(30000));
    // Only a missing Python module skips the test. Another failure of the script goes on to the
    // exit code check and fails there.
    if (py.exitCode() != 0 && py.readAllStandardError().contains("No module named"))
      QSKIP("python3-dbfread is not installed");
    QCOMPARE(py.exitCode(), 0);
    const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split('\n');
    QCOMPARE(out.value(0), QString("DATETIME T 8;ERROR C 5;MESSAGE M 4;MESSAGE1 M 4;PROGRAM C 50;LINENO C 5;WHAT M 4"));
    QCOMPARE(out.value(1).split('|'), (QStringList{"1705", "File access is denied.", "copy category.dbf", "copydata",
                                                   "123", QString::fromUtf8("Zoë's coins")}));
    QCOMPARE(out.value(2), QString::number(QDate::currentDate().year()));
  }

  // A log that cannot be written still shows the screen and leaves the files as they were.
  void unwritableLogStillShowsTheScreen() {
    errtest::DataFolder data;
    auto* s = testing::installScript();
    // 1. sharedfiles missing: nothing is created anywhere.
    QVERIFY(QDir(data.shared()).removeRecursively());
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing", "note"));
    errhand(56, "Not enough disk space.", "copy", "backup", 10);
    QCOMPARE(s->asked(QuestionKind::Modal).size(), 1);
    QVERIFY(!QDir(data.shared()).exists());
    // The whole data folder is still empty, so the log was not created in some other place either.
    QCOMPARE(QDir(data.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // 2. a damaged log: it stays byte for byte as it was.
    QVERIFY(QDir(data.dir.path()).mkpath("SharedFiles"));
    {
      QFile f(data.log());
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("this is not a table");
    }
    const QByteArray before = digest(data.log());
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing", "note"));
    errhand(2091, "Table has become corrupted.", "use", "open", 11);
    // asked() counts from the start of the test, so the expected number grows: 1, then 2, and 4 at
    // the end, because the error that makes the fresh log shows a screen as well.
    QCOMPARE(s->asked(QuestionKind::Modal).size(), 2);
    QCOMPARE(digest(data.log()), before);

    // 3. the log held by another workstation (open exclusively elsewhere).
    QVERIFY(QFile::remove(data.log()));
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing"));
    // Creates a sound log in place of the damaged one, so that there is a table for holder to keep
    // open.
    errhand(1, "first", "x", "p", 1);
    auto holder = errtest::openLog(data.log());
    QVERIFY(holder);
    const QByteArray held = digest(data.log());
    // The screen says the error was not logged, and why.
    QString toldOnScreen;
    s->answerModal([&](QDialog* d) {
      auto* form = qobject_cast<ErrorForm*>(d);
      QVERIFY(form);
      // Read before the button is pressed, while the form is certain to exist. pressOnErrorForm
      // returns a function taking the dialog, which is why it can be called directly on d
      // afterwards.
      toldOnScreen = form->logFailure();
      errtest::pressOnErrorForm("Close and continue what I was doing", "note")(d);
    });
    errhand(108, "File is in use by another user.", "use errorlog", "errhand", 3);
    QCOMPARE(s->asked(QuestionKind::Modal).size(), 4);
    QVERIFY2(toldOnScreen.startsWith("This error could not be written to the error log: "), qPrintable(toldOnScreen));
    QVERIFY2(toldOnScreen.contains("in use"), qPrintable(toldOnScreen));
    holder.reset();
    QCOMPARE(digest(data.log()), held);
    QVERIFY(s->failures().isEmpty());
  }

  // The error text and the note contain %, &, # and ?, which have a meaning of their own in a
  // link. The body must decode to exactly what was shown and typed.
  void emailButtonOpensTheReportLink() {
    errtest::DataFolder data;
    globals().global = "Coins";
    setSupportEmail("support@vantora.example");
    auto* s = testing::installScript();
    QString linkOnScreen;
    // Runs while the screen is open. A failing QVERIFY in here leaves only the lambda, and the
    // test function goes on after errhand.
    s->answerModal([&](QDialog* d) {
      auto* form = qobject_cast<ErrorForm*>(d);
      QVERIFY(form);
      QCOMPARE(form->focusWidget(), form->noteBox());  // the note box has the focus on opening
      QTest::keyClicks(form->noteBox(), "adding a coin & a #2 note?");
      QVERIFY(testing::clickButton(d, "Email this to Vantora"));
      QVERIFY(d->isVisible());  // the screen stays open
      // Taken after typing, since the note is part of the link, and before the button below closes
      // the form.
      linkOnScreen = form->reportLink();
      d->grab().save(QDir::tempPath() + "/lumivel-errorform.png");
      QVERIFY(testing::clickButton(d, "Close and continue what I was doing"));
    });
    errhand(1429, "OLE error: 100% failed", "send mail", "errorlog", 42);

    const auto urls = s->asked(QuestionKind::OpenUrl);
    QCOMPARE(urls.size(), 1);
    const QString link = urls[0].text;
    QCOMPARE(link, linkOnScreen);
    QVERIFY(link.startsWith("mailto:support@vantora.example?Subject=Vantora%20Error%20Report%20From%20No%20Company%20Name&Body="));
    // "&Body=" has 6 characters, so the offset lands on the first character of the body, which is
    // then decoded as a whole.
    const QString body = QUrl::fromPercentEncoding(link.mid(link.indexOf("&Body=") + 6).toLatin1());
    const QStringList lines = body.split("\r\n");
    QCOMPARE(lines, (QStringList{"Below are details of an error message:", "Error number: 1429",
                                 "Error message: OLE error: 100% failed", "Line of code with error: send mail",
                                 "Line number of error: 42", "Program with error: errorlog",
                                 "Version of Vantora: " + programVersion(),
                                 "What user was doing: adding a coin & a #2 note?", "Collection Open is : Coins",
                                 "Location of collections are : " + data.dir.path()}));
    // Checked on the encoded text: the & of the note has to appear as %26, or a mail program would
    // end the body there and read the rest as another field.
    QVERIFY(!link.mid(link.indexOf("&Body=") + 6).contains('&'));
    QVERIFY(!link.contains(' '));
  }

  // The organisation comes from the "company" area of the program's workspace. Its & must be
  // encoded as %26 in the subject, or the subject would end after "Acme ".
  void reportSubjectNamesTheOrganisation() {
    errtest::DataFolder data;
    const QString company = data.shared() + "/company.dbf";
    QVERIFY(xbase::Table::create(company.toStdString(), {{"orgname", xbase::FieldType::Character, 40, 0, 0}}).ok());
    xbase::Workspace ws;
    QVERIFY(ws.use(company.toStdString(), xbase::OpenMode::Exclusive).ok());
    QVERIFY(ws.area("company")->appendBlank().ok());
    QVERIFY(ws.area("company")->replace("orgname", std::string("Acme & Sons")).ok());
    globals().workspace = &ws;
    const QString link = errorReportLink({1, "m", "c", "p", 1}, "");
    // Put back before the check, because a failing QVERIFY returns at once and would leave the
    // global pointing at the destroyed local workspace.
    globals().workspace = nullptr;
    QVERIFY(link.contains("?Subject=Vantora%20Error%20Report%20From%20Acme%20%26%20Sons&Body="));
  }

  // The handler here only counts, so errhand returns to the test and the stored note can be read
  // back from the log.
  void closeCompletelyRunsShutdown() {
    errtest::DataFolder data;
    int shutdowns = 0;
    setShutdownHandler([&] {
      ++shutdowns;
      QVERIFY(!ErrorLog::instance().isOpen());  // the note is stored and the log closed first
    });
    auto* s = testing::installScript();
    s->answerModal(errtest::pressOnErrorForm("Close Vantora Completely", "quitting"));
    errhand(5, "Record is out of range.", "go 99", "object", 9);
    QCOMPARE(shutdowns, 1);
    auto log = errtest::openLog(data.log());
    QVERIFY(log && log->goTop().ok());
    QCOMPARE(memo(*log, "what"), QString("quitting"));
  }

  // With errhand_email as the handler, a mail error brings a plain message box and another error
  // brings the screen, but neither adds a row to the log. When the block ends, the previous
  // handler is back and the next error creates the log file.
  void emailHandlerDuringMailing() {
    errtest::DataFolder data;
    auto* s = testing::installScript();
    {
      ScopedErrorHandler during([](const ErrorInfo& e) { errhand_email(e); });
      s->answerMessage(MsgAnswer::Ok);
      reportError({kMailErrorNumber, "MAPI logon failed", "signon", "errorlog", 1});
      s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing", "not stored"));
      reportError({1, "File does not exist.", "attach", "errorlog", 2});
    }
    const auto msgs = s->asked(QuestionKind::Message);
    QCOMPARE(msgs.size(), 1);
    QCOMPARE(msgs[0].text, QString("Email not sent........"));
    QCOMPARE(msgs[0].title, QString("Message not sent"));
    QCOMPARE(msgs[0].icon, MsgIcon::Information);
    QCOMPARE(s->asked(QuestionKind::Modal).size(), 1);
    QVERIFY(!QFile::exists(data.log()));  // no row written while mailing

    // errhand is back afterwards.
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing"));
    reportError({1, "again", "x", "p", 3});
    QVERIFY(QFile::exists(data.log()));
    QVERIFY(s->failures().isEmpty());
  }
};

// The error screen is a widget, so the test needs the full application object that QTEST_MAIN
// creates.
QTEST_MAIN(ErrorsHandlerTest)
#include "errors_handler_test.moc"
