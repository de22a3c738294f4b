#include "preview.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QBuffer>
#include <QPdfWriter>
#include <QScrollArea>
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
#include "platform/statusmessages.h"
#include "reports/route.h"

#include <limits>

namespace reports {

namespace {

double paperMm(const QPageSize& size, QPageLayout::Orientation o, bool width) {
  QSizeF mm = size.size(QPageSize::Millimeter);
  if (o == QPageLayout::Landscape) mm.transpose();
  return width ? mm.width() : mm.height();
}

}  // namespace

// The page on screen, on the grey of the window around it.
class PageCanvas : public QWidget {
 public:
  explicit PageCanvas(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("page")); }
  void setImage(QImage image) {
    image_ = std::move(image);
    setFixedSize(image_.size() + QSize(2 * kGap, 2 * kGap));
    update();
  }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x8a, 0x8f, 0x98));
    if (image_.isNull()) return;
    const QRect page(QPoint(kGap, kGap), image_.size());
    p.fillRect(page.translated(3, 3), QColor(0, 0, 0, 70));
    p.drawImage(page.topLeft(), image_);
  }

 private:
  static constexpr int kGap = 12;
  QImage image_;
};

ReportPreview::ReportPreview(std::vector<ReportRun> runs, const ReportContext& context, QWidget* parent)
    : QDialog(parent), runs_(std::move(runs)), context_(context) {
  setObjectName(QStringLiteral("frmReportPreview"));
  setWindowTitle(runs_.empty() ? tr("Report") : runs_.front().definition->title);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  // Laid out as the PDF is: the same resolution gives the same line breaks.
  sink_ = std::make_unique<QBuffer>();
  metrics_ = std::make_unique<QPdfWriter>(sink_.get());
  metrics_->setResolution(600);
  metrics_->setPageSize(context_.pageSize);
  QPageLayout layout = metrics_->pageLayout();
  if (!runs_.empty()) layout.setOrientation(runs_.front().definition->orientation);
  layout.setMargins(QMarginsF(0, 0, 0, 0));
  layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
  metrics_->setPageLayout(layout);

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  canvas_ = new PageCanvas(scroll_);
  scroll_->setWidget(canvas_);

  QAction* print = bar->addAction(tr("Print..."), this, &ReportPreview::printReport);
  print->setObjectName(QStringLiteral("print"));
  print->setIconText(print->text());  // keep the "..." that says a dialog follows
  QAction* pdf = bar->addAction(tr("Save as PDF..."), this, &ReportPreview::saveAsPdf);
  pdf->setObjectName(QStringLiteral("savepdf"));
  pdf->setIconText(pdf->text());
  // Close before the page and zoom controls, so that a narrow window does
  // not hide it behind the tool bar's overflow.
  QAction* close = bar->addAction(tr("Close"), this, &QDialog::reject);
  close->setObjectName(QStringLiteral("close"));
  bar->addSeparator();
  auto* style = this->style();
  QAction* first = bar->addAction(style->standardIcon(QStyle::SP_MediaSkipBackward), tr("First Page"), this,
                                  [this] { setCurrentPage(1); });
  QAction* prev = bar->addAction(style->standardIcon(QStyle::SP_ArrowLeft), tr("Previous Page"), this,
                                 [this] { setCurrentPage(current_ - 1); });
  pageLabel_ = new QLabel(this);
  pageLabel_->setMinimumWidth(110);
  pageLabel_->setAlignment(Qt::AlignCenter);
  bar->addWidget(pageLabel_);
  QAction* next = bar->addAction(style->standardIcon(QStyle::SP_ArrowRight), tr("Next Page"), this,
                                 [this] { setCurrentPage(current_ + 1); });
  QAction* last = bar->addAction(style->standardIcon(QStyle::SP_MediaSkipForward), tr("Last Page"), this,
                                 [this] { setCurrentPage(pageCount()); });
  for (QAction* a : {first, prev, next, last}) a->setToolTip(a->text());
  first->setShortcut(QKeySequence(Qt::Key_Home));
  prev->setShortcut(QKeySequence(Qt::Key_PageUp));
  next->setShortcut(QKeySequence(Qt::Key_PageDown));
  last->setShortcut(QKeySequence(Qt::Key_End));
  bar->addSeparator();
  bar->addAction(tr("Zoom In"), this, [this] { setZoom(Zoom::Fixed, pixelsPerMm() * 25.4 / 96 * 1.25); });
  bar->addAction(tr("Zoom Out"), this, [this] { setZoom(Zoom::Fixed, pixelsPerMm() * 25.4 / 96 / 1.25); });
  bar->addAction(tr("Fit Width"), this, [this] { setZoom(Zoom::FitWidth); });
  bar->addAction(tr("Whole Page"), this, [this] { setZoom(Zoom::WholePage); });

  box->addWidget(bar);
  box->addWidget(scroll_, 1);
  // A page's height where the screen allows it; on a smaller screen a window
  // taller than the screen comes up squashed, so it is fitted inside.
  QSize size(900, 1000);
  if (const QScreen* screen = (parentWidget() ? parentWidget()->screen() : this->screen())) {
    const QRect free = screen->availableGeometry();
    size = size.boundedTo(QSize(free.width() * 92 / 100, free.height() * 92 / 100));
  }
  resize(size.expandedTo(QSize(480, 360)));
  // Without a parent it would open in a corner of the screen: it is put over
  // the main window instead.
  if (!parentWidget())
    if (QWidget* over = lumivel::dialogParent(); over && over->isVisible())
      move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
  // The first page is laid out now, the rest in the background as the
  // window runs (or at once as far as a page asked for needs).
  bool pageCount = false;
  compileRuns(runs_, context_, startGlobals_, &pageCount);
  usesPageCount_ = pageCount;
  layOut(1);
  layoutTimer_ = new QTimer(this);
  layoutTimer_->setInterval(0);
  connect(layoutTimer_, &QTimer::timeout, this, [this] {
    QElapsedTimer slice;
    slice.start();
    // About 30 ms at a time, so that the window stays responsive.
    while (!pages_.complete && status_ && slice.elapsed() < 30) layOut(pages_.sheets() + 8);
    updatePageLabel();
    if (pages_.complete || !status_) {
      layoutTimer_->stop();
      // A page drawn before the count was known printed the count so far.
      if (usesPageCount_ && status_ && isVisible()) drawPage();
    }
  });
  if (!pages_.complete && status_) layoutTimer_->start();
  updatePageLabel();
}

