#include "media/thumbnails.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

namespace lumivel::media {

namespace {

QString cacheRoot() {
  const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!xdg.isEmpty()) return xdg;
  return QDir::home().filePath(QStringLiteral(".cache"));
}

QString key(const QString& path, ThumbSize size) { return QString::number(int(size)) + QLatin1Char(':') + path; }

}  // namespace

QString thumbnailFolder(ThumbSize size) {
  return QDir(cacheRoot()).filePath(size == ThumbSize::Large ? QStringLiteral("thumbnails/large")
                                                             : QStringLiteral("thumbnails/normal"));
}

QByteArray thumbnailUri(const QString& path) {
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
}

QString thumbnailPath(const QString& path, ThumbSize size) {
  const QByteArray md5 = QCryptographicHash::hash(thumbnailUri(path), QCryptographicHash::Md5).toHex();
  return QDir(thumbnailFolder(size)).filePath(QString::fromLatin1(md5) + QStringLiteral(".png"));
}

QImage cachedThumbnail(const QString& path, ThumbSize size) {
  const QFileInfo picture(path);
  if (!picture.isFile()) return {};
  QImageReader reader(thumbnailPath(path, size), "png");
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.text(QStringLiteral("Thumb::URI")).toUtf8() != thumbnailUri(path)) return {};
  if (image.text(QStringLiteral("Thumb::MTime")) != QString::number(picture.lastModified().toSecsSinceEpoch()))
    return {};
  return image;
}

QImage makeThumbnail(const QString& path, ThumbSize size) {
  const QFileInfo picture(path);
  if (!picture.isFile()) return {};
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (!full.isValid()) return {};
  const int edge = int(size);
  // Pictures smaller than the thumbnail are shown as they are.
  if (full.width() > edge || full.height() > edge) reader.setScaledSize(full.scaled(edge, edge, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  image.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(thumbnailUri(path)));
  image.setText(QStringLiteral("Thumb::MTime"), QString::number(picture.lastModified().toSecsSinceEpoch()));
  image.setText(QStringLiteral("Thumb::Size"), QString::number(picture.size()));
  image.setText(QStringLiteral("Thumb::Image::Width"), QString::number(full.width()));
  image.setText(QStringLiteral("Thumb::Image::Height"), QString::number(full.height()));
  image.setText(QStringLiteral("Software"), QStringLiteral("Lumivel"));
  // Written whole or not at all, readable by the user alone (as the
  // specification asks); a cache that cannot be written only costs speed.
  const QString target = thumbnailPath(path, size);
  if (QDir().mkpath(QFileInfo(target).path())) {
    QFile::setPermissions(QFileInfo(target).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile out(target);
    if (out.open(QIODevice::WriteOnly)) {
      out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
      QImageWriter writer(&out, "png");
      if (writer.write(image)) out.commit();
      else out.cancelWriting();
    }
  }
  return image;
}

QImage thumbnail(const QString& path, ThumbSize size) {
  QImage cached = cachedThumbnail(path, size);
  return cached.isNull() ? makeThumbnail(path, size) : cached;
}

bool pictureReadable(const QString& path) {
  if (!QFileInfo(path).isFile()) return false;
  QImageReader reader(path);
  return reader.canRead() && reader.size().isValid();
}

ThumbnailLoader::ThumbnailLoader(QObject* parent) : QObject(parent), pool_(new QThreadPool(this)) {
  pool_->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
}

ThumbnailLoader::~ThumbnailLoader() {
  pool_->clear();
  pool_->waitForDone();
}

void ThumbnailLoader::request(const QString& path, ThumbSize size) {
  const QString k = key(path, size);
  if (pending_.contains(k)) return;
  pending_.insert(k);
  QPointer<ThumbnailLoader> self(this);
  pool_->start([self, path, size, k] {
    const QImage image = thumbnail(path, size);
    if (!self) return;
    QMetaObject::invokeMethod(self, [self, path, size, k, image] {
      if (!self) return;
      self->pending_.remove(k);
      emit self->ready(path, size, image);
    }, Qt::QueuedConnection);
  });
}

void ThumbnailLoader::waitForDone() { pool_->waitForDone(); }

}  // namespace lumivel::media
