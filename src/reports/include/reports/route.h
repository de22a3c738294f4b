// Handing report failures to the program's error handler.
#pragma once

#include <QString>

#include "errors/errhand.h"
#include "reports/report.h"

namespace reports {

// The one conversion of a report failure into the handler's error: its xBase
// number, the message with file and line, the definition as code line and
// file, the definition's line and the expression's column.
lumivel::ErrorInfo toErrorInfo(const ReportStatus& status, const QString& program);

// Passes a failed status to the installed error handler (errors/errhand.h)
// with the definition file and line; returns status.ok(). `program` names
// the procedure that printed ("categorylist").
bool routeIfFailed(const ReportStatus& status, const QString& program);

}  // namespace reports