ReportPreview::~ReportPreview() = default;

int ReportPreview::pageCount() const {
  const_cast<ReportPreview*>(this)->layOut(std::numeric_limits<int>::max());
  return pages_.sheets();
}

void ReportPreview::layOut(int sheets) {
  while (!pages_.complete && status_ && pages_.sheets() < sheets) {
    const int more = sheets == std::numeric_limits<int>::max() ? 200 : sheets - pages_.sheets();
    const int before = pages_.sheets();
    const ReportStatus st = layOutMore(runs_, metrics_.get(), context_, startGlobals_, &pages_, more);
    remember(st);
    if (!st || (pages_.sheets() == before && !pages_.complete)) break;
  }
  counted_ = status_.ok();
}

const QImage& ReportPreview::pageImage() const { return canvas_->image(); }

void ReportPreview::updatePageLabel() {
  const int known = pages_.sheets();
  pageLabel_->setText(pages_.complete ? tr("Page %1 of %2").arg(known ? current_ : 0).arg(known)
                                      : tr("Page %1 of %2+").arg(current_).arg(known));
}

void ReportPreview::remember(const ReportStatus& st) {
  if (!st && status_) status_ = st;
}

void ReportPreview::setCurrentPage(int page) {
  layOut(page);
  current_ = std::clamp(page, 1, std::max(1, pages_.sheets()));
  drawPage();
  updatePageLabel();
}

void ReportPreview::setZoom(Zoom mode, double factor) {
  zoom_ = mode;
  factor_ = std::clamp(factor, 0.2, 6.0);
  drawPage();
}

double ReportPreview::pixelsPerMm() const {
  const QPageLayout::Orientation o =
      pages_.sheets() >= current_ ? pages_.orientations[static_cast<size_t>(current_ - 1)] : QPageLayout::Portrait;
  const double w = paperMm(context_.pageSize, o, true), h = paperMm(context_.pageSize, o, false);
  // Room inside the scroll area, less the bars a page taller than the
  // window brings and the grey around the page.
  const int bar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QSize room = scroll_->size() - QSize(bar + 30, bar + 30);
  switch (zoom_) {
    case Zoom::FitWidth: return std::max(1.0, room.width() / w);
    case Zoom::WholePage: return std::max(1.0, std::min(room.width() / w, room.height() / h));
    case Zoom::Fixed: break;
  }
  return factor_ * 96 / 25.4;
}

void ReportPreview::drawPage() {
  if (!counted_ || pages_.sheets() < current_) return;
  const QPageLayout::Orientation o = pages_.orientations[static_cast<size_t>(current_ - 1)];
  const double ppm = pixelsPerMm();
  QImage image(qRound(paperMm(context_.pageSize, o, true) * ppm), qRound(paperMm(context_.pageSize, o, false) * ppm),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double unit = metrics_->logicalDpiY() / 25.4;  // layout units per millimetre
    painter.scale(ppm / unit, ppm / unit);
    const ReportStatus st = paintPage(runs_, metrics_.get(), &painter, context_, startGlobals_, pages_, current_);
    if (!st) {
      remember(st);
      // A broken page is no preview: close and let the caller report why.
      QTimer::singleShot(0, this, &QDialog::reject);
    }
  }
  canvas_->setImage(std::move(image));
}

void ReportPreview::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!status_) {
    QTimer::singleShot(0, this, &QDialog::reject);
    return;
  }
  drawPage();
}

void ReportPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (zoom_ != Zoom::Fixed && isVisible()) drawPage();
}

void ReportPreview::printReport() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(context_.pageSize);
  if (!runs_.empty()) printer.setPageOrientation(runs_.front().definition->orientation);
  printer.setDocName(windowTitle());
  if (!lumivel::interaction().choosePrinter(&printer, tr("Print")))
    return;
  for (const ReportRun& r : runs_) r.source->rewind();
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
  for (const ReportRun& r : runs_) r.source->rewind();
  ReportGlobals globals = startGlobals_;
  // Told now, while the user can still choose another file; the preview
  // itself is sound, so this is not its result.
  if (routeIfFailed(renderToPdf(runs_, path, context_, &globals),
                    runs_.empty() ? QStringLiteral("report") : runs_.front().definition->name))
    lumivel::showStatus(tr("Saved as %1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())), 4);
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
