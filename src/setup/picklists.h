// The shared pick lists: categories, subcategories and locations.
//
// Screens `category`, `scategory` and `location` maintain the open tables of
// the same names (each in its name order, as the collection was opened);
// delete dialogs `delconfirm4`, `delconfirm5` and `delconfirm6` confirm
// removals; `categorylist`, `scategorylist` and `locationlist` print them.
// The three lists differ only in the texts and fields of PickList.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace xbase {
class Table;
}

namespace lumivel::setup {

struct PickList {
  const char* alias;        // table and screen name
  const char* nameField;
  const char* descField;
  const char* tag;          // the name order
  const char* report;       // report definition of the printed list
  QString caption;          // window caption
  QString title;            // title shown inside
  QString nameLabel;
  QString helpText;
  int helpContext;          // 0: sets none
  QString emptyMessage;
  QString duplicateMessage;
  QString addedMessage;
  double addedSeconds;
  // Delete dialog
  const char* deleteDialog;
  QString deleteCaption;
  QString deleteQuestion;
  QString deletedMessage;
};

const PickList& categoryList();
const PickList& subcategoryList();
const PickList& locationList();

// The setup list screen of one list (modeless).
class PickListScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PickListScreen(const PickList& list, QWidget* parent = nullptr);
  ~PickListScreen() override;

  const PickList& list() const { return list_; }
  bool adding() const { return adding_; }
  QLineEdit* nameEdit() const { return name_; }
  QPlainTextEdit* descriptionEdit() const { return desc_; }
  QPushButton* button(const QString& text) const;

  // The buttons, callable from tests as well.
  void top();
  void bottom();
  void next();
  void previous();
  void addNew();
  void save();
  void edit();
  void deleteEntry();
  void browse();
  void closeScreen();

  // Shows the current entry (empty fields at eof).
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  xbase::Table* table() const;
  // Puts the table's pointer on the entry this screen shows: another screen
  // on the same list may have moved it. False (reported) when it cannot.
  bool standOnShown();
  void writeBack();  // a bound field was left: store what was typed
  void setAddState(bool adding);

  const PickList& list_;
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* desc_ = nullptr;
  QLabel* help_ = nullptr;
  QList<QPushButton*> buttons_;
  bool adding_ = false;
  bool selectOnEntry_ = false;
  std::uint32_t shown_ = 0;  // record shown; 0 at eof
};

// The delete confirmation of one list.
class DeleteEntryDialog : public QDialog {
  Q_OBJECT
 public:
  DeleteEntryDialog(const PickList& list, QWidget* parent = nullptr);

 protected:
  // Centred on the screen, not on the list screen that opened it.
  void showEvent(QShowEvent* event) override;
};

// The printed lists: the table in name order from its first entry, in the
// report preview. The current entry is the same afterwards.
void printList(const PickList& list);
void categorylist();
void scategorylist();
void locationlist();

// Registers the screens "category", "scategory", "location" and the
// procedures "categorylist", "scategorylist", "locationlist".
void registerPickListScreens();

}  // namespace lumivel::setup
