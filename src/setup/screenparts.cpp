#include "setup/screenparts.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace lumivel::setup {

QLabel* addScreenTitle(QWidget* screen, QBoxLayout* v, const QString& text) {
  auto* title = new QLabel(text, screen);
  title->setObjectName(QStringLiteral("title"));
  QFont f = title->font();
  f.setPointSizeF(f.pointSizeF() * 1.6);
  f.setBold(true);
  title->setFont(f);
  title->setAlignment(Qt::AlignCenter);
  v->addWidget(title);
  return title;
}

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
