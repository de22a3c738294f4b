#include "reports/commands.h"

#include "errors/errhand.h"
#include "errors/errorlog.h"
#include "reports/report.h"
#include "reports/route.h"
#include "reports/rowsource.h"
#include "xbase/table.h"

namespace reports {

void printErrorLog(xbase::Table* log) {
  if (!log) return;
  TableRowSource rows(*log, TableRowSource::Scope::All, QStringLiteral("errorlog"));
  routeIfFailed(previewReport(QStringLiteral("errorlog"), rows, ReportContext{}), QStringLiteral("errorlog"));
  // The viewer's grid goes on showing the log from its first row.
  lumivel::reportIfFailed(log->goTop(), QStringLiteral("GO TOP IN errorlog"), QStringLiteral("errorlog"), 0);
}

void installErrorLogPrinting() { lumivel::ErrorLogDialog::setPrintHandler(printErrorLog); }

}  // namespace reports
