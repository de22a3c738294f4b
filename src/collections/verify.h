// Checking the open collection's objects: the screen and program `verify`.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;

namespace lumivel::collections {

// A row of the cursor `verify`.
struct VerifyFinding {
  double id = 0;   // the object's automatic number
  QString idOwn;   // the object's own number
  QString error;   // what was found
};

struct VerifyChoices {
  bool category = true;  // _category: blank category or subcategory
  bool value = true;     // _value: zero value
  bool images = true;    // _images: missing picture files
};

// Walks `object` in the order of tag id and returns the findings in the
// order found; categories and subcategories the objects use but the shared
// lists lack are added to the lists on the way. `progress` gets the objects
// done and their total after each object and returns false to stop.
QList<VerifyFinding> verifyObjects(const VerifyChoices& choices,
                                   const std::function<bool(int done, int total)>& progress = {},
                                   bool* stopped = nullptr);

// The program `verify`: runs verifyObjects and shows the findings in the
// report `verify`, or the status window when there are none.
void verify(const VerifyChoices& choices);

// "Verify Collection".
class VerifyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VerifyDialog(QWidget* parent = nullptr);

  QCheckBox* categoryBox() const { return category_; }
  QCheckBox* valueBox() const { return value_; }
  QCheckBox* imagesBox() const { return images_; }
  QLabel* helpLink() const { return help_; }

  void go();  // "Continue"

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCheckBox* category_;
  QCheckBox* value_;
  QCheckBox* images_;
  QLabel* help_;
};

}  // namespace lumivel::collections
