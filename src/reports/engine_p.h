// Internal entry points shared by the PDF writer and the preview window.
#pragma once

#include "reports/report.h"

class QPainter;

namespace reports {

// Paints every run with an active painter on `device` (already set up).
ReportStatus paintRuns(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                       QPainter* painter, const ReportContext& context, ReportGlobals* globals);

}  // namespace reports
