#include "media/imagelinks.h"
#include "media/thumbnails.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "objects/images/object_images.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/screenhost.h"

namespace lumivel {

namespace {

// A read-only path box that shows a path too long for it with its middle
// left out ("/home/…/pictures/teapot.jpg"); the whole path is its text and
// its tool tip, and shows in full while the box has the focus.
class PathBox : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const QRect inside = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).adjusted(3, 0, -3, 0);
    const QString full = text();
    const QString shown = fontMetrics().elidedText(full, Qt::ElideMiddle, inside.width());
    if (hasFocus() || shown == full) return QLineEdit::paintEvent(event);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft, shown);
  }
};

void setButtonTextColour(QPushButton* b, const QColor& colour) {
  QPalette pal = b->palette();
  pal.setColor(QPalette::ButtonText, colour);
  b->setPalette(pal);
}

}  // namespace

ImageLinksDialog::ImageLinksDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("imagelinks");
  setWindowTitle(tr("Image Links"));
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setHelpContext(this, kHelpContext);

  auto* intro = new QLabel(tr("If \"File not found\" appears in any of the status buttons to the right of the link, click the button to fix the image link."), this);
  intro->setWordWrap(true);

  auto* grid = new QGridLayout;
  auto* heading = new QLabel(tr("Status"), this);
  heading->setAlignment(Qt::AlignCenter);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  grid->addWidget(heading, 0, 2);
  for (int slot = 1; slot <= 3; ++slot) {
    auto* label = new QLabel(tr("Image %1:").arg(slot), this);
    auto* path = new PathBox(this);
    path->setObjectName(QStringLiteral("path%1").arg(slot));
    path->setReadOnly(true);
    path->setMinimumWidth(420);
    auto* status = new QPushButton(this);
    status->setObjectName(QStringLiteral("status%1").arg(slot));
    status->setAutoDefault(false);
    status->setMinimumWidth(status->fontMetrics().horizontalAdvance(QStringLiteral("Cannot Be Read")) + 28);
    connect(status, &QPushButton::clicked, this, [this, slot] { repair(slot); });
    paths_[slot - 1] = path;
    status_[slot - 1] = status;
    grid->addWidget(label, slot, 0);
    grid->addWidget(path, slot, 1);
    grid->addWidget(status, slot, 2);
  }
  grid->setColumnStretch(1, 1);
  // Keep the column when every button is hidden.
  grid->setColumnMinimumWidth(2, status_[0]->minimumWidth());

  auto* help = new QLabel(QStringLiteral("<a href=\"help\">%1</a>").arg(tr("How do I troubleshoot image problems?").toHtmlEscaped()), this);
  help->setObjectName("helplink");
  help->setCursor(Qt::PointingHandCursor);
  help->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(help, &QLabel::linkActivated, this, [] { openHelp(kHelpContext); });

  auto* close = new QPushButton(tr("Close"), this);
  close->setObjectName("close");
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(help);
  bottom->addStretch();
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addSpacing(6);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addLayout(bottom);
  refresh();
  resize(sizeHint().expandedTo(QSize(680, 0)));
}

void ImageLinksDialog::refreshSlot(int slot) {
  const QString path = slotPath(slot);
  paths_[slot - 1]->setText(path);
  paths_[slot - 1]->setCursorPosition(0);
  paths_[slot - 1]->setToolTip(path);
  QPushButton* b = status_[slot - 1];
  switch (slotState(path)) {
    case SlotState::Empty:
      b->setVisible(false);
      break;
    case SlotState::Linked:
      // A file that is there but is no picture (damaged, empty, another
      // kind of file) is not OK either.
      if (!media::pictureReadable(path)) {
        b->setText(tr("Cannot Be Read"));
        b->setToolTip(tr("The file is there, but it is not a picture that can be shown. Click to link another file."));
        setButtonTextColour(b, Qt::red);
      } else {
        b->setText(tr("File OK"));
        b->setToolTip(QString());
        setButtonTextColour(b, Qt::black);
      }
      b->setVisible(true);
      break;
    case SlotState::Missing:
      b->setToolTip(QString());
      b->setText(tr("File Not Found"));
      setButtonTextColour(b, Qt::red);
      b->setVisible(true);
      break;
  }
}

void ImageLinksDialog::refresh() {
  for (int slot = 1; slot <= 3; ++slot) refreshSlot(slot);
}

void ImageLinksDialog::repair(int slot) {
  const SlotState state = currentSlotState(slot);
  if (state == SlotState::Empty || (state == SlotState::Linked && media::pictureReadable(slotPath(slot)))) return;
  addPicture(slot);
  refreshSlot(slot);
}

void imagelinks() {
  ImageLinksDialog dialog(dialogParent());
  interaction().runModal(&dialog);
}

void registerMediaScreens() {
  registerScreen("imagelinks", [] { return new ImageLinksDialog(dialogParent()); });
  registerProcedure("imagelinks", [] { imagelinks(); });
}

}  // namespace lumivel
