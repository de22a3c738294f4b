#include "platform/scripted_interaction.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPrinter>
#include <QtDebug>

#include "platform/screenhost.h"

namespace lumivel {

QString kindName(QuestionKind kind) {
  switch (kind) {
    case QuestionKind::Message: return QStringLiteral("message box");
    case QuestionKind::WaitForKey: return QStringLiteral("press-any-key notice");
    case QuestionKind::File: return QStringLiteral("file chooser");
    case QuestionKind::Folder: return QStringLiteral("folder chooser");
    case QuestionKind::Picture: return QStringLiteral("picture chooser");
    case QuestionKind::Font: return QStringLiteral("font chooser");
    case QuestionKind::Printer: return QStringLiteral("print dialog");
    case QuestionKind::Modal: return QStringLiteral("modal screen");
    case QuestionKind::Mail: return QStringLiteral("mail");
    case QuestionKind::OpenUrl: return QStringLiteral("open URL");
  }
  return {};
}

ScriptedInteraction::ScriptedInteraction() {
  onFailure = [](const QString& why) { qWarning().noquote() << "ScriptedInteraction:" << why; };
}

ScriptedInteraction::~ScriptedInteraction() {
  // Answers left over mean a question the test expected never came.
  for (const Answer& a : queue_)
    qWarning().noquote() << "ScriptedInteraction: unused answer for a" << kindName(a.kind);
}

void ScriptedInteraction::answerMessage(MsgAnswer a) { queue_.push_back({QuestionKind::Message, a, {}}); }
void ScriptedInteraction::answerKey() { queue_.push_back({QuestionKind::WaitForKey, true, {}}); }
void ScriptedInteraction::answerFile(const QString& p) { queue_.push_back({QuestionKind::File, p, {}}); }
void ScriptedInteraction::answerFolder(const QString& p) { queue_.push_back({QuestionKind::Folder, p, {}}); }
void ScriptedInteraction::answerPicture(const QString& p) { queue_.push_back({QuestionKind::Picture, p, {}}); }
void ScriptedInteraction::answerFont(const QString& a) { queue_.push_back({QuestionKind::Font, a, {}}); }
void ScriptedInteraction::answerPrinter(bool print, const QString& pdf) {
  queue_.push_back({QuestionKind::Printer, print, pdf});
}
void ScriptedInteraction::answerModal(ModalScript s) { queue_.push_back({QuestionKind::Modal, std::move(s), {}}); }
void ScriptedInteraction::failMail(const QString& error) { mailError_ = error; }
void ScriptedInteraction::failOpenUrl(bool fail) { failOpenUrl_ = fail; }

QList<Question> ScriptedInteraction::asked(QuestionKind kind) const {
  QList<Question> out;
  for (const auto& q : asked_)
    if (q.kind == kind) out << q;
  return out;
}

void ScriptedInteraction::clear() {
  queue_.clear();
  asked_.clear();
  failures_.clear();
  mailError_.clear();
  failOpenUrl_ = false;
}

void ScriptedInteraction::fail(const QString& why) {
  failures_ << why;
  if (onFailure) onFailure(why);
}

bool ScriptedInteraction::take(QuestionKind kind, Question& q, Answer* out) {
  q.kind = kind;
  q.over = dialogParent();
  const QString what = QStringLiteral("%1 \"%2\" %3").arg(kindName(kind), q.title, q.text.left(200));
  if (queue_.empty()) {
    asked_ << q;
    fail(QStringLiteral("no answer queued for %1").arg(what));
    return false;
  }
  if (queue_.front().kind != kind) {
    asked_ << q;
    fail(QStringLiteral("%1 came while the next answer is for a %2").arg(what, kindName(queue_.front().kind)));
    return false;
  }
  *out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

MsgAnswer ScriptedInteraction::message(const MessageRequest& r) {
  Question q;
  q.title = r.title;
  q.text = r.text;
  q.icon = r.icon;
  q.buttons = r.buttons;
  q.defaultButton = r.defaultButton;
  q.timeoutMs = r.timeoutMs;
  // A box with a time-out closes itself: unanswered, it gives its default.
  if (r.timeoutMs > 0 && (queue_.empty() || queue_.front().kind != QuestionKind::Message)) {
    q.kind = QuestionKind::Message;
    q.over = dialogParent();
    q.answer = QStringLiteral("timed out");
    asked_ << q;
    return defaultAnswer(r);
  }
  Answer a;
  if (!take(QuestionKind::Message, q, &a)) {
    const QList<MsgButtons> withCancel{MsgButtons::OkCancel, MsgButtons::YesNoCancel, MsgButtons::RetryCancel};
    if (withCancel.contains(r.buttons)) return MsgAnswer::Cancel;
    if (r.buttons == MsgButtons::YesNo) return MsgAnswer::No;
    if (r.buttons == MsgButtons::AbortRetryIgnore) return MsgAnswer::Abort;
    return MsgAnswer::Ok;
  }
  const MsgAnswer ans = std::get<MsgAnswer>(a.value);
  q.answer = QString::number(int(ans));
  asked_ << q;
  return ans;
}

void ScriptedInteraction::waitForKey(const QString& text) {
  Question q;
  q.text = text;
  Answer a;
  if (!take(QuestionKind::WaitForKey, q, &a)) return;
  asked_ << q;
}

QString ScriptedInteraction::chooseFile(const FileRequest& r) {
  Question q;
  q.title = r.title;
  q.text = r.startFolder;
  q.file = r;
  Answer a;
  if (!take(QuestionKind::File, q, &a)) return {};
  q.answer = std::get<QString>(a.value);
  asked_ << q;
  return q.answer;
}

QString ScriptedInteraction::chooseFolder(const QString& title, const QString& startFolder) {
  Question q;
  q.title = title;
  q.text = startFolder;
  Answer a;
  if (!take(QuestionKind::Folder, q, &a)) return {};
  q.answer = std::get<QString>(a.value);
  asked_ << q;
  return q.answer;
}

QString ScriptedInteraction::choosePicture(const QString& title, const QString& startFolder) {
  Question q;
  q.title = title;
  q.text = startFolder;
  Answer a;
  if (!take(QuestionKind::Picture, q, &a)) return {};
  q.answer = std::get<QString>(a.value);
  asked_ << q;
  return q.answer;
}

QString ScriptedInteraction::chooseFont(const QFont& initial, const QString& title) {
  Question q;
  q.title = title;
  q.text = fontAnswer(initial);
  Answer a;
  if (!take(QuestionKind::Font, q, &a)) return {};
  q.answer = std::get<QString>(a.value);
  asked_ << q;
  return q.answer;
}

bool ScriptedInteraction::choosePrinter(QPrinter* printer, const QString& title) {
  Question q;
  q.title = title;
  Answer a;
  if (!take(QuestionKind::Printer, q, &a)) return false;
  const bool print = std::get<bool>(a.value);
  if (print && printer && !a.pdfPath.isEmpty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(a.pdfPath);
  }
  q.answer = print ? QStringLiteral("print") : QStringLiteral("cancel");
  asked_ << q;
  return print;
}

int ScriptedInteraction::runModal(QDialog* dialog) {
  Question q;
  q.title = dialog->windowTitle();
  Answer a;
  if (!take(QuestionKind::Modal, q, &a)) {
    dialog->setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  const int index = int(asked_.size());
  asked_ << q;
  QPointer<QDialog> d(dialog);
  d->setResult(QDialog::Rejected);
  d->show();
  QApplication::processEvents();
  std::get<ModalScript>(a.value)(d.data());
  if (!d) return QDialog::Rejected;
  if (d->isVisible()) {
    fail(QStringLiteral("modal screen \"%1\" was still open after its script").arg(q.title));
    d->reject();
  }
  asked_[index].answer = d->result() == QDialog::Accepted ? QStringLiteral("accepted") : QStringLiteral("rejected");
  return d->result();
}

MailResult ScriptedInteraction::sendMail(const MailMessage& m) {
  Question q;
  q.kind = QuestionKind::Mail;
  q.text = m.subject;
  q.mail = m;
  q.answer = mailError_.isEmpty() ? QStringLiteral("shown") : mailError_;
  asked_ << q;
  if (!mailError_.isEmpty()) return {false, mailError_};
  return {true, {}};
}

bool ScriptedInteraction::openUrl(const QUrl& url, QString* why) {
  Question q;
  q.kind = QuestionKind::OpenUrl;
  q.text = url.toString(QUrl::FullyEncoded);
  q.answer = failOpenUrl_ ? QStringLiteral("failed") : QStringLiteral("opened");
  asked_ << q;
  if (failOpenUrl_ && why) *why = QStringLiteral("xdg-open: no method available for opening '%1'").arg(q.text);
  return !failOpenUrl_;
}

}  // namespace lumivel
