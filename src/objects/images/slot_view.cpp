/*
 * Shows either a slot's picture box or the notice about a missing file, using a stacked layout
 * that holds both. refresh() is the single place that reads the slot's path, derives the state and
 * picks the visible page; the constructor does not call it.
 */
#include "objects/images/slot_view.h"

#include <QLabel>
#include <QStackedLayout>

namespace lumivel {

SlotView::SlotView(int slot, const QString& notice, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("slot%1").arg(slot));
  box_ = new ObjectPictureBox(slot, this, /*hideWhenMissing=*/false);
  notice_ = new QLabel(notice, this);
  notice_->setObjectName(QStringLiteral("notice%1").arg(slot));
  notice_->setWordWrap(true);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  notice_->setMargin(12);
  notice_->setTextInteractionFlags(Qt::NoTextInteraction);
  notice_->setStyleSheet(QStringLiteral("QLabel { color: #a00000; background: #fff8f0; }"));

  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(box_);
  stack_->addWidget(notice_);
  // The view is refreshed before the signal is passed on, so listeners that ask for state() or
  // showsNotice() get the new situation.
  connect(box_, &ObjectPictureBox::linkChanged, this, [this](int s) {
    refresh();
    emit linkChanged(s);
  });
}

void SlotView::refresh() {
  const QString path = slotPath(slot());
  state_ = slotState(path);
  stack_->setCurrentWidget(state_ == SlotState::Missing ? static_cast<QWidget*>(notice_) : box_);
  box_->setPicture(state_ == SlotState::Missing ? QString() : path);
}

bool SlotView::showsNotice() const { return stack_->currentWidget() == notice_; }

}  // namespace lumivel
