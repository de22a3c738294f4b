// Picture thumbnails shared with the desktop, after the freedesktop.org
// thumbnail specification: PNG files in $XDG_CACHE_HOME/thumbnails/normal
// (128 pixels) or .../large (256 pixels), named by the MD5 of the picture's
// file URI, carrying Thumb::URI and Thumb::MTime. A thumbnail is used while
// both match the picture; otherwise it is made again. File managers and this
// program read each other's.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

class QThreadPool;

namespace lumivel::media {

enum class ThumbSize { Normal = 128, Large = 256 };

// <cache>/thumbnails/normal or .../large (created on first write).
QString thumbnailFolder(ThumbSize size);
// The file URI of `path` as the freedesktop thumbnail rules spell it ("file:///a%20b.jpg").
QByteArray thumbnailUri(const QString& path);
// Where the thumbnail of `path` lives.
QString thumbnailPath(const QString& path, ThumbSize size);

// The stored thumbnail when it is valid for the picture as it is now; a
// null image otherwise.
QImage cachedThumbnail(const QString& path, ThumbSize size);
// Decodes the picture at the thumbnail's size and stores the thumbnail;
// a null image when the picture is missing or cannot be decoded.
QImage makeThumbnail(const QString& path, ThumbSize size);
// Cached, else made.
QImage thumbnail(const QString& path, ThumbSize size);

// Whether the file at `path` is a picture this program can show (a text
// file named .jpg, an empty or cut-off file is not).
bool pictureReadable(const QString& path);

// Makes thumbnails off the UI thread. request() returns at once; ready()
// comes on the UI thread (a null image for a picture that cannot be shown).
class ThumbnailLoader : public QObject {
  Q_OBJECT
 public:
  explicit ThumbnailLoader(QObject* parent = nullptr);
  ~ThumbnailLoader() override;
  void request(const QString& path, ThumbSize size);
  // Waits until every request made so far is done (tests, benchmarks).
  void waitForDone();
  int pending() const { return int(pending_.size()); }

 signals:
  void ready(const QString& path, lumivel::media::ThumbSize size, const QImage& image);

 private:
  QThreadPool* pool_;
  QSet<QString> pending_;
};

}  // namespace lumivel::media
