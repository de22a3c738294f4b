/*
 * Shows one error to the user in a modal dialog and builds the mail report about it. The
 * constructor lays out the error's details read-only, next to a picture and a box for a note, and
 * copies the note into the global `errordesc` as it is typed. The buttons and Escape first hand
 * the note to the shared ErrorLog, which writes it to the row whose number the dialog was given.
 * After that the dialog closes, opens a mail link or shuts the program down.
 */
#include "errors/errorform.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include "errors/errorlog.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "xbase/table.h"

namespace lumivel {

namespace {

// A picture scaled into its frame with its proportions kept.
class PictureBox : public QFrame {
 public:
  explicit PictureBox(const QString& file, QWidget* parent) : QFrame(parent), picture_(file) {
    setFrameShape(QFrame::StyledPanel);
  }
  // The frame takes the picture's proportions at the width it is given.
  void fitWidth(int w) {
    // The 8 pixels are the 4-pixel margin that paintEvent() leaves on both sides, so the two must
    // change together. With a frame 1 pixel wide, fitWidth(170) gives an inner width of 160; a
    // picture that failed to load then gets 160 * 6 / 5 = 192, and the box is fixed at 170 by 202.
    const int inner = w - 2 * frameWidth() - 8;
    const int h = picture_.isNull() ? inner * 6 / 5 : inner * picture_.height() / qMax(1, picture_.width());
    setFixedSize(w, h + 2 * frameWidth() + 8);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    // The frame is painted before this test, so a missing picture still shows an empty panel.
    if (picture_.isNull()) return;
    const QRect area = contentsRect().adjusted(4, 4, -4, -4);
    const QSize size = picture_.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - size.width()) / 2, area.y(),
                       size.width(), size.height());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, picture_);
  }

 private:
  QPixmap picture_;
};

// The whole note is selected whenever the box is entered.
class SelectOnEntry : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // The selection waits for the event loop, because the edit has yet to handle this focus event
    // and could change the selection itself. With the edit as context, the call is dropped if the
    // edit is destroyed first.
    if (e->type() == QEvent::FocusIn)
      if (auto* edit = qobject_cast<QLineEdit*>(o)) QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    return false;
  }
};

QLineEdit* readOnlyLine(const QString& value, QWidget* parent) {
  auto* e = new QLineEdit(value, parent);
  e->setReadOnly(true);
  // Setting the text leaves the cursor at its end; moving it back shows the beginning of a value
  // wider than the box.
  e->setCursorPosition(0);
  return e;
}

QString organisationName() {
  const xbase::Table* company = openCompanyTable();
  if (!company) return {};
  // Reads the row the table stands on, without moving it; past the last row the name is empty.
  return company->eof() ? QString() : fromDbf(company->trimmed("orgname"));
}

bool companyOpen() { return openCompanyTable() != nullptr; }

}  // namespace

QString errorReportLink(const ErrorInfo& e, const QString& note) {
  // The fallback text stands for a closed company table. An open table without a current row gives
  // an empty name, so the subject then ends after "From ".
  const QString subject = QStringLiteral("Vantora Error Report From ") +
                          (companyOpen() ? organisationName() : QStringLiteral("No Company Name"));
  const QStringList body{
      QStringLiteral("Below are details of an error message:"),
      QStringLiteral("Error number: ") + QString::number(e.number),
      QStringLiteral("Error message: ") + e.message,
      QStringLiteral("Line of code with error: ") + e.codeLine,
      QStringLiteral("Line number of error: ") + QString::number(e.lineNo),
      QStringLiteral("Program with error: ") + e.program,
      QStringLiteral("Version of Vantora: ") + programVersion(),
      QStringLiteral("What user was doing: ") + note.trimmed(),
      QStringLiteral("Collection Open is : ") + globals().global,
      QStringLiteral("Location of collections are : ") + globals()._datafolder,
  };
  return mailtoLink(supportEmail(), subject, body.join('\n'));
}

