// The viewer `errorlog`: grid, "Clear Log", "Email Log", "Print", "Close".
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include "errors/errhand.h"
#include "errors/errorlog.h"
#include "errors_support.h"
#include "platform/registry.h"
#include "platform/shell.h"

using namespace lumivel;
using errtest::field;
using errtest::memo;

namespace {
// Fills the log through the real error screen. One answer is queued directly before each errhand
// call, so every error meets its own answer and leaves one row with the same note.
void logErrors(ScriptedInteraction* s, const QList<ErrorInfo>& errors, const QString& note = {}) {
  for (const ErrorInfo& e : errors) {
    s->answerModal(errtest::pressOnErrorForm("Close and continue what I was doing", note));
    errhand(e);
  }
}
// Searches all levels of children for the exact caption and gives nullptr when no button has it.
QPushButton* button(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}
}  // namespace

// Each test fills or creates a log in its own DataFolder and then opens the viewer on it. The
// viewer works on the shared ErrorLog instance, so the tests also follow when that is open and
// when it has been released.
class ErrorsViewerTest : public QObject {
  Q_OBJECT
 private slots:
  // The print handler is static and captures a counter local to its test, so it must be cleared
  // before another test builds a viewer.
  void cleanup() {
    ErrorLog::instance().close();
    ErrorLogDialog::setPrintHandler({});
    setErrorHandler({});
    setInteraction(nullptr);
  }

