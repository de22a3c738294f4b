#include "objects/images/picture_cache.h"

#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

namespace lumivel {

namespace {

// Entries beyond this count are dropped even when they are small, so that
// thousands of null results for broken links cannot pile up.
constexpr int kMaxEntries = 256;
constexpr int kMaxSizes = 4096;

bool swapsAxes(QImageIOHandler::Transformations t) {
  return t.testFlag(QImageIOHandler::TransformationRotate90);
}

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

QSize PictureCache::headerSize(const FileId& id) {
  if (!id.exists) return {};
  const QString key = fileKey(id);
  auto it = sizes_.constFind(key);
  if (it != sizes_.constEnd()) return *it;

  QImageReader reader(id.path);
  reader.setAutoTransform(true);
  QSize s;
  if (reader.canRead()) {
    s = reader.size();
    if (s.isValid() && swapsAxes(reader.transformation())) s.transpose();
    if (!s.isValid()) {
      // Some formats only know their size once decoded.
      QImage img = reader.read();
      ++decodes_;
      s = img.size();
    }
  }
  if (sizes_.size() >= kMaxSizes) sizes_.clear();
  sizes_.insert(key, s.isValid() ? s : QSize());
  return s.isValid() ? s : QSize();
}

QSize PictureCache::pictureSize(const QString& path) { return headerSize(identify(path)); }

QImage PictureCache::decode(const FileId& id, const QSize& target) {
  ++decodes_;
  QImageReader reader(id.path);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return {};
  QSize own = reader.size();
  QSize orientedOwn = own;
  const bool swap = swapsAxes(reader.transformation());
  if (swap && own.isValid()) orientedOwn.transpose();
  if (own.isValid() && target.isValid() && target.width() < orientedOwn.width()) {
    // The reader scales before it rotates.
    QSize scaled = swap ? target.transposed() : target;
    reader.setScaledSize(scaled);
  }
  QImage img = reader.read();
  if (img.isNull()) return {};
  if (target.isValid() && (img.width() > target.width() || img.height() > target.height()))
    img = img.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return img;
}

void PictureCache::insert(const QString& key, const QImage& image) {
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

QImage PictureCache::picture(const QString& path, const QSize& box) {
  const FileId id = identify(path);
  if (!id.exists || box.isEmpty()) return {};
  const QSize own = headerSize(id);
  if (!own.isValid()) return {};
  QSize target = fittedSize(own, box);
  if (target.width() > own.width()) target = own;  // scaled up when painted

  const QString key = fileKey(id) + QLatin1Char('\x1f') + QString::number(target.width()) +
                      QLatin1Char('x') + QString::number(target.height());
  auto it = index_.find(key);
  if (it != index_.end()) {
    lru_.splice(lru_.begin(), lru_, *it);
    return lru_.front().image;
  }
  QImage img = decode(id, target);
  insert(key, img);
  return img;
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
