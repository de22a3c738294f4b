// The screens of the expense ledger that show one entry of a table at a time
// (`expcat`, `exptype`, `expense1`), with the record button bar that moves
// between entries, adds, edits, deletes and closes.
//
// The fields are bound to the table's current entry. Outside the edit state
// they only show it. "Add" and "Edit" hold the entry's record lock for the
// edit state (on a shared table the lock is retried for the program's retry
// time and a refusal is told to the user); every field is stored when the
// user leaves it, and "Save" writes the entry out and releases the lock.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "data/tables.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumivel::expenses {

class RecordScreen : public QWidget {
  Q_OBJECT
 public:
  ~RecordScreen() override;

  const QString& alias() const { return alias_; }
  bool editing() const { return session_.has_value(); }
  QPushButton* button(const QString& text) const;

  // The record button bar, as its buttons run it.
  void first();
  void previous();
  void next();
  void last();
  void addEntry();
  void editEntry();
  // Stores the field being edited and ends the edit state; false (and the
  // edit state goes on) when that field holds what it may not store.
  bool saveEntry();
  // Ends the edit state without storing the field being typed in. After
  // "Add" the new entry is not kept (it is deleted) and the entry shown
  // before is current again; after "Edit" the fields already left stay
  // stored, as every field is stored when it is left.
  void cancelEntry();
  void deleteEntry();
  void closeScreen();

  // Shows the current entry again (empty fields when there is none).
  void refresh();
  // Stores a field the user changed and has not left yet; false when it was
  // refused (the reason is shown and the field keeps the focus).
  bool commitPending();

 protected:
  RecordScreen(QString alias, QString caption, QWidget* parent = nullptr);

  xbase::Table* table() const;
  // The layout below the title, where a screen puts its fields.
  QVBoxLayout* body() const { return body_; }
  // Adds the record bar (and anything after it) at the bottom; call once the
  // fields are built.
  void finishLayout(QWidget* extra = nullptr);

  // Registers an editable control: enabled only in the edit state, and
  // stored through store() when the user leaves it.
  void bind(QWidget* control);
  // Shows the current entry in the controls (every control is cleared at eof).
  virtual void load() = 0;
  // Stores the control when the user changed it; false when refused.
  virtual bool store(QWidget* control) = 0;
  virtual bool changed(QWidget* control) const;
  // The control that takes the focus when the edit state begins.
  virtual QWidget* firstField() const = 0;
  // Appends a new entry and puts an edit holding its record lock into
  // *session; the failure when there is none.
  virtual xbase::Status appendEntry(std::optional<data::RecordEdit>* session);
  // Called whenever the buttons are brought up to date (state, position).
  virtual void buttonsUpdated() {}

  // A failed step goes to the error handler; true when it succeeded.
  bool report(const xbase::Status& s, const QString& step) const;
  // Tells the user why a typed value was refused and keeps the focus there.
  void refuse(QWidget* control, const QString& why);
  // The refusal shown beside the fields until the value is mended ("" hides it).
  void setNotice(const QString& text);

 public:
  QLabel* notice() const { return notice_; }

 protected:

  bool eventFilter(QObject* watched, QEvent* event) override;
  // A screen closed by the program (collection operations close every
  // screen before they close the tables) ends its edit as "Save" would.
  void closeEvent(QCloseEvent* event) override;

 private:
  void setEditState(bool editing);
  // Writes the entry out, releases its lock and shows the browse state.
  void endEdit();
  // The control shows what is stored (no change of the user's pending).
  static void markStored(QWidget* control);
  void updateButtons();

  QString alias_;
  QString caption_;
  QVBoxLayout* body_ = nullptr;
  QList<QPushButton*> buttons_;
  QList<QWidget*> bound_;
  std::optional<data::RecordEdit> session_;
  // Set while the edit state holds an entry "Add" made: where the table
  // stood before.
  std::optional<data::Position> before_;
  QLabel* notice_ = nullptr;
  bool refusing_ = false;
};

}  // namespace lumivel::expenses
