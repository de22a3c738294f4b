// Cloning the open collection: the screen and procedure `copytonewcollection`.
#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;

namespace lumivel::collections {

// "Copy this collection to a new collection". On opening it remembers the
// open collection, closes every table, saves the list as temp.dbf/.cdx and
// appends the blank row the two boxes edit.
class CopyToNewCollectionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CopyToNewCollectionDialog(QWidget* parent = nullptr);

  QLineEdit* nameBox() const { return name_; }
  QLineEdit* descriptionBox() const { return desc_; }
  QString acceptedName() const { return accepted_; }

  void checkName();
  void copy();    // "Copy to New Collection"
  void cancel();  // "Cancel"
  void reject() override { cancel(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void writeRow();

  QString source_;
  QStringList listed_;
  bool listOpen_ = false;
  bool finished_ = false;  // created, copied or cancelled
  QString accepted_;
  QLineEdit* name_;
  QLineEdit* desc_;
};

// Closes every screen, runs the clone screen, opens the tool bar and the
// object form again.
void copytonewcollection();

// Gives every object of the table `objectDbf` the app_id `name` and switches
// off show_prof and p_newpage in the preferences beside it (tables closed).
bool prepareClone(const QString& folder, const QString& name, QString* error);

}  // namespace lumivel::collections
