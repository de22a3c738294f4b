// A picture box: shows one picture file scaled to fit, proportions kept.
//
// The box decodes the file at the size it is shown (PictureCache), so paging
// through objects with camera pictures stays quick. A missing or undecodable
// file leaves the box blank without a message: the slot states (empty,
// linked, missing) are decided by the screens, never by the box.
//
// Dropping files: the box accepts a dragged list of files; on the drop only
// the first file counts, and only when its extension (in any case) is one of
// png, gif, jpg, bmp, tif. The box then shows it and emits pictureDropped();
// anything else is ignored without a message.
//
// Pictures not yet in the cache are decoded in the background: setPicture()
// returns at once, the box stays blank for the moment it takes, and paints the
// picture when it arrives.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <QTimer>

namespace lumivel {

class PictureBox : public QFrame {
  Q_OBJECT

 public:
  explicit PictureBox(QWidget* parent = nullptr);
  ~PictureBox() override;

  // Shows the file at `path`; "" shows a blank box.
  void setPicture(const QString& path);
  QString picture() const { return path_; }

  // True when a picture was decoded and is shown (false for blank, missing
  // and undecodable files). Finishes a decode still running first.
  bool showsImage();
  // The decoded picture as it is painted (null while blank or loading).
  const QImage& image() const { return image_; }
  // True while the picture is being decoded in the background.
  bool isLoading() const { return ticket_ != 0; }

  // The drop behaviour above; on by default.
  void setAcceptsPictureDrops(bool on);
  bool acceptsPictureDrops() const { return acceptsDrops_; }

  // The extension rule of dropped files.
  static bool isAcceptedPictureFile(const QString& path);
  // The file a drop of `paths` would link: the first one when accepted, else "".
  static QString droppedPicture(const QStringList& paths);

  QSize sizeHint() const override { return {220, 180}; }
  QSize minimumSizeHint() const override { return {40, 30}; }

 signals:
  void clicked();
  // A dropped file passed the extension rule and is now shown.
  void pictureDropped(const QString& path);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QSize targetSize() const;
  void startLoad();   // from the cache, else in the background
  void cancelLoad();

  QString path_;
  QImage image_;
  QSize decodedFor_;  // the box size the image was decoded for
  bool stale_ = true;
  bool pressed_ = false;
  bool acceptsDrops_ = true;
  QTimer redecode_;   // a resize decodes again once it has settled
  quint64 ticket_ = 0;
};

}  // namespace lumivel
