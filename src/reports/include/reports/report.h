// The banded report engine.
//
// A report definition is a text file `<name>.rpt` in the installation's
// reports folder (format: installation/reports/README.txt). It describes
// bands (title, page header, group headers, detail, group footers, page
// footer, summary) holding fixed texts, fields, lines, boxes and pictures.
// The engine runs a definition over a RowSource and paints page by page
// straight onto a printer or PDF writer: no page is kept once it is painted.
//
// Several reports may be chained into one print job; a report marked
// "no eject" leaves its last page open so that the next one continues on it.
// Page numbers and the definitions' global variables run on across a chain.
#pragma once

#include <QPageSize>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

#include "reports/rowsource.h"
#include "xbase/status.h"

class QPagedPaintDevice;
class QWidget;

namespace reports {

// What went wrong, and where: the definition file and its line (0 when the
// problem is not about a line, such as a missing file or an unwritable PDF),
// the column of an expression's fault on that line, and the xBase number.
struct ReportStatus {
  QString file;
  int line = 0;
  QString message;
  int number = 0;
  int column = 0;  // 1-based, inside the expression; 0 when not known

  bool ok() const { return message.isEmpty(); }
  explicit operator bool() const { return ok(); }
  // "file, line N: message" (or "file: message").
  QString toString() const;
  static ReportStatus error(xbase::Err kind, QString file, int line, QString message, int column = 0) {
    return {std::move(file), line, std::move(message), static_cast<int>(kind), column};
  }
  // A failed status of the expressions or the definition parser (its message
  // UTF-8), seen in `file` at `line`.
  static ReportStatus at(const xbase::Status& status, QString file, int line) {
    return {std::move(file), line, QString::fromStdString(status.message()), status.number(), status.column()};
  }
};

class Definition;  // a parsed definition, immutable once loaded

// Loads `<dir>/<name>.rpt` (name without extension, or a full path ending in
// .rpt). On failure *out is reset and the status names file and line.
ReportStatus loadDefinition(const QString& nameOrPath, const QString& dir,
                            std::shared_ptr<const Definition>* out);
// Parses definition text; `file` only labels messages.
ReportStatus parseDefinition(const QString& text, const QString& file,
                             std::shared_ptr<const Definition>* out);

// The folder that holds the installation's definitions: $LUMIVEL_REPORTS_DIR,
// else reports/ of the installation folder (platform/paths.h), else the
// source tree's folder (development builds).
QString definitionsFolder();

// Values a report prints besides its rows.
struct ReportContext {
  // Named single records, addressed as `name.field` (preferences, company).
  // Names and fields match without case.
  QVariantMap records;  // name -> QVariantMap(field -> value)
  // Named plain values (`global`, `_ownername`), addressed by name.
  QVariantMap variables;
  // Where definitions are looked up by base name; empty = definitionsFolder().
  QString definitionsDir;
  // Paper for PDF output (printing uses the paper of the chosen printer).
  QPageSize pageSize = QPageSize(QPageSize::A4);
};

// One report of a print job.
struct ReportRun {
  std::shared_ptr<const Definition> definition;
  RowSource* source = nullptr;  // not owned; must outlive the job
  bool eject = true;            // false: the next report continues on this page
};

// Report globals that carry over between chained reports (page number and
// the definitions' `global` variables). A job starts a fresh one unless the
// caller passes one in to continue numbering across separate jobs.
struct ReportGlobals {
  int pageNo = 0;         // last page number used
  QVariantMap variables;  // lower-case name -> value
  void release() { pageNo = 0; variables.clear(); }
};

// Paints the runs onto `device` (a QPdfWriter or a QPrinter), starting on the
// device's current page. Stops at the first error; the status says where.
ReportStatus renderToDevice(const std::vector<ReportRun>& runs, QPagedPaintDevice* device,
                            const ReportContext& context, ReportGlobals* globals = nullptr);

// Headless: renders to a PDF file. The file is written beside the target and
// renamed into place only when every page was painted; on an error nothing
// is left behind and an existing file keeps its contents.
ReportStatus renderToPdf(const std::vector<ReportRun>& runs, const QString& pdfPath,
                         const ReportContext& context, ReportGlobals* globals = nullptr);
ReportStatus renderToPdf(const QString& definition, RowSource& source, const QString& pdfPath,
                         const ReportContext& context);

// Shows the runs in the preview window (modal), from which the user prints
// after choosing a printer, or saves a PDF. Returns when the window closes.
// The definitions are checked against their sources before the window opens,
// so a damaged definition gives its error instead of an empty preview.
ReportStatus previewReport(const std::vector<ReportRun>& runs, const ReportContext& context,
                           QWidget* parent = nullptr, const QString& windowTitle = {});
ReportStatus previewReport(const QString& definition, RowSource& source,
                           const ReportContext& context, QWidget* parent = nullptr);

// Checks a definition against a source and context without painting:
// every name an expression uses must exist.
ReportStatus checkDefinition(const Definition& definition, const RowSource& source,
                             const ReportContext& context);

}  // namespace reports
