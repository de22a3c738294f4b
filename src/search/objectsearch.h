// The search screen `objectsearch` (frmSearchObject): up to four condition
// rows joined by AND / OR, the results with their details and first
// picture, and the chosen object handed back in globals()._sn.
//
// The screen is modal over the object form. "Search" runs the query a slice
// at a time (the screen stays usable and the run can be cancelled) over the
// open `object` table; the matches (`results`, a SearchResult) are only
// read, never written back.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "search/query.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace xbase {
class Table;
}

namespace lumivel {
class PictureBox;
}

namespace lumivel::search {

class ResultsModel;

// One entry of the list of searchable fields.
struct FieldEntry {
  QString caption;   // shown in the field lists
  QString orgfield;  // object field, or "all"
  bool show = true;  // false only for "All Text Fields"
};
// The 27 entries ordered by caption (captions of the descriptive fields by
// the labels of the open collection).
std::vector<FieldEntry> createfieldcursor();

class ObjectSearchDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ObjectSearchDialog(QWidget* parent = nullptr);
  ~ObjectSearchDialog() override;

  // Rows are numbered 1 to 4; join and ignore exist for rows 2 to 4.
  QComboBox* fieldList(int row) const;
  QComboBox* operatorList(int row) const;
  QLineEdit* textValue(int row) const;
  QSpinBox* amountValue(int row) const;
  QWidget* valueBox(int row) const;  // the one of the two shown
  QComboBox* joinList(int row) const;
  QCheckBox* ignoreBox(int row) const;
  bool rowInUse(int row) const;

  // The conditions of the rows in use, as the search runs them.
  Query query() const;
  bool inResultsStage() const { return resultsStage_; }
  bool searching() const { return run_ != nullptr; }
  SearchResult* results() const { return results_.get(); }
  QTableView* resultsList() const { return list_; }
  int currentResult() const;
  void setCurrentResult(int row);
  PictureBox* preview() const { return preview_; }
  QLabel* idCaption() const { return idCaption_; }
  // The detail panel's read-only control of `field` (descriptio .., value).
  QWidget* detail(const QString& field) const;
  QPushButton* saveCsvButton() const { return saveCsv_; }

 public slots:
  void search();
  void startOver();
  void closeScreen();
  void stepDown();
  void stepUp();
  void cancelSearch();
  void previewClicked();
  void saveResults();

 protected:
  void reject() override;  // Esc
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    QComboBox* join = nullptr;
    QComboBox* field = nullptr;
    QComboBox* op = nullptr;
    QStackedWidget* value = nullptr;
    QLineEdit* text = nullptr;
    QSpinBox* amount = nullptr;
    QCheckBox* ignore = nullptr;
    bool inUse = false;
    QString lastJoin = QStringLiteral("AND");
  };
  void buildConditions(QWidget* area);
  QWidget* buildResults();
  void fillFieldLists();
  QString fieldOf(int row) const;
  void setUpRow(int row, bool moveFocus = true);
  void takeIntoUse(int row);
  void takeOutOfUse(int row);
  void ignoreToggled(int row, bool checked);
  void sliceSearch();
  void searchFinished();
  void enterResultsStage();
  void enterConditionStage();
  void showCurrent();
  void setBusy(bool busy);

  std::vector<FieldEntry> entries_;
  Row rows_[4];
  bool updating_ = false;
  bool resultsStage_ = false;
  std::unique_ptr<SearchRun> run_;
  Query running_;
  QDateTime started_;
  QTimer slice_;
  std::unique_ptr<SearchResult> results_;
  ResultsModel* model_ = nullptr;

  QPushButton* search_ = nullptr;
  QPushButton* startOver_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* saveCsv_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* resultsArea_ = nullptr;
  QTableView* list_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  QLabel* idCaption_ = nullptr;
  QLineEdit* id_ = nullptr;
  std::vector<std::pair<QString, QWidget*>> details_;
  PictureBox* preview_ = nullptr;
};

// The larger view of a result's first picture (`showpict_research`):
// modeless, on top, resizable down to 500 x 350; a click closes it.
class ShowPictureWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ShowPictureWindow(const QString& path, QWidget* parent = nullptr);
  PictureBox* pictureBox() const { return box_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  PictureBox* box_;
};

// "$1,234.50" for the amount fields.
QString moneyText(double amount);

}  // namespace lumivel::search
