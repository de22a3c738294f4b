/*
 * Converts a report's status into the application's error record and passes failures to its error
 * handler.
 */
#include "reports/route.h"

namespace reports {

lumivel::ErrorInfo toErrorInfo(const ReportStatus& status, const QString& program) {
  lumivel::ErrorInfo info;
  info.number = status.number;
  info.message = status.toString();
  info.codeLine = status.file;
  info.program = program;
  info.lineNo = status.line;
  info.file = status.file;
  info.column = status.column;
  return info;
}

// True means the caller may go on; a failure is reported once here, before false is returned.
bool routeIfFailed(const ReportStatus& status, const QString& program) {
  if (status.ok()) return true;
  lumivel::reportError(toErrorInfo(status, program));
  return false;
}

}  // namespace reports
