#include "objects/printsingleobject.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "reports/objectreports.h"

namespace lumivel::objects {

PrintSingleObjectScreen::PrintSingleObjectScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("printsingleobject"));
  setWindowTitle(QStringLiteral("Print Single Object"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(18, 14, 18, 14);
  auto* text = new QLabel(QStringLiteral("Print the current object"), this);
  text->setAlignment(Qt::AlignCenter);
  v->addWidget(text);
  auto* row = new QHBoxLayout;
  auto* without = new QPushButton(QStringLiteral("Without Images"), this);
  without->setObjectName(QStringLiteral("withoutimages"));
  auto* with = new QPushButton(QStringLiteral("With Images"), this);
  with->setObjectName(QStringLiteral("withimages"));
  with->setDefault(true);
  with->setAutoDefault(true);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("close"));
  for (QPushButton* b : {without, with, close}) {
    b->setMinimumWidth(110);
    row->addWidget(b);
  }
  v->addLayout(row);
  connect(without, &QPushButton::clicked, this, &PrintSingleObjectScreen::printWithoutImages);
  connect(with, &QPushButton::clicked, this, &PrintSingleObjectScreen::printWithImages);
  connect(close, &QPushButton::clicked, this, [this] { finish(); });
  with->setFocus();
}

void PrintSingleObjectScreen::printWithoutImages() {
  ::reports::printCurrentObject(QStringLiteral("singleobjectdetail"));
  finish();
}

void PrintSingleObjectScreen::printWithImages() {
  ::reports::printCurrentObject(QStringLiteral("singleobjectdetailimage"));
  finish();
}

void PrintSingleObjectScreen::finish() {
  // Shown as a sub-window, the frame closes with it.
  if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow")) frame->close();
  else close();
}

void PrintSingleObjectScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    finish();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !focusWidget()) {
    printWithImages();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace lumivel::objects
