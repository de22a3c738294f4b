// Decoded pictures at the size they are shown, kept in a small LRU cache.
//
// Objects link pictures straight from the camera (20+ megapixels). Decoding
// such a file in full for a box of a few hundred pixels costs a second and a
// hundred megabytes; asking the reader for the shown size lets JPEG decode at
// 1/2, 1/4 or 1/8 scale instead. The cache key holds the file's modification
// time and size, so a picture replaced on disk is read again, and the size
// asked for, so the small box and the viewer each keep their own copy.
//
// Missing and undecodable files give a null image (remembered, so paging
// through objects with broken pictures does not try them again and again).
#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <list>

namespace lumivel {

class PictureCache {
 public:
  static PictureCache& instance();

  // The picture's own size in pixels, orientation applied. Invalid when the
  // file is missing or not a picture Qt can read.
  QSize pictureSize(const QString& path);

  // The picture scaled to fit `box` with its proportions kept, decoded at that
  // size (never above its own size; the painter scales small pictures up).
  // Null when the file is missing or cannot be decoded.
  QImage picture(const QString& path, const QSize& box);

  void clear();
  // Upper bound for the decoded pictures kept, in bytes.
  void setCapacity(qint64 bytes);
  qint64 capacity() const { return capacity_; }
  qint64 bytesUsed() const { return used_; }

  // For tests: how many decodes ran (cache misses that read the file).
  int decodeCount() const { return decodes_; }

 private:
  PictureCache();

  struct FileId {
    QString path;
    qint64 mtime = 0;
    qint64 size = -1;
    bool exists = false;
  };
  static FileId identify(const QString& path);
  static QString fileKey(const FileId& id);

  struct Entry {
    QString key;
    QImage image;
    qint64 bytes = 0;
  };

  QSize headerSize(const FileId& id);
  QImage decode(const FileId& id, const QSize& box);
  void insert(const QString& key, const QImage& image);

  std::list<Entry> lru_;  // front = most recently used
  QHash<QString, std::list<Entry>::iterator> index_;
  QHash<QString, QSize> sizes_;  // file key -> own size (invalid = unreadable)
  qint64 capacity_ = 96ll * 1024 * 1024;
  qint64 used_ = 0;
  int decodes_ = 0;
};

// The size a picture of `own` size takes in `box` with its proportions kept
// (scaled up or down).
QSize fittedSize(const QSize& own, const QSize& box);

}  // namespace lumivel
