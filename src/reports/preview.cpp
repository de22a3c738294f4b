#include "preview.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "definition.h"
#include "engine_p.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/screenhost.h"
#include "reports/route.h"

namespace reports {

ReportPreview::ReportPreview(std::vector<ReportRun> runs, const ReportContext& context, QWidget* parent)
    : QDialog(parent), runs_(std::move(runs)), context_(context) {
  setObjectName(QStringLiteral("frmReportPreview"));
  setWindowTitle(runs_.empty() ? tr("Report") : runs_.front().definition->title);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  printer_ = new QPrinter(QPrinter::HighResolution);
  printer_->setPageSize(context_.pageSize);
  if (!runs_.empty()) printer_->setPageOrientation(runs_.front().definition->orientation);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  view_ = new QPrintPreviewWidget(printer_, this);
  view_->setViewMode(QPrintPreviewWidget::SinglePageView);
  connect(view_, &QPrintPreviewWidget::paintRequested, this, &ReportPreview::paintPages);

  QAction* print = bar->addAction(tr("Print..."), this, &ReportPreview::printReport);
  print->setObjectName(QStringLiteral("print"));
  print->setIconText(print->text());  // keep the "..." that says a dialog follows
  QAction* pdf = bar->addAction(tr("Save as PDF..."), this, &ReportPreview::saveAsPdf);
  pdf->setObjectName(QStringLiteral("savepdf"));
  pdf->setIconText(pdf->text());
  bar->addSeparator();
  auto* style = this->style();
  QAction* first = bar->addAction(style->standardIcon(QStyle::SP_MediaSkipBackward), tr("First Page"), view_,
                                  [this] { view_->setCurrentPage(1); updatePageLabel(); });
  QAction* prev = bar->addAction(style->standardIcon(QStyle::SP_ArrowLeft), tr("Previous Page"), view_, [this] {
    view_->setCurrentPage(std::max(1, view_->currentPage() - 1));
    updatePageLabel();
  });
  pageLabel_ = new QLabel(this);
  pageLabel_->setMinimumWidth(110);
  pageLabel_->setAlignment(Qt::AlignCenter);
  bar->addWidget(pageLabel_);
  QAction* next = bar->addAction(style->standardIcon(QStyle::SP_ArrowRight), tr("Next Page"), view_, [this] {
    view_->setCurrentPage(std::min(view_->pageCount(), view_->currentPage() + 1));
    updatePageLabel();
  });
  QAction* last = bar->addAction(style->standardIcon(QStyle::SP_MediaSkipForward), tr("Last Page"), view_,
                                 [this] { view_->setCurrentPage(view_->pageCount()); updatePageLabel(); });
  for (QAction* a : {first, prev, next, last}) a->setToolTip(a->text());
  bar->addSeparator();
  bar->addAction(tr("Zoom In"), view_, [this] { view_->zoomIn(); });
  bar->addAction(tr("Zoom Out"), view_, [this] { view_->zoomOut(); });
  bar->addAction(tr("Fit Width"), view_, [this] { view_->fitToWidth(); });
  bar->addAction(tr("Whole Page"), view_, [this] { view_->fitInView(); });
  bar->addSeparator();
  QAction* close = bar->addAction(tr("Close"), this, &QDialog::reject);
  close->setObjectName(QStringLiteral("close"));
  connect(view_, &QPrintPreviewWidget::previewChanged, this, &ReportPreview::updatePageLabel);

  layout->addWidget(bar);
  layout->addWidget(view_, 1);
  // A page's height where the screen allows it; on a smaller screen a window
  // taller than the screen comes up squashed, so it is fitted inside.
  QSize size(900, 1000);
  if (const QScreen* screen = (parentWidget() ? parentWidget()->screen() : this->screen())) {
    const QRect free = screen->availableGeometry();
    size = size.boundedTo(QSize(free.width() * 92 / 100, free.height() * 92 / 100));
  }
  resize(size.expandedTo(QSize(480, 360)));
}

ReportPreview::~ReportPreview() { delete printer_; }

int ReportPreview::pageCount() const { return view_->pageCount(); }

void ReportPreview::updatePageLabel() {
  pageLabel_->setText(tr("Page %1 of %2").arg(view_->currentPage()).arg(view_->pageCount()));
}

void ReportPreview::rewindSources() {
  for (const ReportRun& r : runs_) r.source->rewind();
}

void ReportPreview::remember(const ReportStatus& st) {
  if (!st && status_) status_ = st;
}

void ReportPreview::paintPages(QPrinter* printer) {
  rewindSources();
  // Each painting starts from the numbering the preview was opened with.
  ReportGlobals globals = startGlobals_;
  ReportStatus st = renderToDevice(runs_, printer, context_, &globals);
  painted_ = true;
  if (!st) {
    remember(st);
    // A broken page is no preview: close and let the caller report why.
    QTimer::singleShot(0, this, &QDialog::reject);
  }
}

void ReportPreview::printReport() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(context_.pageSize);
  if (!runs_.empty()) printer.setPageOrientation(runs_.front().definition->orientation);
  printer.setDocName(windowTitle());
  if (!lumivel::interaction().choosePrinter(&printer, tr("Print")))
    return;
  rewindSources();
  ReportGlobals globals = startGlobals_;
  // As for a PDF: told while the user can still choose another printer.
  routeIfFailed(renderToDevice(runs_, &printer, context_, &globals),
                runs_.empty() ? QStringLiteral("report") : runs_.front().definition->name);
}

void ReportPreview::saveAsPdf() {
  lumivel::FileRequest req;
  req.mode = lumivel::FileMode::Save;
  req.title = tr("Save Report as PDF");
  // The Documents folder the program itself uses; where it does not exist the
  // chooser would open in the current folder, the installation.
  req.startFolder = lumivel::knownFolder(lumivel::KnownFolder::Documents);
  if (req.startFolder.isEmpty() || !QFileInfo(req.startFolder).isDir()) req.startFolder = QDir::homePath();
  req.defaultName = (runs_.empty() ? QStringLiteral("report") : runs_.front().definition->name) +
                    QStringLiteral(".pdf");
  req.filters = {tr("PDF files (*.pdf)")};
  QString path = lumivel::interaction().chooseFile(req);
  if (path.isEmpty()) return;
  if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
  rewindSources();
  ReportGlobals globals = startGlobals_;
  // Told now, while the user can still choose another file; the preview
  // itself is sound, so this is not its result.
  routeIfFailed(renderToPdf(runs_, path, context_, &globals),
                runs_.empty() ? QStringLiteral("report") : runs_.front().definition->name);
}

ReportStatus previewReport(const std::vector<ReportRun>& runs, const ReportContext& context,
                           QWidget* parent, const QString& windowTitle) {
  if (auto st = compileRuns(runs, context, ReportGlobals{}, nullptr); !st) return st;
  // Over the program's window, so that it stays in front of the screen that
  // asked for it.
  ReportPreview preview(runs, context, parent ? parent : lumivel::dialogParent());
  if (!windowTitle.isEmpty()) preview.setWindowTitle(windowTitle);
  lumivel::interaction().runModal(&preview);
  return preview.status();
}

ReportStatus previewReport(const QString& definition, RowSource& source, const ReportContext& context,
                           QWidget* parent) {
  std::shared_ptr<const Definition> def;
  if (auto st = loadDefinition(definition, context.definitionsDir, &def); !st) return st;
  return previewReport({ReportRun{def, &source, true}}, context, parent);
}

}  // namespace reports
