/*
 * Lays out three columns, each with a picture box, a caption box and its buttons, and keeps them
 * in step with the current object. A button runs a page method, which calls the slot function that
 * changes the record, emits linksChanged() when a link was stored and reloads the box. refresh()
 * is the full reload: it writes typed captions, loads everything again and enables or disables
 * whatever is listed in writers_. Slots are numbered from 1 while the arrays start at 0, so each
 * access subtracts one.
 */
#include "objects/images/object_images_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "data/tables.h"
#include "objects/images/bound_text_edit.h"
#include "objects/images/object_images.h"
#include "objects/images/object_record.h"
#include "objects/images/slot_view.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "xbase/table.h"

namespace lumivel {

namespace {

// Auto-default is switched off because in a dialog Enter would otherwise press whichever of these
// buttons has the focus. The object name lets a button be found by name.
QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

ObjectImagesPage::ObjectImagesPage(QWidget* parent) : QWidget(parent) {
  setObjectName("objectimages");
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);

  for (int slot = 1; slot <= 3; ++slot) {
    // Slots 1, 2 and 3 take grid columns 0, 2 and 4; the odd columns between them stay free for
    // the swap buttons.
    const int column = (slot - 1) * 2;
    auto* view = new SlotView(slot, tr(kMissingNoticeViewLinks), this);
    view->setMinimumSize(200, 170);
    slots_[slot - 1] = view;
    // The box is reloaded before the signal goes out, so a listener finds the slot already showing
    // its new link.
    connect(view, &SlotView::linkChanged, this, [this](int s) {
      refreshSlot(s);
      emit linksChanged();
    });
    grid->addWidget(view, 0, column);

    auto* caption = new BoundTextEdit(this);
    caption->setObjectName(QStringLiteral("caption%1").arg(slot));
    caption->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    caption->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for three text lines plus 12 pixels for frame and margins: a line spacing of 16 gives a
    // height of 60. With both scroll bars off, longer captions are read in full through the
    // Caption button.
    caption->setFixedHeight(caption->fontMetrics().lineSpacing() * 3 + 12);
    caption->bind(captionField(slot));
    captions_[slot - 1] = caption;
    writers_ << caption;
    grid->addWidget(caption, 1, column);

    auto* add = button(tr("Add Picture %1").arg(slot), QStringLiteral("add%1").arg(slot), this);
    auto* del = button(tr("Delete Picture %1").arg(slot), QStringLiteral("delete%1").arg(slot), this);
    auto* cap = button(tr("Caption %1").arg(slot), QStringLiteral("captionbutton%1").arg(slot), this);
    connect(add, &QPushButton::clicked, this, [this, slot] { addPicture(slot); });
    connect(del, &QPushButton::clicked, this, [this, slot] { deletePicture(slot); });
    connect(cap, &QPushButton::clicked, this, [this, slot] { editCaption(slot); });
    writers_ << add << del << cap;
    // Two rows: three buttons side by side do not fit under a box at the
    // form's usual width.
    auto* buttons = new QGridLayout;
    buttons->setSpacing(4);
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(del, 0, 1);
    buttons->addWidget(cap, 1, 0, 1, 2, Qt::AlignHCenter);
    cap->setMinimumWidth(add->sizeHint().width());
    grid->addLayout(buttons, 2, column);
    grid->setColumnStretch(column, 1);
  }

  for (int first = 1; first <= 2; ++first) {
    auto* swap = button(tr("<-Swap->"), QStringLiteral("swap%1%2").arg(first).arg(first + 1), this);
    swap->setToolTip(tr("Click here to swap picture %1 and picture %2").arg(first).arg(first + 1));
    // Inside the lambda the plain name swap means the local button pointer, so this-> is needed to
    // reach the method.
    connect(swap, &QPushButton::clicked, this, [this, first] { this->swap(first); });
    writers_ << swap;
    // The button for slots 1 and 2 lands in column 1, the one for slots 2 and 3 in column 3.
    grid->addWidget(swap, 0, first * 2 - 1, Qt::AlignVCenter);
  }

  auto* clickHint = new QLabel(tr("Click on picture to view larger image"), this);
  auto* dropHint = new QLabel(tr("Tip:  You can drag and drop images on each image box above"), this);
  auto* viewLinksButton = button(tr("View Links"), QStringLiteral("viewlinks"), this);
  connect(viewLinksButton, &QPushButton::clicked, this, &ObjectImagesPage::viewLinks);
  writers_ << viewLinksButton;

