// A scripted Interaction for tests: answers from a queue, records every question.
//
//   auto* s = new ScriptedInteraction;
//   setInteraction(std::unique_ptr<Interaction>(s));
//   s->answerMessage(MsgAnswer::Yes);
//   s->answerModal([](QDialog* d) { clickButton(d, "Close and continue what I was doing"); });
//   ... run the code ...
//   QCOMPARE(s->asked().at(0).title, "Message not sent");
//   QVERIFY2(s->failures().isEmpty(), qPrintable(s->failures().join('\n')));
//
// A question whose kind does not match the next queued answer (or that comes
// when the queue is empty) never blocks: it is recorded in failures(), reported
// through the failure hook (platform/testing.h makes that a QtTest failure),
// and answered with the safest answer (Cancel / No / empty / Rejected).
// Exceptions: a message box with a time-out and no queued message answer
// closes itself with its default answer, as on screen; openUrl and sendMail
// need no answer (they succeed unless failMail() / failOpenUrl() was set).
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <variant>

#include "platform/interaction.h"

namespace lumivel {

enum class QuestionKind { Message, WaitForKey, File, Folder, Picture, Font, Printer, Modal, Mail, OpenUrl };

// One recorded question. Fields not used by a kind stay empty.
struct Question {
  QuestionKind kind = QuestionKind::Message;
  QString title;         // box / chooser / dialog title
  QString text;          // message text; File: start folder; Mail: subject; OpenUrl: the URL
  MsgIcon icon = MsgIcon::None;
  MsgButtons buttons = MsgButtons::Ok;
  int defaultButton = 0;
  int timeoutMs = 0;
  FileRequest file;      // File
  MailMessage mail;      // Mail
  QString answer;        // what was answered, as text (for failure messages)
  QPointer<QWidget> over;  // the window the real dialog would sit over (dialogParent())
};

QString kindName(QuestionKind kind);

class ScriptedInteraction : public Interaction {
 public:
  using ModalScript = std::function<void(QDialog*)>;

  ScriptedInteraction();
  ~ScriptedInteraction() override;

  // -- Queueing answers (consumed in order, whatever their kind)
  void answerMessage(MsgAnswer a);
  void answerKey();                          // for waitForKey
  void answerFile(const QString& path);      // "" = cancel
  void answerFolder(const QString& path);    // "" = cancel
  void answerPicture(const QString& path);   // "" = cancel
  void answerFont(const QString& answer);    // "Arial,12,B"; "" = cancel
  // Print: true prints; with a pdfPath the printer writes a PDF there.
  void answerPrinter(bool print, const QString& pdfPath = {});
  // Modal screen: the script runs with the dialog shown (non-blocking) and
  // should close it (accept/reject or a button click). A dialog still open
  // after the script is rejected and recorded as a failure.
  void answerModal(ModalScript script);
  void failMail(const QString& error);   // every later sendMail fails with this
  void failOpenUrl(bool fail = true);

  // -- What happened
  const QList<Question>& asked() const { return asked_; }
  QList<Question> asked(QuestionKind kind) const;
  const QStringList& failures() const { return failures_; }
  int pending() const { return int(queue_.size()); }  // answers not yet used
  void clear();  // forgets answers, questions and failures

  // Called for each failure (default: qWarning). platform/testing.h installs QtTest's.
  std::function<void(const QString&)> onFailure;

  // -- Interaction
  MsgAnswer message(const MessageRequest& request) override;
  void waitForKey(const QString& text) override;
  QString chooseFile(const FileRequest& request) override;
  QString chooseFolder(const QString& title, const QString& startFolder) override;
  QString choosePicture(const QString& title, const QString& startFolder) override;
  QString chooseFont(const QFont& initial, const QString& title) override;
  bool choosePrinter(QPrinter* printer, const QString& title) override;
  int runModal(QDialog* dialog) override;
  MailResult sendMail(const MailMessage& message) override;
  bool openUrl(const QUrl& url, QString* why = nullptr) override;

 private:
  struct Answer {
    QuestionKind kind;
    std::variant<MsgAnswer, QString, bool, ModalScript> value;
    QString pdfPath;
  };
  bool take(QuestionKind kind, Question& q, Answer* out);
  void fail(const QString& why);

  std::deque<Answer> queue_;
  QList<Question> asked_;
  QStringList failures_;
  QString mailError_;
  bool failOpenUrl_ = false;
};

}  // namespace lumivel
