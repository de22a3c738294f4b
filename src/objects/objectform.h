// The object information form `object` (frmObject).
//
// Works directly on the open `object` table: every control shows a field of
// the current record and writes it back when the user leaves the control;
// there is no edit buffer. "Add New" and "Edit" only take the record lock
// and switch the command bar to its edit state; "Save" flushes, unlocks and
// switches back.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "objects/objectops.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace lumivel {
class ObjectPictureBox;
class ObjectImagesPage;
}

namespace lumivel::objects {
class ValuationPage;

class AmountEdit;
class DescriptiveEdit;
class FieldLineEdit;
class ObjectListModel;

class ObjectForm : public QWidget {
  Q_OBJECT
 public:
  explicit ObjectForm(QWidget* parent = nullptr);
  ~ObjectForm() override;

  // Every open object form (a second copy may be open beside the first).
  static QList<ObjectForm*> openForms();

  // `objectrefreshpages`: reload _p1.._p3 and redraw the three pages.
  void objectrefreshpages();
  // The order of `object` was changed by another screen (a browse grid):
  // the list reads its rows again.
  void objectorderchanged();
  // The current object moved or changed on another screen: redraw whole.
  void objectchanged();
  // The record Add New or Edit took, until Save (0 in the browse state).
  std::uint32_t editedRecord() const { return editState_ ? editedRecno_ : 0; }

  bool editState() const { return editState_; }
  bool ownNumbering() const { return ownNumbering_; }

  // Command bar and page-1 commands, as their buttons run them.
  void first();
  void last();
  void next();
  void previous();
  void arrowUp();
  void arrowDown();
  void addNew();
  void edit();
  void save();
  void remove();
  void browse();
  void browseByCategory();
  void closeForm();
  void search();

  // Writes the control that has the focus when the user changed it.
  void commitPending();

  // The widgets, for the shell and for tests.
  QPushButton* commandButton(const QString& caption) const;
  QPushButton* pageButton(const QString& caption) const;
  DescriptiveEdit* descriptiveEdit(const QString& field) const;
  QLabel* captionLabel(const QString& field) const;
  QComboBox* categoryList() const { return category_; }
  QComboBox* subcategoryList() const { return subcat_; }
  QComboBox* locationList() const { return location_; }
  AmountEdit* valueBox() const { return value_; }
  AmountEdit* costBox() const { return cost_; }
  QLineEdit* idBox() const { return id_; }
  FieldLineEdit* ownNumberBox() const { return idOwn_; }
  QLineEdit* page2IdBox() const { return id2_; }
  QTableView* objectList() const;  // the visible one of the two lists
  QTableView* automaticList() const { return listAuto_; }
  QTableView* ownList() const { return listOwn_; }
  ObjectListModel* listModel() const;
  QTabWidget* pages() const { return pages_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  QWidget* buildPage1();
  QWidget* buildPage2();
  QWidget* buildPage3();
  QWidget* buildCommandBar();
  QWidget* buildSideBar();
  void addObjectList(QWidget* side, QVBoxLayout* v);
  QGridLayout* buildSideButtons(QWidget* side);
  void addSideLinks(QWidget* side, QVBoxLayout* v);
  void copyToNewObject();
  DescriptiveEdit* addDescriptive(const struct DescriptiveField& f, QWidget* page);
  void setTabOrders();
  void installHotKeys();

  void loadLists();
  void loadRecord();
  void setEditState(bool edit);
  void updateButtons();
  void afterMove();
  void writeDescriptive(DescriptiveEdit* e);
  void writeAmount(AmountEdit* e);
  void writeOwnNumber();
  void writeList(QComboBox* list);
  void largerEdit(DescriptiveEdit* e);
  void spellCheck(DescriptiveEdit* e);
  void editInformation(DescriptiveEdit* e);
  void listClicked(const QModelIndex& index);
  void closeWindow();
  void showCurrentRow();
  void trackMove(Move m, int delta);
  // The list marks the current object: its row is looked up in the list.
  void markCurrentRow();
  void placeInScreenArea();
  // Puts `object` in the order of the numbers the form shows; true when
  // the order had to change.
  bool keepOrder();
  // Controls whose change is not in the record yet (a write failed).
  int unwrittenFields() const;

  bool ownNumbering_ = false;
  QString gridOrder_;  // the order a browse grid chose (objectorderchanged)
  bool useSub_ = false;
  bool editState_ = false;
  std::uint32_t editedRecno_ = 0;
  std::uint32_t newObject_ = 0;  // the record Add New made, while it is edited
  bool saveFailed_ = false;      // the last Save of this edit could not write everything

  QTabWidget* pages_ = nullptr;
  ValuationPage* valuationPage_ = nullptr;
  QHash<QString, DescriptiveEdit*> edits_;
  QHash<QString, QLabel*> captions_;
  QList<DescriptiveEdit*> page1Edits_, page2Edits_;
  QComboBox* category_ = nullptr;
  QComboBox* subcat_ = nullptr;
  QComboBox* location_ = nullptr;
  QLabel* subcatLabel_ = nullptr;
  AmountEdit* value_ = nullptr;
  AmountEdit* cost_ = nullptr;
  QLineEdit* id_ = nullptr;
  FieldLineEdit* idOwn_ = nullptr;
  QLineEdit* id2_ = nullptr;
  QStackedWidget* lists_ = nullptr;
  QTableView* listAuto_ = nullptr;
  QTableView* listOwn_ = nullptr;
  ObjectListModel* modelAuto_ = nullptr;
  ObjectListModel* modelOwn_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  QList<QPushButton*> commandBar_;
  QHash<QString, QPushButton*> pageButtons_;
  QHash<QComboBox*, bool> listEdited_;
  ObjectPictureBox* pictureBox_ = nullptr;
  ObjectImagesPage* imagesPage_ = nullptr;
  bool loading_ = false;
  bool placed_ = false;
  int currentRow_ = 0;  // row of the current object in the list, -1 unknown
  QPointer<QWidget> watchedArea_;
};

}  // namespace lumivel::objects
