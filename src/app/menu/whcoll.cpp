/*
 * Shows the name of the active collection in a small modal dialog, where it can be read and
 * selected but not edited.
 */
#include "app/menu/whcoll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/globals.h"
#include "platform/screenhost.h"

namespace lumivel {

// Without a parent, dialogParent() supplies one. CustomizeWindowHint drops the default title-bar
// buttons, so the title alone is asked for.
CurrentCollectionDialog::CurrentCollectionDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("wh_coll"));
  setWindowTitle(QStringLiteral("Current Active Collection"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Current active collection is: "), this));
  // The name is copied once, here; a dialog already open does not follow a later change of the
  // global.
  name_ = new QLineEdit(globals().global, this);
  name_->setObjectName(QStringLiteral("txtCollection"));
  name_->setReadOnly(true);
  name_->setMinimumWidth(220);
  row->addWidget(name_, 1);
  v->addLayout(row);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("cmdClose"));
  // As the default button, Close also answers the Enter key.
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  buttons->addStretch(1);
  v->addLayout(buttons);
  // QDialog closes on Esc by itself (reject), which is the Close button's job here.
}

}  // namespace lumivel
