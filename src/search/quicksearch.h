// The quick text search `search`: one box, the term looked for in the
// descriptive texts of every object, the found objects in a wide grid, and
// the highlighted one handed back in globals()._sn.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "search/query.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace lumivel::search {

class GridModel;

class QuickSearchDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHelpContext = 4700;

  explicit QuickSearchDialog(QWidget* parent = nullptr);
  ~QuickSearchDialog() override;

  QLineEdit* textBox() const { return text_; }
  // The grid (its scrolling part) and the part that keeps the first three
  // columns in view.
  QTableView* grid() const { return grid_; }
  QTableView* frozenColumns() const { return frozen_; }
  GridModel* model() const { return model_.get(); }
  bool resultsShown() const;
  bool searching() const { return run_ != nullptr; }
  SearchResult* results() const { return results_.get(); }
  QLabel* heading(int n) const { return n == 1 ? heading1_ : heading2_; }
  QLabel* helpLink() const { return help_; }

 public slots:
  void search();
  void closeScreen();
  void saveResults();

 protected:
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void slice();
  void showFirstMatches();
  void attachModel();
  void finished();
  void showResults(bool on);
  void placeFrozen();

  QLineEdit* text_;
  QPushButton* search_;
  QPushButton* close_;
  QPushButton* saveCsv_;
  QProgressBar* progress_;
  QLabel* help_;
  QLabel* heading1_;
  QLabel* heading2_;
  QTableView* grid_;
  QTableView* frozen_;
  std::unique_ptr<SearchResult> results_;  // before model_, whose rows may be its rows
  std::unique_ptr<GridModel> model_;
  std::unique_ptr<SearchRun> run_;
  QTimer slice_;
};

// The columns of the quick search grid over a table of `object`'s layout.
std::vector<struct Column> quickSearchColumns(const xbase::Table& t);

// Makes the object whose serialno is `sn` the current object of the open
// collection (from the top, in the current order); false when none has it.
bool goSerial(int sn);

}  // namespace lumivel::search
