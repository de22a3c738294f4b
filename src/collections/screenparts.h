// Pieces the collection screens build alike.
#pragma once

#include <QString>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace lumivel::collections {

class CollectionCombo;

// A bold `heading` and, below it, the collection list (object name
// "collections") to choose from, added to `v`.
CollectionCombo* addCollectionChooser(QWidget* screen, QBoxLayout* v, const QString& heading);

// The foot of a screen: `action` and `close` at the right, neither pressed by
// Enter. The caller connects them.
struct ButtonRow {
  QPushButton* action;
  QPushButton* close;
};
ButtonRow addButtonRow(QWidget* screen, QBoxLayout* v, const QString& action, const QString& close);

}  // namespace lumivel::collections
