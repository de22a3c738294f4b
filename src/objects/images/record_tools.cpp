/*
 * Copies the current object record, finds an object by number, and edits one of its text fields
 * beside its three pictures. Each tool is a modal dialog that a free function builds and runs
 * through the interaction service, and registerRecordTools makes those functions callable by
 * procedure name. The dialogs share no data of their own: they work on the current record of the
 * table that objectTable() returns, so where the record pointer stands is both input and result.
 * Copying and finding do their table work in functions apart from the dialogs, and those report
 * the outcome by return value.
 */
#include "objects/images/record_tools.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "errors/procedure.h"
#include "objects/images/bound_text_edit.h"
#include "objects/images/caption_editor.h"
#include "objects/images/object_record.h"
#include "objects/images/slot_view.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel {

namespace {

// CustomizeWindowHint switches off the default title bar buttons, so only the title is left and
// the mouse can close the dialog only through its own buttons.
Qt::WindowFlags noControlBox() { return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint; }

// Only installs the filter; the selecting is done in the eventFilter() of filterOwner, which has
// to handle FocusIn for this box.
void selectAllOnFocus(QLineEdit* box, QObject* filterOwner) { box->installEventFilter(filterOwner); }

}  // namespace

// ---- Copy Object --------------------------------------------------------

int copyCurrentObject(int copies) {
  // Returns the number of copies that were completed, which can be less than the number asked for:
  // a pass that fails after the counters were taken is not counted, but the loop goes on. With no
  // current record, or a count of zero or less, nothing is touched.
  xbase::Table* obj = objectTable();
  if (!data::onRecord(obj) || copies <= 0) return 0;
  Procedure p("cloneobject");
  int made = 0;
  const int fieldCount = int(obj->fields().size());
  for (int i = 0; i < copies; ++i) {
    if (!data::onRecord(obj)) break;
    std::vector<xbase::Value> values;
    values.reserve(fieldCount);
    for (int f = 0; f < fieldCount; ++f) values.push_back(obj->get(f));

    // The numbers come first: a copy without numbers of its own would carry
    // the serial number of the object it was taken from. Without them no
    // further copy can be made either (each would wait for the same lock).
    data::Counters c;
    const bool counted = STEP(p, "nextserial / nextobjno") { return data::takeCounters(&c); };
    if (!counted) break;

    // Without a new record the values must not land anywhere: the record
    // under the pointer is still the source. The numbers taken stay unused.
    const data::Position source(obj);
    data::RecordEdit copy = data::RecordEdit::append(obj);
    if (!(STEP(p, "APPEND BLANK") { return copy.status(); })) {
      // The pointer goes back to the source so that the next pass reads its values again. With 3
      // copies asked for and only the second append failing, the result is 2.
      STEP(p, "GO source") { return source.restore(obj); };
      continue;
    }
    // Copies every field by name and stops at the first one that fails. This also writes the
    // source's own serialno and id into the new record, so the next step must follow it.
    const bool filled = STEP(p, "GATHER MEMVAR MEMO") {
      for (int f = 0; f < fieldCount; ++f) {
        xbase::Status s = copy.set(obj->fields()[size_t(f)].name, values[size_t(f)]);
        if (!s.ok()) return s;
      }
      return xbase::Status::OK();
    };
    // Runs only after a complete fill, and replaces the two numbers just copied from the source
    // with the fresh ones. A failed serialno leaves id unwritten, and either failure leads to
    // discard().
    const bool numbered = filled && STEP(p, "REPLACE serialno, id") {
      xbase::Status s = copy.set("serialno", xbase::Value(c.serialno));
      if (s.ok()) s = copy.set("id", xbase::Value(c.objno));
      return s;
    };
    // A copy that is not whole stays the blank record it was appended as.
    if (numbered && STEP(p, "UNLOCK") { return copy.commit(); }) ++made;
    else copy.discard();
  }
  return made;
}

// The count is right-aligned in ten characters, so 3 gives nine blanks, then "3 copies
// made........".
QString copyFinishedText(int copies) {
  return QStringLiteral("%1").arg(copies, 10) + QStringLiteral(" copies made........");
}

