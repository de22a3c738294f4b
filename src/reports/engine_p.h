// Internal entry points shared by the PDF writer and the preview window.
#pragma once

#include <QPageLayout>

#include <vector>

#include "reports/report.h"

class QPainter;

namespace reports {

// What a counting pass found out about a job's pages.
struct PageSummary {
  int lastPageNo = 0;                                 // the number the last page prints
  std::vector<int> sections;                          // pages per numbering section
  std::vector<QPageLayout::Orientation> orientations;  // one per sheet
  int sheets() const { return static_cast<int>(orientations.size()); }
};

// Lays every page out without painting anything (no picture is decoded) and
// rewinds the sources.
ReportStatus countPages(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                        const ReportContext& context, const ReportGlobals& start, PageSummary* out);

// Paints sheet `page` (1-based) alone: the sheets before it are laid out
// without painting, the pass stops after it, and the sources are rewound.
// `painter` may paint on another device than `device`, which gives the
// page geometry and font metrics.
ReportStatus paintPage(const std::vector<ReportRun>& runs, QPagedPaintDevice* device, QPainter* painter,
                       const ReportContext& context, const ReportGlobals& start, const PageSummary& count,
                       int page);

// Compiles every run of a chain (without reading rows): unknown names and
// bad expressions come out here. *usesPageSummary: some definition prints the
// page count.
ReportStatus compileRuns(const std::vector<ReportRun>& runs, const ReportContext& context,
                         const ReportGlobals& globals, bool* usesPageSummary);

// Paints every run with an active painter on `device` (already set up).
ReportStatus paintRuns(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                       QPainter* painter, const ReportContext& context, ReportGlobals* globals);

}  // namespace reports
