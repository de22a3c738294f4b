// The report preview window: the pages as they will print, with "Print..."
// (printer chosen in the platform's print dialog) and "Save as PDF...".
//
// Pages are drawn when they are shown and never kept: the window holds a
// small checkpoint per page (where its layout begins) and the one page on
// screen, so a report of thousands of pages with pictures costs little more
// memory than one of a single page, and any page is drawn from its
// checkpoint without laying out the pages before it. The first page is laid
// out at once, the others in the background; until that is done, "Page N of
// M" on a page reads the pages known so far, and the page on screen is
// drawn again when the count is known.
#pragma once

#include <QDialog>
#include <QImage>

#include <memory>

#include "engine_p.h"
#include "reports/report.h"

class QLabel;
class QPdfWriter;
class QBuffer;
class QScrollArea;
class QTimer;

namespace reports {

class PageCanvas;

class ReportPreview : public QDialog {
  Q_OBJECT
  Q_PROPERTY(int pageCount READ pageCount)
  Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage)
 public:
  ReportPreview(std::vector<ReportRun> runs, const ReportContext& context, QWidget* parent = nullptr);
  ~ReportPreview() override;

  // The first failure while painting, printing or saving; ok otherwise.
  const ReportStatus& status() const { return status_; }
  int pageCount() const;
  int currentPage() const { return current_; }
  void setCurrentPage(int page);
  // The page on screen as drawn (null before the first one is).
  const QImage& pageImage() const;

  enum class Zoom { FitWidth, WholePage, Fixed };
  void setZoom(Zoom mode, double factor = 1.0);

  void printReport();
  void saveAsPdf();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Lays pages out until `sheets` are known (or the job ends).
  void layOut(int sheets);
  void drawPage();
  void remember(const ReportStatus& st);
  void updatePageLabel();
  double pixelsPerMm() const;

  std::vector<ReportRun> runs_;
  ReportContext context_;
  ReportGlobals startGlobals_;
  // Page geometry and font metrics for laying pages out, as a PDF would.
  std::unique_ptr<QBuffer> sink_;
  std::unique_ptr<QPdfWriter> metrics_;
  PageSummary pages_;
  bool counted_ = false;
  bool usesPageCount_ = false;
  QTimer* layoutTimer_ = nullptr;
  int current_ = 1;
  Zoom zoom_ = Zoom::FitWidth;
  double factor_ = 1.0;
  QScrollArea* scroll_ = nullptr;
  PageCanvas* canvas_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  ReportStatus status_;
};

}  // namespace reports
