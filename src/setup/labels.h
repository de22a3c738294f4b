// The field labels screen `labels` (frmLabels) of the open collection.
//
// One row per editable labelled field: its default caption with a colon as
// a fixed text and an entry bound to the field of the one `labels` record.
// What the owner types is stored when the entry is left; an emptied entry
// brings the default caption back. "Save & Close" flushes and closes; there
// is no cancel. A `labels` table without a record gets a blank one when the
// screen opens.
#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumivel::setup {

class LabelsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LabelsScreen(QWidget* parent = nullptr);

  // The entry of a `labels` field ("type", "flex1", ...), or nullptr.
  QLineEdit* entry(const char* labelField) const { return entries_.value(QLatin1String(labelField)); }
  // The entries in the screen's order.
  const QList<QLineEdit*>& entries() const { return order_; }
  QPushButton* closeButton() const { return close_; }

  // Shows the stored labels again.
  void refresh();
  // "Save & Close".
  void saveAndClose();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void write(QLineEdit* entry);

  QHash<QString, QLineEdit*> entries_;
  QList<QLineEdit*> order_;
  QPushButton* close_ = nullptr;
  QLabel* help_ = nullptr;
};

// The labelled fields in the order the labels screen shows them.
const QStringList& labelsScreenOrder();

// Registers the screen "labels".
void registerLabelsScreen();

}  // namespace lumivel::setup
