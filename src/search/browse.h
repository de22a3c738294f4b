// The browse grids over the open `object` table itself (not a copy): the
// grid's current row is the collection's current object, and an edit in a
// cell changes the object record when the cell is left.
//
// gridform1 "Browse Objects": every object, modeless beside the object form;
//   the headings "Id" and "Category" set the table's order.
// gridform2: the same with the sortable headings in red.
// gridform3 "Browse Objects" by category (frmBrowseByCategory): modal; a
//   list of categories beside the objects of the chosen one.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace xbase {
class Table;
}

namespace lumivel::search {

class GridModel;
class RecnoRows;
struct Column;

// The 25 columns; `byCategory` gives the by-category headings and number.
std::vector<Column> browseColumns(bool byCategory);

class BrowseObjectsScreen : public QWidget {
  Q_OBJECT
 public:
  // `redHeadings`: gridform2, whose sortable headings are red.
  explicit BrowseObjectsScreen(bool redHeadings = false, QWidget* parent = nullptr);
  ~BrowseObjectsScreen() override;

  QTableView* grid() const { return grid_; }
  GridModel* model() const { return model_; }
  // What a click on the heading of `column` does.
  void headingClicked(int column);
  void closeScreen();
  void saveCsv();
  QSize sizeHint() const override { return {1000, 560}; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void currentRowChanged(int row);
  void selectCurrentObject();
  bool placed_ = false;
  void written(std::uint32_t recno, int column);

  QTableView* grid_;
  GridModel* model_;
  bool selecting_ = false;
};

class BrowseByCategoryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit BrowseByCategoryDialog(QWidget* parent = nullptr);
  ~BrowseByCategoryDialog() override;

  QListWidget* categories() const { return categories_; }
  QLabel* panelHeading() const { return heading_; }
  QTableView* grid() const { return grid_; }
  GridModel* model() const { return model_; }
  QString chosenCategory() const;
  void chooseCategory(int row);
  void headingClicked(int column);
  void closeScreen();
  void saveCsv();

 protected:
  void reject() override;

 private:
  void fill();
  void currentRowChanged(int row);

  bool ownNumbers_ = false;
  bool byNumber_ = false;  // "Id" was clicked: rows by the number shown
  QListWidget* categories_;
  QLabel* heading_;
  QTableView* grid_;
  GridModel* model_;
  RecnoRows* rows_;
  bool filling_ = false;
};

// Records of `object` whose category is `name`, in order of entry (through
// the category tag when there is one; a walk of the table otherwise).
std::vector<std::uint32_t> objectsOfCategory(xbase::Table* object, const QString& name);

}  // namespace lumivel::search
