// The report preview window: the pages as they will print, with "Print..."
// (printer chosen in the platform's print dialog) and "Save as PDF...".
#pragma once

#include <QDialog>

#include "reports/report.h"

class QPrintPreviewWidget;
class QPrinter;
class QLabel;

namespace reports {

class ReportPreview : public QDialog {
  Q_OBJECT
 public:
  ReportPreview(std::vector<ReportRun> runs, const ReportContext& context, QWidget* parent = nullptr);
  ~ReportPreview() override;

  // The first failure while painting, printing or saving; ok otherwise.
  const ReportStatus& status() const { return status_; }
  QPrintPreviewWidget* pages() const { return view_; }
  int pageCount() const;

  void printReport();
  void saveAsPdf();

 private:
  void paintPages(QPrinter* printer);
  void rewindSources();
  void remember(const ReportStatus& st);
  void updatePageLabel();

  std::vector<ReportRun> runs_;
  ReportContext context_;
  ReportGlobals startGlobals_;
  QPrinter* printer_ = nullptr;
  QPrintPreviewWidget* view_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  ReportStatus status_;
  bool painted_ = false;
};

}  // namespace reports