CopyObjectDialog::CopyObjectDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("cloneobject");
  setWindowTitle(tr("Copy Object"));
  setModal(true);
  setWindowFlags(noControlBox());

  auto* intro = new QLabel(tr("This will create the number of copies of the current object you enter in the field below."), this);
  intro->setWordWrap(true);
  auto* prompt = new QLabel(tr("Enter # of copies to make"), this);
  count_ = new QLineEdit(QStringLiteral("1"), this);
  count_->setObjectName("copies");
  // The validator still lets the box be empty while typing; copy() reads an empty box as 0.
  count_->setValidator(new QIntValidator(0, 9999, count_));
  count_->setMaxLength(4);
  count_->setAlignment(Qt::AlignRight);
  count_->setFixedWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("99999")) + 16);
  selectAllOnFocus(count_, this);

  copy_ = new QPushButton(tr("Copy"), this);
  copy_->setObjectName("copy");
  close_ = new QPushButton(tr("Close"), this);
  close_->setObjectName("close");
  // Push buttons in a dialog are auto-default unless told otherwise. With this off for both, Enter
  // in the number field does not start the copying.
  copy_->setAutoDefault(false);
  close_->setAutoDefault(false);
  connect(copy_, &QPushButton::clicked, this, &CopyObjectDialog::copy);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(prompt);
  row->addWidget(count_);
  row->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(copy_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addSpacing(6);
  layout->addLayout(row);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  setFixedWidth(420);
  count_->setFocus();
  count_->selectAll();
}

// The selection waits for the next turn of the event loop, because the mouse press that brought
// the focus is handled after FocusIn and would clear it. With count_ as the timer's context, the
// call is dropped if the box is destroyed first. The event itself is passed on, not swallowed.
bool CopyObjectDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == count_ && event->type() == QEvent::FocusIn)
    QTimer::singleShot(0, count_, [box = count_] { box->selectAll(); });
  return QDialog::eventFilter(watched, event);
}

void CopyObjectDialog::copy() {
  // Both buttons stay disabled until the dialog closes, so a second click cannot start another
  // run.
  copy_->setEnabled(false);
  close_->setEnabled(false);
  showStatus(QStringLiteral("Beginning copy of object information..."), 2);
  // Text that is not a number becomes 0, and the clamp holds the range even for text set without
  // passing the validator.
  const int copies = std::clamp(count_->text().trimmed().toInt(), 0, 9999);
  // The box reports what was made: after a failed step (or with no object to
  // copy) the number entered would claim copies that do not exist.
  const int made = copyCurrentObject(copies);
  interaction().messageBox(copyFinishedText(made), MsgIcon::None, MsgButtons::Ok,
                           QStringLiteral("Copy Finished"), 3000);
  accept();
}

void cloneobject() {
  CopyObjectDialog dialog(dialogParent());
  interaction().runModal(&dialog);
}

// ---- Find object by ID --------------------------------------------------

bool usesOwnNumbering() { return data::preference("use_number"); }

