/*
 * Runs the dialog that makes a new collection as one all-or-nothing job. The constructor has the
 * collection list saved and a blank row appended, the two edit boxes keep that row up to date
 * through writeRow, and create or cancel ends the job. create gives up the saved list only once
 * the new folder stands, while cancel puts that list back. accepted_ holds the last name that
 * passed checkName, listOpen_ tells whether the new row was made, and finished_ stops late checks
 * and writes once the job is over.
 */
#include "collections/collection_add.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "collections/collectionlist.h"
#include "collections/collectionparts.h"
#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {
constexpr int kHelpContext = 4100;
const char* kProgram = "collection_add";

// The template's files of the tables a collection is given.
QStringList templateFiles() {
  QStringList files;
  const QString templ = resolvePath(globals()._datafolder, data::kDefaultFolder);
  for (const std::string& name : data::collectionTables()) {
    const data::TableSchema* s = data::schema(name);
    // One path per table and extension: a table named object with dbf and cdx gives object.dbf and
    // object.cdx. buildCollectionFolder copies them in this order and stops at the first that
    // fails.
    for (const std::string& ext : s->extensions()) {
      const QString f = resolvePath(templ, QString::fromStdString(name + "." + ext));
      // A missing file is copied all the same, so that its step reports it.
      files << f;
    }
  }
  return files;
}
}  // namespace

CollectionAddDialog::CollectionAddDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmCollectionAdd"));
  setWindowTitle(QStringLiteral("Create a new collection"));
  setModal(true);
  setHelpContext(this, kHelpContext);

  auto* v = new QVBoxLayout(this);
  const NameFields fields = addNameFields(this, v, QStringLiteral("Short Name"),
                                          QStringLiteral("Up to 30 alpha characters-no spaces"),
                                          QStringLiteral("Description"));
  name_ = fields.name;
  desc_ = fields.description;
  // textEdited fires for typing but not for setText, so the handler does not call itself. setText
  // moves the cursor to the end, hence the saved position: typing b after the A of ACD gives AbCD,
  // then ABCD with the cursor still behind the B.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t != t.toUpper()) {
      const int pos = name_->cursorPosition();
      name_->setText(t.toUpper());
      name_->setCursorPosition(pos);
    }
  });
  name_->installEventFilter(this);
  desc_->setToolTip(QStringLiteral("Enter a description for this collection"));
  connect(desc_, &QLineEdit::editingFinished, this, &CollectionAddDialog::writeRow);
  ownNumbers_ = new QCheckBox(QStringLiteral("Use your own object numbering instead of automatic"), this);
  v->addWidget(ownNumbers_);
  help_ = makeHelpLink(QStringLiteral("What is creating a new collection?"), this, this);
  v->addWidget(help_);
  const ButtonRow buttons = addButtonRow(this, v, QStringLiteral("Create"), QStringLiteral("Cancel"));
  connect(buttons.action, &QPushButton::clicked, this, &CollectionAddDialog::create);
  connect(buttons.close, &QPushButton::clicked, this, &CollectionAddDialog::cancel);
  setMinimumWidth(520);

  // Loading: every table closed, the list saved, a blank row to edit.
  previous_ = globals().global;
  Procedure p(QString::fromLatin1(kProgram));
  // If the list cannot be saved, opened exclusively or extended, listOpen_ is false but the dialog
  // still opens; create reports it later. listed_ is read from the saved copy before the blank row
  // exists, so the new row's own name never counts as taken.
  listOpen_ = beginNewListRow(p, &listed_);
}

bool CollectionAddDialog::eventFilter(QObject* watched, QEvent* event) {
  // Once the screen has done its work, leaving the box (as the screen
  // closes) must not check the name against the collection just made.
  if (watched == name_ && event->type() == QEvent::FocusOut && !finished_) checkName();
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) openHelp(kHelpContext);
  return QDialog::eventFilter(watched, event);
}

// Settles accepted_ from the box: " coins " becomes COINS. A refused name is cleared from the box,
// from accepted_ and from the list row together. The data folder is checked too, so a name can be
// refused though no row lists it.
void CollectionAddDialog::checkName() {
  const QString typed = name_->text().trimmed().toUpper();
  if (typed.isEmpty()) {
    accepted_.clear();
    return;
  }
  const QString refusal = refusalOfNewName(
      typed, listed_, QStringLiteral("Collection name SAMPLE is reserved for the sample collection"));
  if (!refusal.isEmpty()) {
    showStatus(refusal, 2);
    name_->clear();
    accepted_.clear();
    writeRow();
    return;
  }
  accepted_ = typed;
  writeRow();
}

