/*
 * Edits the caption of one picture slot in a modal window around a BoundTextEdit. Both buttons
 * commit the box first: saving then flushes the table and closes, while the spell check runs a
 * registered procedure and reloads the field. Since reject() also saves, there is no way to leave
 * and discard the text.
 */
#include "objects/images/caption_editor.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "errors/errhand.h"
#include "objects/images/bound_text_edit.h"
#include "objects/images/object_images.h"
#include "objects/images/object_record.h"
#include "platform/interaction.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "xbase/table.h"

namespace lumivel {

// Does nothing when there is no object table.
void flushObjectTable() {
  if (xbase::Table* t = objectTable())
    reportIfFailed(t->flush(), QStringLiteral("FLUSH"), QStringLiteral("object"), 0);
}

namespace {
QString spellProcedure(int slot) { return QStringLiteral("spellcaption%1").arg(slot); }
}  // namespace

CaptionEditor::CaptionEditor(int slot, QWidget* parent) : QDialog(parent), slot_(slot) {
  setObjectName(QStringLiteral("editcaption%1").arg(slot));
  setWindowTitle(tr("Enter or edit caption for image %1").arg(slot));
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  edit_ = new BoundTextEdit(this);
  edit_->setObjectName("caption");
  edit_->setToolTip(tr("Enter the description of the object"));
  edit_->setShowsLinks(true);
  edit_->bind(captionField(slot));

  save_ = new QPushButton(tr("Save && Close"), this);
  save_->setObjectName("saveclose");
  save_->setToolTip(tr("Click here to save and close this screen"));
  // With autoDefault off on both buttons, Enter does not trigger either of them.
  save_->setAutoDefault(false);
  connect(save_, &QPushButton::clicked, this, &CaptionEditor::saveAndClose);

  spell_ = new QPushButton(tr("Spell Check Caption %1").arg(slot), this);
  spell_->setObjectName("spell");
  spell_->setToolTip(tr("Click here to spell check this description"));
  spell_->setAutoDefault(false);
  // Decided once here, so the procedure must be registered before the editor is created.
  spell_->setEnabled(hasProcedure(spellProcedure(slot)));
  connect(spell_, &QPushButton::clicked, this, &CaptionEditor::spellCheck);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(spell_);
  buttons->addStretch();
  buttons->addWidget(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edit_, 1);
  layout->addLayout(buttons);
  resize(560, 340);
}

void CaptionEditor::saveAndClose() {
  edit_->commit();
  flushObjectTable();
  // accept() closes without going through reject(), which would lead back here.
  accept();
}

void CaptionEditor::spellCheck() {
  // load() below replaces the box's text with the stored field, so an edit not yet written would
  // be lost.
  edit_->commit();
  runProcedure(spellProcedure(slot_));
  edit_->load();
}

}  // namespace lumivel
