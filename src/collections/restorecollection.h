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
  QStringList tables;        // the collection's own tables the backup holds
  QStringList rebuilt;       // of those, the ones whose index is damaged: rebuilt from the records
};

// Checks that `folder` holds a whole collection: object, labels and
// preferences (and the collection's other tables where it has them), each a
// plain file (not a link: a restore copies files) opening cleanly and
// passing the table check. A table whose only damage is its index passes,
// listed in `rebuilt`.
BackupCheck checkBackup(const QString& folder);

// Restores the backup in `folder` as the collection `name` (stored in upper
// case): every table the collection owns into <data>/<NAME>, its pictures
// into a folder of their own (<data>/<NAME>_pictures, or the next free
// <NAME>_pictures_2 ...) with every link and the picture folder preference
// pointing there, damaged indexes rebuilt, a row in the list, and with
// `mergeShared` the entries of the backup's shared lists that are missing
// here. A collection of that name is only replaced with `replace`: it is
// set aside until the restore is complete and comes back when it fails.
// Every failure goes to the error handler; on one, nothing is changed.
// Returns the collection's folder, or "".
QString restoreCollection(const QString& folder, const QString& name, const QString& description,
                          bool mergeShared, bool replace = false);

// The picture folder a restore made for the collection in `collectionFolder`
// (the folder its picture folder preference names, when the restore marked
// it as the collection's own), or "": what deleting the collection removes too.
QString restoredPicturesFolder(const QString& collectionFolder);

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
  QStringList rebuilt_;  // tables of the chosen backup whose index gets rebuilt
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
