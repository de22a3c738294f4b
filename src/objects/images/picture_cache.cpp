#include "objects/images/picture_cache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QRunnable>
#include <QThread>
#include <algorithm>

namespace lumivel {

namespace {

// Entries beyond this count are dropped even when they are small, so that
// thousands of null results for broken links cannot pile up.
constexpr int kMaxEntries = 256;
constexpr int kMaxSizes = 4096;

bool swapsAxes(QImageIOHandler::Transformations t) {
  return t.testFlag(QImageIOHandler::TransformationRotate90);
}

// Own size as shown (orientation applied), or invalid.
QSize readOwnSize(QImageReader& reader) {
  QSize s = reader.size();
  if (s.isValid() && swapsAxes(reader.transformation())) s.transpose();
  return s;
}

class DecodeJob : public QRunnable {
 public:
  DecodeJob(QString path, QSize box, QString key, std::shared_ptr<std::atomic<bool>> cancelled)
      : path_(std::move(path)), box_(box), key_(std::move(key)), cancelled_(std::move(cancelled)) {}

  void run() override {
    // A job whose boxes have all moved on before it started costs nothing.
    if (cancelled_->load()) return;
    QImage image = PictureCache::decodeFile(path_, box_);
    if (cancelled_->load()) return;
    QMetaObject::invokeMethod(&PictureCache::instance(), "deliver", Qt::QueuedConnection,
                              Q_ARG(QString, key_), Q_ARG(QImage, image));
  }

