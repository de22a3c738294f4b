// Renumbering the automatic object numbers: `checkrenumber`, the renumber
// screen and the `renumber` procedure.
#pragma once

#include <QDialog>

namespace lumivel::objects {

// Menu "Renumber Objects": refuses under own numbering, else opens the
// renumber screen.
void checkrenumber();

// Closes every screen; unless `preferences.draft` is set, packs `object`,
// numbers the objects 1, 2, 3 ... in category (and subcategory) order and
// sets `preferences.nextobjno`; then opens the tool bar again (with `draft`
// too).
void renumber();

// The numbering part of renumber() on the open tables: pack, order, number,
// set the counter. Returns the number of objects numbered, or -1 when the
// object table could not be had for this program alone.
int renumberObjects();

class RenumberDialog : public QDialog {
  Q_OBJECT
 public:
  explicit RenumberDialog(QWidget* parent = nullptr);
};

}  // namespace lumivel::objects