namespace {

// Digits with an optional sign and decimals: "12", "+12", "12.0". Forms
// such as "1e3", "0x1F" or "12abc" are not object numbers.
bool isWholeNumber(const QString& text, double* value) {
  // Built once and anchored at both ends. A fraction passes as well: "12.0" yields 12 and so finds
  // id 12, while "12.5" yields 12.5 and matches only a record holding that value.
  static const QRegularExpression number(QStringLiteral(R"(^[+-]?\d+(\.\d+)?$)"));
  if (!number.match(text).hasMatch()) return false;
  bool ok = false;
  const double v = text.toDouble(&ok);
  // The pattern does not limit the length, so a run of several hundred digits gets this far and is
  // rejected here as out of range for a double.
  if (!ok || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Compares without regard to case, so the tag is found however the index spells its name.
bool hasTag(const xbase::Table* t, const std::string& name) {
  for (const auto& tag : t->tags()) {
    if (QString::fromStdString(tag.name).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

}  // namespace

// On success the found record is current; otherwise the pointer returns to where it was, or to the
// first record if it stood at the end of the file. The table's order is put back in both cases,
// since the seek needs another one.
bool findObjectById(const QString& rawEntry) {
  xbase::Table* t = objectTable();
  if (!t) return false;
  const QString entry = rawEntry.trimmed();
  const bool own = usesOwnNumbering();
  double number = 0;
  // Leaves before the order or the pointer is touched. For a numeric search this test also fills
  // `number`, which the match and the seek below use.
  if (entry.isEmpty() || (!own && !isWholeNumber(entry, &number))) return false;
  const QString wanted = entry.toUpper();

  // The one test for both the seek and the full read. Own numbers compare in upper case on both
  // sides, so "ab12" finds "AB12".
  auto matches = [&](const xbase::Table& r) {
    if (own) return data::fieldText(&r, "id_own").toUpper() == wanted;
    return r.getNumber("id") == number;
  };

  // Order and position have to be noted before setOrder() and the seek change them.
  const std::string savedOrder = t->order();
  const data::Position saved(t);
  const std::string tag = own ? "id_own" : "id";
  bool found = false;

  // The tag finds the object at once; the check after the seek keeps the
  // match exact (a seek on a shorter text would match a prefix). Own numbers
  // with letters outside ASCII may be keyed differently by the tag, so a
  // miss falls back to reading the table.
  if (hasTag(t, tag) && t->setOrder(tag).ok()) {
    if (own) {
      const std::string key = data::toTableText(wanted);
      // The key is filled with blanks to 20 bytes, so "AB12" is sought as those four characters
      // plus 16 blanks and does not stop at "AB123". A text that is longer, or that the tables
      // cannot hold, skips the seek and is left to the full read.
      if (data::storable(wanted) && key.size() <= 20) {
        std::string padded = key;
        padded.resize(20, ' ');
        found = t->seek(xbase::Value(padded)) && data::onRecord(t) && matches(*t);
      }
    } else {
      found = t->seek(xbase::Value(number)) && data::onRecord(t) && matches(*t);
    }
  }
  Procedure p("find1");
  // A missed own number is always looked for again record by record; a plain number only when the
  // table has no id tag.
  if (!found && (own || !hasTag(t, tag))) {
    STEP(p, "LOCATE FOR id") {
      // The walk has to end on the match: `found` is assigned anew for each record, and the record
      // number read afterwards is taken as the match.
      return data::forEachRecord(t, [&](xbase::Table& r) {
        found = matches(r);
        return !found;
      });
    };
  }
  // Read before the order is restored, so the GO below reaches the match by number whatever the
  // change of order does to the pointer.
  const std::uint32_t at = t->recno();
  STEP(p, "SET ORDER TO " + QString::fromStdString(savedOrder)) { return t->setOrder(savedOrder); };
  if (found) {
    STEP(p, "GO " + QString::number(at)) { return t->go(at); };
  } else if (!saved.atEof()) {
    STEP(p, "GO " + QString::number(saved.recno())) { return saved.restore(t); };
  } else {
    STEP(p, "GO TOP") { return t->goTop(); };
  }
  return found;
}

FindObjectDialog::FindObjectDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("find1");
  setWindowTitle(tr("Find object by ID"));
  setModal(true);
  setWindowFlags(noControlBox());

  auto* prompt = new QLabel(tr("Enter ID of object to find"), this);
  entry_ = new QLineEdit(this);
  entry_->setObjectName("entry");
  // With own numbering, entries of 21 to 25 characters are too long for the tag key and are found
  // by reading the table.
  entry_->setMaxLength(25);
  entry_->setMinimumWidth(entry_->fontMetrics().horizontalAdvance(QString(25, QLatin1Char('M'))) / 2);
  find_ = new QPushButton(tr("Find"), this);
  find_->setObjectName("find");
  // Enter in the entry field starts the search.
  find_->setDefault(true);
  close_ = new QPushButton(tr("Close"), this);
  close_->setObjectName("close");
  close_->setAutoDefault(false);
  connect(find_, &QPushButton::clicked, this, &FindObjectDialog::find);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(find_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(entry_);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  setFixedWidth(360);
  entry_->setFocus();
}

// A hit closes the dialog with the object current. A miss, which includes an empty entry, keeps it
// open with the field cleared for another try.
void FindObjectDialog::find() {
  const QString entry = entry_->text().trimmed();
  if (findObjectById(entry)) {
    accept();
    return;
  }
  showStatus(QStringLiteral("Object not found with an ID of ") + entry + QStringLiteral(" try again..."), 2);
  entry_->clear();
  // Overrides the position that findObjectById() restored: after a miss the first record is
  // current, and it stays so if the user then closes the dialog.
  if (xbase::Table* t = objectTable())
    reportIfFailed(t->goTop(), QStringLiteral("GO TOP"), QStringLiteral("find1"), 0);
  entry_->setFocus();
}

void find1() {
  FindObjectDialog dialog(dialogParent());
  interaction().runModal(&dialog);
}

// ---- Edit Information ---------------------------------------------------

std::string fieldOfReference(const QString& fieldReference) {
  // Keeps what follows the last dot, in lower case: "Object.Notes" gives "notes". Without a dot
  // lastIndexOf() returns -1, so mid(0) keeps the whole name.
  const QString ref = fieldReference.trimmed();
  return ref.mid(ref.lastIndexOf(QLatin1Char('.')) + 1).toLower().toStdString();
}

EditObjectFieldDialog::EditObjectFieldDialog(const QString& fieldReference, QWidget* parent)
    : QDialog(parent) {
  setObjectName("editobjectfield");
  setWindowTitle(tr("Edit Information"));
  setModal(true);
  // Unlike the other two dialogs this one has a close button in its title bar, which is why
  // closeEvent() has to save as well.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  stoimage();

  edit_ = new BoundTextEdit(this);
  edit_->setObjectName("text");
  edit_->bind(fieldOfReference(fieldReference));

  auto* hint = new QLabel(tr("Click on picture to view larger image"), this);
  hint->setAlignment(Qt::AlignCenter);
  auto* pictures = new QVBoxLayout;
  pictures->addWidget(hint);
  for (int slot = 1; slot <= 3; ++slot) {
    auto* view = new SlotView(slot, tr(kMissingNoticeAddPicture), this);
    // Picture boxes accept drops by default; here the pictures are only for looking at while the
    // text is edited.
    view->pictureBox()->setAcceptsPictureDrops(false);
    view->notice()->setToolTip(tr("Click on image to view in larger screen"));
    const QString caption = slotCaption(slot).trimmed();
    view->pictureBox()->setToolTip(caption);
    view->setMinimumSize(180, 130);
    view->refresh();
    // Slots count from 1, the array from 0.
    slots_[slot - 1] = view;
    pictures->addWidget(view, 1);
  }

  auto* save = new QPushButton(tr("Save && Close"), this);
  save->setObjectName("saveclose");
  save->setToolTip(tr("Click here to save and close this screen"));
  save->setAutoDefault(false);
  connect(save, &QPushButton::clicked, this, &EditObjectFieldDialog::saveAndClose);

  auto* body = new QHBoxLayout;
  body->addWidget(edit_, 3);
  body->addLayout(pictures, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(900, 620);
  edit_->setFocus();
}

void EditObjectFieldDialog::saveAndClose() {
  // The commit comes before the flush, so that the flush covers the text just edited.
  edit_->commit();
  flushObjectTable();
  accept();
}

// Closing the window by its title bar saves just as the button does; it is not a way to abandon
// the edit.
void EditObjectFieldDialog::closeEvent(QCloseEvent* event) {
  edit_->commit();
  flushObjectTable();
  QDialog::closeEvent(event);
}

void editobjectfield(const QString& fieldReference) {
  EditObjectFieldDialog dialog(fieldReference, dialogParent());
  interaction().runModal(&dialog);
}

void registerRecordTools() {
  registerProcedure("cloneobject", [] { cloneobject(); });
  registerProcedure("find1", [] { find1(); });
  // The procedure takes no argument, so the field reference comes from the global `_editfield`. It
  // is read when the procedure runs, not when it is registered, and the caller must set it first.
  registerProcedure("editobjectfield", [] {
    editobjectfield(globals().value(QStringLiteral("_editfield")).toString());
  });
}

}  // namespace lumivel
