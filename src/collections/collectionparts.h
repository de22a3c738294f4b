// Pieces the collection screens build alike.
#pragma once

#include <QString>

class QBoxLayout;
class QLineEdit;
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

// True when `box` holds text the tables can store. Otherwise says which
// characters cannot be stored (a status message) and puts back `kept`, or,
// when that is null, the last storable text the box held.
bool keepStorable(QLineEdit* box, const QString& kept = QString());

// The form of a new collection's name, added to `v`: the short name box
// (object name "shortName", letters only) with `hint` beside it, then the
// description box (object name "description", 40 characters).
struct NameFields {
  QLineEdit* name;
  QLineEdit* description;
};
NameFields addNameFields(QWidget* screen, QBoxLayout* v, const QString& nameLabel, const QString& hint,
                         const QString& descriptionLabel);

}  // namespace lumivel::collections
