// Page "Object Images": slot states, attach / delete / swap / drop, the
// caption boxes and editors, and the viewers.
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "images_fixture.h"
#include "objects/images/bound_text_edit.h"
#include "objects/images/caption_editor.h"
#include "objects/images/object_images.h"
#include "objects/images/object_images_page.h"
#include "objects/images/picture_cache.h"
#include "objects/images/picture_viewer.h"
#include "objects/images/slot_view.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "../status_check.h"

using namespace lumivel;
using namespace lumivel::testing;

namespace {

// Plays a drag by sending its two events directly. The enter goes first because Qt hands a drop to
// the widget that accepted the enter. Both calls are handled before they return, so the mime data
// may live on the stack.
void dropOn(QWidget* target, const QStringList& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& f : files) urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}

// The three links of the current object in slot order, so one comparison also shows that no other
// slot changed.
QStringList links(const ImagesCollection& c) {
  return {c.field("image1"), c.field("image2"), c.field("image3")};
}
// Matches links() for the captions, and likewise depends on which object is current.
QStringList captions(const ImagesCollection& c) {
  return {c.field("image1c"), c.field("image2c"), c.field("image3c")};
}

}  // namespace

class ImagesPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test starts with a new script and an empty picture cache. Without the latter, a picture
  // decoded by an earlier test could hide a failure to load.
  void init() {
    script_ = installScript();
    PictureCache::instance().clear();
  }
  // Dialog problems noted by the script during the test are reported here, at a point where they
  // can still fail it.
  void cleanup() { QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n'))); }

  void slotStatesDecideBoxOrNotice() {
    ImagesCollection c;
    const QString here = c.picture("here.jpg");
    // One object covers the three states: slot 1 has a file, slot 2 a path that was never written,
    // and slot 3 no path.
    c.addObject({}, here, c.file("gone.jpg"), {});
    ObjectImagesPage page;
    page.resize(900, 520);
    page.show();
    page.refresh();

    QCOMPARE(globals()._p1, here);
    // refresh() copies the stored path even when the file is missing. A missing link and an empty
    // one therefore differ in the global as well as in the state.
    QCOMPARE(globals()._p2, c.file("gone.jpg"));
    QCOMPARE(globals()._p3, QString());

    QCOMPARE(page.slotView(1)->state(), SlotState::Linked);
    QVERIFY(!page.slotView(1)->showsNotice());
    QVERIFY(page.slotView(1)->pictureBox()->showsImage());

    // For a missing file the notice takes the place of the box. The two are never shown together
    // in a slot.
    QCOMPARE(page.slotView(2)->state(), SlotState::Missing);
    QVERIFY(page.slotView(2)->showsNotice());
    QVERIFY(page.slotView(2)->notice()->isVisible());
    QVERIFY(!page.slotView(2)->pictureBox()->isVisible());
    QCOMPARE(page.slotView(2)->notice()->text(), QString(kMissingNoticeViewLinks));

    // An empty slot keeps its blank box visible, without a notice, so there is still a place to
    // drop a picture on.
    QCOMPARE(page.slotView(3)->state(), SlotState::Empty);
    QVERIFY(!page.slotView(3)->showsNotice());
    QVERIFY(page.slotView(3)->pictureBox()->isVisible());
    QVERIFY(!page.slotView(3)->pictureBox()->showsImage());

    // The caption is shown although the picture of slot 2 is missing.
    QCOMPARE(page.captionBox(2)->toPlainText(), QString("Caption 2 of 1"));
    QCOMPARE(page.findChild<QLineEdit*>("objectid")->text(), QString("1"));

    // The file disappears behind the program's back: the next evaluation says so.
    QFile::remove(here);
    page.refresh();
    QCOMPARE(page.slotView(1)->state(), SlotState::Missing);
    QVERIFY(page.slotView(1)->showsNotice());

    // Page 1's box hides itself for a missing slot 1 and comes back when it is linked.
    ObjectPictureBox pageOneBox(1);
    pageOneBox.show();
    pageOneBox.refresh();
    // The file of slot 1 was removed above, so this box starts with a missing picture.
    QVERIFY(pageOneBox.isHidden());
    // setSlotPath() changes the link of the current object. The box takes it up at the refresh()
    // that follows.
    QVERIFY(setSlotPath(1, c.picture("back.png")));
    pageOneBox.refresh();
    QVERIFY(!pageOneBox.isHidden());
    QCOMPARE(pageOneBox.toolTip(), QString(kPictureToolTip));
  }

  // An existing file that cannot be decoded stays linked: blank box, no notice, no box of any kind.
  void undecodablePictureStaysLinkedAndBlank() {
    ImagesCollection c;
    const QString bad = c.textFile("bad.jpg", "not a jpeg at all");
    // Two objects share the bad file, so the page meets it twice and a second load must behave
    // like the first.
    c.addObject({}, bad);
    c.addObject({}, bad);
    ObjectImagesPage page;
    page.resize(900, 520);
    page.show();
    for (int i = 0; i < 2; ++i) {
      page.refresh();
      QCOMPARE(page.slotView(1)->state(), SlotState::Linked);
      QVERIFY(!page.slotView(1)->showsNotice());
      QVERIFY(!page.slotView(1)->pictureBox()->showsImage());
      // grab() paints the page at once, so drawing a picture that could not be decoded is part of
      // the test.
      page.grab();
      // addObject() left object 2 current for the first round. This moves to object 1 for the
      // second.
      MUST(c.object()->goTop());
    }
    QVERIFY(script_->asked().isEmpty());
  }

  // An empty collection: nothing on the page takes input, since a caption or
  // a picture would have no object to go to; the first object brings it back.
  void pageWithoutAnObjectTakesNoInput() {
    ImagesCollection c;
    const QString pic = c.picture("p.png");
    ObjectImagesPage page;
    page.resize(900, 520);
    page.show();
    page.refresh();
    // One button of each kind stands for the rest.
    const QStringList buttons{"Add Picture 1", "Delete Picture 2", "Caption 3", "<-Swap->", "View Links"};
    // Looks at the first button with the given text. A text that no button carries counts as
    // enabled, so a misspelt name fails in the first loop below instead of passing unnoticed.
    auto enabled = [&](const QString& text) {
      for (auto* b : page.findChildren<QPushButton*>())
        if (b->text() == text) return b->isEnabled();
      return true;
    };
    for (const auto& text : buttons) QVERIFY2(!enabled(text), qPrintable(text));
    for (int slot = 1; slot <= 3; ++slot) QVERIFY(!page.captionBox(slot)->isEnabled());
    QVERIFY(!page.slotView(1)->pictureBox()->acceptsPictureDrops());
    QCOMPARE(page.findChild<QLineEdit*>("objectid")->text(), QString());

    // The page does not watch the table in this test: it is the refresh() after the append that
    // enables the controls.
    c.addObject();
    page.refresh();
    for (const auto& text : buttons) QVERIFY2(enabled(text), qPrintable(text));
    QVERIFY(page.captionBox(1)->isEnabled());
    // A real drop shows that the slot works again, beyond what the enabled flags say.
    dropOn(page.slotView(1)->pictureBox(), {pic});
    QCOMPARE(c.field("image1"), pic);
    QVERIFY(script_->asked().isEmpty());
  }

  // Letters stand for picture files and "" for an empty slot. `first` is the lower slot of the
  // pair: with 2, slots 2 and 3 change places, so "", "", "c" becomes "", "c", "".
  void swapMovesLinksNotCaptions_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("first");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("1<->2, only 1 set") << QStringList{"a", "", "c"} << 1 << QStringList{"", "a", "c"};
    QTest::newRow("1<->2, both set") << QStringList{"a", "b", ""} << 1 << QStringList{"b", "a", ""};
    QTest::newRow("2<->3, only 3 set") << QStringList{"", "", "c"} << 2 << QStringList{"", "c", ""};
    QTest::newRow("2<->3, both empty") << QStringList{"a", "", ""} << 2 << QStringList{"a", "", ""};
  }
  void swapMovesLinksNotCaptions() {
    QFETCH(QStringList, before);
    QFETCH(int, first);
    QFETCH(QStringList, after);
    ImagesCollection c;
    // Turns a letter into the full path of its file. An empty name stays empty, since joining it
    // to the folder would give a path and the slot would no longer be empty.
    auto real = [&](const QString& n) { return n.isEmpty() ? QString() : c.file(n + ".png"); };
    for (const auto& n : before)
      if (!n.isEmpty()) c.picture(n + ".png");
    c.addObject({}, real(before[0]), real(before[1]), real(before[2]));
    c.addObject({}, real("a"));  // the next object must not be touched
    // The append above left the second object current, so the test goes back to the one that is to
    // be swapped.
    MUST(c.object()->goTop());
    // Taken before the swap, because captions must stay with their slot while the links move.
    const QStringList captionsBefore = captions(c);
    ObjectImagesPage page;
    page.show();
    page.refresh();
    page.swap(first);
    QStringList expected;
    for (const auto& n : after) expected << real(n);
    QCOMPARE(links(c), expected);
    QCOMPARE(captions(c), captionsBefore);
    // The globals have to match the table after the swap, without another refresh() from the test.
    QCOMPARE((QStringList{globals()._p1, globals()._p2, globals()._p3}), expected);
    // The files exist for every letter in `before`, so a slot is either linked or empty here. A
    // missing state would mean a damaged path.
    for (int slot = 1; slot <= 3; ++slot)
      QCOMPARE(page.slotView(slot)->state(), expected[slot - 1].isEmpty() ? SlotState::Empty : SlotState::Linked);
    // Moves on to the second object, whose single link must be as it was added.
    QVERIFY(c.object()->skip(1).ok());
    QCOMPARE(links(c), (QStringList{real("a"), "", ""}));
  }

  void swapButtonsAndTheirTips() {
    ImagesCollection c;
    const QString a = c.picture("a.png");
    c.addObject({}, a);
    ObjectImagesPage page;
    page.show();
    auto* swap12 = page.findChild<QPushButton*>("swap12");
    auto* swap23 = page.findChild<QPushButton*>("swap23");
    QVERIFY(swap12 && swap23);
    QCOMPARE(swap12->toolTip(), QString("Click here to swap picture 1 and picture 2"));
    QCOMPARE(swap23->toolTip(), QString("Click here to swap picture 2 and picture 3"));
    // The link goes from slot 1 to slot 2 with this click and on to slot 3 with the next. The
    // second click thus works on what the first one stored.
    swap12->click();
    QCOMPARE(links(c), (QStringList{"", a, ""}));
    swap23->click();
    QCOMPARE(links(c), (QStringList{"", "", a}));
    QCOMPARE(page.slotView(3)->state(), SlotState::Linked);
    QCOMPARE(page.slotView(1)->state(), SlotState::Empty);
  }

  void deleteLeavesFileCaptionAndOtherSlots() {
    ImagesCollection c;
    const QString a = c.picture("a.png"), b = c.picture("b.png"), d = c.picture("d.png");
    c.addObject({}, a, b, d);
    ObjectImagesPage page;
    page.show();
    page.refresh();
    // Created after the refresh, so the count holds nothing but what the deletion sends.
    QSignalSpy changed(&page, &ObjectImagesPage::linksChanged);
    QVERIFY(clickButton(&page, "Delete Picture 2"));
    QCOMPARE(links(c), (QStringList{a, "", d}));
    QCOMPARE(c.field("image2c"), QString("Caption 2 of 1"));
    // Deleting a picture empties the link and leaves the file on disk, which other objects may
    // also use.
    QVERIFY(QFile::exists(b));
    QCOMPARE(globals()._p2, QString());
    QCOMPARE(page.slotView(2)->state(), SlotState::Empty);
    QCOMPARE(changed.count(), 1);
    QVERIFY(script_->asked().isEmpty());  // no question asked
  }

  void addPictureThroughDialog() {
    ImagesCollection c;
    c.addObject({}, c.picture("old.png"));
    const QString chosen = c.picture("lib/new.jpg");
    ObjectImagesPage page;
    page.show();
    page.refresh();

    // No image folder: the dialog starts in the Pictures folder.
    script_->answerPicture(chosen);
    // Slot 1 already has a picture. Adding to slot 2 shows that the button's number decides the
    // slot.
    QVERIFY(clickButton(&page, "Add Picture 2"));
    QCOMPARE(c.field("image2"), chosen);
    QCOMPARE(globals()._p2, chosen);
    QCOMPARE(page.slotView(2)->state(), SlotState::Linked);
    auto asked = script_->asked(QuestionKind::Picture);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QString("Select Picture to attach:"));
    // For a picture dialog the script records the start folder in `text`.
    QCOMPARE(asked[0].text, globals()._picturesfolder);

    // With an image folder it starts there; a cancelled dialog keeps the link.
    c.setImageFolder(c.file("lib"));
    // An empty path stands for a cancelled dialog.
    script_->answerPicture(QString());
    QVERIFY(clickButton(&page, "Add Picture 1"));
    QCOMPARE(c.field("image1"), c.file("old.png"));
    asked = script_->asked(QuestionKind::Picture);
    // asked() keeps the earlier questions, so the second dialog is entry 1 of two.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].title, QString("Select Picture"));
    QCOMPARE(asked[1].text, c.file("lib"));

    // A name the tables cannot hold is refused with a message, not stored broken.
    const QString foreign = c.picture(QString::fromUtf8("\u6771\u4eac.jpg"));
    // The file exists, so the refusal comes from its name: these characters have no place in the
    // tables' text. The message is answered in advance because it appears during the same click.
    script_->answerPicture(foreign);
    script_->answerMessage(MsgAnswer::Ok);
    QVERIFY(clickButton(&page, "Add Picture 1"));
    QCOMPARE(c.field("image1"), c.file("old.png"));
    // value(0) gives a default entry when no message was shown, so the comparison fails properly
    // instead of reading past the end of the list.
    QCOMPARE(script_->asked(QuestionKind::Message).value(0).title, QString("Picture not linked"));
    // The accented letter and the long dash can be stored, so a name is not refused just for being
    // outside ASCII.
    const QString accented = c.picture(QString::fromUtf8("Caf\u00e9 \u2013 front.png"));
    script_->answerPicture(accented);
    QVERIFY(clickButton(&page, "Add Picture 3"));
    QCOMPARE(c.field("image3"), accented);
    QCOMPARE(page.slotView(3)->state(), SlotState::Linked);

    // An image folder that no longer exists falls back to Pictures.
    c.setImageFolder(c.file("nowhere"));
    QCOMPARE(pictureDialogFolder(), globals()._picturesfolder);

    // No Pictures folder on this machine: the dialog starts in a folder that exists.
    QVERIFY(QDir(globals()._picturesfolder).removeRecursively());
    // The folder named in the globals has just been removed, and the override points to another
    // one that does not exist. Both candidates are gone when the start folder is worked out.
    setFolderOverride(KnownFolder::Pictures, c.file("no Pictures here"));
    const QString start = pictureDialogFolder();
    // The override is taken back before the check. A failed QVERIFY2 returns at once and would
    // leave it in force for the tests that follow.
    setFolderOverride(KnownFolder::Pictures, QString());
    QVERIFY2(QFileInfo(start).isDir(), qPrintable(start));
  }

  void dropOnPageBoxes() {
    ImagesCollection c;
    c.addObject();
    // The suffixes are in capitals here and in scan.TIF below, because the file type has to be
    // recognised in either case.
    const QString upper = c.picture("PHOTO.JPG");
    const QString second = c.picture("second.png");
    const QString tif = c.picture("scan.TIF");
    const QString pdf = c.textFile("scan.PDF", "%PDF-1.4");
    ObjectImagesPage page;
    page.resize(900, 520);
    page.show();
    page.refresh();
    QSignalSpy changed(&page, &ObjectImagesPage::linksChanged);

    // Of several dropped files the first is used. second.png goes nowhere, not even into the free
    // slot 2.
    dropOn(page.slotView(1)->pictureBox(), {upper, second});
    QCOMPARE(links(c), (QStringList{upper, "", ""}));
    dropOn(page.slotView(3)->pictureBox(), {tif});
    QCOMPARE(links(c), (QStringList{upper, "", tif}));
    dropOn(page.slotView(2)->pictureBox(), {pdf});
    // The first file decides here too: a PDF in front means no change, although second.png could
    // have been linked.
    dropOn(page.slotView(1)->pictureBox(), {pdf, second});
    QCOMPARE(links(c), (QStringList{upper, "", tif}));
    // Five files in four drops, but two links changed. The refused drops must not send the signal.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(globals()._p3, tif);
    QCOMPARE(page.slotView(1)->pictureBox()->picture(), upper);
    QVERIFY(script_->asked().isEmpty());
  }

  // A caption typed on the page belongs to the object it was typed for,
  // even when the current object moved before the box was left.
  void captionBoxWritesToItsOwnObject() {
    ImagesCollection c;
    c.addObject();
    c.addObject();
    MUST(c.object()->goTop());
    ObjectImagesPage page;
    page.show();
    page.refresh();
    BoundTextEdit* box = page.captionBox(1);
    // The box was filled from object 1 and now holds text that is not yet in the table.
    box->setPlainText("Front, with the stand");
    // Moves the table on behind the page's back, without a refresh(), so the box still belongs to
    // object 1.
    QVERIFY(c.object()->skip(1).ok());
    QVERIFY(box->commit());
    // commit() has written to object 1 and put the record pointer back: the current object is
    // still number 2, with its own caption.
    QCOMPARE(c.field("image1c"), QString("Caption 1 of 2"));
    MUST(c.object()->goTop());
    QCOMPARE(c.field("image1c"), QString("Front, with the stand"));
  }

  void captionEditorSavesAndSpellChecks() {
    ImagesCollection c;
    c.addObject();
    ObjectImagesPage page;
    page.show();
    page.refresh();

    // No spell checker registered: the button is there but disabled.
    script_->answerModal([](QDialog* d) {
      auto* editor = qobject_cast<CaptionEditor*>(d);
      QVERIFY(editor);
      QCOMPARE(d->windowTitle(), QString("Enter or edit caption for image 2"));
      QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
      QVERIFY(!editor->spellButton()->isEnabled());
      QCOMPARE(editor->spellButton()->text(), QString("Spell Check Caption 2"));
      QCOMPARE(editor->editor()->toPlainText(), QString("Caption 2 of 1"));
      // Tab has to reach the text as a character, which the caption with "\t" typed below relies
      // on.
      QVERIFY(!editor->editor()->tabChangesFocus());
      editor->editor()->setPlainText("Back\tsee www.example.org/coins");
      QVERIFY(clickButton(d, "Save & Close"));
    });
    QVERIFY(clickButton(&page, "Caption 2"));
    QCOMPARE(c.field("image2c"), QString("Back\tsee www.example.org/coins"));
    // The page's own box takes over the saved caption without a refresh() from the test.
    QCOMPARE(page.captionBox(2)->toPlainText(), QString("Back\tsee www.example.org/coins"));

    // A registered checker runs on the written caption; the editor shows its result.
    registerProcedure("spellcaption3", [] { writeObjectField("image3c", "Checked caption"); });
    // Filled inside the dialog and compared after it has closed. A QCOMPARE that fails in the
    // handler leaves the handler early, and the dialog would then stay open.
    QString seen;
    script_->answerModal([&seen](QDialog* d) {
      auto* editor = qobject_cast<CaptionEditor*>(d);
      QVERIFY(editor->spellButton()->isEnabled());
      editor->editor()->setPlainText("Cheked caption");
      // The checker replaces the stored caption, not the text in the editor. The click therefore
      // has to save first, run the procedure and load the result back, which is what `seen` picks
      // up.
      editor->spellButton()->click();
      seen = editor->editor()->toPlainText();
      QTest::keyClick(d, Qt::Key_Escape);  // Esc saves and closes as well
    });
    page.editCaption(3);
    QCOMPARE(seen, QString("Checked caption"));
    QCOMPARE(c.field("image3c"), QString("Checked caption"));
    // The registry outlives the test, so the procedure is taken out again and the button is
    // disabled for whoever opens the editor next.
    registerProcedure("spellcaption3", nullptr);
  }

  void webAddressesInCaptions() {
    const auto found = findWebAddresses("see https://coins.example/x?id=3, or www.mint.example.");
    QCOMPARE(found.size(), 2);
    // Each pair is start and length. The first address begins after "see " at 4 and runs for 28
    // characters, up to but without the comma.
    QCOMPARE(found[0], qMakePair(4, 28));
    // The second starts at 37 and has 16 characters. The full stop that ends the sentence is left
    // out, as it would break the link.
    QCOMPARE(found[1], qMakePair(37, 16));
    // A full stop after a word does not make it an address.
    QVERIFY(findWebAddresses("no links here.").isEmpty());
  }

  void viewersShowTheirSlot() {
    ImagesCollection c;
    // Picture 1 is larger than the viewer's minimum size, so it has to be scaled to fit.
    const QString a = c.picture("a.png", 1200, 600), b = c.picture("b.png");
    c.addObject({}, a, b);
    ObjectImagesPage page;
    page.resize(900, 520);
    page.show();
    page.refresh();

    script_->answerModal([&](QDialog* d) {
      auto* v = qobject_cast<PictureViewer*>(d);
      QVERIFY(v);
      QCOMPARE(d->windowTitle(), QString("Show Picture"));
      QCOMPARE(d->minimumSize(), QSize(500, 350));
      QVERIFY(d->windowFlags() & Qt::WindowMaximizeButtonHint);
      QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
      QCOMPARE(v->pictureBox()->picture(), a);
      QVERIFY(v->pictureBox()->showsImage());
      // The picture follows the window.
      d->resize(700, 400);
      QCoreApplication::processEvents();
      // Measured after processEvents(), which lets the layout act on the resize. Without that the
      // old size could be compared with itself.
      const QSize small = v->pictureBox()->size();
      d->resize(1000, 700);
      QCoreApplication::processEvents();
      QVERIFY(v->pictureBox()->width() > small.width());
      QVERIFY(v->pictureBox()->height() > small.height());
      d->resize(100, 100);
      // The request for 100 by 100 is held at the minimum of 500 by 350.
      QVERIFY(d->width() >= 500 && d->height() >= 350);
      QVERIFY(clickButton(d, "Close"));
    });
    // The click opens a modal viewer and returns after the handler above has closed it.
    QTest::mouseClick(page.slotView(1)->pictureBox(), Qt::LeftButton);

    script_->answerModal([&](QDialog* d) {
      auto* v = qobject_cast<PictureViewer*>(d);
      QCOMPARE(v->pictureBox()->picture(), b);
      // The viewer of slot 2 has no maximize button, unlike that of slot 1.
      QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
      QTest::keyClick(d, Qt::Key_Escape);
    });
    QTest::mouseClick(page.slotView(2)->pictureBox(), Qt::LeftButton);
    // One viewer for each click, so neither click opened a second one.
    QCOMPARE(script_->asked(QuestionKind::Modal).size(), 2);
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

// The class is declared in this source file, so its generated moc code is included below, after
// the declaration it needs.
QTEST_MAIN(ImagesPageTest)
#include "images_page_test.moc"
