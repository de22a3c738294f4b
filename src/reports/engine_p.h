// Internal entry points shared by the PDF writer and the preview window.
#pragma once

#include <QPageLayout>

#include <memory>
#include <vector>

#include "reports/report.h"

class QPainter;

namespace reports {

struct Checkpoint;  // where a sheet's layout begins

// What a counting pass found out about a job's pages.
struct PageSummary {
  // One per sheet: painting a sheet starts there, not at the first row.
  std::vector<std::shared_ptr<const Checkpoint>> checkpoints;
  bool complete = false;                              // every sheet is laid out
  int lastPageNo = 0;                                 // the number the last page prints
  std::vector<int> sections;                          // pages per numbering section
  std::vector<QPageLayout::Orientation> orientations;  // one per sheet
  int sheets() const { return static_cast<int>(orientations.size()); }
};

// Lays every page out without painting anything (no picture is decoded) and
// rewinds the sources.
ReportStatus countPages(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                        const ReportContext& context, const ReportGlobals& start, PageSummary* out);

// Lays out `sheets` more sheets after those *summary knows (from its last
// checkpoint), or up to the end of the job, which sets summary->complete
// with the page count. The first call starts from an empty summary. Sheets
// painted before the summary is complete print the count known so far.
ReportStatus layOutMore(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                        const ReportContext& context, const ReportGlobals& start, PageSummary* summary,
                        int sheets);

// Paints sheet `page` (1-based) alone, laid out from the sheet's checkpoint
// (only the row the sheet began in is laid out again); the pass stops after
// it, and the sources are rewound.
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
