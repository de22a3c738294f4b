#include "objects/largeredit.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/screenhost.h"

namespace lumivel::objects {

LargerEditDialog::LargerEditDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent ? parent : dialogParent()) {
  setObjectName(QStringLiteral("largeredit"));
  setWindowTitle(title);
  setModal(true);
  setSizeGripEnabled(true);
  resize(720, 480);
  auto* v = new QVBoxLayout(this);
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("edtText"));
  edit_->setPlainText(text);
  v->addWidget(edit_, 1);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
  v->addWidget(box);
  // The window writes its text back however it is closed, as a text
  // editing window does; "Close" and Esc both end it.
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::accept);
}

QString LargerEditDialog::text() const { return edit_->toPlainText(); }

}  // namespace lumivel::objects
