// The About box `about` (frmAbout): the program's name and version, the
// owner it is registered to, and links to the maker's and the appraiser
// service's pages. What it shows is read when it opens.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace lumivel::misc {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  QLabel* versionLabel() const { return version_; }
  QLabel* registeredLabel() const { return registered_; }
  QLabel* organisationLabel() const { return organisation_; }
  QLabel* installationLabel() const { return installation_; }
  // The clickable pictures: the maker's logo, the appraiser service's logo
  // and the three social-network buttons, in that order.
  QList<QPushButton*> linkButtons() const { return links_; }
  QPushButton* closeButton() const { return close_; }

 private:
  QPushButton* pictureButton(const QPixmap& picture, const QString& tip, const QString& address);

  QLabel* version_ = nullptr;
  QLabel* registered_ = nullptr;
  QLabel* organisation_ = nullptr;
  QLabel* installation_ = nullptr;
  QList<QPushButton*> links_;
  QPushButton* close_ = nullptr;
};

// The version shown: the program's own, compiled into the build.
QString programVersion();

}  // namespace lumivel::misc
