#include "collections/screenparts.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "collections/collectionlist.h"
#include "collections/collectionlist_combo.h"

namespace lumivel::collections {

CollectionCombo* addCollectionChooser(QWidget* screen, QBoxLayout* v, const QString& heading) {
  auto* label = new QLabel(heading, screen);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  v->addWidget(label);
  auto* list = new CollectionCombo(screen);
  list->setObjectName(QStringLiteral("collections"));
  v->addWidget(list);
  return list;
}

ButtonRow addButtonRow(QWidget* screen, QBoxLayout* v, const QString& action, const QString& close) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ButtonRow row{new QPushButton(action, screen), new QPushButton(close, screen)};
  row.action->setAutoDefault(false);
  row.close->setAutoDefault(false);
  buttons->addWidget(row.action);
  buttons->addWidget(row.close);
  v->addLayout(buttons);
  return row;
}

NameFields addNameFields(QWidget* screen, QBoxLayout* v, const QString& nameLabel, const QString& hint,
                         const QString& descriptionLabel) {
  NameFields fields{new QLineEdit(screen), new QLineEdit(screen)};
  fields.name->setObjectName(QStringLiteral("shortName"));
  fields.name->setMaxLength(kShortNameMax);
  fields.name->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z]*")), fields.name));
  fields.description->setObjectName(QStringLiteral("description"));
  fields.description->setMaxLength(40);
  auto* form = new QFormLayout;
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(fields.name, 1);
  nameRow->addWidget(new QLabel(hint, screen));
  form->addRow(nameLabel, nameRow);
  form->addRow(descriptionLabel, fields.description);
  v->addLayout(form);
  return fields;
}

}  // namespace lumivel::collections
