#include "objects/printsingleobject.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "data/tables.h"
#include "reports/objectreports.h"
#include "xbase/table.h"

namespace lumivel::objects {

PrintSingleObjectScreen::PrintSingleObjectScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("printsingleobject"));
  setWindowTitle(QStringLiteral("Print Single Object"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(18, 14, 18, 14);
  // Which object prints: its number and title, as the reports show them.
  QString which = QStringLiteral("Print the current object");
  if (xbase::Table* obj = data::area("object"); data::onRecord(obj)) {
    const QString number = data::preference("use_number") ? data::fieldText(obj, "id_own")
                                                           : QString::number(qint64(obj->getNumber("id")));
    which = QStringLiteral("Print object No. %1").arg(number);
  }
  auto* text = new QLabel(which, this);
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

void PrintSingleObjectScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Centred over the program's window (its sub-window in the main window's
  // area, else the screen).
  QWidget* frame = parentWidget() && parentWidget()->inherits("QMdiSubWindow") ? parentWidget() : this;
  QWidget* around = frame->parentWidget();
  const QRect room = around ? around->rect() : (screen() ? screen()->availableGeometry() : QRect());
  if (room.isEmpty()) return;
  QRect r = frame->frameGeometry();
  r.moveCenter(room.center());
  frame->move(r.topLeft());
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
