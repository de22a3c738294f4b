// The two-column drop-down list of collections (short name, description)
// the Open and Delete screens choose from.
#pragma once

#include <QComboBox>

namespace xbase {
class Table;
}

namespace lumivel::collections {

class CollectionCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit CollectionCombo(QWidget* parent = nullptr);
  // Fills the list from `list` in its current order; no row is chosen.
  void load(xbase::Table* list);
  // The chosen short name, trimmed ("" when none is chosen).
  QString chosenName() const;
  // Chooses the row of `name` (as a user would); false when there is none.
  bool choose(const QString& name);
};

}  // namespace lumivel::collections
