// The global error handler.
//
// Every unexpected failure (a failed xbase::Status, a thrown std::exception,
// an explicit raise) is handed to the installed handler with five values. The
// standard handler `errhand` logs the error to `errorlog` in
// <_datafolder>/sharedfiles and shows the modal error screen; when the user
// chooses to go on, it returns and the interrupted work continues with its
// next step (see errors/procedure.h).
#pragma once

#include <QString>
#include <functional>

#include "xbase/status.h"

namespace lumivel {

// The one error type every failure reaches the handler as. The first five
// values are the handler's own (number, message, code line, program, line);
// `file` and `column` say where, when the failure is about a file (a table,
// a report definition) or a position in a line or expression.
struct ErrorInfo {
  ErrorInfo() = default;
  ErrorInfo(int number, QString message, QString codeLine = {}, QString program = {}, int lineNo = 0,
            QString file = {}, int column = 0)
      : number(number), message(std::move(message)), codeLine(std::move(codeLine)),
        program(std::move(program)), lineNo(lineNo), file(std::move(file)), column(column) {}

  int number = 0;       // xBase error number
  QString message;      // error message text, as shown and logged (names the file and position)
  QString codeLine;     // text of the failing step / program line
  QString program;      // procedure or program name
  int lineNo = 0;       // line number
  QString file;         // the file concerned; "" when none
  int column = 0;       // 1-based column in the line or expression; 0 when none

  // The one conversion from the table store's Status (not for an ok status).
  static ErrorInfo fromStatus(const xbase::Status& status, const QString& codeLine,
                              const QString& program, int lineNo);
};

// A failed status with a text of the program (carried as UTF-8), and a
// status's text back as shown: the values above the store fail with.
inline xbase::Status failure(xbase::Err kind, const QString& message) {
  return xbase::Status(kind, message.toStdString());
}
inline QString messageOf(const xbase::Status& status) { return QString::fromStdString(status.message()); }
// The same failure with its file and offset written into the message, as
// Status::toString() gives them, for a text shown as it stands.
inline xbase::Status spelledOut(const xbase::Status& status) {
  return xbase::Status(status.code(), status.toString());
}

using ErrorHandler = std::function<void(const ErrorInfo&)>;

// The standard handler: appends a row to the log (creating the table when
// missing), shows the error screen and waits for it. If the log cannot be
// written (held by another workstation, damaged, disk full) the screen still
// shows and no partial row is left.
void errhand(const ErrorInfo& error);
void errhand(int number, const QString& message, const QString& codeLine,
             const QString& program, int lineNo);

// The handler while the log is being mailed: error 1429 (a failure reported
// by the mail interface) -> message box "Email not sent........"; any other
// -> the error screen without a log row. Both return.
void errhand_email(const ErrorInfo& error);

// The installed handler; errhand until something else is installed.
ErrorHandler errorHandler();
void setErrorHandler(ErrorHandler handler);  // empty puts errhand back

// Installs `handler` for the life of this object, then puts back whatever was
// installed before (the command window and "Email Log" use this).
class ScopedErrorHandler {
 public:
  explicit ScopedErrorHandler(ErrorHandler handler);
  ~ScopedErrorHandler();
  ScopedErrorHandler(const ScopedErrorHandler&) = delete;
  ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

 private:
  ErrorHandler previous_;
};

// Hands an error to the installed handler and returns when the user goes on.
void reportError(const ErrorInfo& error);
// A failed status -> reportError(ErrorInfo::fromStatus(...)); true when ok.
bool reportIfFailed(const xbase::Status& status, const QString& codeLine,
                    const QString& program, int lineNo);
// A failed status -> reportError (for a status known to have failed).
void reportError(const xbase::Status& status, const QString& codeLine, const QString& program, int lineNo);

// "Close Vantora Completely" runs this (set by the application to `shutdown`).
// Without one it quits the application's event loop.
void setShutdownHandler(std::function<void()> shutdown);
void runShutdown();

// The error number the mail interface's failures carry.
inline constexpr int kMailErrorNumber = static_cast<int>(xbase::Err::MailFailed);

// The program version shown and mailed: the version compiled in.
QString programVersion();

}  // namespace lumivel