  void gridShowsTheLog() {
    errtest::DataFolder data;
    auto* s = testing::installScript();
    // 63 characters, more than a cell shows: the grid gives the first 50 and the tooltip all of
    // them, END included. The note of 70 characters is cut to 50 in the same way.
    const QString longMessage = QString("x").repeated(60) + "END";
    logErrors(s, {{1705, longMessage, "copy category.dbf", "copydata", 123}}, QString("n").repeated(70));
    ErrorLogDialog d;
    QCOMPARE(d.windowTitle(), QString("View Error Log"));
    QVERIFY(d.isModal());
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    // Building the dialog is enough to open the log; it has not been shown yet.
    QVERIFY(ErrorLog::instance().isOpen());
    auto* m = d.model();
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c) headers << m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(headers, (QStringList{"Datetime", "Error", "Message", "Message1", "Program", "Lineno", "What"}));
    QCOMPARE(m->rowCount(), 1);
    // Only the year is looked for, which keeps the check free of the format used for dates.
    QVERIFY(m->index(0, 0).data().toString().contains(QString::number(QDate::currentDate().year())));
    QCOMPARE(m->index(0, 1).data().toString(), QString("1705"));
    QCOMPARE(m->index(0, 2).data().toString(), QString("x").repeated(50));
    QCOMPARE(m->index(0, 2).data(Qt::ToolTipRole).toString(), longMessage);
    QCOMPARE(m->index(0, 3).data().toString(), QString("copy category.dbf"));
    QCOMPARE(m->index(0, 4).data().toString(), QString("copydata"));
    QCOMPARE(m->index(0, 5).data().toString(), QString("123"));
    QCOMPARE(m->index(0, 6).data().toString(), QString("n").repeated(50));
    QCOMPARE(button(&d, "Print")->toolTip(), QString("Print the log"));
    QCOMPARE(button(&d, "Email Log")->toolTip(),
             QString("Email the log to ") + supportEmail() + ".  Only works with Outlook.");
    d.show();
    d.grab().save(QDir::tempPath() + "/lumivel-errorlog.png");
  }

  void viewerCreatesAMissingLog() {
    errtest::DataFolder data;
    testing::installScript();
    {
      // With no log in the folder, the constructor creates the table and its index, so the viewer
      // opens with zero rows instead of failing.
      ErrorLogDialog d;
      QCOMPARE(d.model()->rowCount(), 0);
      QVERIFY(testing::clickButton(&d, "Close"));
      // The Close button releases the log itself; the dialog object still exists at this point.
      QVERIFY(!ErrorLog::instance().isOpen());
    }
    QVERIFY(QFile::exists(data.log()));
    QVERIFY(QFile::exists(data.shared() + "/errorlog.cdx"));
  }

  void clearLogThenCloseThenOneNewError() {
    errtest::DataFolder data;
    auto* s = testing::installScript();
    logErrors(s, {{1, "a", "x", "p", 1}, {2, "b", "y", "p", 2}, {3, "c", "z", "p", 3}});
    {
      ErrorLogDialog d;
      QCOMPARE(d.model()->rowCount(), 3);
      QVERIFY(testing::clickButton(&d, "Clear Log"));  // no question asked
      QCOMPARE(d.model()->rowCount(), 0);
      QCOMPARE(ErrorLog::instance().table()->recordCount(), 0u);  // packed, not only marked
      QVERIFY(testing::clickButton(&d, "Close"));
    }
    // The viewer has closed the log by now, so this error opens it again. A total of one record
    // shows that the three cleared rows did not come back, not even as deleted ones, which
    // recordCount() would include.
    logErrors(s, {{4, "d", "w", "q", 4}});
    auto log = errtest::openLog(data.log());
    QCOMPARE(log->recordCount(), 1u);
    QVERIFY(log->goTop().ok());
    QCOMPARE(field(*log, "error"), QString("4"));
    QVERIFY(s->failures().isEmpty());
  }

  void emailLogAttachesTheFilesAndReopens() {
    errtest::DataFolder data;
    auto* s = testing::installScript();
    logErrors(s, {{1, "a", "x", "p", 1}}, "note");
    // Kept for comparison at the end, because mailing must leave the working directory of the
    // program as it was.
    const QString cwd = QDir::currentPath();
    ErrorLogDialog d;
    QVERIFY(testing::clickButton(&d, "Email Log"));
    const auto mails = s->asked(QuestionKind::Mail);
    QCOMPARE(mails.size(), 1);
    // The two blanks before the dash are right: the organisation name would stand between them and
    // is empty here.
    QCOMPARE(mails[0].mail.subject, QString("Error log from  -"));  // no company table open
    QCOMPARE(mails[0].mail.body, QString("Error Log Attached"));
    QVERIFY(mails[0].mail.to.isEmpty());
    // The table, its index and its memo file go together, since the long texts of the log are not
    // in the .dbf.
    QCOMPARE(mails[0].mail.attachments, (QStringList{data.shared() + "/errorlog.dbf", data.shared() + "/errorlog.cdx",
                                                     data.shared() + "/errorlog.fpt"}));
    // The log must be open again after mailing, or the grid would have no table to read its row
    // from.
    QVERIFY(ErrorLog::instance().isOpen());
    QCOMPARE(d.model()->rowCount(), 1);
    QCOMPARE(QDir::currentPath(), cwd);

    // A failing mail program: "Email not sent........", no new row, viewer still usable.
    s->failMail("No mail program is available (xdg-email is not installed).");
    // The failed mail is answered with a message box, so only a message answer is queued. An error
    // screen here would find no answer.
    s->answerMessage(MsgAnswer::Ok);
    QVERIFY(testing::clickButton(&d, "Email Log"));
    QCOMPARE(s->asked(QuestionKind::Message).size(), 1);
    QCOMPARE(s->asked(QuestionKind::Message)[0].text, QString("Email not sent........"));
    QCOMPARE(d.model()->rowCount(), 1);
    QVERIFY(ErrorLog::instance().isOpen());
    QVERIFY(s->failures().isEmpty());
  }

  void printRebuildsTheOrderAndRunsTheReport() {
    errtest::DataFolder data;
    auto* s = testing::installScript();
    {
      ErrorLogDialog d;
      QVERIFY(!button(&d, "Print")->isEnabled());  // no report engine yet
      QVERIFY(testing::clickButton(&d, "Close"));
    }
    int printed = 0;
    // The report receives the open table. Its order must be datetime, and exactly one tag may
    // exist, so rebuilding the index must not leave a second one behind.
    ErrorLogDialog::setPrintHandler([&](xbase::Table* log) {
      ++printed;
      QVERIFY(log);
      QCOMPARE(QString::fromStdString(log->order()).toLower(), QString("datetime"));
      QCOMPARE(log->tags().size(), size_t(1));
    });
    // A new viewer is built after the handler was set; the one above was built without a handler
    // and had its Print button disabled.
    ErrorLogDialog d;
    QVERIFY(button(&d, "Print")->isEnabled());
    QVERIFY(testing::clickButton(&d, "Print"));  // an empty log still runs the report
    QCOMPARE(printed, 1);
    QVERIFY(s->failures().isEmpty());
  }

  void openedByNameFromTheMenu() {
    errtest::DataFolder data;
    auto* s = testing::installScript();
    registerErrorsScreens();
    // Queued first because openScreen shows the viewer modally and returns only once this script
    // has pressed Close.
    s->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("View Error Log"));
      QVERIFY(testing::clickButton(d, "Close"));
    });
    QVERIFY(hasScreen("errorlog"));
    openScreen("errorlog");
    QCOMPARE(s->asked(QuestionKind::Modal).size(), 1);
    QVERIFY(!ErrorLog::instance().isOpen());
  }
};

QTEST_MAIN(ErrorsViewerTest)
#include "errors_viewer_test.moc"
