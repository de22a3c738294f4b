// The Open screen `collection_open` and its frame `dbselect`.
#pragma once

#include <QDialog>

namespace lumivel::collections {

class CollectionCombo;

// "Select collection to open". On opening it closes every table, drops the
// rows of the collection list that have no short name and packs the list.
class CollectionOpenDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CollectionOpenDialog(QWidget* parent = nullptr);

  CollectionCombo* list() const { return list_; }
  QString pendingChoice() const { return pending_; }

  void continueOpen();  // "Continue"
  void closeScreen();   // "Close"
  void reject() override { closeScreen(); }

 private:
  CollectionCombo* list_;
  QString pending_ = QStringLiteral("Sample");
};

void dbselect();

}  // namespace lumivel::collections
