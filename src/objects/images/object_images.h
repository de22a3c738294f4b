// The three picture slots of the current object.
//
// An object stores only the full path of each picture (`image1` .. `image3`)
// and a caption for each (`image1c` .. `image3c`); the files stay where they
// are. `_p1` .. `_p3` hold the trimmed paths of the current object for the
// viewers. Every change is written to the current object at once.
//
// Slots are numbered 1 to 3; other numbers are ignored.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "objects/images/picture_box.h"

namespace lumivel {

enum class SlotState {
  Empty,    // no path stored
  Linked,   // the path names an existing file
  Missing,  // a path is stored but no file is there
};

// The state of a stored path (trimmed first). Follows the disk: a file that
// was moved away turns its slot into Missing the next time it is asked.
SlotState slotState(const QString& path);

// Field names of slot `slot`: "image1" / "image1c" ...
std::string imageField(int slot);
std::string captionField(int slot);

// The stored path and caption of the current object's slot, trimmed.
QString slotPath(int slot);
QString slotCaption(int slot);
SlotState currentSlotState(int slot);

// Stores `path` (trimmed) as the slot's link / `text` as its caption.
bool setSlotPath(int slot, const QString& path);
bool setSlotCaption(int slot, const QString& text);

// `_p1` .. `_p3` <- the current object's trimmed links ("" without a record).
void stoimage();
// `_p1`, `_p2` or `_p3`.
QString slotGlobal(int slot);

// Where the picture dialog starts: the collection's image folder
// (`preferences.img_loc`, trimmed) when it names an existing folder, else the
// user's Pictures folder (`_picturesfolder`, else the known folder).
QString pictureDialogFolder();

// The picture dialog for slot `slot` ("Select Picture" / "Select Picture to
// attach:"); the chosen path is stored in the slot. A cancelled dialog
// changes nothing. True when a path was stored.
bool attachPicture(int slot);
void add_pict();
void add_pict2();
void add_pict3();

// "Add Picture N": attachPicture from the image folder, then stoimage.
bool addPicture(int slot);
// "Delete Picture N": empties the link at once; caption and file stay.
bool deletePicture(int slot);
// "<-Swap->": exchanges the links of slots `first` and `first + 1` (first is
// 1 or 2); captions stay with their slot numbers. Reloads `_p1` .. `_p3`.
bool swapPictures(int first);
// Files dropped on the slot's picture box: the first file counts when its
// extension is a picture type (PictureBox::droppedPicture); the rest are
// ignored without a message. True when a link was stored.
bool dropPictures(int slot, const QStringList& files);

// The viewers of `_p1`, `_p2`, `_p3` (modal, "Show Picture").
void showpict();
void showpict2();
void showpict3();
void showPictureOfSlot(int slot);

// The caption editors of `image1c` .. `image3c` (modal).
void editcaption1();
void editcaption2();
void editcaption3();
void editCaptionOfSlot(int slot);

// The notices shown where a picture whose file is missing would be.
inline constexpr const char* kMissingNoticeViewLinks =
    "There is an image linked but the image file cannot be found on your system.  "
    "Click on the View Links button below to correct";
inline constexpr const char* kMissingNoticeAddPicture =
    "There is an image linked but the image file cannot be found on your system.  "
    "Click on the Add Picture button below to correct";
inline constexpr const char* kPictureToolTip = "Double click to view larger image";

// A picture box bound to one slot of the current object: its tool tip, a click
// opens the slot's viewer, a drop stores the dropped picture in the slot.
// refresh() reloads it from the current object; with hideWhenMissing (the
// object form's page 1) the box hides itself while the slot is missing.
class ObjectPictureBox : public PictureBox {
  Q_OBJECT

 public:
  explicit ObjectPictureBox(int slot, QWidget* parent = nullptr, bool hideWhenMissing = true);
  int slot() const { return slot_; }
  void refresh();

 signals:
  // A drop stored a new link.
  void linkChanged(int slot);

 private:
  int slot_;
  bool hideWhenMissing_;
};

// Registers add_pict, add_pict2, add_pict3, stoimage, showpict, showpict2,
// showpict3, editcaption1 .. editcaption3 and the record tools (record_tools.h)
// as procedures of the registry.
void registerObjectImagesProcedures();

}  // namespace lumivel
