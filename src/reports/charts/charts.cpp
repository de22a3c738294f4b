#include "reports/charts/charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/screenhost.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::charts {

namespace {

const QString kProgram = QStringLiteral("charts");
const char* const kTitles[3] = {"Value and Cost by Category", "Value by Location", "Total Value over Time"};
const char* const kFileNames[3] = {"value-by-category", "value-by-location", "value-over-time"};

// Opens `dbf` for reading; when this process holds it alone, a copy of its
// files is opened instead (kept in `copies`).
xbase::Status openForReading(const QString& dbf, QTemporaryDir* copies, std::unique_ptr<xbase::Table>* out) {
  xbase::Status s = data::openTable(dbf, xbase::OpenMode::ReadOnly, out);
  if (s.ok() || !s.is(xbase::Err::FileInUse)) return s;
  if (!copies->isValid()) return {xbase::Err::IOError, "No folder for a copy of the table", dbf.toStdString()};
  const QFileInfo info(dbf);
  const QString base = info.completeBaseName();
  for (const QString& ext : {QStringLiteral("dbf"), QStringLiteral("fpt"), QStringLiteral("cdx")}) {
    QString source = info.path() + "/" + base + "." + ext;
    if (!QFileInfo::exists(source)) {
      // Names are matched without case, as the tables' own code does.
      const QStringList found = QDir(info.path()).entryList({base + "." + ext}, QDir::Files);
      if (found.isEmpty()) continue;
      source = info.path() + "/" + found.first();
    }
    const QString target = copies->filePath(base.toLower() + "." + ext);
    QFile::remove(target);
    if (!QFile::copy(source, target))
      return {xbase::Err::IOError, "Cannot copy the table for the charts", source.toStdString()};
  }
  return data::openTable(copies->filePath(base.toLower() + ".dbf"), xbase::OpenMode::ReadOnly, out);
}

// Round steps for an amount axis, labelled in the money pattern.
QCategoryAxis* moneyAxis(std::int64_t maxScaled) {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  const double top = std::max(1.0, double(maxScaled) / 10000.0);
  const double raw = top / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * magnitude >= raw) {
      step = m * magnitude;
      break;
    }
  const int steps = int(std::ceil(top / step));
  axis->setStartValue(0);
  axis->append(QStringLiteral("$0"), 0);
  for (int i = 1; i <= steps; ++i) {
    const double v = i * step;
    axis->append(QStringLiteral("$") + QLocale(QLocale::English).toString(v, 'f', step < 1 ? 2 : 0), v);
  }
  axis->setRange(0, steps * step);
  return axis;
}

// The money axis up to `maxScaled` at the left of `series`, and the legend
// below the chart.
void addMoneyAxisAndLegend(QChart* chart, QAbstractSeries* series, std::int64_t maxScaled) {
  QCategoryAxis* y = moneyAxis(maxScaled);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(y);
  chart->legend()->setAlignment(Qt::AlignBottom);
}

QChart* newChart(const char* title) {
  auto* chart = new QChart;
  chart->setTitle(QString::fromLatin1(title));
  QFont f = chart->titleFont();
  f.setPointSizeF(13);
  f.setBold(true);
  chart->setTitleFont(f);
  chart->setTitleBrush(QColor(31, 58, 95));
  chart->setAnimationOptions(QChart::NoAnimation);
  return chart;
}

QString dateLabel(std::int32_t julian) {
  int y, m, d;
  xbase::Date{julian}.toYmd(&y, &m, &d);
  QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
  if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return QDate(y, m, d).toString(f);
}

// The first moment of a day, where a time axis marks it.
qint64 dayStart(std::int32_t julian) {
  int y, m, d;
  xbase::Date{julian}.toYmd(&y, &m, &d);
  return QDateTime(QDate(y, m, d), QTime(0, 0)).toMSecsSinceEpoch();
}

qint64 msecs(std::int32_t julian) {
  int y, m, d;
  xbase::Date{julian}.toYmd(&y, &m, &d);
  return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch();
}

}  // namespace

