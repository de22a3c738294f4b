// The pictures inside the object form: page "Object Images", the picture box
// of page 1, and the record tools reached from the form's buttons.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QPlainTextEdit>
#include <memory>

#include "data/schema.h"
#include "objects/images/object_images.h"
#include "objects/images/object_images_page.h"
#include "objects/images/object_record.h"
#include "objects/images/picture_cache.h"
#include "objects/images/bound_text_edit.h"
#include "objects/images/record_tools.h"
#include "objects/images/slot_view.h"
#include "objects/fields.h"
#include "objects/objectform.h"
#include "objects/objects_register.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "../status_check.h"

using namespace lumivel;

namespace {

// Ends the program on a failed status, because a QVERIFY inside a helper or constructor would not
// stop the test that called it.
void check(const xbase::Status& s) {
  if (!s.ok()) qFatal("%s", s.toString().c_str());
}

// The six tables the object form opens, with the collection's layouts, in a
// temporary folder; counters start at `next`.
class FormCollection {
 public:
  // `next` has to lie above the ids a test adds by hand, since addObject() below leaves the
  // counters alone. With objects 1 and 2 present, a test passes 3.
  explicit FormCollection(double next = 1) {
    // The trailing slash is needed because file names are appended to this string directly.
    folder_ = dir_.path().toStdString() + "/";
    for (const char* t : {"object", "preferences", "labels", "category", "scategory", "location"})
      check(data::createTable(t, folder_));
    {
      // These handles live in a block of their own. They are gone before the workspace opens the
      // same files, again in exclusive mode.
      std::unique_ptr<xbase::Table> p;
      check(xbase::Table::open(folder_ + "preferences.dbf", xbase::OpenMode::Exclusive, &p));
      check(p->appendBlank());
      check(p->replace("nextobjno", xbase::Value(next)));
      check(p->replace("nextserial", xbase::Value(next)));
      std::unique_ptr<xbase::Table> l;
      check(xbase::Table::open(folder_ + "labels.dbf", xbase::OpenMode::Exclusive, &l));
      check(l->appendBlank());
      std::unique_ptr<xbase::Table> c;
      check(xbase::Table::open(folder_ + "category.dbf", xbase::OpenMode::Exclusive, &c));
      check(c->appendBlank());
      // The same category that addObject() gives its objects, so their value is found in the
      // category table.
      check(c->replace("category", xbase::Value(std::string("Coins"))));
    }
    for (const char* t : {"category", "scategory", "location", "preferences", "labels", "object"})
      check(ws_.use(folder_ + t + ".dbf", xbase::OpenMode::Exclusive, t));
    // Sorted by id, so that the form's next() and previous() go from object 1 to object 2 and
    // back.
    check(object()->setOrder("id"));
    MUST(ws_.select("object"));
    globals().workspace = &ws_;
  }
  // Clears the global pointer before ws_, the object it points to, is destroyed.
  ~FormCollection() { globals().workspace = nullptr; }

  xbase::Table* object() { return ws_.area("object"); }
  const std::string& folder() const { return folder_; }
  // Takes serial and id from the caller and leaves the new record current. The returned record
  // number lets a test come back to it after other moves.
  std::uint32_t addObject(double serial, double id) {
    check(object()->appendBlank());
    check(object()->replace("serialno", xbase::Value(serial)));
    check(object()->replace("id", xbase::Value(id)));
    check(object()->replace("category", xbase::Value(std::string("Coins"))));
    check(object()->flush());
    return object()->recno();
  }

 private:
  // Stands before ws_ so that it is destroyed later, when the workspace no longer holds the files
  // in the folder.
  QTemporaryDir dir_;
  std::string folder_;
  xbase::Workspace ws_;
};

QString writePicture(const QString& path) {
  QImage img(120, 90, QImage::Format_RGB32);
  img.fill(Qt::darkGreen);
  img.save(path);
  return path;
}

// Writes the link straight into the table, past the form and its checks, which is how a test can
// store a path without a file. The record stays current, so the caller has to move back if it
// needs another one.
void setLink(xbase::Table* t, std::uint32_t recno, const char* field, const QString& path) {
  MUST(t->go(recno));
  check(t->replace(field, xbase::Value(lumivel::data::toTableText(path))));
  check(t->flush());
}

}  // namespace

class ImagesFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each test function. The picture cache is one shared instance, so it
  // is emptied to keep pictures of an earlier test out of the next one.
  void init() {
    script_ = testing::installScript();
    registerObjectsScreens();
    registerObjectImagesProcedures();
    PictureCache::instance().clear();
  }
  // Runs after each test function. What the script recorded as a failure while dialogs were
  // answered becomes a failure of the test here.
  void cleanup() { QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n'))); }

  // A picture attached on page 3 is on page 1 after the page change; page 1
  // hides its box for a missing picture 1 after the next move; page 3 shows
  // every move's object.
  void pagesFollowTheCurrentObject() {
    FormCollection c;
    const std::uint32_t first = c.addObject(1, 1);
    const std::uint32_t second = c.addObject(2, 2);
    const QString dir = QString::fromStdString(c.folder());
    const QString pic = writePicture(dir + "front.png");
    // gone.png is never written, so object 2 has a link whose file is missing. setLink() leaves
    // object 2 current, hence the move back to the first object.
    setLink(c.object(), second, "image1", dir + "gone.png");
    MUST(c.object()->go(first));

    objects::ObjectForm form;
    form.resize(1180, 690);
    form.show();
    auto* box = form.findChild<ObjectPictureBox*>("imgPicture1");
    auto* page = form.findChild<ObjectImagesPage*>();
    QVERIFY2(box, "page 1 has the picture box of slot 1");
    QVERIFY2(page, "page 3 is the Object Images page");
    QCOMPARE(box->toolTip(), QString(kPictureToolTip));

    form.pages()->setCurrentWidget(page);
    QCOMPARE(page->findChild<QLineEdit*>("objectid")->text(), QString("1"));
    // The answer is queued before the click, because the click runs the whole dialog before it
    // returns.
    script_->answerPicture(pic);
    QVERIFY(testing::clickButton(page, "Add Picture 1"));
    // The link is in the table as soon as the click returns, with no commit by the form.
    QCOMPARE(lumivel::data::fromTableText(c.object()->trimmed("image1")), pic);
    // The test calls no refresh on the box: changing the page alone has to bring the new picture
    // to page 1.
    form.pages()->setCurrentIndex(0);
    QVERIFY(box->isVisible());
    QCOMPARE(box->picture(), pic);
    QVERIFY(box->showsImage());

    form.next();
    QCOMPARE(c.object()->recno(), second);
    // isHidden() is true for a box that was hidden itself. isVisible() would also be false merely
    // because its page is not the current one.
    QVERIFY(box->isHidden());
    // The path of a missing picture is kept in the global even though the box is hidden.
    QCOMPARE(globals()._p1, dir + "gone.png");
    form.pages()->setCurrentWidget(page);
    QCOMPARE(page->findChild<QLineEdit*>("objectid")->text(), QString("2"));
    QVERIFY(page->slotView(1)->showsNotice());
    // Page 3 stays open during this move, so it has to follow the new object without a page
    // change.
    form.previous();
    QVERIFY(!page->slotView(1)->showsNotice());
    QCOMPARE(page->slotView(1)->pictureBox()->picture(), pic);
  }

  // A caption typed on page 3 is written when the form writes its pending
  // changes (a tool-bar button takes no focus, so the box is never left).
  void captionTypedOnPage3IsWrittenWithTheFormsChanges() {
    FormCollection c;
    c.addObject(1, 1);
    MUST(c.object()->goTop());
    objects::ObjectForm form;
    form.resize(1180, 690);
    form.show();
    auto* page = form.findChild<ObjectImagesPage*>();
    QVERIFY(page);
    form.pages()->setCurrentWidget(page);
    auto* caption = page->findChild<QPlainTextEdit*>("caption2");
    QVERIFY(caption);
    caption->setFocus();
    QTest::keyClicks(caption, "Reverse, with the date");
    // Typing alone writes nothing to the table. This makes sure that the text found below was put
    // there by commitPending().
    QCOMPARE(c.object()->trimmed("image2c"), std::string());
    form.commitPending();
    QCOMPARE(c.object()->getMemo("image2c"), std::string("Reverse, with the date"));
  }

  // "Copy to New Object" and the find button run the record tools; the form
  // then shows the object they left current.
  void recordToolsFromTheFormButtons() {
    FormCollection c(3);
    c.addObject(1, 1);
    c.addObject(2, 2);
    MUST(c.object()->goTop());
    objects::ObjectForm form;
    form.resize(1180, 690);
    form.show();
    QCOMPARE(form.idBox()->text(), QString("1"));

    // The handler runs while the dialog is open and has to close it itself, here through the
    // button, or the click that opened it would not return.
    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Copy Object"));
      d->findChild<QLineEdit*>("copies")->setText("2");
      QVERIFY(testing::clickButton(d, "Copy"));
    });
    QPushButton* copy = form.pageButton("Copy to New Object");
    QVERIFY(copy && copy->isEnabled());
    copy->click();
    // The counter stood at 3, so two copies become objects 3 and 4. The form shows the last one
    // made, whose serial is 4 too.
    QCOMPARE(form.idBox()->text(), QString("4"));
    QCOMPARE(c.object()->getNumber("serialno"), 4.0);

    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Find object by ID"));
      d->findChild<QLineEdit*>("entry")->setText("2");
      QVERIFY(testing::clickButton(d, "Find"));
    });
    QPushButton* find = form.pageButton("find");
    // A click on a disabled button does nothing and would leave the queued answer for some later
    // dialog, so the state is checked first.
    QVERIFY(find && find->isEnabled());
    find->click();
    QCOMPARE(form.idBox()->text(), QString("2"));

    // A double click on a descriptive field opens Edit Information on it;
    // the form shows what was typed there.
    script_->answerModal([](QDialog* d) {
      auto* dlg = qobject_cast<EditObjectFieldDialog*>(d);
      QVERIFY(dlg);
      dlg->editor()->setPlainText("Typed in the larger window");
      QVERIFY(testing::clickButton(d, "Save & Close"));
    });
    objects::DescriptiveEdit* description = form.descriptiveEdit("descriptio");
    QVERIFY(description);
    // A text edit gets its mouse events through its viewport, so the double click is sent there
    // and not to the widget itself.
    QTest::mouseDClick(description->viewport(), Qt::LeftButton);
    // Three dialogs in this test: copy, find and edit. A larger number would mean that one click
    // opened more than its own.
    QCOMPARE(script_->asked(QuestionKind::Modal).size(), 3);
    QCOMPARE(description->toPlainText(), QString("Typed in the larger window"));
    QCOMPARE(lumivel::data::fromTableText(c.object()->getMemo("descriptio")), QString("Typed in the larger window"));
    // Editing the text must not move the record pointer: object 2, found above, is still current.
    QCOMPARE(c.object()->getNumber("id"), 2.0);
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

// Creates the application object, which has to exist before any widget, and runs the private slots
// as tests.
QTEST_MAIN(ImagesFormTest)
#include "images_form_test.moc"
