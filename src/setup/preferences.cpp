#include "setup/preferences.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/collection.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "setup/setupparts.h"

namespace lumivel::setup {

namespace {

constexpr int kHelpContext = 5300;
const QString kProgram = QStringLiteral("preferences");

struct TextDef {
  const char* field;
  const char* caption;
  int limit;
};
const TextDef kTexts[] = {
    {"rep_title", "Enter title for page header (max 50 characters)", 50},
    {"sum_title", "Enter title for summary page header (max 50 characters)", 50},
    {"footer", "Enter the report footer message (65 character max)", 65},
};

struct CheckDef {
  const char* field;
  const char* caption;
};
// The order sets the grid position: the first seven entries fill the left column, so an entry
// inserted among them pushes the seventh to the right.
const CheckDef kChecks[] = {
    {"p_app_id", "Print collection ID on page header"},
    {"p_app_nam", "Print your name in footer"},
    {"p_app_comp", "Print company name and address in footer"},
    {"p_app_ph", "Print your phone number in footer"},
    {"p_app_fax", "Print your fax number in footer"},
    {"p_app_mail", "Print your email in footer"},
    {"p_app_web", "Print your web site address in footer"},
    {"p_newpage", "Print each object on a new page on reports"},
    {"use_sub", "Use subcategories"},
    {"draft", "Do not  automatically renumber objects"},
    {"use_number", "Use your own object numbering"},
};

// The preferences record, current; nullptr when the collection has none.
xbase::Table* record() {
  // Callers fetch the record anew for each read or write instead of keeping the pointer, so a move
  // of the table's position in between does no harm.
  xbase::Table* t = data::area("preferences");
  return data::goFirstRecord(t) ? t : nullptr;
}

// The width the table gives `field`, capped at what the screen allows: a
// table written by another program may have a narrower field.
int entryLimit(const xbase::Table* t, const char* field, int limit) {
  // Without a table, or without this field in it, the screen's own limit stands. With a limit of
  // 50, a field 40 wide gives 40 and one 80 wide gives 50.
  if (!t) return limit;
  const int i = t->fieldIndex(field);
  if (i < 0) return limit;
  const int width = t->fields()[size_t(i)].length;
  return width > 0 ? std::min(width, limit) : limit;
}

// The result goes unused here: after a write the callers show the record's content again either
// way.
bool report(const xbase::Status& s, const QString& step) { return reportIfFailed(s, step, kProgram, 0); }

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmPreferences"));
  setWindowTitle(QStringLiteral("Preferences"));
  setModal(true);
  setHelpContext(this, kHelpContext);

  xbase::Table* t = record();
  // Kept for done(), which reorders the objects only if the choice differs at closing.
  useNumberAtOpen_ = data::preference("use_number");

  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);

  auto* reportBox = new QGroupBox(QStringLiteral("Report texts"), this);
  auto* rv = new QVBoxLayout(reportBox);
  for (const TextDef& d : kTexts) {
    auto* edit = new QLineEdit(reportBox);
    edit->setObjectName(QLatin1String(d.field));
    edit->setMaxLength(entryLimit(t, d.field, d.limit));
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 36);
    auto* label = new QLabel(QString::fromUtf8(d.caption), reportBox);
    label->setBuddy(edit);
    rv->addWidget(label);
    rv->addWidget(edit);
    // Leaving the field is seen in eventFilter(), which then stores the text.
    edit->installEventFilter(this);
    texts_.insert(QLatin1String(d.field), edit);
    textOrder_ << edit;
  }
  v->addWidget(reportBox);

  auto* checkGroup = new QGroupBox(QStringLiteral("Report and numbering choices"), this);
  auto* grid = new QGridLayout(checkGroup);
  // The seven report-footer choices on the left, the rest on the right.
  constexpr int perColumn = 7;
  // Filled column by column: entry 6 lands in row 6 of column 0, entry 7 in row 0 of column 1.
  int i = 0;
  for (const CheckDef& d : kChecks) {
    auto* box = new QCheckBox(QString::fromUtf8(d.caption), checkGroup);
    box->setObjectName(QLatin1String(d.field));
    // clicked comes from the user only, not from setChecked(), so refresh() and the correction in
    // writeCheck() do not trigger another write.
    connect(box, &QCheckBox::clicked, this, [this, box] { writeCheck(box); });
    checks_.insert(QLatin1String(d.field), box);
    grid->addWidget(box, i % perColumn, i / perColumn);
    ++i;
  }
  v->addWidget(checkGroup);

  auto* folderGroup = new QGroupBox(QStringLiteral("Default folder for images for this collection"), this);
  auto* fh = new QHBoxLayout(folderGroup);
  imgLoc_ = new QPlainTextEdit(folderGroup);
  imgLoc_->setObjectName(QStringLiteral("img_loc"));
  imgLoc_->setReadOnly(true);
  imgLoc_->setTabChangesFocus(true);
  imgLoc_->setFixedHeight(imgLoc_->fontMetrics().lineSpacing() * 3 + 12);
  setFolder_ = new QPushButton(QStringLiteral("Set Folder"), folderGroup);
  // Keeps Enter for the close button even while this one has the focus.
  setFolder_->setAutoDefault(false);
  connect(setFolder_, &QPushButton::clicked, this, &PreferencesDialog::setFolder);
  fh->addWidget(imgLoc_, 1);
  fh->addWidget(setFolder_, 0, Qt::AlignTop);
  v->addWidget(folderGroup);

  help_ = makeHelpLink(QStringLiteral("What are preferences?"), this, this);
  close_ = addHelpAndClose(this, v, help_);
  close_->setDefault(true);
  // Both the default and the cancel button: Enter and Escape close alike.
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  // Comes last because it fills the controls created above, the folder box included.
  refresh();
}

