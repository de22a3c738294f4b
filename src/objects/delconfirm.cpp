#include "objects/delconfirm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "objects/objectops.h"
#include "platform/screenhost.h"
#include "platform/status.h"

namespace lumivel::objects {

DeleteObjectDialog::DeleteObjectDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("delconfirm"));
  setWindowTitle(QStringLiteral("Delete Object Confirmation"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Are you sure you want to delete this object?"), this);
  text->setAlignment(Qt::AlignCenter);
  text->setMinimumWidth(320);
  v->addWidget(text);
  auto* row = new QHBoxLayout;
  auto* yes = new QPushButton(QStringLiteral("Yes-Delete It"), this);
  yes->setObjectName(QStringLiteral("cmdYes"));
  auto* no = new QPushButton(QStringLiteral("No"), this);
  no->setObjectName(QStringLiteral("cmdNo"));
  no->setDefault(true);
  row->addStretch(1);
  row->addWidget(yes);
  row->addWidget(no);
  row->addStretch(1);
  v->addLayout(row);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  connect(yes, &QPushButton::clicked, this, [this] {
    if (deleteCurrentObject()) showStatus(QStringLiteral("Object Deleted"), 1);
    accept();
  });
}

}  // namespace lumivel::objects
