#include "reports/route.h"

#include "errors/errhand.h"

namespace reports {

bool routeIfFailed(const ReportStatus& status, const QString& program) {
  if (status.ok()) return true;
  lumivel::ErrorInfo info;
  // A fault inside a definition reads as a syntax error at its line; a
  // missing or unwritable file as a file error.
  info.number = status.line > 0 ? 10 : 1;
  info.message = status.toString();
  info.codeLine = status.file;
  info.program = program;
  info.lineNo = status.line;
  lumivel::reportError(info);
  return false;
}

}  // namespace reports