 private:
  QString path_;
  QSize box_;
  QString key_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace

QSize fittedSize(const QSize& own, const QSize& box) {
  if (own.isEmpty() || box.isEmpty()) return {};
  QSize s = own.scaled(box, Qt::KeepAspectRatio);
  return s.expandedTo(QSize(1, 1));
}

PictureCache& PictureCache::instance() {
  static PictureCache cache;
  return cache;
}

PictureCache::PictureCache() {
  // A 24-megapixel PNG needs ~96 MB while decoding; Qt's default limit
  // (128 MB) refuses larger ones. Raise it to what a large scan needs.
  if (QImageReader::allocationLimit() < 512) QImageReader::setAllocationLimit(512);
  // Three slots decode side by side; more threads only fight over the disk.
  pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 3));
  pool_.setExpiryTimeout(5000);
}

PictureCache::~PictureCache() {
  for (auto& p : pending_) p.cancelled->store(true);
  pool_.clear();
  pool_.waitForDone();
}

PictureCache::FileId PictureCache::identify(const QString& path) {
  FileId id;
  id.path = path;
  if (path.isEmpty()) return id;
  QFileInfo fi(path);
  id.exists = fi.isFile();
  if (id.exists) {
    id.mtime = fi.lastModified().toMSecsSinceEpoch();
    id.size = fi.size();
  }
  return id;
}

QString PictureCache::fileKey(const FileId& id) {
  return id.path + QLatin1Char('\x1f') + QString::number(id.mtime) + QLatin1Char('\x1f') +
         QString::number(id.size);
}

QString PictureCache::pictureKey(const FileId& id, const QSize& box) {
  return fileKey(id) + QLatin1Char('\x1f') + QString::number(box.width()) + QLatin1Char('x') +
         QString::number(box.height());
}

QSize PictureCache::pictureSize(const QString& path) {
  const FileId id = identify(path);
  if (!id.exists) return {};
  const QString key = fileKey(id);
  auto it = sizes_.constFind(key);
  if (it != sizes_.constEnd()) return *it;
  QImageReader reader(id.path);
  reader.setAutoTransform(true);
  QSize s = reader.canRead() ? readOwnSize(reader) : QSize();
  if (sizes_.size() >= kMaxSizes) sizes_.clear();
  sizes_.insert(key, s.isValid() ? s : QSize());
  return s.isValid() ? s : QSize();
}

QImage PictureCache::decodeFile(const QString& path, const QSize& box) {
  if (box.isEmpty()) return {};
  QImageReader reader(path);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return {};
  const QSize own = readOwnSize(reader);
  QSize target;
  if (own.isValid()) {
    target = fittedSize(own, box);
    if (target.width() < own.width()) {
      // The reader scales before it rotates.
      const bool swap = swapsAxes(reader.transformation());
      reader.setScaledSize(swap ? target.transposed() : target);
    } else {
      target = own;  // scaled up when painted
    }
  }
  QImage img = reader.read();
  if (img.isNull()) return {};
  if (!target.isValid()) target = fittedSize(img.size(), box).boundedTo(img.size());
  if (img.width() > target.width() || img.height() > target.height())
    img = img.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return img;
}

void PictureCache::insert(const QString& key, const QImage& image) {
  if (auto old = index_.find(key); old != index_.end()) {
    used_ -= (*old)->bytes;
    lru_.erase(*old);
    index_.erase(old);
  }
  Entry e{key, image, image.isNull() ? 64 : image.sizeInBytes()};
  lru_.push_front(e);
  index_.insert(key, lru_.begin());
  used_ += e.bytes;
  while ((used_ > capacity_ || int(lru_.size()) > kMaxEntries) && lru_.size() > 1) {
    used_ -= lru_.back().bytes;
    index_.remove(lru_.back().key);
    lru_.pop_back();
  }
}

bool PictureCache::lookup(const QString& path, const QSize& box, QImage* out) {
  const FileId id = identify(path);
  if (!id.exists || box.isEmpty()) {
    *out = QImage();
    return true;  // nothing to decode: the answer is a blank box
  }
  auto it = index_.find(pictureKey(id, box));
  if (it == index_.end()) return false;
  lru_.splice(lru_.begin(), lru_, *it);
  *out = lru_.front().image;
  return true;
}

QImage PictureCache::picture(const QString& path, const QSize& box) {
  QImage img;
  if (lookup(path, box, &img)) return img;
  const FileId id = identify(path);
  ++decodes_;
  img = decodeFile(path, box);
  insert(pictureKey(id, box), img);
  return img;
}

PictureCache::Ticket PictureCache::request(const QString& path, const QSize& box,
                                           std::function<void(const QImage&)> done) {
  QImage img;
  if (lookup(path, box, &img)) {
    done(img);
    return 0;
  }
  const QString key = pictureKey(identify(path), box);
  const Ticket ticket = nextTicket_++;
  auto it = pending_.find(key);
  if (it == pending_.end()) {
    Pending p;
    p.cancelled = std::make_shared<std::atomic<bool>>(false);
    it = pending_.insert(key, p);
    // Newest first: when the user pages quickly, the object on screen wins
    // over the ones already left behind.
    pool_.start(new DecodeJob(path, box, key, p.cancelled), ++nextPriority_);
  }
  it->waiters.push_back({ticket, std::move(done)});
  tickets_.insert(ticket, key);
  return ticket;
}

void PictureCache::cancel(Ticket ticket) {
  if (ticket == 0) return;
  auto t = tickets_.find(ticket);
  if (t == tickets_.end()) return;
  const QString key = *t;
  tickets_.erase(t);
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  it->waiters.remove_if([ticket](const Waiter& w) { return w.ticket == ticket; });
  if (it->waiters.empty()) {
    it->cancelled->store(true);
    pending_.erase(it);
  }
}

void PictureCache::deliver(const QString& key, const QImage& image) { finished(key, image); }

void PictureCache::finished(const QString& key, const QImage& image) {
  ++decodes_;
  insert(key, image);
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  std::list<Waiter> waiters = std::move(it->waiters);
  pending_.erase(it);
  // A callback may delete another box waiting for the same picture; that
  // box's destructor cancels its ticket, which is then skipped here.
  for (const Waiter& w : waiters) {
    if (tickets_.remove(w.ticket) == 0) continue;
    w.done(image);
  }
}

void PictureCache::waitForIdle() {
  while (!pending_.isEmpty()) {
    pool_.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Entries cancelled while their job ran are gone from pending_; a job
    // cancelled before it ran posts nothing.
    if (pool_.activeThreadCount() == 0) {
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->cancelled->load()) it = pending_.erase(it);
        else ++it;
      }
    }
  }
}

void PictureCache::clear() {
  lru_.clear();
  index_.clear();
  sizes_.clear();
  used_ = 0;
}

void PictureCache::setCapacity(qint64 bytes) {
  capacity_ = std::max<qint64>(bytes, 0);
  while (used_ > capacity_ && !lru_.empty()) {
    used_ -= lru_.back().bytes;
    index_.remove(lru_.back().key);
    lru_.pop_back();
  }
}

}  // namespace lumivel
