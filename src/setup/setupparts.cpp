#include "setup/setupparts.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace lumivel::setup {

QPushButton* addHelpAndClose(QWidget* screen, QBoxLayout* v, QLabel* help) {
  auto* bottom = new QHBoxLayout;
  auto* close = new QPushButton(QStringLiteral("Save && Close"), screen);
  bottom->addWidget(help, 0, Qt::AlignVCenter);
  bottom->addStretch(1);
  bottom->addWidget(close);
  v->addLayout(bottom);
  return close;
}

}  // namespace lumivel::setup
