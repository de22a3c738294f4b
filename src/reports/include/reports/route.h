// Handing report failures to the program's error handler.
#pragma once

#include <QString>

#include "reports/report.h"

namespace reports {

// Passes a failed status to the installed error handler (errors/errhand.h)
// with the definition file and line; returns status.ok(). `program` names
// the procedure that printed ("categorylist").
bool routeIfFailed(const ReportStatus& status, const QString& program);

}  // namespace reports
