/*
 * Manages the three picture links and captions of the current object. Paths live in the record,
 * and stoimage() copies them to three globals, which the viewer reads instead of the record. Code
 * that changes a link or moves to another object must therefore call stoimage() before a picture
 * is shown. addPicture(), deletePicture(), swapPictures() and dropPictures() do so themselves;
 * attachPicture() and setSlotPath() leave it to the caller.
 */
#include "objects/images/object_images.h"

#include <QDir>
#include <QFileInfo>

#include "errors/errhand.h"
#include "objects/images/caption_editor.h"
#include "objects/images/object_record.h"
#include "objects/images/picture_viewer.h"
#include "objects/images/record_tools.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"

namespace lumivel {

namespace {

bool validSlot(int slot) { return slot >= 1 && slot <= 3; }

// Returns a reference so that stoimage() can assign through it. Every slot other than 1 and 2
// gives _p3, so the slot must be checked beforehand.
QString& globalOf(int slot) {
  Globals& g = globals();
  return slot == 1 ? g._p1 : slot == 2 ? g._p2 : g._p3;
}

}  // namespace

// A path that names a folder counts as Missing, because only a regular file is Linked; blanks
// alone count as Empty.
SlotState slotState(const QString& path) {
  const QString p = path.trimmed();
  if (p.isEmpty()) return SlotState::Empty;
  return QFileInfo(p).isFile() ? SlotState::Linked : SlotState::Missing;
}

std::string imageField(int slot) { return "image" + std::to_string(slot); }
// Slot 2 has its path in image2 and its caption in image2c.
std::string captionField(int slot) { return "image" + std::to_string(slot) + "c"; }

QString slotPath(int slot) { return validSlot(slot) ? objectText(imageField(slot)).trimmed() : QString(); }
QString slotCaption(int slot) { return validSlot(slot) ? objectText(captionField(slot)) : QString(); }
SlotState currentSlotState(int slot) { return slotState(slotPath(slot)); }

// Returns true only when the link was written. An empty path is how deletePicture() clears a slot.
bool setSlotPath(int slot, const QString& path) {
  if (!validSlot(slot)) return false;
  const QString p = path.trimmed();
  if (!data::storable(p)) {
    // Stored, the name would come back with "?" in it and the link would be
    // broken from the start.
    interaction().messageBox(
        QStringLiteral("The picture cannot be linked because its file name or folder contains "
                       "characters the collection's tables cannot hold:\n\n%1\n\n"
                       "Rename the file or folder and attach it again.").arg(p),
        MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Picture not linked"));
    return false;
  }
  return writeObjectField(imageField(slot), p);
}

bool setSlotCaption(int slot, const QString& text) {
  return validSlot(slot) && writeObjectField(captionField(slot), text);
}

// Reads all three slots again, so a slot without a picture also clears its global.
void stoimage() {
  for (int slot = 1; slot <= 3; ++slot) globalOf(slot) = slotPath(slot);
}

QString slotGlobal(int slot) { return validSlot(slot) ? globalOf(slot) : QString(); }

// Takes the first folder that exists: the img_loc preference, the global pictures folder, the
// system's Pictures folder, then the home folder.
QString pictureDialogFolder() {
  const QString imgLoc = firstRecordText("preferences", "img_loc").trimmed();
  if (!imgLoc.isEmpty() && QFileInfo(imgLoc).isDir()) return imgLoc;
  if (QFileInfo(globals()._picturesfolder).isDir()) return globals()._picturesfolder;
  const QString pictures = knownFolder(KnownFolder::Pictures);
  // A start folder that does not exist makes the dialog open its parent and put
  // the folder's name into the file-name box, ready to be "attached".
  return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

bool attachPicture(int slot) {
  // Checked before the dialog opens, so nobody picks a file that has no record to go to.
  if (!validSlot(slot) || !data::onRecord(objectTable())) return false;
  const QString title = slot == 1 ? QStringLiteral("Select Picture") : QStringLiteral("Select Picture to attach:");
  const QString chosen = interaction().choosePicture(title, pictureDialogFolder());
  if (chosen.trimmed().isEmpty()) return false;  // cancelled: the slot keeps what it had
  // The absolute path keeps the link independent of the program's working directory.
  return setSlotPath(slot, QFileInfo(chosen.trimmed()).absoluteFilePath());
}

void add_pict() { attachPicture(1); }
void add_pict2() { attachPicture(2); }
void add_pict3() { attachPicture(3); }

bool addPicture(int slot) {
  const bool stored = attachPicture(slot);
  // Also runs after a cancel, when it merely copies the unchanged links again.
  stoimage();
  return stored;
}

// Clears only the link; the picture file stays on disk.
bool deletePicture(int slot) {
  if (!validSlot(slot)) return false;
  const bool ok = setSlotPath(slot, QString());
  stoimage();
  return ok;
}

// Exchanges slot `first` with the next one: 1 swaps 1 and 2, 2 swaps 2 and 3. Only the paths
// change places; the caption fields are not touched.
bool swapPictures(int first) {
  if (first != 1 && first != 2) return false;
  xbase::Table* t = objectTable();
  if (!data::onRecord(t)) return false;
  bool ok = false;
  {
    // Both links in one change under one lock: another workstation never
    // sees one picture in both slots. The links are read once the lock is
    // held: another workstation may have changed them while this one waited.
    data::RecordEdit edit(t);
    if (reportIfFailed(edit.status(), QStringLiteral("RLOCK()"), QStringLiteral("object"), 0)) {
      // Both paths are read before either is set. With a.jpg in slot 1 and b.jpg in slot 2, image1
      // becomes b.jpg and image2 gets a.jpg from the saved copy.
      const QString a = slotPath(first);
      const QString b = slotPath(first + 1);
      xbase::Status s = edit.setText(imageField(first), b);
      if (s.ok()) s = edit.setText(imageField(first + 1), a);
      // Reached only when both fields were set; otherwise the first failure is the one reported.
      if (s.ok()) s = edit.commit();
      ok = reportIfFailed(s, QStringLiteral("REPLACE image%1, image%2").arg(first).arg(first + 1),
                          QStringLiteral("object"), 0);
    }
  }
  // Placed after the inner block, so the RecordEdit is already destroyed when the links are read
  // again.
  stoimage();
  return ok;
}

bool dropPictures(int slot, const QStringList& files) {
  if (!validSlot(slot)) return false;
  const QString file = PictureBox::droppedPicture(files);
  // No usable picture among the files leaves the link and the globals as they were.
  if (file.isEmpty()) return false;
  const bool ok = setSlotPath(slot, file);
  stoimage();
  return ok;
}

void showPictureOfSlot(int slot) {
  // Passes the global, so the picture shown is the one from the last stoimage().
  if (validSlot(slot)) runPictureViewer(slot, globalOf(slot));
}
void showpict() { showPictureOfSlot(1); }
void showpict2() { showPictureOfSlot(2); }
void showpict3() { showPictureOfSlot(3); }

void editCaptionOfSlot(int slot) {
  if (!validSlot(slot)) return;
  CaptionEditor editor(slot, dialogParent());
  interaction().runModal(&editor);
}
void editcaption1() { editCaptionOfSlot(1); }
void editcaption2() { editCaptionOfSlot(2); }
void editcaption3() { editCaptionOfSlot(3); }

ObjectPictureBox::ObjectPictureBox(int slot, QWidget* parent, bool hideWhenMissing)
    : PictureBox(parent), slot_(slot), hideWhenMissing_(hideWhenMissing) {
  setObjectName(QStringLiteral("picture%1").arg(slot));
  setToolTip(tr(kPictureToolTip));
  connect(this, &PictureBox::clicked, this, [this] { showPictureOfSlot(slot_); });
  connect(this, &PictureBox::pictureDropped, this, [this](const QString& path) {
    // By the time linkChanged is emitted, dropPictures() has updated the record and the globals,
    // so receivers can read the new path. The refresh follows even when nothing was linked.
    if (dropPictures(slot_, {path})) emit linkChanged(slot_);
    refresh();
  });
}

void ObjectPictureBox::refresh() {
  const QString path = slotPath(slot_);
  // Only a broken link hides the box; an empty slot stays visible and can still take a drop.
  // Without hideWhenMissing_ the visibility is left alone.
  if (hideWhenMissing_) setVisible(slotState(path) != SlotState::Missing);
  setPicture(path);
}

// Makes these functions callable by name, so it has to run before anything looks the names up. The
// results of the functions are not passed on.
void registerObjectImagesProcedures() {
  registerProcedure("add_pict", [] { add_pict(); });
  registerProcedure("add_pict2", [] { add_pict2(); });
  registerProcedure("add_pict3", [] { add_pict3(); });
  registerProcedure("stoimage", [] { stoimage(); });
  registerProcedure("showpict", [] { showpict(); });
  registerProcedure("showpict2", [] { showpict2(); });
  registerProcedure("showpict3", [] { showpict3(); });
  registerProcedure("editcaption1", [] { editcaption1(); });
  registerProcedure("editcaption2", [] { editcaption2(); });
  registerProcedure("editcaption3", [] { editcaption3(); });
  registerRecordTools();
}

}  // namespace lumivel