QString money(std::int64_t scaled) {
  const bool negative = scaled < 0;
  const std::int64_t cents = ((negative ? -scaled : scaled) + 50) / 100;
  return (negative ? QStringLiteral("-$") : QStringLiteral("$")) +
         QLocale(QLocale::English).toString(qlonglong(cents / 100)) + QLatin1Char('.') +
         QString::number(cents % 100).rightJustified(2, u'0');
}

xbase::Status computeFromFiles(const QString& objectDbf, const QString& valuationDbf, ChartData* out) {
  QTemporaryDir copies;
  std::unique_ptr<xbase::Table> objects, valuations;
  xbase::Status s = openForReading(objectDbf, &copies, &objects);
  if (!s.ok()) return s;
  if (!valuationDbf.isEmpty() && QFileInfo::exists(valuationDbf)) {
    s = openForReading(valuationDbf, &copies, &valuations);
    if (!s.ok()) return s;
  }
  return computeCharts(*objects, valuations.get(), out);
}

// ---- ChartsScreen ------------------------------------------------------------------

ChartsScreen::ChartsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("charts"));
  setWindowTitle(QStringLiteral("Charts of the ") + globals().global + QStringLiteral(" Collection"));
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("chartTabs"));
  const char* tabNames[3] = {"By &Category", "By &Location", "Over &Time"};
  for (int c = 0; c < 3; ++c) {
    stacks_[c] = new QStackedWidget(this);
    views_[c] = new QChartView(new QChart, stacks_[c]);
    views_[c]->setRenderHint(QPainter::Antialiasing);
    views_[c]->setObjectName(QString::fromLatin1(kFileNames[c]));
    empty_[c] = new QLabel(stacks_[c]);
    empty_[c]->setAlignment(Qt::AlignCenter);
    empty_[c]->setWordWrap(true);
    QFont f = empty_[c]->font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    empty_[c]->setFont(f);
    empty_[c]->setStyleSheet(QStringLiteral("color: #4a5668;"));
    stacks_[c]->addWidget(views_[c]);
    stacks_[c]->addWidget(empty_[c]);
    tabs_->addTab(stacks_[c], QString::fromLatin1(tabNames[c]));
  }
  status_ = new QLabel(QStringLiteral("Computing…"), this);
  status_->setObjectName(QStringLiteral("status"));
  auto button = [this](const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    return b;
  };
  auto* refreshButton = button(QStringLiteral("&Refresh"));
  png_ = button(QStringLiteral("Save as P&NG..."));
  pdf_ = button(QStringLiteral("Save as P&DF..."));
  print_ = button(QStringLiteral("&Print..."));
  auto* close = button(QStringLiteral("Close"));
  close->setShortcut(Qt::Key_Escape);
  connect(refreshButton, &QPushButton::clicked, this, &ChartsScreen::refresh);
  connect(png_, &QPushButton::clicked, this, [this] { saveAs(QStringLiteral("png")); });
  connect(pdf_, &QPushButton::clicked, this, [this] { saveAs(QStringLiteral("pdf")); });
  connect(print_, &QPushButton::clicked, this, &ChartsScreen::print);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto* bar = new QHBoxLayout;
  bar->addWidget(status_, 1);
  for (QPushButton* b : {refreshButton, png_, pdf_, print_, close}) bar->addWidget(b);
  auto* v = new QVBoxLayout(this);
  v->addWidget(tabs_, 1);
  v->addLayout(bar);
  keepPlace(this, QSize(980, 680));
  refresh();
}

ChartsScreen::~ChartsScreen() = default;

