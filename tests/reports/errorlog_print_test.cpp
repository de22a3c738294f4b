// The error log viewer's "Print" runs the report `errorlog` over the log.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "errors/errorlog.h"
#include "platform/globals.h"
#include "platform/testing.h"
#include "reports/commands.h"

using namespace lumivel;

// Writes three entries to the error log, opens the log viewer and presses its Print button, then
// reads the resulting PDF back with pdftotext. The button only works through the report after
// installErrorLogPrinting() has run, and the preview is modal, so the scripted answers are queued
// before the click.
class ErrorLogPrintTest : public QObject {
  Q_OBJECT
 private slots:
  void printShowsEveryRowInPreview() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("sharedfiles");
    globals().reset();
    globals()._datafolder = dir.path();
    qputenv("LUMIVEL_REPORTS_DIR", LUMIVEL_SOURCE_DIR "/installation/reports");
    for (int i = 1; i <= 3; ++i) {
      ErrorInfo e;
      e.number = 1 + i;
      e.message = QStringLiteral("Failure number %1 while copying the caf\u00e9 pictures").arg(i);
      // Each entry differs in number, program and line, so the printed rows can be told apart and
      // their order checked.
      e.codeLine = QStringLiteral("COPY FILE x TO y");
      e.program = QStringLiteral("BACKUP%1").arg(i);
      e.lineNo = 40 + i;
      QVERIFY(ErrorLog::instance().append(e).ok());
      QTest::qWait(5);  // distinct times
    }
    reports::installErrorLogPrinting();
    auto* script = testing::installScript();
    const QString pdf = dir.filePath("log.pdf");
    script->answerModal([](QDialog* preview) {
      QVERIFY(testing::clickButton(preview, "Save as PDF..."));
      preview->reject();
    });
    script->answerFile(pdf);
    {
      ErrorLogDialog viewer;
      QVERIFY(testing::clickButton(&viewer, "Print"));
    }
    QVERIFY(script->failures().isEmpty());
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished(30000));
    // Squeezing runs of blanks and line breaks into one blank joins a message that wrapped in its
    // column, so it can be found as one phrase.
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains("Error Log"), qPrintable(text));
    const int a = text.indexOf("BACKUP1"), b = text.indexOf("BACKUP2"), c = text.indexOf("BACKUP3");
    // The rows must come out in the order they were appended.
    QVERIFY(a >= 0 && a < b && b < c);
    // The message wraps in its column; the accent survives the code page.
    QVERIFY2(text.contains("Failure number 2 while copying the caf\u00e9"), qPrintable(text));
    QVERIFY(text.contains("3 errors"));
    setInteraction(nullptr);
  }
};

QTEST_MAIN(ErrorLogPrintTest)
#include "errorlog_print_test.moc"
