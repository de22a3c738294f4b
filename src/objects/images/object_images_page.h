// Page "Object Images" of the object form: the three picture slots of the
// current object with their captions, attach / delete / caption buttons, the
// two swap buttons and "View Links".
//
// The page reads and writes the current record of `object` directly. The
// form calls refresh() when the page is activated and after every move of
// the current object.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumivel {

class BoundTextEdit;
class SlotView;

class ObjectImagesPage : public QWidget {
  Q_OBJECT

 public:
  explicit ObjectImagesPage(QWidget* parent = nullptr);

  // Reloads `_p1` .. `_p3`, the pictures, the captions and the number from
  // the current object and shows each slot by its state.
  void refresh();
  // Writes captions still being typed (the form's Save and moves call it
  // before they act).
  void commitCaptions();

  SlotView* slotView(int slot) const { return slots_[slot - 1]; }
  BoundTextEdit* captionBox(int slot) const { return captions_[slot - 1]; }

  // The buttons' actions, for the form's hot keys and for tests.
  void addPicture(int slot);
  void deletePicture(int slot);
  void editCaption(int slot);
  void swap(int first);
  void viewLinks();

  // Help context of the page's help link.
  static constexpr int kHelpContext = 4500;

 signals:
  // After View Links returned: the form should run objectrefreshpages.
  void refreshRequested();
  // A link of the current object changed (attach, delete, swap, drop).
  void linksChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshSlot(int slot);

  SlotView* slots_[3];
  BoundTextEdit* captions_[3];
  QLineEdit* objectId_;
  // Everything that writes to the object: disabled while there is none.
  QList<QWidget*> writers_;
};

}  // namespace lumivel
