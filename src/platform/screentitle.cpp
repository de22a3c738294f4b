#include "platform/screentitle.h"

#include <QBoxLayout>
#include <QLabel>

namespace lumivel {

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

}  // namespace lumivel
