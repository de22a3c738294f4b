/*
 * Asks before the current object is deleted and carries out the deletion itself. The constructor
 * builds the whole window and wires both buttons; No just closes it. Yes calls
 * deleteCurrentObject, shows a status message on success, then closes, so the caller must not
 * delete again.
 */
#include "objects/delconfirm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "objects/objectops.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"

namespace lumivel::objects {

// CustomizeWindowHint drops the default title bar controls and only the title is asked for back,
// so no close button is requested.
DeleteObjectDialog::DeleteObjectDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("delconfirm"));
  setWindowTitle(QStringLiteral("Delete Object Confirmation"));
  setModal(true);
  // Laid out like the program's other questions: the question icon beside the text.
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(18, 16, 18, 14);
  v->setSpacing(14);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* text = new QLabel(QStringLiteral("Are you sure you want to delete this object?"), this);
  text->setMinimumWidth(300);
  top->addWidget(icon);
  top->addSpacing(10);
  top->addWidget(text, 1);
  v->addLayout(top);
  auto* row = new QHBoxLayout;
  auto* yes = new QPushButton(QStringLiteral("Yes-Delete It"), this);
  yes->setObjectName(QStringLiteral("cmdYes"));
  yes->setMinimumWidth(yes->fontMetrics().horizontalAdvance(yes->text()) + 36);
  auto* no = new QPushButton(QStringLiteral("No"), this);
  no->setObjectName(QStringLiteral("cmdNo"));
  no->setMinimumWidth(yes->minimumWidth());
  // Enter answers No unless the focus was moved to the other button.
  no->setDefault(true);
  row->addStretch(1);
  row->addWidget(yes);
  row->addWidget(no);
  v->addLayout(row);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  connect(yes, &QPushButton::clicked, this, [this] {
    // The dialog is accepted even when the deletion failed: the result tells that Yes was chosen,
    // not that the object is gone.
    if (deleteCurrentObject()) showStatus(QStringLiteral("Object Deleted"), 1);
    accept();
  });
}

}  // namespace lumivel::objects
