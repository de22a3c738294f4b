// The preferences screen `preferences` (frmPreferences) of the open collection.
//
// Every control is bound to the first record of `preferences`: a text is
// stored when its field is left, a check box when it is clicked, the image
// folder when it is chosen. There is no cancel. Closing the screen also
// puts `object` in the order its numbering preference asks for.
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumivel::setup {

class PreferencesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PreferencesDialog(QWidget* parent = nullptr);

  QLineEdit* textField(const char* field) const { return texts_.value(QLatin1String(field)); }
  QCheckBox* checkBox(const char* field) const { return checks_.value(QLatin1String(field)); }
  QPlainTextEdit* imageFolderBox() const { return imgLoc_; }
  QPushButton* setFolderButton() const { return setFolder_; }
  QPushButton* closeButton() const { return close_; }

  // "Set Folder": the folder chooser; a cancelled choice stores the user's
  // Pictures folder.
  void setFolder();

  // Shows the stored values again.
  void refresh();

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void writeText(QLineEdit* edit);
  void writeCheck(QCheckBox* box);
  void showImageFolder();

  QHash<QString, QLineEdit*> texts_;
  QHash<QString, QCheckBox*> checks_;
  QList<QLineEdit*> textOrder_;
  QPlainTextEdit* imgLoc_ = nullptr;
  QPushButton* setFolder_ = nullptr;
  QPushButton* close_ = nullptr;
  QLabel* help_ = nullptr;
  bool useNumberAtOpen_ = false;
};

// Registers the screen "preferences".
void registerPreferencesScreen();

}  // namespace lumivel::setup
