// The file an appraiser is sent: the screen `createtransferset` and the
// procedure `ziptransferset`.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <functional>

#include "xbase/status.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumivel::collections {

// <folder>/<global>-Appraisal-Transfer-Set-<M>-<D>-<YYYY>-<hh>-<mm>-<ss>.zip
QString transferSetName(const QString& folder, const QString& global, const QDateTime& at);

// The working folder `transfer` of the data folder.
QString transferFolder();

// The picture extensions taken from the picture folder, in the order copied.
const QStringList& transferPictureExtensions();

// Packs every file under `folder` (sub-folders too, names relative to it)
// into the zip archive `zipPath`. The archive is written to a temporary file
// beside `zipPath` and renamed over it only when complete, so a failure
// leaves no half archive (and an older archive of that name as it was).
// Pictures that are compressed already are stored, other files deflated.
// `progress` gets the share done (0..1). A failure says why.
xbase::Status zipFolder(const QString& folder, const QString& zipPath,
                        const std::function<void(double done)>& progress = {});

// The procedure `ziptransferset`: the archive of the working folder in
// `zipFolder`, named for `global` and the moment `at`, with the messages
// that tell how it went. True when the archive was written.
bool ziptransferset(const QString& zipFolder, const QString& global, const QDateTime& at,
                    const std::function<void(double done)>& progress = {});

// "Create a file to send to an Appraiser".
class CreateTransferSetDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CreateTransferSetDialog(QWidget* parent = nullptr);

  QString zipFolder() const { return zipFolder_; }
  QLineEdit* folderBox() const { return box_; }
  QPushButton* createButton() const { return create_; }
  QLabel* logo() const { return logo_; }
  // The archive the last "Create" wrote ("" when none).
  QString archive() const { return archive_; }

  void selectLocation();  // "Select Location"
  void create();          // "Create"
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setFolder(const QString& folder);

  QString zipFolder_;
  QString pictloc_;
  QString archive_;
  bool busy_ = false;
  QLineEdit* box_;
  QLabel* logo_;
  QLabel* running_;
  QPushButton* select_;
  QPushButton* create_;
  QPushButton* close_;
};

}  // namespace lumivel::collections
