#include "errors/errhand.h"

#include <QApplication>
#include <QtDebug>

#include "errors/errorform.h"
#include "errors/errorlog.h"
#include "errors/procedure.h"
#include "platform/interaction.h"
#include "platform/screenhost.h"
#include "xbase/status.h"

namespace lumivel {

namespace {

ErrorHandler& installed() {
  static ErrorHandler h;
  return h;
}

std::function<void()>& shutdownHook() {
  static std::function<void()> f;
  return f;
}

}  // namespace

void errhand(const ErrorInfo& error) {
  ErrorLog& log = ErrorLog::instance();
  const bool wasOpen = log.isOpen();
  std::uint32_t row = 0;
  const xbase::Status s = log.append(error, &row);
  if (!s.ok()) {
    // The log is out of reach (held elsewhere, damaged, disk full): the user
    // still sees the error, and the error screen says it was not logged.
    qWarning().noquote() << "errorlog not written:" << QString::fromStdString(s.toString());
    row = 0;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // Command-line tools have no screens: the logged row and this line are all there is.
    qCritical().noquote() << "Error" << error.number << error.message << "in" << error.program << "line" << error.lineNo;
  } else {
    ErrorForm form(error, row, dialogParent());
    if (!s.ok()) form.setLogFailure(QString::fromStdString(s.toString()));
    interaction().runModal(&form);
  }
  // A viewer that had the log open keeps it; otherwise the log is open only
  // while the handler runs.
  if (!wasOpen) log.close();
}

void errhand(int number, const QString& message, const QString& codeLine, const QString& program,
             int lineNo) {
  errhand(ErrorInfo{number, message, codeLine, program, lineNo});
}

void errhand_email(const ErrorInfo& error) {
  if (error.number == kMailErrorNumber) {
    interaction().messageBox(QStringLiteral("Email not sent........"), MsgIcon::Information, MsgButtons::Ok,
                             QStringLiteral("Message not sent"));
    return;
  }
  ErrorForm form(error, 0, dialogParent());
  interaction().runModal(&form);
}

ErrorHandler errorHandler() {
  if (installed()) return installed();
  return [](const ErrorInfo& e) { errhand(e); };
}

void setErrorHandler(ErrorHandler handler) { installed() = std::move(handler); }

ScopedErrorHandler::ScopedErrorHandler(ErrorHandler handler) : previous_(installed()) {
  installed() = std::move(handler);
}

ScopedErrorHandler::~ScopedErrorHandler() { installed() = std::move(previous_); }

void reportError(const ErrorInfo& error) {
  // A copy: the handler may install another one while it runs.
  const ErrorHandler h = errorHandler();
  h(error);
}

ErrorInfo ErrorInfo::fromStatus(const xbase::Status& status, const QString& codeLine, const QString& program,
                                int lineNo) {
  ErrorInfo e;
  e.number = status.number();
  // The table store's texts are ASCII or, where they quote a file or an
  // expression, the bytes of the system's file names (UTF-8).
  QString where;
  if (!status.file().empty()) where = QString::fromStdString(status.file());
  if (status.offset() >= 0)
    where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("offset %1").arg(status.offset());
  e.message = QString::fromStdString(status.message());
  if (!where.isEmpty()) e.message += QStringLiteral(" (%1)").arg(where);
  e.codeLine = codeLine;
  e.program = program;
  e.lineNo = lineNo;
  e.file = QString::fromStdString(status.file());
  e.column = status.column();
  return e;
}

void reportError(const xbase::Status& status, const QString& codeLine, const QString& program, int lineNo) {
  reportError(ErrorInfo::fromStatus(status, codeLine, program, lineNo));
}

bool reportIfFailed(const xbase::Status& status, const QString& codeLine, const QString& program,
                    int lineNo) {
  if (status.ok()) return true;
  reportError(status, codeLine, program, lineNo);
  return false;
}

void setShutdownHandler(std::function<void()> shutdown) { shutdownHook() = std::move(shutdown); }

void runShutdown() {
  if (shutdownHook()) {
    const auto f = shutdownHook();
    f();
    return;
  }
  QCoreApplication::quit();
}

QString programVersion() {
#ifdef LUMIVEL_VERSION
  return QStringLiteral(LUMIVEL_VERSION);
#else
  return QStringLiteral("unknown");
#endif
}

namespace {
ProcedureEnd g_procedureEnd = nullptr;
thread_local bool t_ending = false;  // a procedure run by the end step does not end again
}  // namespace

void setProcedureEnd(ProcedureEnd end) { g_procedureEnd = end; }

Procedure::~Procedure() {
  if (!g_procedureEnd || t_ending) return;
  t_ending = true;
  step(__LINE__, QStringLiteral("write the changes to disk"), [] { return g_procedureEnd(); });
  t_ending = false;
}

void Procedure::fail(int line, const QString& text, const xbase::Status& status) {
  fail(line, text, ErrorInfo::fromStatus(status, text, name_, line));
}

void Procedure::fail(int line, const QString& text, ErrorInfo error) {
  ++failures_;
  error.codeLine = text;
  error.program = name_;
  error.lineNo = line;
  reportError(error);
}

}  // namespace lumivel