void PreferencesDialog::refresh() {
  xbase::Table* t = record();
  for (QLineEdit* e : std::as_const(textOrder_)) {
    // A stored text longer than the screen allows shows its start; it is
    // written back only when the user changes it.
    e->setText(t ? data::fieldText(t, e->objectName().toStdString()) : QString());
    e->setModified(false);
  }
  for (QCheckBox* b : std::as_const(checks_)) {
    const std::string f = b->objectName().toStdString();
    // A field the table lacks shows as unchecked.
    b->setChecked(t && t->fieldIndex(f) >= 0 && t->getBool(f));
  }
  showImageFolder();
}

void PreferencesDialog::showImageFolder() {
  QString folder;
  if (xbase::Table* t = record(); t && t->fieldIndex("img_loc") >= 0)
    report(data::memoText(t, "img_loc", &folder), QStringLiteral("preferences.img_loc"));
  imgLoc_->setPlainText(folder);
}

bool PreferencesDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) {
    openHelp(kHelpContext);
    return true;
  }
  // The event still goes on to the base class, so the line edit handles its own loss of focus as
  // usual.
  if (event->type() == QEvent::FocusOut)
    if (auto* e = qobject_cast<QLineEdit*>(watched); e && textOrder_.contains(e)) writeText(e);
  return QDialog::eventFilter(watched, event);
}

void PreferencesDialog::writeText(QLineEdit* edit) {
  // Only typed changes are stored. A stored title of 60 characters shows its first 50; without
  // this test, merely closing the screen would cut it to 50. It also keeps done() from writing
  // again what a focus change has already stored.
  if (!edit->isModified()) return;
  const std::string field = edit->objectName().toStdString();
  xbase::Table* t = record();
  if (!t) return;
  const QString text = edit->text();
  if (!data::storable(text)) {
    showStatus(QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text)), 3);
    // The rejected entry is dropped as a whole and the stored text comes back.
    edit->setText(data::fieldText(t, field));
    edit->setModified(false);
    return;
  }
  report(data::writeText(t, field, text), QStringLiteral("REPLACE preferences.") + edit->objectName());
  // Read back so that the field shows what the record holds, even after a failed write.
  edit->setText(data::fieldText(t, field));
  edit->setModified(false);
}

void PreferencesDialog::writeCheck(QCheckBox* box) {
  const std::string field = box->objectName().toStdString();
  xbase::Table* t = record();
  if (!t || t->fieldIndex(field) < 0) {
    // The click has already ticked the box, but there is nowhere to store it, so the tick is taken
    // back.
    box->setChecked(false);
    return;
  }
  report(data::writeField(t, field, box->isChecked()), QStringLiteral("REPLACE preferences.") + box->objectName());
  // What the record holds now, whether or not the write went through.
  box->setChecked(t->getBool(field));
}

void PreferencesDialog::setFolder() {
  QString start;
  if (xbase::Table* t = record()) (void)data::memoText(t, "img_loc", &start);  // unreadable: no start folder
  start = start.trimmed();
  // The chooser opens in the stored folder only if that still exists as a directory; otherwise it
  // opens in the Pictures folder.
  if (start.isEmpty() || !QFileInfo(start).isDir()) start = globals()._picturesfolder;
  QString folder = interaction().chooseFolder(QStringLiteral("Select Image Folder"), start);
  // A cancelled choice stands for the user's Pictures folder.
  if (folder.isEmpty()) folder = globals()._picturesfolder;
  if (xbase::Table* t = record()) {
    if (!data::storable(folder))
      showStatus(QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(folder)), 3);
    else
      report(data::writeText(t, "img_loc", folder), QStringLiteral("REPLACE preferences.img_loc"));
  }
  // Read from the record again, so a folder that could not be stored does not appear as if it had
  // been.
  showImageFolder();
}

// Accepting and rejecting both end here, so Escape stores pending texts just as the close button
// does.
void PreferencesDialog::done(int result) {
  // Enter or Escape in a text field closes without leaving it first.
  for (QLineEdit* e : std::as_const(textOrder_)) writeText(e);
  // The object table follows a changed numbering choice at once, so that
  // the screens opened from now on show the numbers in their order.
  const bool useNumber = data::preference("use_number");
  // Compares only the states at opening and closing: ticking the box and clearing it again causes
  // no reordering. Nothing is done either when the object table is not open.
  if (useNumber != useNumberAtOpen_ && data::area("object"))
    report(data::orderObjects(useNumber),
           QStringLiteral("SET ORDER TO TAG %1 IN object").arg(QLatin1String(data::objectOrderTag(useNumber))));
  QDialog::done(result);
}

void registerPreferencesScreen() {
  // Over the screen that opens it (the Create screen right after a new
  // collection), so the folder chooser and the screens stack as opened.
  registerScreen(QStringLiteral("preferences"), [] { return new PreferencesDialog(dialogParent()); });
}

}  // namespace lumivel::setup
