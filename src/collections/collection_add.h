// The Create screen `collection_add` and its frame `dbadd`.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace lumivel::collections {

// "Create a new collection". On opening it closes every table, saves the
// collection list as temp.dbf/.cdx and appends the blank row the two boxes
// edit; "Create" builds the collection from the template folder and opens
// it, "Cancel" (Escape) puts the saved list back.
class CollectionAddDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CollectionAddDialog(QWidget* parent = nullptr);

  QLineEdit* nameBox() const { return name_; }
  QLineEdit* descriptionBox() const { return desc_; }
  QCheckBox* ownNumbering() const { return ownNumbers_; }
  QString acceptedName() const { return accepted_; }

  // The short-name box was left: refuses Sample and names in use.
  void checkName();
  void create();
  void cancel();
  void reject() override { cancel(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void writeRow();

  QString previous_;  // the collection open before
  QStringList listed_;  // names of the saved list
  bool listOpen_ = false;
  bool finished_ = false;  // created, copied or cancelled
  QString accepted_;
  QLineEdit* name_;
  QLineEdit* desc_;
  QCheckBox* ownNumbers_;
  QLabel* help_;
};

// Closes every screen, runs the Create screen, opens the tool bar and the
// object form again.
void dbadd();

}  // namespace lumivel::collections
