// The Delete screen `collection_delete` and its frame `dbdel`.
#pragma once

#include <QDialog>

class QLabel;

namespace lumivel::collections {

class CollectionCombo;

// "Delete Collection": deletes the chosen collection's folder with its files
// and its row of the list, then opens the Sample collection.
class CollectionDeleteDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CollectionDeleteDialog(QWidget* parent = nullptr);

  CollectionCombo* list() const { return list_; }

  void deleteCollection();  // "Delete"
  void reject() override { QDialog::reject(); }  // "Close": nothing changes

 private:
  void endWithSample();
  CollectionCombo* list_;
};

void dbdel();

// Deletes the collection `name` (files directly in its folder, the folder,
// its row of the list). False, with nothing deleted, when another
// workstation has its tables or the list open (the user is told) or the name
// is not a collection's. Every table is closed afterwards.
bool deleteCollectionFiles(const QString& name);

}  // namespace lumivel::collections
