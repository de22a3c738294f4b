// Cloning the open collection: the screen and procedure `copytonewcollection`.
#pragma once

#include <QDialog>
#include <QStringList>

#include "collections/collectionlist.h"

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
  // The program's copies always reach the disk before the new collection
  // gets its name; only a benchmark against tools that sync nothing turns
  // that off.
  void setDurability(Durability d) { durability_ = d; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void writeRow();

  QString source_;
  QStringList listed_;
  bool listOpen_ = false;
  bool finished_ = false;  // created, copied or cancelled
  Durability durability_ = Durability::Synced;
  QString accepted_;
  QStringList written_;  // name and description the new row holds
  QLineEdit* name_;
  QLineEdit* desc_;
};

// Closes every screen, runs the clone screen, opens the tool bar and the
// object form again.
void copytonewcollection();

// True for the files of the object table (object.dbf/.fpt/.cdx, any case).
bool isObjectTableFile(const QString& fileName);

// Copies the object table of the collection folder `source` into the
// staging folder `staged` with the app_id `name` in every object, and
// switches off show_prof and p_newpage in the preferences already copied
// there (tables closed). A failure names the table and why.
xbase::Status prepareClone(const QString& source, const QString& staged, const QString& name, Durability durability);

}  // namespace lumivel::collections
