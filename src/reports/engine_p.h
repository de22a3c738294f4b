// Internal entry points shared by the PDF writer and the preview window.
#pragma once

#include "reports/report.h"

class QPainter;

namespace reports {

// Compiles every run of a chain (without reading rows): unknown names and
// bad expressions come out here. *usesPageCount: some definition prints the
// page count.
ReportStatus compileRuns(const std::vector<ReportRun>& runs, const ReportContext& context,
                         const ReportGlobals& globals, bool* usesPageCount);

// Paints every run with an active painter on `device` (already set up).
ReportStatus paintRuns(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                       QPainter* painter, const ReportContext& context, ReportGlobals* globals);

}  // namespace reports
