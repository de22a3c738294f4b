/*
 * Shows one picture file, decoded to the size of the box, and turns clicks and file drops into
 * signals. setPicture() records the path and either starts a load or leaves the box marked stale;
 * painting a stale box starts the load then. The cache answers through a callback that stores the
 * image and asks for a repaint. A nonzero ticket_ means that callback is still to come, so it must
 * be cancelled before the path changes or the box dies.
 */
#include "objects/images/picture_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "objects/images/picture_cache.h"

namespace lumivel {

namespace {

// Web addresses are dropped here, so "the first file" of a drop means the first local one, even
// when a web link precedes it.
QStringList localFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files << url.toLocalFile();
  }
  return files;
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setAcceptDrops(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Each further resize restarts the 150 ms wait, so a drag of the window edge ends in one decode
  // instead of many.
  redecode_.setSingleShot(true);
  redecode_.setInterval(150);
  connect(&redecode_, &QTimer::timeout, this, [this] {
    stale_ = true;
    update();
  });
}

bool PictureBox::isAcceptedPictureFile(const QString& path) {
  // Only the last extension counts, in lower case: "scan.old.PNG" passes, "photo.jpeg" does not.
  static const QStringList kinds{"png", "gif", "jpg", "bmp", "tif"};
  return kinds.contains(QFileInfo(path).suffix().toLower());
}

QString PictureBox::droppedPicture(const QStringList& paths) {
  if (paths.isEmpty() || !isAcceptedPictureFile(paths.first())) return {};
  return paths.first();
}

void PictureBox::setAcceptsPictureDrops(bool on) {
  acceptsDrops_ = on;
  setAcceptDrops(on);
}

// The load callback holds a pointer to this box, so a pending one has to be withdrawn before the
// box is gone.
PictureBox::~PictureBox() { cancelLoad(); }

void PictureBox::setPicture(const QString& path) {
  // Screens reload their boxes more than once per move (page shown, then
  // redrawn); a decode of this very picture that is on its way is kept
  // rather than started again.
  if (path == path_ && ticket_ != 0) return;
  cancelLoad();
  path_ = path;
  image_ = {};
  decodedFor_ = {};
  stale_ = true;
  // A hidden or zero-sized box only stays stale; its decode waits for the first paint.
  if (isVisible() && !targetSize().isEmpty()) startLoad();
  update();
}

// Answers at once by decoding in the calling thread: a background load is cancelled and the
// picture fetched directly, which can block for a large file.
bool PictureBox::showsImage() {
  if (stale_ || ticket_ != 0) {
    cancelLoad();
    stale_ = false;
    decodedFor_ = targetSize();
    image_ = path_.isEmpty() ? QImage() : PictureCache::instance().picture(path_, decodedFor_);
  }
  return !image_.isNull();
}

// Device pixels inside the frame: a 200 x 170 area at a ratio of 1.5 gives 300 x 255, so the
// picture stays sharp on scaled screens.
QSize PictureBox::targetSize() const {
  const qreal dpr = devicePixelRatioF();
  return (QSizeF(contentsRect().size()) * dpr).toSize();
}

void PictureBox::cancelLoad() {
  if (ticket_ == 0) return;
  PictureCache::instance().cancel(ticket_);
  ticket_ = 0;
}

void PictureBox::startLoad() {
  cancelLoad();
  stale_ = false;
  decodedFor_ = targetSize();
  if (path_.isEmpty() || decodedFor_.isEmpty()) {
    image_ = {};
    return;
  }
  // While a resized box waits for its new decode it keeps the old image.
  const quint64 ticket = PictureCache::instance().request(path_, decodedFor_, [this](const QImage& img) {
    ticket_ = 0;
    image_ = img;
    update();
  });
  // On a cache hit the callback has already run inside request() and 0 comes back, leaving ticket_
  // at 0.
  if (ticket != 0) ticket_ = ticket;
}

void PictureBox::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (stale_) startLoad();
  if (image_.isNull()) return;
  const QRect area = contentsRect();
  const qreal dpr = devicePixelRatioF();
  QSize logical = fittedSize(image_.size(), area.size());
  if (logical.isEmpty()) return;
  QRect target(QPoint(0, 0), logical);
  target.moveCenter(area.center());
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // True when the image has exactly the device pixels it will cover, so it is drawn without
  // resampling. At a ratio of 1.5 a 300 x 200 image in a 200 x 170 area fits as 200 x 133, which
  // times 1.5 rounds to 300 x 200.
  if (image_.size() == (QSizeF(logical) * dpr).toSize()) {
    QImage img = image_;
    img.setDevicePixelRatio(dpr);
    p.drawImage(target.topLeft(), img);
  } else {
    p.drawImage(target, image_);
  }
}

void PictureBox::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  if (path_.isEmpty()) return;
  // While the user drags a window edge the current image is stretched; the
  // picture is decoded again for the final size once the resize settles.
  if (targetSize() != decodedFor_) redecode_.start();
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  QFrame::mousePressEvent(event);
}

// A click needs a left press on the box and a left release still inside it; dragging off cancels
// it. The flag is cleared before the signal, since a listener may open a modal window.
void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QFrame::mouseReleaseEvent(event);
  if (click) emit clicked();
}

// Any local file is welcome while dragging; the extension is tested only on the drop.
void PictureBox::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptsDrops_ && !localFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void PictureBox::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptsDrops_ && !localFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void PictureBox::dropEvent(QDropEvent* event) {
  const QString file = acceptsDrops_ ? droppedPicture(localFiles(event->mimeData())) : QString();
  if (file.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The box shows the file before the signal, so listeners already find it in picture(); storing
  // the link is left to them.
  setPicture(file);
  emit pictureDropped(file);
}

}  // namespace lumivel
