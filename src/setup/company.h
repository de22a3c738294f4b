// The owner's details: the screen `company` ("Your Information"), the
// welcome prompt `companyintro`, and the main window title built from them.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace lumivel::setup {

// Trimmed firstname, a blank, trimmed lastname of the first company row.
QString ownerName();
// "Welcome " + _ownername + " Vantora Software-The current active collection is " + global.
QString ownerCaption();
// Sets _ownername from the company table and puts ownerCaption() on the main window.
void refreshOwnerCaption();

class CompanyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompanyDialog(QWidget* parent = nullptr);

  // The box bound to `field` (line boxes and the two multi-line ones).
  QWidget* box(const QString& field) const;
  QLineEdit* lastCollection() const { return lastdb_; }
  QLineEdit* dataLocation() const { return location_; }
  QCheckBox* check(const QString& field) const;
  QList<QToolButton*> followUs() const { return follow_; }
  QToolButton* appraiserLogo() const { return logo_; }

  void saveAndClose();
  void done(int r) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Bound {
    QString field;
    QWidget* box;
  };
  void load();
  void write(const Bound& b);
  void writeCheck(QCheckBox* box, const char* field);

  QList<Bound> bound_;
  QList<QCheckBox*> checks_;
  QLineEdit* lastdb_ = nullptr;
  QLineEdit* location_ = nullptr;
  QList<QToolButton*> follow_;
  QToolButton* logo_ = nullptr;
  QLabel* help_ = nullptr;
};

// The welcome prompt "Setup User Information".
class CompanyIntroDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompanyIntroDialog(QWidget* parent = nullptr);
  void continueSetup();
};

// Registers the screens "company" and "companyintro".
void registerOwnerScreens();

}  // namespace lumivel::setup
