#include "collections/screenparts.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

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

}  // namespace lumivel::collections