// The window flags leave a title bar without a close button, so the user leaves through the
// buttons or through reject(), and both store the note first.
ErrorForm::ErrorForm(const ErrorInfo& error, std::uint32_t logRow, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      error_(error),
      logRow_(logRow) {
  setObjectName(QStringLiteral("errorform"));
  setWindowTitle(QStringLiteral("Oops, an error has occurred"));
  setModal(true);

  auto* fields = new QGridLayout;
  fields->setColumnStretch(1, 1);
  auto addRow = [&](int row, const QString& label, QWidget* field) {
    auto* l = new QLabel(label, this);
    l->setBuddy(field);
    fields->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignTop);
    fields->addWidget(field, row, 1);
  };
  auto* number = readOnlyLine(QString::number(error.number), this);
  number->setObjectName(QStringLiteral("errorNumber"));
  number->setMaximumWidth(90);
  auto* message = new QPlainTextEdit(error.message, this);
  message->setObjectName(QStringLiteral("errorMessage"));
  message->setReadOnly(true);
  message->setFixedHeight(message->fontMetrics().lineSpacing() * 3 + 12);
  auto* codeLine = readOnlyLine(error.codeLine, this);
  codeLine->setObjectName(QStringLiteral("codeLine"));
  auto* lineNo = readOnlyLine(QString::number(error.lineNo), this);
  lineNo->setObjectName(QStringLiteral("lineNumber"));
  lineNo->setMaximumWidth(90);
  auto* program = readOnlyLine(error.program, this);
  program->setObjectName(QStringLiteral("programName"));
  addRow(0, QStringLiteral("Error Number"), number);
  addRow(1, QStringLiteral("Error Message"), message);
  addRow(2, QStringLiteral("Code Line"), codeLine);
  addRow(3, QStringLiteral("Line Number"), lineNo);
  addRow(4, QStringLiteral("Program Name"), program);
  // Click focus takes these fields out of the Tab order but still lets the user select and copy
  // their text.
  for (QWidget* w : QList<QWidget*>{number, message, codeLine, lineNo, program}) w->setFocusPolicy(Qt::ClickFocus);

  auto* emailText = new QLabel(
      QStringLiteral("You can email this error message to Vantora by clicking the email button below.  "
                     "Click Close and Continue to continue and ignore the error"),
      this);
  emailText->setWordWrap(true);
  auto* noteText = new QLabel(
      QStringLiteral("You can enter a brief description of what you were doing when the error occurred below (optional)."),
      this);
  noteText->setWordWrap(true);
  // Each error starts with an empty note: a note belongs to the error it describes.
  globals().setValue(QStringLiteral("errordesc"), QString());
  note_ = new QLineEdit(this);
  note_->setObjectName(QStringLiteral("errordesc"));
  note_->setMaxLength(254);
  note_->installEventFilter(new SelectOnEntry(note_));
  connect(note_, &QLineEdit::textChanged, this,
          [](const QString& t) { globals().setValue(QStringLiteral("errordesc"), t); });

  auto* picture = new PictureBox(installationFile(QStringLiteral("prof.jpg")), this);
  picture->setObjectName(QStringLiteral("prof"));
  picture->fitWidth(170);

  auto* closeContinue = new QPushButton(QStringLiteral("Close and continue what I was doing"), this);
  auto* email = new QPushButton(QStringLiteral("Email this to Vantora"), this);
  auto* closeAll = new QPushButton(QStringLiteral("Close Vantora Completely"), this);
  // Buttons in a dialog are auto-default in Qt, so Enter would press whichever has the focus.
  // Turning that off leaves Enter to the one default button, from the note box too.
  for (QPushButton* b : {closeContinue, email, closeAll}) b->setAutoDefault(false);
  closeContinue->setDefault(true);

  logFailure_ = new QLabel(this);
  logFailure_->setObjectName(QStringLiteral("logFailure"));
  logFailure_->setWordWrap(true);
  logFailure_->setStyleSheet(QStringLiteral("color: #a00000;"));
  logFailure_->hide();

  auto* right = new QVBoxLayout;
  right->addLayout(fields);
  right->addWidget(logFailure_);
  right->addSpacing(6);
  right->addWidget(emailText);
  right->addSpacing(6);
  right->addWidget(noteText);
  right->addWidget(note_);
  right->addStretch();

  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addLayout(right, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(closeContinue);
  buttons->addWidget(email);
  buttons->addStretch();
  buttons->addWidget(closeAll);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(4);
  layout->addLayout(buttons);
  resize(680, sizeHint().height());

  connect(closeContinue, &QPushButton::clicked, this, &ErrorForm::closeAndContinue);
  connect(email, &QPushButton::clicked, this, &ErrorForm::emailReport);
  connect(closeAll, &QPushButton::clicked, this, &ErrorForm::closeCompletely);

  note_->setFocus();
}

void ErrorForm::setLogFailure(const QString& reason) {
  logFailure_->setText(QStringLiteral("This error could not be written to the error log: %1").arg(reason));
  logFailure_->setVisible(!reason.isEmpty());
}

// isVisible() is also false while the dialog itself is not shown, so a failure set before that
// reads as empty until the dialog appears.
QString ErrorForm::logFailure() const { return logFailure_->isVisible() ? logFailure_->text() : QString(); }

QString ErrorForm::note() const { return note_->text(); }

QString ErrorForm::reportLink() const { return errorReportLink(error_, note()); }

void ErrorForm::storeNote() {
  // A row number of 0 means that nothing was logged; ErrorLog::storeNote() then returns OK without
  // touching the table.
  const xbase::Status s = ErrorLog::instance().storeNote(logRow_, note());
  // Reporting this through the handler would open another error screen over
  // this one for the same log; the note is simply not kept.
  if (!s.ok()) qWarning().noquote() << "note not stored in errorlog:" << QString::fromStdString(s.toString());
}

void ErrorForm::closeAndContinue() {
  storeNote();
  QDialog::accept();
}

// Escape ends in accept() too, so a caller cannot tell it from the button by the dialog's result.
void ErrorForm::reject() { closeAndContinue(); }

// The dialog stays open after this, so the note may be edited and stored again; the later text
// replaces the earlier one in the row.
void ErrorForm::emailReport() {
  storeNote();
  // The link is percent-encoded and so plain ASCII, which toLatin1() keeps unchanged. Strict mode
  // turns a malformed link into an invalid URL instead of repairing it.
  openMailLink(QUrl::fromEncoded(reportLink().toLatin1(), QUrl::StrictMode));
}

void ErrorForm::closeCompletely() {
  storeNote();
  // The note is stored before this, while the table may still be open. Closing gives up the
  // exclusive hold on the log before the shutdown steps run.
  ErrorLog::instance().close();
  runShutdown();
  // Reached only when shutdown did not end the process (a test hook).
  QDialog::accept();
}

}  // namespace lumivel