  // The href is only a marker: the label does not open links by itself, so a click arrives as
  // linkActivated and opens the help topic. The translated text is escaped because the label reads
  // it as HTML.
  auto* help = new QLabel(QStringLiteral("<a href=\"help\">%1</a>").arg(tr("What are Object Images?").toHtmlEscaped()), this);
  help->setObjectName("helplink");
  help->setCursor(Qt::PointingHandCursor);
  help->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(help, &QLabel::linkActivated, this, [] { openHelp(kHelpContext); });

  auto* idLabel = new QLabel(tr("Object ID:"), this);
  objectId_ = new QLineEdit(this);
  objectId_->setObjectName("objectid");
  objectId_->setReadOnly(true);
  // Without focus the read-only number is skipped by the Tab key; the width below fits ten digits.
  objectId_->setFocusPolicy(Qt::NoFocus);
  objectId_->setAlignment(Qt::AlignRight);
  objectId_->setFixedWidth(objectId_->fontMetrics().horizontalAdvance(QStringLiteral("9999999999")) + 16);

  auto* hints = new QHBoxLayout;
  hints->addWidget(clickHint);
  hints->addStretch();
  hints->addWidget(dropHint);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(viewLinksButton);
  bottom->addSpacing(16);
  bottom->addWidget(help);
  bottom->addStretch();
  bottom->addWidget(idLabel);
  bottom->addWidget(objectId_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addSpacing(4);
  layout->addLayout(hints);
  layout->addLayout(bottom);
}

// The slot must be 1 to 3; it is used as an array index without a check.
void ObjectImagesPage::refreshSlot(int slot) {
  slots_[slot - 1]->refresh();
}

// stoimage() comes first so that the path globals already belong to the current object when the
// slots are redrawn.
void ObjectImagesPage::refresh() {
  stoimage();
  for (int slot = 1; slot <= 3; ++slot) {
    refreshSlot(slot);
    // A caption still being typed goes to the object it was typed for
    // before the box shows the current one.
    captions_[slot - 1]->commit();
    captions_[slot - 1]->load();
  }
  xbase::Table* t = objectTable();
  const bool on = data::onRecord(t);
  // The table is touched only after the record test has passed. Format 'f' with no decimals keeps
  // long numbers whole: 1234567 would otherwise read 1.23457e+06.
  objectId_->setText(on && t->hasField("id") ? QString::number(t->getNumber("id"), 'f', 0) : QString());
  // With no object (an empty collection, the last one deleted) a typed
  // caption or a chosen picture would have nowhere to go.
  for (QWidget* w : writers_) w->setEnabled(on);
  // The picture boxes are not in writers_, so they stay enabled without an object and only their
  // drops are turned off.
  for (SlotView* v : slots_) v->pictureBox()->setAcceptsPictureDrops(on);
}

void ObjectImagesPage::commitCaptions() {
  for (BoundTextEdit* c : captions_) c->commit();
}

// Runs each time the page becomes visible, so changes made while it was hidden show up. Typed
// captions survive because refresh() commits them before loading.
void ObjectImagesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

// The lumivel:: prefix selects the free function; without it the method would call itself without
// end. The box is reloaded even when nothing was stored, since the file on disk may have come or
// gone meanwhile.
void ObjectImagesPage::addPicture(int slot) {
  if (lumivel::addPicture(slot)) emit linksChanged();
  refreshSlot(slot);
}

void ObjectImagesPage::deletePicture(int slot) {
  if (lumivel::deletePicture(slot)) emit linksChanged();
  refreshSlot(slot);
}

// The caption is written before the editor opens, so the editor starts from the text just typed,
// and is loaded again afterwards to show the edited text.
void ObjectImagesPage::editCaption(int slot) {
  captions_[slot - 1]->commit();
  editCaptionOfSlot(slot);
  captions_[slot - 1]->load();
}

// The first slot of the pair is passed: 2 exchanges the links of slots 2 and 3.
void ObjectImagesPage::swap(int first) {
  if (swapPictures(first)) emit linksChanged();
  for (int slot = 1; slot <= 3; ++slot) refreshSlot(slot);
}

// Captions go to the record before the links screen opens on it. Afterwards the page reloads
// itself first and then asks the form to refresh its other pages.
void ObjectImagesPage::viewLinks() {
  commitCaptions();
  data::select("object");
  openScreen(QStringLiteral("imagelinks"));
  refresh();
  emit refreshRequested();
}

}  // namespace lumivel
