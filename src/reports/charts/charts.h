// The collection charts: value and cost by category (bars), the share of
// value by location (pie) and the total value over time from the value
// history (line). The figures are computed off the UI thread over the
// tables as they are on disk; each chart can be saved as PNG or PDF and
// printed.
#pragma once

#include <QWidget>

#include "reports/charts/charts_data.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;

class QChartView;

namespace lumivel::charts {

// The figures of the open collection, read from its tables' files: the
// tables are opened for reading only, or, while this program holds them for
// itself alone, read from a copy of their files. Runs on any thread.
xbase::Status computeFromFiles(const QString& objectDbf, const QString& valuationDbf, ChartData* out);

class ChartsScreen : public QWidget {
  Q_OBJECT
 public:
  enum Chart { ByCategory = 0, ByLocation = 1, OverTime = 2 };

  explicit ChartsScreen(QWidget* parent = nullptr);
  ~ChartsScreen() override;

  bool ready() const { return ready_; }
  const ChartData& figures() const { return data_; }
  QTabWidget* tabs() const { return tabs_; }
  QChartView* view(Chart c) const { return views_[c]; }
  // True when the chart shows its "nothing to show" text instead.
  bool showsEmptyState(Chart c) const;
  QString emptyText(Chart c) const;

  // Starts computing again (the Refresh button).
  void refresh();
  // Exports of the chart on the current page.
  bool savePng(Chart c, const QString& path);
  bool savePdf(Chart c, const QString& path);
  void saveAs(const QString& format);  // asks for the file ("png" / "pdf")
  void print();

 signals:
  void computed();

 private:
  void show(const ChartData& data);
  void buildByCategory();
  void buildByLocation();
  void buildOverTime();
  void renderTo(Chart c, class QPainter* painter, const QRectF& target);

  ChartData data_;
  bool ready_ = false;
  int generation_ = 0;
  QTabWidget* tabs_;
  QStackedWidget* stacks_[3];
  QChartView* views_[3];
  QLabel* empty_[3];
  QLabel* status_;
  QPushButton* png_;
  QPushButton* pdf_;
  QPushButton* print_;
};

// "$4,500.00" for an amount x 10,000.
QString money(std::int64_t scaled);

void registerCharts();

}  // namespace lumivel::charts
