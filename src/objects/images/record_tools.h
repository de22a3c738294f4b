// Small screens that act on the current object: "Copy Object" (cloneobject),
// "Find object by ID" (find1) and "Edit Information" (editobjectfield).
//
// Each works on the open `object` table directly and moves its current
// record; the object form redraws from it when they close.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumivel {

class BoundTextEdit;
class SlotView;

// ---- Copy Object --------------------------------------------------------

// Makes `copies` copies of the current object, each taken from the one made
// before it: every field (memos included), then `serialno` and `id` from the
// counters `preferences.nextserial` / `preferences.nextobjno`, which grow by
// one per copy. The last copy becomes the current object. A copy whose new
// record cannot be made is skipped (after the error handler) without touching
// the object it was to be taken from; when the counters cannot be taken (the
// preferences record stays locked by another workstation) copying stops, so
// no copy ever carries another object's serial number. Returns the number of
// copies made.
int copyCurrentObject(int copies);

// The text of the "Copy Finished" box for `copies`.
QString copyFinishedText(int copies);

class CopyObjectDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CopyObjectDialog(QWidget* parent = nullptr);
  QLineEdit* countBox() const { return count_; }
  void copy();  // "Copy"

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* count_;
  QPushButton* copy_;
  QPushButton* close_;
};

void cloneobject();

// ---- Find object by ID --------------------------------------------------

// Makes the object whose number equals `entry` exactly the current one:
// under automatic numbering the entry read as a whole number is compared with
// `id` (an entry that is not a number finds nothing); under own numbering
// (`preferences.use_number`) the entry in upper case is compared with the
// trimmed `id_own` in upper case. Not found: the current object stays.
bool findObjectById(const QString& entry);
// True when the open collection uses the owner's own numbering.
bool usesOwnNumbering();

class FindObjectDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FindObjectDialog(QWidget* parent = nullptr);
  QLineEdit* entryBox() const { return entry_; }
  void find();  // "Find"

 private:
  QLineEdit* entry_;
  QPushButton* find_;
  QPushButton* close_;
};

void find1();

// ---- Edit Information ---------------------------------------------------

// The field named by a control's field reference ("Object.descriptio" ->
// "descriptio"), in lower case.
std::string fieldOfReference(const QString& fieldReference);

class EditObjectFieldDialog : public QDialog {
  Q_OBJECT

 public:
  explicit EditObjectFieldDialog(const QString& fieldReference, QWidget* parent = nullptr);
  BoundTextEdit* editor() const { return edit_; }
  SlotView* slotView(int slot) const { return slots_[slot - 1]; }
  void saveAndClose();
  void reject() override { saveAndClose(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  BoundTextEdit* edit_;
  SlotView* slots_[3];
};

void editobjectfield(const QString& fieldReference);

// Registers cloneobject, find1 and editobjectfield (which takes its field
// reference from the global variable `_editfield`).
void registerRecordTools();

}  // namespace lumivel