void ChartsScreen::refresh() {
  ready_ = false;
  for (QPushButton* b : {png_, pdf_, print_}) b->setEnabled(false);
  status_->setText(QStringLiteral("Computing…"));
  xbase::Table* objects = data::area("object");
  if (!objects) {
    show({});
    return;
  }
  // What is still in memory reaches the files first: the figures are read from them.
  reportIfFailed(objects->flush(), QStringLiteral("FLUSH object"), kProgram, __LINE__);
  QString valuationDbf;
  if (xbase::Table* v = data::area("valuation")) {
    reportIfFailed(v->flush(), QStringLiteral("FLUSH valuation"), kProgram, __LINE__);
    valuationDbf = QString::fromStdString(v->path());
  } else {
    valuationDbf = QFileInfo(QString::fromStdString(objects->path())).absoluteDir().filePath(QStringLiteral("valuation.dbf"));
  }
  const QString objectDbf = QString::fromStdString(objects->path());
  const int generation = ++generation_;
  QPointer<ChartsScreen> self(this);
  QThreadPool::globalInstance()->start([self, generation, objectDbf, valuationDbf] {
    auto data = std::make_shared<ChartData>();
    const xbase::Status s = computeFromFiles(objectDbf, valuationDbf, data.get());
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, data, s] {
      if (!self || generation != self->generation_) return;
      if (!reportIfFailed(s, QStringLiteral("compute charts"), kProgram, __LINE__)) {
        self->status_->setText(QStringLiteral("The charts could not be computed."));
        return;
      }
      self->show(*data);
    }, Qt::QueuedConnection);
  });
}

void ChartsScreen::show(const ChartData& data) {
  data_ = data;
  buildByCategory();
  buildByLocation();
  buildOverTime();
  ready_ = true;
  // Two different sums, each named for what it adds up.
  const std::int64_t latest = data.overTime.empty() ? 0 : data.overTime.back().total;
  const QString values = QStringLiteral("%1 objects; their Value fields add up to %2.").arg(data.objects).arg(money(data.totalValue));
  status_->setText(data.valuations == 0
                       ? values + QStringLiteral(" No valuations in the value history yet.")
                       : values + QStringLiteral(" %1 valuations in the value history; the latest valuation of each "
                                                 "object adds up to %2.")
                                      .arg(data.valuations)
                                      .arg(money(latest)));
  status_->setWordWrap(true);
  for (QPushButton* b : {png_, pdf_, print_}) b->setEnabled(true);
  emit computed();
}

bool ChartsScreen::showsEmptyState(Chart c) const { return stacks_[c]->currentWidget() == empty_[c]; }
QString ChartsScreen::emptyText(Chart c) const { return empty_[c]->text(); }

void ChartsScreen::buildByCategory() {
  QChart* chart = newChart(kTitles[ByCategory]);
  auto* value = new QBarSet(QStringLiteral("Value"));
  auto* cost = new QBarSet(QStringLiteral("Cost"));
  value->setColor(QColor(31, 58, 95));
  cost->setColor(QColor(214, 150, 60));
  QStringList names;
  std::int64_t top = 0;
  for (const CategoryTotal& c : data_.byCategory) {
    names << (c.category.isEmpty() ? QStringLiteral("(none)") : c.category);
    *value << double(c.value) / 10000.0;
    *cost << double(c.cost) / 10000.0;
    top = std::max({top, c.value, c.cost});
  }
  auto* series = new QBarSeries;
  series->append(value);
  series->append(cost);
  chart->addSeries(series);
  auto* x = new QBarCategoryAxis;
  x->append(names);
  // Whole category names; slanted when many share the width.
  x->setTruncateLabels(false);
  if (names.size() > 7) x->setLabelsAngle(-40);
  chart->addAxis(x, Qt::AlignBottom);
  series->attachAxis(x);
  addMoneyAxisAndLegend(chart, series, top);
  const std::vector<CategoryTotal> rows = data_.byCategory;
  connect(series, &QBarSeries::hovered, this, [rows](bool on, int index, QBarSet* set) {
    if (!on || index < 0 || index >= int(rows.size())) return QToolTip::hideText();
    const CategoryTotal& c = rows[size_t(index)];
    QToolTip::showText(QCursor::pos(), (c.category.isEmpty() ? QStringLiteral("(none)") : c.category) + ": " +
                                           set->label() + " " + money(set->label() == "Value" ? c.value : c.cost));
  });
  views_[ByCategory]->setChart(chart);
  const bool empty = data_.objects == 0;
  empty_[ByCategory]->setText(QStringLiteral("This collection has no objects yet."));
  stacks_[ByCategory]->setCurrentWidget(empty ? static_cast<QWidget*>(empty_[ByCategory]) : views_[ByCategory]);
}

