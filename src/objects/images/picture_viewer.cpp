/*
 * Opens a modal window that shows one linked picture larger, sized to suit the picture before it
 * appears. The constructor builds the picture box and the Close button, asks PictureCache for the
 * picture's own size, derives the window size from that and the screen, and then hands the path to
 * the box. runPictureViewer keeps the dialog on the stack and leaves the modal run to the
 * interaction service.
 */
#include "objects/images/picture_viewer.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "objects/images/picture_box.h"
#include "objects/images/picture_cache.h"
#include "platform/interaction.h"
#include "platform/screenhost.h"

namespace lumivel {

PictureViewer::PictureViewer(int slot, const QString& path, QWidget* parent)
    : QDialog(parent), slot_(slot) {
  setObjectName(slot == 1 ? "showpict" : QStringLiteral("showpict%1").arg(slot));
  setWindowTitle(tr("Show Picture"));
  setModal(true);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (slot == 1) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);
  setMinimumSize(kMinWidth, kMinHeight);
  setSizeGripEnabled(true);

  box_ = new PictureBox(this);
  box_->setAcceptsPictureDrops(false);
  box_->setFrameStyle(QFrame::NoFrame);
  box_->setObjectName("picture");

  close_ = new QPushButton(tr("Close"), this);
  close_->setObjectName("close");
  close_->setAutoDefault(false);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects as well

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(box_, 1);
  layout->addLayout(buttons);

  // Open at a size that suits the picture's proportions, within the screen.
  QSize want(800, 600);
  const QSize own = PictureCache::instance().pictureSize(path);
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const QSize avail = screen ? screen->availableGeometry().size() * 0.85 : QSize(1024, 700);
  if (own.isValid()) {
    const int chrome = 60;  // margins and the Close row
    // Example: a 4000 x 3000 picture with 1920 x 1040 available leaves room for 1616 x 824, so fit
    // is 1098 x 824 and the window 1114 x 884. scaled() also enlarges, so the next line keeps a
    // small picture at its own size.
    QSize fit = own.scaled(avail - QSize(16, chrome), Qt::KeepAspectRatio);
    if (fit.width() > own.width()) fit = own;
    want = fit + QSize(16, chrome);
  }
  // The minimum size goes into both bounds, so on a very small screen it wins over the screen
  // limit.
  want = want.expandedTo(minimumSize()).boundedTo(avail.expandedTo(minimumSize()));
  resize(want);
  box_->setPicture(path);
}

void runPictureViewer(int slot, const QString& path) {
  PictureViewer viewer(slot, path, dialogParent());
  interaction().runModal(&viewer);
}

}  // namespace lumivel
