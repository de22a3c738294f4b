// The interaction service: scripted answers, recorded questions, failures that
// never hang, the real message box's time-out, modal screens, registry.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <QMessageBox>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/scripted_interaction.h"
#include "platform/testing.h"

using namespace lumivel;

namespace {
// A scripted service whose failures are collected, not reported to QtTest:
// the tests below provoke them on purpose.
ScriptedInteraction* quietScript() {
  auto* s = new ScriptedInteraction;
  s->onFailure = [](const QString&) {};
  setInteraction(std::unique_ptr<Interaction>(s));
  return s;
}

class TwoButtonDialog : public QDialog {
 public:
  TwoButtonDialog() {
    setWindowTitle("Pick one");
    setModal(true);
    auto* l = new QVBoxLayout(this);
    auto* ok = new QPushButton("Keep", this);
    auto* no = new QPushButton("Drop", this);
    l->addWidget(ok);
    l->addWidget(no);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
  }
};
}  // namespace

class PlatformInteractionTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { setInteraction(nullptr); }

  void answersInOrderAndRecordsQuestions() {
    auto* s = testing::installScript();
    s->answerMessage(MsgAnswer::No);
    s->answerFile("/tmp/a.dbf");
    s->answerFont("DejaVu Sans,12,BI");
    auto& ui = interaction();
    QCOMPARE(ui.messageBox("Delete it?", MsgIcon::Question, MsgButtons::YesNo, "Confirm"), MsgAnswer::No);
    FileRequest fr;
    fr.title = "Open table";
    fr.startFolder = "/tmp";
    fr.filters = QStringList{"Tables (*.dbf)"};
    QCOMPARE(ui.chooseFile(fr), QString("/tmp/a.dbf"));
    QCOMPARE(ui.chooseFont(QFont("Arial", 10), "Font"), QString("DejaVu Sans,12,BI"));
    QCOMPARE(s->asked().size(), 3);
    const Question q = s->asked().at(0);
    QCOMPARE(q.kind, QuestionKind::Message);
    QCOMPARE(q.title, QString("Confirm"));
    QCOMPARE(q.text, QString("Delete it?"));
    QCOMPARE(q.icon, MsgIcon::Question);
    QCOMPARE(q.buttons, MsgButtons::YesNo);
    QCOMPARE(s->asked().at(1).file.filters, QStringList{"Tables (*.dbf)"});
    QCOMPARE(s->pending(), 0);
    QVERIFY(s->failures().isEmpty());
  }

  void unexpectedQuestionsFailWithoutBlocking() {
    auto* s = quietScript();
    // Nothing queued: the safest answer comes back at once.
    QCOMPARE(interaction().messageBox("Replace?", MsgIcon::Question, MsgButtons::YesNoCancel, "Q"),
             MsgAnswer::Cancel);
    QCOMPARE(interaction().messageBox("Sure?", MsgIcon::Question, MsgButtons::YesNo), MsgAnswer::No);
    QVERIFY(interaction().chooseFolder("Folder", "/").isEmpty());
    // Wrong kind: the queued answer stays for the question it was meant for.
    s->answerFolder("/srv");
    QCOMPARE(interaction().messageBox("Hi"), MsgAnswer::Ok);
    QCOMPARE(s->pending(), 1);
    QCOMPARE(interaction().chooseFolder("Folder", "/"), QString("/srv"));
    QCOMPARE(s->failures().size(), 4);
    QVERIFY(s->failures().at(0).contains("Replace?"));
    QVERIFY(s->failures().at(3).contains("folder chooser"));
    // An unanswered modal screen is rejected and closed, not left waiting.
    TwoButtonDialog d;
    QCOMPARE(interaction().runModal(&d), int(QDialog::Rejected));
    QVERIFY(!d.isVisible());
  }

  void timedBoxGivesItsDefault() {
    auto* s = testing::installScript();
    MessageRequest r;
    r.text = "Vantora will close now.";
    r.icon = MsgIcon::Stop;
    r.buttons = MsgButtons::YesNo;
    r.defaultButton = 1;
    r.timeoutMs = 10000;
    QCOMPARE(interaction().message(r), MsgAnswer::No);
    QCOMPARE(s->asked().at(0).answer, QString("timed out"));
    QCOMPARE(s->asked().at(0).timeoutMs, 10000);
  }

  void realMessageBoxClosesItselfAfterItsTime() {
    setInteraction(nullptr);  // the Qt dialogs
    MessageRequest r;
    r.text = "closing by itself";
    r.buttons = MsgButtons::OkCancel;
    r.defaultButton = 1;
    r.timeoutMs = 150;
    QElapsedTimer t;
    t.start();
    QCOMPARE(interaction().message(r), MsgAnswer::Cancel);
    QVERIFY(t.elapsed() >= 140);
  }

  // A real box is as wide as its title needs, and one without a title bears
  // the program's name.
  void realMessageBoxShowsItsWholeTitle() {
    setInteraction(nullptr);
    QString title;
    int width = 0, needed = 0;
    QTimer::singleShot(300, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        width = box->width();
        QFont bold = box->font();
        bold.setBold(true);
        needed = QFontMetrics(bold).horizontalAdvance(title);
        if (qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS") && QGuiApplication::platformName() == "xcb") {
          QTest::qWait(300);
          QGuiApplication::primaryScreen()->grabWindow(0).save(
              QDir(qEnvironmentVariable("LUMIVEL_SCREENSHOTS")).filePath("messagebox_title_screen.png"));
        }
        box->done(0);
      }
    });
    interaction().messageBox("Spell Check Finished", MsgIcon::Information, MsgButtons::Ok, "Spell Check Complete", 3000);
    QCOMPARE(title, QString("Spell Check Complete"));
    QVERIFY2(width > needed + 100, qPrintable(QString("%1 <= %2").arg(width).arg(needed)));
    QTimer::singleShot(50, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        box->done(0);
      }
    });
    interaction().messageBox("untitled", MsgIcon::Exclamation, MsgButtons::Ok, QString(), 3000);
    QCOMPARE(title, QString("Vantora Lumivel Edition"));
  }

  // The real picture dialog: the caller's prompt as its file-name label,
  // "Attach" to confirm, every readable picture type offered, the highlighted
  // file previewed; cancelling gives no path.
  void realPictureDialogPromptsAttachesAndPreviews() {
    setInteraction(nullptr);
    QTemporaryDir dir;
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString jpg = dir.filePath("vase.JPG");
    QVERIFY(picture.save(jpg, "JPG"));
    QString accept, label, filters;
    bool previewed = false;
    // Polled, so a slow start of the dialog never leaves it waiting for a user.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d || !d->isVisible()) continue;
        poll.stop();
        accept = d->labelText(QFileDialog::Accept);
        label = d->labelText(QFileDialog::FileName);
        filters = d->nameFilters().join(';');
        emit d->currentChanged(jpg);
        auto* preview = d->findChild<QLabel*>("picturePreview");
        previewed = preview && !preview->pixmap().isNull();
        d->reject();
      }
    });
    poll.start();
    const QString chosen = interaction().choosePicture("Select Picture to attach:", dir.path());
    QVERIFY(chosen.isEmpty());
    QCOMPARE(accept, QString("Attach"));
    QCOMPARE(label, QString("Select Picture to attach:"));
    QVERIFY2(filters.contains("*.jpg") && filters.contains("*.png"), qPrintable(filters));
    QVERIFY(previewed);
  }

  // While the program starts, its main window exists but is not shown yet:
  // a screen opened over it (an error screen of the start) is centred on
  // the screen, not laid around the hidden window's corner.
  void realModalOverAHiddenWindowIsCentred() {
    setInteraction(nullptr);
    QWidget hidden;
    hidden.setGeometry(0, 0, 200, 150);
    TwoButtonDialog d;
    d.setParent(&hidden, d.windowFlags());
    d.resize(300, 200);
    QPoint centre;
    QTimer::singleShot(0, &d, [&] {
      centre = d.geometry().center();
      d.accept();
    });
    QCOMPARE(interaction().runModal(&d), int(QDialog::Accepted));
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((centre - screen).manhattanLength() <= 4,
             qPrintable(QString("%1,%2 vs %3,%4").arg(centre.x()).arg(centre.y()).arg(screen.x()).arg(screen.y())));
    QCOMPARE(d.size(), QSize(300, 200));  // the size the screen chose is kept
  }

  void modalScreenRunsItsScript() {
    auto* s = testing::installScript();
    s->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Keep")); });
    TwoButtonDialog d;
    QCOMPARE(interaction().runModal(&d), int(QDialog::Accepted));
    QCOMPARE(s->asked().at(0).title, QString("Pick one"));
    QCOMPARE(s->asked().at(0).answer, QString("accepted"));
  }

  void printerAnswerWritesPdf() {
    auto* s = testing::installScript();
    QTemporaryDir tmp;
    s->answerPrinter(true, tmp.filePath("out.pdf"));
    s->answerPrinter(false);
    QPrinter p;
    QVERIFY(interaction().choosePrinter(&p, "Print"));
    QCOMPARE(p.outputFileName(), tmp.filePath("out.pdf"));
    QVERIFY(!interaction().choosePrinter(&p, "Print"));
  }

  void mailAndUrlAreRecorded() {
    auto* s = testing::installScript();
    MailMessage m;
    m.subject = "Error log from Ann Lee-Acme";
    m.attachments = QStringList{"/x/errorlog.dbf"};
    QVERIFY(interaction().sendMail(m).ok);
    s->failMail("no mail program");
    const MailResult r = interaction().sendMail(m);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QString("no mail program"));
    QVERIFY(interaction().openUrl(QUrl("https://www.vantora.example")));
    QCOMPARE(s->asked(QuestionKind::Mail).size(), 2);
    QCOMPARE(s->asked(QuestionKind::Mail).at(0).mail.attachments, m.attachments);
    QCOMPARE(s->asked(QuestionKind::OpenUrl).at(0).text, QString("https://www.vantora.example"));
  }

  void realMailFailsCleanlyWithoutXdgEmail() {
    setInteraction(nullptr);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    MailMessage m;
    m.subject = "x";
    const MailResult r = interaction().sendMail(m);
    qputenv("PATH", path);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains("xdg-email"));
  }

  void shellActionsGoThroughTheService() {
    auto* s = testing::installScript();
    QVERIFY(openWebAddress(makerWebSite()));
    // Without any desktop printer settings program, the print server's page opens.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    QVERIFY(controlPrinters());
    qputenv("PATH", path);
    const auto urls = s->asked(QuestionKind::OpenUrl);
    QCOMPARE(urls.size(), 2);
    QCOMPARE(urls[0].text, QString("https://www.vantora.example"));
    QCOMPARE(urls[1].text, QString("http://localhost:631/"));
  }

  // Without a browser, mail program or printer settings the user is told,
  // never left wondering why nothing happened.
  void shellFailuresAreTold() {
    auto* s = testing::installScript();
    s->failOpenUrl();
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    for (int i = 0; i < 3; ++i) s->answerMessage(MsgAnswer::Ok);
    QVERIFY(!openWebAddress(makerWebSite()));
    QVERIFY(!openMailLink(mailtoUrl("support@vantora.example", "Hello", "Body")));
    QVERIFY(!controlPrinters());
    qputenv("PATH", path);
    const auto told = s->asked(QuestionKind::Message);
    QCOMPARE(told.size(), 3);
    QCOMPARE(told[0].title, QString("Web page not opened"));
    QVERIFY2(told[0].text.contains("www.vantora.example"), qPrintable(told[0].text));
    QCOMPARE(told[1].title, QString("Email not started"));
    QVERIFY2(told[1].text.contains("support@vantora.example"), qPrintable(told[1].text));
    QCOMPARE(told[2].title, QString("Printer Setup"));
  }

  // The real shell "open": xdg-open's answer counts. "no method available"
  // (no browser) is a failure with its reason; a browser that starts is not.
  void realOpenUrlHearsXdgOpen() {
    setInteraction(nullptr);
    QTemporaryDir bin;
    auto fake = [&](const QByteArray& body) {
      QFile f(bin.filePath("xdg-open"));
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("#!/bin/sh\n" + body);
      f.close();
      f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    };
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    fake("echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    QString why;
    QVERIFY(!interaction().openUrl(QUrl("https://www.vantora.example"), &why));
    QVERIFY2(why.contains("no method available"), qPrintable(why));
    fake("exit 0\n");
    why.clear();
    QVERIFY(interaction().openUrl(QUrl("https://www.vantora.example"), &why));
    QVERIFY(why.isEmpty());
    qputenv("PATH", path);
  }

  void fontAnswerFormat() {
    QFont f("DejaVu Serif", 14);
    QCOMPARE(fontAnswer(f), QString("DejaVu Serif,14,N"));
    f.setBold(true);
    f.setItalic(true);
    QCOMPARE(fontAnswer(f), QString("DejaVu Serif,14,BI"));
  }

  void registryByName() {
    int runs = 0;
    registerProcedure("Renumber", [&] { ++runs; });
    QVERIFY(hasProcedure("RENUMBER"));
    QVERIFY(runProcedure("renumber"));
    QVERIFY(!runProcedure("nosuch"));
    QCOMPARE(runs, 1);

    auto* s = testing::installScript();
    s->answerModal([](QDialog* d) { d->accept(); });
    bool made = false;
    registerScreen("pickone", [&]() -> QWidget* { made = true; return new TwoButtonDialog; });
    QVERIFY(openScreen("PickOne") == nullptr);  // modal: ran and was deleted
    QVERIFY(made);
    QCOMPARE(s->asked().at(0).title, QString("Pick one"));
    registerScreen("plain", [] { auto* w = new QWidget; w->setWindowTitle("Plain"); return w; });
    QWidget* w = openScreen("plain");
    QVERIFY(w && w->isVisible());
    w->close();
    QVERIFY(openScreen("nosuch") == nullptr);
  }
};

QTEST_MAIN(PlatformInteractionTest)
#include "platform_interaction_test.moc"
