// Every blocking interaction with the user goes through one service.
//
// Screens never call QMessageBox, QFileDialog, QPrintDialog or QDialog::exec()
// themselves: they ask interaction(). The real service shows Qt dialogs; tests
// install a ScriptedInteraction (platform/scripted_interaction.h) that answers
// from a queue and records every question, so every screen runs headless.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class QDialog;
class QPrinter;
class QWidget;

namespace lumivel {

// Message box kinds, with the numbers of the classic message-box API.
enum class MsgIcon { None = 0, Stop = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class MsgButtons {
  Ok = 0,
  OkCancel = 1,
  AbortRetryIgnore = 2,
  YesNoCancel = 3,
  YesNo = 4,
  RetryCancel = 5,
};
enum class MsgAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageRequest {
  QString text;
  MsgIcon icon = MsgIcon::None;
  MsgButtons buttons = MsgButtons::Ok;
  QString title;
  int defaultButton = 0;  // 0, 1 or 2: which of the buttons is the default
  int timeoutMs = 0;      // > 0: closes itself after this time with the default answer
};

// The answer that `defaultButton` stands for with these buttons.
MsgAnswer defaultAnswer(const MessageRequest& r);

enum class FileMode { Open, Save };

struct FileRequest {
  FileMode mode = FileMode::Open;
  QString title;
  QString startFolder;   // empty: the current folder
  QString defaultName;   // Save: proposed file name
  QStringList filters;   // Qt filter strings: "Tables (*.dbf)", "All files (*)"
};

struct MailMessage {
  QStringList to;           // may be empty: the user fills it in
  QString subject;
  QString body;
  QStringList attachments;  // full paths; each must exist
};

struct MailResult {
  bool ok = false;
  QString error;  // why the message could not be handed to a mail program
};

class Interaction {
 public:
  virtual ~Interaction() = default;

  // A message box; waits for the answer. Texts are shown as given: callers
  // expand placeholders (expandPlaceholders) first where a message has them.
  virtual MsgAnswer message(const MessageRequest& request) = 0;

  // "Press Any Key to Continue": shows `text` and waits for a key or a click.
  virtual void waitForKey(const QString& text) = 0;

  // Choosers. An empty result (or false / empty optional) means cancelled.
  virtual QString chooseFile(const FileRequest& request) = 0;
  virtual QString chooseFolder(const QString& title, const QString& startFolder) = 0;
  virtual QString choosePicture(const QString& title, const QString& startFolder) = 0;
  // The font answer as "name,size,style" (style: N, B, I or BI), "" on cancel.
  virtual QString chooseFont(const QFont& initial, const QString& title) = 0;
  // The printer-selection dialog over `printer`; true = print, false = cancel.
  virtual bool choosePrinter(QPrinter* printer, const QString& title) = 0;

  // Runs a modal screen and returns its QDialog::result() (Accepted/Rejected).
  // The dialog is not deleted.
  virtual int runModal(QDialog* dialog) = 0;

  // Hands a message to the user's mail program, which shows it; does not send.
  virtual MailResult sendMail(const MailMessage& message) = 0;

  // The shell's "open" for a web address or a mailto: link. False when no
  // program took it, with the platform's reason in `why` when given.
  virtual bool openUrl(const QUrl& url, QString* why = nullptr) = 0;

  // Convenience form of message().
  MsgAnswer messageBox(const QString& text, MsgIcon icon = MsgIcon::None,
                       MsgButtons buttons = MsgButtons::Ok, const QString& title = {},
                       int timeoutMs = 0, int defaultButton = 0);
};

// The installed service; a RealInteraction is created on first use.
Interaction& interaction();
// Installs another service (takes ownership); nullptr puts the real one back.
void setInteraction(std::unique_ptr<Interaction> service);

// The Qt dialogs. `parent()` is the window the dialogs sit over (the main
// window when one is registered with setScreenHost, else the active window).
class RealInteraction : public Interaction {
 public:
  MsgAnswer message(const MessageRequest& request) override;
  void waitForKey(const QString& text) override;
  QString chooseFile(const FileRequest& request) override;
  QString chooseFolder(const QString& title, const QString& startFolder) override;
  QString choosePicture(const QString& title, const QString& startFolder) override;
  QString chooseFont(const QFont& initial, const QString& title) override;
  bool choosePrinter(QPrinter* printer, const QString& title) override;
  int runModal(QDialog* dialog) override;
  MailResult sendMail(const MailMessage& message) override;
  // Through xdg-open where it is installed, whose answer is waited for a
  // moment: "no method available" (no browser) is a failure, not silence.
  bool openUrl(const QUrl& url, QString* why = nullptr) override;

 private:
  static QWidget* parent();
};

// The font chooser's answer for `font` ("Arial,10,BI"); shared by both services.
QString fontAnswer(const QFont& font);

}  // namespace lumivel