void ChartsScreen::buildByLocation() {
  QChart* chart = newChart(kTitles[ByLocation]);
  auto* series = new QPieSeries;
  const double total = double(data_.totalValue);
  const QColor palette[] = {QColor(31, 58, 95), QColor(214, 150, 60), QColor(76, 140, 120), QColor(160, 72, 72),
                            QColor(110, 96, 160), QColor(120, 140, 60), QColor(70, 130, 180), QColor(180, 120, 150)};
  int i = 0;
  for (const LocationShare& l : data_.byLocation) {
    if (l.value <= 0) continue;
    const QString name = l.location.isEmpty() ? QStringLiteral("(none)") : l.location;
    QPieSlice* s = series->append(name, double(l.value));
    s->setLabel(QStringLiteral("%1: %2 (%3%)").arg(name, money(l.value), QString::number(100.0 * double(l.value) / total, 'f', 1)));
    s->setLabelVisible(true);
    s->setColor(palette[i++ % 8]);
  }
  series->setPieSize(0.62);
  chart->addSeries(series);
  chart->legend()->hide();
  views_[ByLocation]->setChart(chart);
  const bool empty = data_.totalValue <= 0;
  empty_[ByLocation]->setText(data_.objects == 0 ? QStringLiteral("This collection has no objects yet.")
                                                 : QStringLiteral("No object has a value yet."));
  stacks_[ByLocation]->setCurrentWidget(empty ? static_cast<QWidget*>(empty_[ByLocation]) : views_[ByLocation]);
}

void ChartsScreen::buildOverTime() {
  QChart* chart = newChart(kTitles[OverTime]);
  auto* series = new QLineSeries;
  series->setName(QStringLiteral("Sum of each object's latest valuation"));
  QPen pen(QColor(31, 58, 95));
  pen.setWidthF(2);
  series->setPen(pen);
  std::int64_t top = 0, before = 0;
  for (const TimePoint& p : data_.overTime) {
    // A step: the total holds until the next valuation changes it.
    if (series->count() > 0) series->append(double(msecs(p.julian)), double(before) / 10000.0);
    series->append(double(msecs(p.julian)), double(p.total) / 10000.0);
    before = p.total;
    top = std::max(top, p.total);
  }
  if (!data_.overTime.empty()) {
    const std::int32_t today = xbase::Date::fromYmd(QDate::currentDate().year(), QDate::currentDate().month(),
                                                    QDate::currentDate().day()).julian;
    if (today > data_.overTime.back().julian) series->append(double(msecs(today)), double(before) / 10000.0);
  }
  chart->addSeries(series);
  // Marks on the first day of each year (or month): a step drawn after a
  // mark happened in that year.
  auto* x = new QCategoryAxis;
  x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  if (!data_.overTime.empty()) {
    const std::int32_t today = xbase::Date::fromYmd(QDate::currentDate().year(), QDate::currentDate().month(),
                                                    QDate::currentDate().day()).julian;
    const std::int32_t from = data_.overTime.front().julian - 30;
    const std::int32_t to = std::max(data_.overTime.back().julian, today) + 30;
    x->setStartValue(double(dayStart(from)));
    for (const TimeMark& m : timeMarks(from, to)) x->append(m.label, double(dayStart(m.julian)));
    x->setRange(double(dayStart(from)), double(dayStart(to)));
  }
  chart->addAxis(x, Qt::AlignBottom);
  series->attachAxis(x);
  addMoneyAxisAndLegend(chart, series, top);
  const std::vector<TimePoint> points = data_.overTime;
  connect(series, &QLineSeries::hovered, this, [points](const QPointF& at, bool on) {
    if (!on || points.empty()) return QToolTip::hideText();
    const TimePoint* best = &points.front();
    for (const TimePoint& p : points)
      if (double(msecs(p.julian)) <= at.x()) best = &p;
    QToolTip::showText(QCursor::pos(), dateLabel(best->julian) + ": " + money(best->total));
  });
  views_[OverTime]->setChart(chart);
  empty_[OverTime]->setText(QStringLiteral("This collection has no valuations yet.\nAdd purchases, appraisals and "
                                           "other valuations on the Value History page of the object form, and "
                                           "their total over time is drawn here."));
  stacks_[OverTime]->setCurrentWidget(data_.overTime.empty() ? static_cast<QWidget*>(empty_[OverTime])
                                                             : views_[OverTime]);
}

