#include "platform/interaction.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QPixmap>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/screenhost.h"

namespace lumivel {

namespace {

std::unique_ptr<Interaction>& slot() {
  static std::unique_ptr<Interaction> s;
  return s;
}

QList<MsgAnswer> answersOf(MsgButtons b) {
  switch (b) {
    case MsgButtons::Ok: return {MsgAnswer::Ok};
    case MsgButtons::OkCancel: return {MsgAnswer::Ok, MsgAnswer::Cancel};
    case MsgButtons::AbortRetryIgnore: return {MsgAnswer::Abort, MsgAnswer::Retry, MsgAnswer::Ignore};
    case MsgButtons::YesNoCancel: return {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Cancel};
    case MsgButtons::YesNo: return {MsgAnswer::Yes, MsgAnswer::No};
    case MsgButtons::RetryCancel: return {MsgAnswer::Retry, MsgAnswer::Cancel};
  }
  return {MsgAnswer::Ok};
}

QMessageBox::StandardButton standardButton(MsgAnswer a) {
  switch (a) {
    case MsgAnswer::Ok: return QMessageBox::Ok;
    case MsgAnswer::Cancel: return QMessageBox::Cancel;
    case MsgAnswer::Abort: return QMessageBox::Abort;
    case MsgAnswer::Retry: return QMessageBox::Retry;
    case MsgAnswer::Ignore: return QMessageBox::Ignore;
    case MsgAnswer::Yes: return QMessageBox::Yes;
    case MsgAnswer::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon boxIcon(MsgIcon i) {
  switch (i) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Stop: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

// "Press Any Key to Continue": frameless, ends on any key or click.
class KeyWaitDialog : public QDialog {
 public:
  KeyWaitDialog(const QString& text, QWidget* parent)
      : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    auto* l = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    l->addWidget(label);
    setStyleSheet(QStringLiteral("QDialog { background: #ffffe1; border: 1px solid #808080; }"));
    setMinimumWidth(320);
  }

 protected:
  void keyPressEvent(QKeyEvent*) override { accept(); }
  void mousePressEvent(QMouseEvent*) override { accept(); }
};

}  // namespace

MsgAnswer defaultAnswer(const MessageRequest& r) {
  const auto answers = answersOf(r.buttons);
  const int i = qBound(0, r.defaultButton, int(answers.size()) - 1);
  return answers.at(i);
}

MsgAnswer Interaction::messageBox(const QString& text, MsgIcon icon, MsgButtons buttons,
                                  const QString& title, int timeoutMs, int defaultButton) {
  MessageRequest r;
  r.text = text;
  r.icon = icon;
  r.buttons = buttons;
  r.title = title;
  r.timeoutMs = timeoutMs;
  r.defaultButton = defaultButton;
  return message(r);
}

Interaction& interaction() {
  auto& s = slot();
  if (!s) s = std::make_unique<RealInteraction>();
  return *s;
}

void setInteraction(std::unique_ptr<Interaction> service) { slot() = std::move(service); }

QString fontAnswer(const QFont& font) {
  QString style;
  if (font.bold()) style += 'B';
  if (font.italic()) style += 'I';
  if (style.isEmpty()) style = QStringLiteral("N");
  const int size = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
  return QStringLiteral("%1,%2,%3").arg(font.family()).arg(size).arg(style);
}

// ---- RealInteraction --------------------------------------------------------

QWidget* RealInteraction::parent() {
  // A window not shown yet (the main window while the program starts) would
  // place its dialogs around its own unset geometry, in a corner of the
  // screen: such dialogs are centred on the screen instead.
  QWidget* p = dialogParent();
  return p && p->window()->isVisible() ? p : nullptr;
}

namespace {

void centreOverHiddenParent(QDialog* dialog) {
  const QWidget* p = dialog->parentWidget();
  if (p && p->window()->isVisible()) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  if (!dialog->testAttribute(Qt::WA_Resized)) dialog->adjustSize();
  dialog->move(screen->availableGeometry().center() - dialog->rect().center());
}

}  // namespace

MsgAnswer RealInteraction::message(const MessageRequest& r) {
  QMessageBox box(parent());
  box.setIcon(boxIcon(r.icon));
  // A box without a title of its own bears the program's name, not its
  // file name.
  box.setWindowTitle(r.title.isEmpty() ? QStringLiteral("Vantora Lumivel Edition") : r.title);
  box.setText(r.text);
  box.setTextFormat(Qt::PlainText);
  // Wide enough for its whole title, which a window manager cuts short in
  // a box as narrow as a short text ("Spell … plete").
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int wanted = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 140;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  const auto answers = answersOf(r.buttons);
  QMap<QAbstractButton*, MsgAnswer> byButton;
  for (MsgAnswer a : answers) byButton.insert(box.addButton(standardButton(a)), a);
  const MsgAnswer def = defaultAnswer(r);
  box.setDefaultButton(standardButton(def));
  if (answers.contains(MsgAnswer::Cancel)) box.setEscapeButton(standardButton(MsgAnswer::Cancel));
  bool timedOut = false;
  if (r.timeoutMs > 0) {
    QTimer::singleShot(r.timeoutMs, &box, [&] {
      timedOut = true;
      box.done(0);
    });
  }
  box.exec();
  if (timedOut) return def;
  return byButton.value(box.clickedButton(), answers.contains(MsgAnswer::Cancel) ? MsgAnswer::Cancel : def);
}

void RealInteraction::waitForKey(const QString& text) {
  KeyWaitDialog d(text, parent());
  d.exec();
}

QString RealInteraction::chooseFile(const FileRequest& r) {
  const QString filters = r.filters.join(QStringLiteral(";;"));
  QString start = r.startFolder;
  if (!r.defaultName.isEmpty()) start = start.isEmpty() ? r.defaultName : start + '/' + r.defaultName;
  if (r.mode == FileMode::Save) return QFileDialog::getSaveFileName(parent(), r.title, start, filters);
  return QFileDialog::getOpenFileName(parent(), r.title, start, filters);
}

QString RealInteraction::chooseFolder(const QString& title, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(parent(), title, startFolder);
}

static QString pictureFilter() {
  QStringList patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  patterns.removeDuplicates();
  return QStringLiteral("Pictures (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}

QString RealInteraction::choosePicture(const QString& title, const QString& startFolder) {
  // The picture dialog: every type Qt can show, the highlighted file previewed,
  // the caller's prompt as the file-name label and "Attach" to confirm.
  QFileDialog dialog(parent(), title, startFolder, pictureFilter());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::FileName, title);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
  auto* preview = new QLabel(&dialog);
  preview->setObjectName(QStringLiteral("picturePreview"));
  preview->setFixedSize(220, 220);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    QImageReader reader(path);
    const QSize full = reader.size();
    if (full.isValid()) reader.setScaledSize(full.scaled(preview->size(), Qt::KeepAspectRatio));
    const QImage image = reader.read();
    preview->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
  });
  dialog.resize(900, 520);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

QString RealInteraction::chooseFont(const QFont& initial, const QString& title) {
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, initial, parent(), title);
  return ok ? fontAnswer(f) : QString();
}

bool RealInteraction::choosePrinter(QPrinter* printer, const QString& title) {
  QPrintDialog d(printer, parent());
  if (!title.isEmpty()) d.setWindowTitle(title);
  return d.exec() == QDialog::Accepted;
}

int RealInteraction::runModal(QDialog* dialog) {
  centreOverHiddenParent(dialog);
  return dialog->exec();
}

MailResult RealInteraction::sendMail(const MailMessage& m) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
  if (tool.isEmpty()) return {false, QStringLiteral("No mail program is available (xdg-email is not installed).")};
  QStringList args{QStringLiteral("--utf8")};
  if (!m.subject.isEmpty()) args << QStringLiteral("--subject") << m.subject;
  if (!m.body.isEmpty()) args << QStringLiteral("--body") << m.body;
  for (const QString& a : m.attachments) {
    if (!QFileInfo(a).isFile()) return {false, QStringLiteral("Attachment not found: %1").arg(a)};
    args << QStringLiteral("--attach") << a;
  }
  args << m.to;
  // The mail program may keep xdg-email waiting while its window is open; the
  // process is left running then, like a mail window the user still edits.
  auto* p = new QProcess(qApp);
  QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
  p->start(tool, args);
  if (!p->waitForStarted(5000)) {
    const QString why = p->errorString();
    p->deleteLater();
    return {false, QStringLiteral("The mail program could not be started: %1").arg(why)};
  }
  if (!p->waitForFinished(20000)) return {true, {}};
  if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
    return {false, QStringLiteral("The mail program reported an error (xdg-email exit code %1).").arg(p->exitCode())};
  return {true, {}};
}

bool RealInteraction::openUrl(const QUrl& url, QString* why) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (tool.isEmpty()) {
    if (QDesktopServices::openUrl(url)) return true;
    if (why) *why = QStringLiteral("No program is set up to open %1 (xdg-open is not installed).").arg(url.toDisplayString());
    return false;
  }
  // xdg-open answers at once when nothing can open the address; a browser
  // it starts may keep it waiting, and is then left running.
  auto* p = new QProcess(qApp);
  QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
  p->start(tool, {url.toString(QUrl::FullyEncoded)});
  if (!p->waitForStarted(5000)) {
    if (why) *why = QStringLiteral("xdg-open could not be started: %1").arg(p->errorString());
    p->deleteLater();
    return false;
  }
  if (!p->waitForFinished(4000)) return true;
  if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0) return true;
  const QString said = QString::fromLocal8Bit(p->readAllStandardError()).trimmed();
  if (why)
    *why = said.isEmpty() ? QStringLiteral("xdg-open gave up on %1 (exit code %2).").arg(url.toDisplayString()).arg(p->exitCode())
                          : said;
  return false;
}

}  // namespace lumivel
