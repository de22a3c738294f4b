// Decoded pictures at the size they are shown, kept in a small LRU cache.
//
// Objects link pictures straight from the camera (20+ megapixels). Decoding
// such a file in full for a box of a few hundred pixels costs a second and a
// hundred megabytes; asking the reader for the shown size lets JPEG decode at
// 1/2, 1/4 or 1/8 scale instead. Even so a 24-megapixel JPEG takes ~100 ms
// (the whole compressed stream must be read), so picture boxes ask for
// pictures in the background: the form moves to the next object at once and
// the picture appears when it is ready. The cache key holds the file's
// modification time and size, so a picture replaced on disk is read again,
// and the box size, so the small box and the viewer each keep their copy.
//
// Missing and undecodable files give a null image (remembered, so paging
// through objects with broken pictures does not try them again and again).
//
// Threads: every member is called on the GUI thread; decoding runs on the
// cache's own thread pool and hands its result back through the event loop.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <list>
#include <memory>

namespace lumivel {

class PictureCache : public QObject {
  Q_OBJECT

 public:
  static PictureCache& instance();

  // The picture's own size in pixels, orientation applied. Invalid when the
  // file is missing or not a picture Qt can read. Reads the file's header.
  QSize pictureSize(const QString& path);

  // The picture scaled to fit `box` with its proportions kept, decoded at that
  // size (never above its own size; the painter scales small pictures up).
  // Null when the file is missing or cannot be decoded. Decodes now when the
  // picture is not cached.
  QImage picture(const QString& path, const QSize& box);

  // The cached picture for `path` in `box`, without decoding. False when it
  // is not cached (a cached null image for a broken file returns true).
  bool lookup(const QString& path, const QSize& box, QImage* out);

  // Starts decoding in the background (or joins a decode already running)
  // and calls `done` on the GUI thread with the result, unless cancelled
  // first. Returns a ticket for cancel(); 0 when `done` ran at once (cached).
  using Ticket = quint64;
  Ticket request(const QString& path, const QSize& box, std::function<void(const QImage&)> done);
  void cancel(Ticket ticket);

  // Waits for every background decode and delivers the results (tests,
  // benchmarks, shutdown).
  void waitForIdle();
  int pendingDecodes() const { return int(pending_.size()); }

  void clear();
  // Upper bound for the decoded pictures kept, in bytes.
  void setCapacity(qint64 bytes);
  qint64 capacity() const { return capacity_; }
  qint64 bytesUsed() const { return used_; }

  // For tests: how many decodes ran (cache misses that read the file).
  int decodeCount() const { return decodes_; }

  // The decode itself: thread-safe, touches no cache state.
  static QImage decodeFile(const QString& path, const QSize& box);

  // Where background decodes hand in their result (queued from the pool).
  Q_INVOKABLE void deliver(const QString& key, const QImage& image);

 private:
  PictureCache();
  ~PictureCache() override;

  struct FileId {
    QString path;
    qint64 mtime = 0;
    qint64 size = -1;
    bool exists = false;
  };
  static FileId identify(const QString& path);
  static QString fileKey(const FileId& id);
  static QString pictureKey(const FileId& id, const QSize& box);

  struct Entry {
    QString key;
    QImage image;
    qint64 bytes = 0;
  };
  struct Waiter {
    Ticket ticket;
    std::function<void(const QImage&)> done;
  };
  struct Pending {
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::list<Waiter> waiters;
  };

  void insert(const QString& key, const QImage& image);
  void finished(const QString& key, const QImage& image);

  std::list<Entry> lru_;  // front = most recently used
  QHash<QString, std::list<Entry>::iterator> index_;
  QHash<QString, QSize> sizes_;  // file key -> own size (invalid = unreadable)
  QHash<QString, Pending> pending_;  // picture key -> decode in the background
  QHash<Ticket, QString> tickets_;   // ticket -> picture key
  Ticket nextTicket_ = 1;
  int nextPriority_ = 0;
  QThreadPool pool_;
  qint64 capacity_ = 96ll * 1024 * 1024;
  qint64 used_ = 0;
  int decodes_ = 0;
};

// The size a picture of `own` size takes in `box` with its proportions kept
// (scaled up or down).
QSize fittedSize(const QSize& own, const QSize& box);

}  // namespace lumivel
