// Making a new collection from a backup folder: the screen `restorecollection`.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumivel::collections {

// What a backup folder holds, as checked before anything is restored.
struct BackupCheck {
  bool ok = false;
  QString problem;     // names the file and what is wrong with it
  QString ownName;     // the collection name the backup's objects carry ("" when none fits)
  int objects = 0;
  int pictures = 0;    // files in transfer_pictures
  bool sharedFiles = false;  // the backup holds category.dbf and scategory.dbf
};

// Checks that `folder` holds a whole collection: object, labels and
// preferences, each opening cleanly and passing the table check.
BackupCheck checkBackup(const QString& folder);

// Restores the backup in `folder` as the new collection `name` (a short name
// no collection has): its tables into <data>/<name>, its pictures into
// <data>/<name>_pictures with every link pointing there, a row in the list,
// and with `mergeShared` the entries of the backup's shared lists that are
// missing here. Every failure goes to the error handler; on one, nothing is
// created. Returns the new collection's folder, or "".
QString restoreCollection(const QString& folder, const QString& name, const QString& description,
                          bool mergeShared);

// "Restore Collection from Backup".
class RestoreCollectionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit RestoreCollectionDialog(QWidget* parent = nullptr);

  QLineEdit* folderBox() const { return folder_; }
  QLineEdit* nameBox() const { return name_; }
  QLineEdit* descriptionBox() const { return desc_; }
  QCheckBox* sharedBox() const { return shared_; }
  QPushButton* restoreButton() const { return restore_; }
  QLabel* findings() const { return findings_; }
  QString restored() const { return restored_; }

  void selectBackup();  // "Select Backup Folder"
  void restore();       // "Restore"

 private:
  QString backup_;
  QString restored_;
  QStringList listed_;
  QLineEdit* folder_;
  QLineEdit* name_;
  QLineEdit* desc_;
  QCheckBox* shared_;
  QLabel* findings_;
  QPushButton* restore_;
};

// Closes every screen, runs the restore screen, opens the tool bar and the
// object form again (on the restored collection when one was made).
void restorecollection();

}  // namespace lumivel::collections