void ChartsScreen::renderTo(Chart c, QPainter* painter, const QRectF& target) {
  const QSizeF size(1200, 800);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillRect(target, Qt::white);
  if (showsEmptyState(c)) {
    QFont f = painter->font();
    f.setPixelSize(int(target.height() / 28));
    painter->setFont(f);
    painter->setPen(QColor(74, 86, 104));
    painter->drawText(target.adjusted(target.width() / 10, 0, -target.width() / 10, 0),
                      Qt::AlignCenter | Qt::TextWordWrap, QString::fromLatin1(kTitles[c]) + "\n\n" + empty_[c]->text());
  } else {
    // The chart is laid out at the export size, drawn, and given back its size on screen.
    QChart* chart = views_[c]->chart();
    const QSizeF onScreen = chart->size();
    chart->resize(size);
    chart->scene()->render(painter, target, QRectF(chart->pos(), size));
    chart->resize(onScreen);
  }
  painter->restore();
}

bool ChartsScreen::savePng(Chart c, const QString& path) {
  QImage image(1200, 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    renderTo(c, &p, QRectF(image.rect()));
  }
  return image.save(path, "PNG");
}

bool ChartsScreen::savePdf(Chart c, const QString& path) {
  const QString temp = path + QStringLiteral(".part");
  {
    QPdfWriter pdf(temp);
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setTitle(QString::fromLatin1(kTitles[c]));
    pdf.setCreator(QStringLiteral("Lumivel"));
    pdf.setResolution(150);
    QPainter p;
    if (!p.begin(&pdf)) return false;
    const QRectF page = QRectF(0, 0, pdf.width(), pdf.height());
    const double scale = std::min(page.width() / 1200.0, page.height() / 800.0);
    const QSizeF fit(1200 * scale, 800 * scale);
    renderTo(c, &p, QRectF(page.center() - QPointF(fit.width() / 2, fit.height() / 2), fit));
    if (!p.end()) return false;
  }
  QFile::remove(path);
  return QFile::rename(temp, path);
}

void ChartsScreen::saveAs(const QString& format) {
  if (!ready_) return;
  const Chart c = Chart(tabs_->currentIndex());
  FileRequest r;
  r.mode = FileMode::Save;
  r.title = format == QLatin1String("png") ? QStringLiteral("Save Chart as PNG") : QStringLiteral("Save Chart as PDF");
  r.startFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  r.defaultName = QString::fromLatin1(kFileNames[c]) + QLatin1Char('.') + format;
  r.filters = {format == QLatin1String("png") ? QStringLiteral("PNG pictures (*.png)") : QStringLiteral("PDF documents (*.pdf)")};
  QString path = interaction().chooseFile(r);
  if (path.isEmpty()) return;
  if (!path.endsWith(QLatin1Char('.') + format, Qt::CaseInsensitive)) path += QLatin1Char('.') + format;
  const bool ok = format == QLatin1String("png") ? savePng(c, path) : savePdf(c, path);
  if (ok) {
    showStatus(QStringLiteral("The chart was saved as %1").arg(QDir::toNativeSeparators(path)), 3);
  } else {
    interaction().messageBox(QStringLiteral("The chart could not be saved as %1.").arg(QDir::toNativeSeparators(path)),
                             MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Save Chart"));
  }
}

void ChartsScreen::print() {
  if (!ready_) return;
  const Chart c = Chart(tabs_->currentIndex());
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setDocName(QString::fromLatin1(kTitles[c]));
  if (!interaction().choosePrinter(&printer, QStringLiteral("Print Chart"))) return;
  QPainter p;
  if (!p.begin(&printer)) {
    interaction().messageBox(QStringLiteral("The printer could not be started."), MsgIcon::Exclamation, MsgButtons::Ok,
                             QStringLiteral("Print Chart"));
    return;
  }
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  const double scale = std::min(page.width() / 1200.0, page.height() / 800.0);
  renderTo(c, &p, QRectF(0, 0, 1200 * scale, 800 * scale));
  p.end();
}

void registerCharts() {
  registerScreen(QStringLiteral("charts"), [] { return new ChartsScreen; });
}

}  // namespace lumivel::charts