void CollectionAddDialog::writeRow() {
  xbase::Table* list = data::area("database");
  // writeNewListRow writes to the last row of the list, whichever that is. Once the job is over, a
  // late editingFinished would otherwise overwrite another collection's row.
  if (!listOpen_ || !list || finished_) return;
  Procedure p(QString::fromLatin1(kProgram));
  STEP(p, QStringLiteral("REPLACE database.database, database.descript")) {
    return writeNewListRow(list, accepted_, desc_->text().trimmed());
  };
}

void CollectionAddDialog::create() {
  // Catches a name that was typed but not yet checked. If it is refused, accepted_ is empty and
  // the branch below ends the attempt.
  if (name_->text().trimmed().toUpper() != accepted_) checkName();
  if (accepted_.isEmpty()) {
    // Nothing is made without a name.
    showStatus(QStringLiteral("Collection must have a name, try again..."), 2);
    name_->setFocus();
    return;
  }
  Procedure p(QString::fromLatin1(kProgram));
  if (!listOpen_) {
    interaction().messageBox(
        QStringLiteral("The collection list could not be opened for this program alone, so no collection "
                       "can be created now. Close the program on the other workstations and try again."),
        MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    cancel();
    return;
  }
  writeRow();
  // Set before the tables close and message boxes take the focus, so that neither checkName nor
  // writeRow acts on a job already under way.
  finished_ = true;
  const QString na = accepted_;
  data::closeAll();
  // The files are gathered in a hidden staging folder that is renamed to the collection's name
  // only when every step before has worked; an empty path means failure. The list row is already
  // written by then, so a failure has to take it out again.
  const QString folder = buildCollectionFolder(p, na, templateFiles(), {});
  if (folder.isEmpty()) {
    // All or nothing: the list goes back to what it was.
    restoreList(p);
    data::reopen(previous_);
    interaction().messageBox(QStringLiteral("Collection %1 was not created; nothing was changed.").arg(na),
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    // Calls the base class by name, because reject() is overridden to run cancel, which would
    // repeat the clean-up.
    QDialog::reject();
    return;
  }
  // Dropped only after the folder is in place: until then it is the way back, and cancel restores
  // whatever saved list it finds.
  dropSavedList();
  data::reopen(na);
  // Comes after the reopen, so the choice goes into the new collection's own preferences. A table
  // that is not open and one without rows both end as EndOfFile.
  STEP(p, QStringLiteral("REPLACE preferences.use_number")) {
    xbase::Table* prefs = data::area("preferences");
    if (!prefs || !data::goFirstRecord(prefs)) return xbase::Status(xbase::Err::EndOfFile, "preferences has no row");
    return data::writeField(prefs, "use_number", ownNumbers_->isChecked());
  };
  if (ownNumbers_->isChecked()) {
    // Own numbers take the object order from their tag.
    if (xbase::Table* object = data::area("object")) (void)object->setOrder("id_own");  // an empty table needs no order
  }
  setCollectionCaption();
  globals().setValue(QStringLiteral("na"), na);
  showStatus(expandPlaceholders(QStringLiteral("New collection &na created, please wait...")), 2);
  showStatus(expandPlaceholders(QStringLiteral("Opening &na collection, please wait....")), 2);
  setLastDb(p, na);
  interaction().messageBox(QStringLiteral("Next you can set the preferences for this collection"),
                           MsgIcon::Information, MsgButtons::Ok, QStringLiteral("Set Preferences"));
  if (hasScreen(QStringLiteral("preferences"))) openScreen(QStringLiteral("preferences"));
  accept();
}

void CollectionAddDialog::cancel() {
  Procedure p(QString::fromLatin1(kProgram));
  // Marks the new row as deleted before the tables close, so it does not stay a live row even if
  // the saved list cannot be put back.
  if (xbase::Table* list = data::area("database"); list && listOpen_) {
    STEP(p, QStringLiteral("DELETE")) { return deleteNewListRow(list); };
  }
  finished_ = true;
  showStatus(QStringLiteral("Collection not created, please wait..."), 2);
  data::closeAll();
  if (QFileInfo::exists(savedListPath())) restoreList(p);
  data::reopen(previous_);
  QDialog::reject();
}

void dbadd() {
  closeScreens();
  openScreen(QStringLiteral("collection_add"));
  restartScreens();
}

}  // namespace lumivel::collections
