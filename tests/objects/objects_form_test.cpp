// The object information form over a small collection.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include "platform/screenhost.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include "objects/fields.h"
#include "objects/largeredit.h"
#include "objects/objectform.h"
#include "objects/objectlistmodel.h"
#include "objects/objects_register.h"
#include "objects_fixture.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../status_check.h"
#include "data/tables.h"
#include "errors/errhand.h"

#include "../file_size_limit.h"

using namespace lumivel;
using namespace lumivel::objects;

namespace {

// The texts are in the order they were logged, which the checks on last() rely on.
QStringList statusTexts() {
  QStringList out;
  for (const auto& n : statusLog()) out << n.text;
  return out;
}

// A form shown as a top-level window, with the focus on it.
std::unique_ptr<ObjectForm> showForm() {
  auto f = std::make_unique<ObjectForm>();
  // The unique_ptr owns the form. With delete on close left on, a test that closes the form would
  // have it deleted a second time when the pointer goes, and could not ask isVisible() after
  // closing.
  f->setAttribute(Qt::WA_DeleteOnClose, false);
  f->show();
  f->activateWindow();
  // QApplication::focusWidget() answers only for the active window, so the focus checks need the
  // form to be active first.
  QApplication::setActiveWindow(f.get());
  return f;
}

void leave(QWidget* w) {
  // Moving the focus elsewhere is what "leaving the control" means.
  w->clearFocus();
  // Whatever the loss of focus has queued is carried out here, before the caller looks at the
  // table.
  QCoreApplication::processEvents();
}

using testing::FileSizeLimit;

// MUST is used because QVERIFY expands to a bare return, which a function returning a QString
// cannot contain.
QString memo(xbase::Table* t, const char* field) {
  QString text;
  MUST(data::memoText(t, field, &text));
  return text;
}

}  // namespace

// Drives the form through its buttons, keys and public methods, and checks what the form shows,
// what the tables hold and what the status log says. init() renews the script and empties the log
// before each test or data row. Answers for dialogs are queued before the action that raises them,
// because a modal dialog blocks inside the click. Slots run in the order they are declared, and
// the first one depends on that, since registered screens and procedures outlast the test that
// registers them.
class ObjectFormTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    script_ = testing::installScript();
    clearStatusLog();
    setStatusTimeScale(0.001);
    registerObjectsScreens();
  }

  // Runs first: nothing but the object screens is registered yet.
  void unregisteredScreensAreDisabled() {
    // The collection is declared before the form here and in the tests below, so it is destroyed
    // after it. The form still writes to the tables while it is being destroyed and needs them
    // open.
    fixture::Collection c;
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    for (const char* b : {"Search", "Spell Check", "Multimedia", "Copy to New Object", "find"})
      QVERIFY2(!form->pageButton(b)->isEnabled(), b);
    // Print Single Object is one of the object screens.
    QVERIFY(form->pageButton("Print Object")->isEnabled());
    for (const char* b : {"Browse", "Browse by Category"}) QVERIFY2(!form->commandButton(b)->isEnabled(), b);
    for (const char* b : {"First", "Last", "Next", "Previous", "Add New", "Edit", "Delete", "Close"})
      QVERIFY2(form->commandButton(b)->isEnabled(), b);
    // The find button shows only its picture.
    QVERIFY(form->pageButton("find")->text().isEmpty());
    QVERIFY(!form->pageButton("find")->icon().pixmap(QSize(20, 20)).isNull());
    // The form is already open, so it has to be told to look at the registrations again with
    // objectrefreshpages(). Tests that register before showing the form can do without that call.
    registerProcedure("spellmaster", [] {});
    form->objectrefreshpages();
    QVERIFY(form->pageButton("Spell Check")->isEnabled());
  }

  void addNewTakesFirstEntriesAndCounters_data() {
    QTest::addColumn<bool>("ownNumbers");
    QTest::addColumn<bool>("emptyLists");
    QTest::newRow("automatic") << false << false;
    QTest::newRow("own numbering") << true << false;
    QTest::newRow("empty lists") << false << true;
  }
  void addNewTakesFirstEntriesAndCounters() {
    QFETCH(bool, ownNumbers);
    QFETCH(bool, emptyLists);
    fixture::Options o;
    o.useNumber = ownNumbers;
    o.nextserial = 100;
    o.nextobjno = 50;
    // With all three lists empty there is no first entry to take, so category, subcategory and
    // location must stay blank instead of stopping Add New.
    if (emptyLists) o.categories = o.subcategories = o.locations = {};
    fixture::Collection c(o);
    // The object already there has the numbers 7 and 7, so the 100 and 50 expected below can only
    // come from the counters and not from the highest number in use.
    c.addObject(7, 7, "Coins");
    auto form = showForm();

    QVERIFY(form->commandButton("Add New")->isEnabled());
    QVERIFY(!form->commandButton("Save")->isEnabled());
    form->commandButton("Add New")->click();

    xbase::Table* t = c.object();
    QCOMPARE(t->getNumber("serialno"), 100.0);
    QCOMPARE(t->getNumber("id"), 50.0);
    // The lists are in their tag order, so the first entries are Art, Gold, Attic.
    QCOMPARE(QString::fromStdString(t->trimmed("category")), emptyLists ? QString() : QString("Art"));
    QCOMPARE(QString::fromStdString(t->trimmed("subcat")), emptyLists ? QString() : QString("Gold"));
    QCOMPARE(QString::fromStdString(t->trimmed("location")), emptyLists ? QString() : QString("Attic"));
    // The counters have moved on already, before Save: 100 and 50 are taken by the new record as
    // soon as it exists.
    QCOMPARE(c.pref("nextserial"), 101.0);
    QCOMPARE(c.pref("nextobjno"), 51.0);
    QCOMPARE(form->categoryList()->currentText(), emptyLists ? QString() : QString("Art"));

    // Edit state: only Save, and neither Search nor Spell Check.
    QVERIFY(form->editState());
    for (const char* b : {"First", "Last", "Next", "Previous", "Add New", "Edit", "Delete", "Browse",
                          "Browse by Category", "Close"})
      QVERIFY2(!form->commandButton(b)->isEnabled(), b);
    QVERIFY(form->commandButton("Save")->isEnabled());
    // Editing starts at the first control shown, which is the own number box under own numbering
    // and otherwise the category list. The cast gives both branches of the conditional one type.
    QCOMPARE(QApplication::focusWidget(),
             ownNumbers ? static_cast<QWidget*>(form->ownNumberBox()) : form->categoryList());
    // The list counts the new object before it is saved: the one from the fixture and the one just
    // added.
    QCOMPARE(form->listModel()->rowCount(), 2);

    form->commandButton("Save")->click();
    QVERIFY(!form->editState());
    QVERIFY(statusTexts().contains("Object Saved........."));
    QVERIFY(form->commandButton("Add New")->isEnabled());
    QVERIFY(!form->commandButton("Save")->isEnabled());
  }

  // Descriptive boxes show whole lines; a missing picture 1 leaves its room.
  void boxesShowWholeLinesAndThePictureKeepsItsRoom() {
    fixture::Collection c;
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    // The text is 28 characters repeated 40 times, 1120 in all and without a line break, so it is
    // one block that wraps into many lines.
    const QString longText = QStringLiteral("A line of words that wraps. ").repeated(40);
    int checked = 0;
    for (const QSize size : {QSize(1000, 640), QSize(1400, 860), QSize(1180, 690)}) {
      form->resize(size);
      QCoreApplication::processEvents();
      for (auto* e : form->findChildren<DescriptiveEdit*>()) {
        // Boxes on a page not in front have no layout worth measuring. The count of checked boxes
        // below makes sure that this does not skip them all.
        if (!e->isVisible()) continue;
        e->setPlainText(longText);
        QCoreApplication::processEvents();
        // Every laid-out line is either wholly inside the box or wholly below it.
        const int bottom = e->viewport()->height();
        int whole = 0;
        for (QTextBlock b = e->document()->firstBlock(); b.isValid(); b = b.next()) {
          // A wrapped block has several laid-out lines, so each one is looked up by its first
          // character and not by the block's position.
          for (int i = 0; i < b.layout()->lineCount(); ++i) {
            QTextCursor at(b);
            at.setPosition(b.position() + b.layout()->lineAt(i).textStart());
            const QRect r = e->cursorRect(at);  // the line's rectangle in the box
            // The rectangle is in viewport coordinates, and bottom() is the last pixel row inside
            // it, hence the strict comparison. In a box 40 pixels high, a line ending at row 39 is
            // whole, one from 38 to 52 is cut and fails, and one starting at 40 is wholly below.
            if (r.bottom() < bottom) { ++whole; continue; }
            QVERIFY2(r.top() >= bottom,
                     qPrintable(QStringLiteral("%1: a line from %2 to %3 is cut at %4")
                                    .arg(e->objectName()).arg(r.top()).arg(r.bottom()).arg(bottom)));
          }
        }
        // A box with no height would pass the loop above with every line below it, so at least one
        // whole line is required too.
        QVERIFY2(whole >= 1, qPrintable(e->objectName()));
        ++checked;
      }
    }
    // Three sizes with ten visible boxes each make 30. Without this the test would pass if no box
    // had been found.
    QVERIFY(checked >= 30);
    auto* picture = form->findChild<QWidget*>("imgPicture1");
    auto* list = form->findChild<QWidget*>("lblObjectList");
    const int y = list->y();
    picture->hide();
    // The layout reacts to the hidden picture only when events are processed. Comparing y earlier
    // would just read the old position again.
    QCoreApplication::processEvents();
    QCOMPARE(list->y(), y);
  }

  // A counter at its field's limit: Add New reports it and appends nothing
  // (no blank object with id 0 and serial 0), and the form does not edit.
  void addNewAtACounterLimitAddsNothing_data() {
    QTest::addColumn<double>("nextserial");
    QTest::addColumn<double>("nextobjno");
    // Each row puts one counter at its limit and leaves the other at 5, so a refusal must come
    // from either counter on its own.
    QTest::newRow("serial number") << 9999999999.0 << 5.0;
    QTest::newRow("object number") << 5.0 << 999999999.0;
  }
  void addNewAtACounterLimitAddsNothing() {
    QFETCH(double, nextserial);
    QFETCH(double, nextobjno);
    fixture::Options o;
    o.nextserial = nextserial;
    o.nextobjno = nextobjno;
    fixture::Collection c(o);
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    // The list is declared before the handler that writes to it and so outlives it. The form comes
    // last, so anything it reports while being destroyed still finds both.
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });
    auto form = showForm();
    form->commandButton("Add New")->click();
    QCOMPARE(reported.size(), 1);
    QCOMPARE(c.object()->recordCount(), 1u);
    // Both counters must stay, including the one at 5: no number is used up when its partner
    // cannot be taken.
    QCOMPARE(c.pref("nextserial"), nextserial);
    QCOMPARE(c.pref("nextobjno"), nextobjno);
    QVERIFY(!form->editState());
    QCOMPARE(form->idBox()->text(), QString("1"));
  }

  // A disk too full for the new record: Add New says so and changes nothing,
  // neither the object that was current nor the counters; what is typed
  // next goes to that object only after an Edit. A Save whose fields could
  // not be written says so, keeps the edit (and the typed text) and leaves
  // no blank numbered object behind.
  void addNewAndSaveOnAFullDisk() {
    fixture::Options o;
    o.nextserial = 20;
    o.nextobjno = 20;
    fixture::Collection c(o);
    c.addObject(4, 4, "Art", {}, "Vase");
    // The limits below are worked out from the file's size on disk, so what is still waiting in
    // memory has to be written first.
    MUST(c.object()->flush());
    MUST(c.object()->goTop());
    QList<ErrorInfo> reported;
    ScopedErrorHandler handler([&](const ErrorInfo& e) { reported << e; });
    auto form = showForm();
    const qint64 size = QFileInfo(QString::fromStdString(c.folder() + "object.dbf")).size();
    // No room for the record, or room for the record but not for its keys.
    QFile dbf(QString::fromStdString(c.folder() + "object.dbf"));
    QVERIFY(dbf.open(QIODevice::ReadOnly));
    const QByteArray header = dbf.read(12);
    // Bytes 10 and 11 of a DBF header hold the record length, low byte first: 0x2C and 0x01 give
    // 44 + 256 = 300. The quint8 casts are needed because a plain char of 128 or more may be
    // negative and would spoil the sum.
    const qint64 recordLength = quint8(header[10]) | (quint8(header[11]) << 8);
    for (const qint64 room : {qint64(0), recordLength}) {
      reported.clear();
      script_->clear();
      {
        // The limit lasts as long as this object, so the inner block lifts it before the checks
        // that follow.
        FileSizeLimit full{rlim_t(size + room)};
        // The answer has to be queued first: the message appears inside click(), which does not
        // return until it is answered.
        script_->answerMessage(MsgAnswer::Ok);
        form->commandButton("Add New")->click();
      }
      QVERIFY(!reported.isEmpty());
      QVERIFY(!form->editState());
      QVERIFY(form->commandButton("Add New")->isEnabled());
      QVERIFY2(script_->asked().size() == 1 && script_->asked().last().text.contains("could not be added"),
               qPrintable(script_->asked().isEmpty() ? QString() : script_->asked().last().text));
      // The failed attempt may have moved the table to a new record, so this checks that it is
      // back on record 1 and that the form still shows that object.
      QCOMPARE(c.object()->recno(), 1u);
      QCOMPARE(c.object()->getNumber("id"), 4.0);
      QCOMPARE(form->idBox()->text(), QString("4"));
      QCOMPARE(c.pref("nextserial"), 20.0);
      QCOMPARE(c.pref("nextobjno"), 20.0);
      int live = 0;
      // A record left over from the failed attempt and still live would make this count 2.
      MUST(data::forEachRecord(c.object(), [&](xbase::Table&) { return ++live; }));
      QCOMPARE(live, 1);
      // Puts the table back on record 1 for the next pass, wherever the walk over the records has
      // left it.
      MUST(c.object()->go(1));
    }
    // What reached the file of a record that could not be made is gone.
    MUST(c.object()->pack());
    MUST(c.object()->goTop());
    QCOMPARE(c.object()->recordCount(), 1u);

    // Room for the record but not for a memo: Save is refused and says so.
    reported.clear();
    script_->clear();
    form->commandButton("Add New")->click();
    QVERIFY(form->editState());
    QCOMPARE(c.object()->recordCount(), 2u);
    DescriptiveEdit* title = form->descriptiveEdit("title");
    {
      MUST(c.object()->flush());
      // The limit is the present size of the memo file, so the 600 characters cannot be added to
      // it. The flush() before it writes what Add New left pending, which would otherwise run into
      // the same limit.
      FileSizeLimit full{rlim_t(QFileInfo(QString::fromStdString(c.folder() + "object.fpt")).size())};
      title->setFocus();
      title->insertPlainText(QString(600, 'x'));
      script_->answerMessage(MsgAnswer::Ok);
      form->commandButton("Save")->click();
    }
    QVERIFY(!reported.isEmpty());
    QVERIFY(form->editState());
    QVERIFY(!statusTexts().contains("Object Saved........."));
    QVERIFY2(!script_->asked().isEmpty() && script_->asked().last().text.contains("could not be saved"),
             qPrintable(script_->asked().isEmpty() ? QString() : script_->asked().last().text));
    // The typed text must still be in the box, because the next Save is pressed without typing it
    // again.
    QCOMPARE(title->toPlainText(), QString(600, 'x'));
    // With room again the same Save writes it.
    form->commandButton("Save")->click();
    QVERIFY(!form->editState());
    QVERIFY(statusTexts().contains("Object Saved........."));
    QCOMPARE(memo(c.object(), "title"), QString(600, 'x'));
    QCOMPARE(c.object()->getNumber("serialno"), 20.0);
    // Record 1 was current before Add New. Its title must still be empty, which shows that the
    // typed text went to the new record and not to it.
    MUST(c.object()->go(1));
    QCOMPARE(memo(c.object(), "title"), QString());
    QCOMPARE(c.object()->getNumber("id"), 4.0);

    // A new object whose Save failed and that is closed unsaved (a
    // collection operation closes every screen) holding nothing typed is
    // not left empty. (What the boxes hold is written as the form closes.)
    form->commandButton("Add New")->click();
    QCOMPARE(c.object()->recordCount(), 3u);
    {
      MUST(c.object()->flush());
      FileSizeLimit full{rlim_t(QFileInfo(QString::fromStdString(c.folder() + "object.fpt")).size())};
      title->setFocus();
      title->insertPlainText(QString(900, 'y'));
      script_->answerMessage(MsgAnswer::Ok);
      form->commandButton("Save")->click();
    }
    QVERIFY(form->editState());
    // Emptying the box leaves the form nothing to write as it closes. The object in record 3 then
    // counts as empty and is marked deleted, while record 2, saved earlier, stays.
    title->clear();
    form.reset();
    MUST(c.object()->go(3));
    QVERIFY(c.object()->deleted());
    MUST(c.object()->go(2));
    QVERIFY(!c.object()->deleted());
  }

  // Text the tables cannot hold is refused with a notice and the field
  // keeps what it had; text they can hold is written as typed.
  void textOutsideTheCodePageIsRefused() {
    fixture::Collection c;
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    DescriptiveEdit* title = form->descriptiveEdit("title");
    title->setFocus();
    title->insertPlainText("花瓶");
    // Leaving the box is what tries to write it, so the notice and the unchanged field can be
    // checked only after this.
    leave(title);
    QVERIFY2(statusTexts().contains("These characters cannot be stored in the collection's tables: 花瓶"),
             qPrintable(statusTexts().join("|")));
    QString stored;
    QVERIFY(data::memoText(c.object(), "title", &stored).ok());
    QCOMPARE(stored, QString());
    title->setFocus();
    // Selecting everything makes the insert replace whatever the box holds, so the result does not
    // depend on whether the refused characters are still shown.
    title->selectAll();
    title->insertPlainText("Vase en porcelaine dorée");
    leave(title);
    QVERIFY(data::memoText(c.object(), "title", &stored).ok());
    QCOMPARE(stored, QString("Vase en porcelaine dorée"));
  }

  // Edit with no object: the user is told, and nothing takes typing.
  void editOnAnEmptyListSaysSo() {
    fixture::Collection c;
    auto form = showForm();
    QVERIFY(!form->commandButton("Edit")->isEnabled());
    form->edit();  // the hot key path, past the disabled button
    QVERIFY(!form->editState());
    QVERIFY(statusTexts().contains("There is no object to edit. Click Add New to add one."));
    QVERIFY(!form->descriptiveEdit("title")->isEnabled());
  }

  // The list marks the object Search or Find moved to, and after Add New +
  // Save the new object, scrolled into view.
  void listMarksTheFoundAndTheNewObject() {
    fixture::Options o;
    // Both counters start after the 80 objects made below, so the new object gets id 81 and comes
    // last in the list, at row 80 counting from 0.
    o.nextserial = o.nextobjno = 81;
    fixture::Collection c(o);
    for (int i = 1; i <= 80; ++i) c.addObject(i, i, "Art");
    MUST(c.object()->goTop());
    // An empty modal dialog is enough here, because the search hands its result back through
    // globals()._sn and not through the dialog.
    registerScreen("objectsearch", [] {
      auto* d = new QDialog;
      d->setModal(true);
      return d;
    });
    // Find works differently from Search: the procedure moves the table itself, and the form has
    // to follow the record it finds there.
    registerProcedure("find1", [&] { MUST(c.object()->go(25)); });
    auto form = showForm();
    form->resize(1180, 690);
    form->objectrefreshpages();
    // Gives -1 unless exactly one row is selected, so a missing mark and a second one both fail
    // the comparisons.
    auto selectedRow = [&] {
      const auto rows = form->objectList()->selectionModel()->selectedRows();
      return rows.size() == 1 ? rows[0].row() : -1;
    };
    // visualRect() is in viewport coordinates, and a row scrolled out of sight lies outside the
    // viewport's rectangle. A row that is partly visible counts as in view.
    auto inView = [&](int row) {
      QTableView* v = form->objectList();
      return v->viewport()->rect().intersects(v->visualRect(v->model()->index(row, 0)));
    };
    script_->answerModal([](QDialog* d) {
      globals()._sn = 60;
      d->accept();
    });
    form->pageButton("Search")->click();
    QCOMPARE(form->idBox()->text(), QString("60"));
    // Serial 60 belongs to id 60, which is row 59 because rows count from 0. In the same way id 25
    // below is row 24.
    QCOMPARE(selectedRow(), 59);
    form->pageButton("find")->click();
    QCOMPARE(form->idBox()->text(), QString("25"));
    QCOMPARE(selectedRow(), 24);
    form->commandButton("Add New")->click();
    form->commandButton("Save")->click();
    QCOMPARE(form->idBox()->text(), QString("81"));
    QCOMPARE(selectedRow(), 80);
    QVERIFY(inView(80));
  }

  void movesStopAtBothEnds() {
    fixture::Collection c;
    c.addObject(1, 1, "Art");
    c.addObject(2, 2, "Art");
    c.addObject(3, 3, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    QCOMPARE(form->idBox()->text(), QString("1"));

    auto selectedRow = [&] {
      const auto rows = form->objectList()->selectionModel()->selectedRows();
      return rows.size() == 1 ? rows[0].row() : -1;
    };
    QCOMPARE(selectedRow(), 0);
    form->commandButton("Last")->click();
    QCOMPARE(form->idBox()->text(), QString("3"));
    QCOMPARE(selectedRow(), 2);
    form->commandButton("Next")->click();
    QCOMPARE(selectedRow(), 2);
    QCOMPARE(form->idBox()->text(), QString("3"));
    // The whole log is compared, so this also shows that Last says nothing and that Next at the
    // end reports once.
    QCOMPARE(statusTexts(), QStringList{"You are on the last object..."});

    form->commandButton("First")->click();
    form->commandButton("Previous")->click();
    QCOMPARE(form->idBox()->text(), QString("1"));
    form->commandButton("Previous")->click();  // a repeated press stays too
    QCOMPARE(form->idBox()->text(), QString("1"));
    QCOMPARE(statusLog().size(), 1);  // "Previous" itself says nothing

    // At the first object the arrow differs from the Previous button: it stays in place too, but
    // reports it.
    form->arrowUp();
    QCOMPARE(form->idBox()->text(), QString("1"));
    QCOMPARE(statusTexts().last(), QString("You are on the first object"));
    form->arrowDown();
    QCOMPARE(form->idBox()->text(), QString("2"));
    QCOMPARE(selectedRow(), 1);
    // Next goes from 2 to 3 without a message. The arrow that follows finds no further object,
    // stays on 3 and reports the end.
    form->commandButton("Next")->click();
    form->arrowDown();
    QCOMPARE(form->idBox()->text(), QString("3"));
    QCOMPARE(statusTexts().last(), QString("You are on the last object..."));
  }

  void numberingModeDecidesWhatIsShown_data() {
    QTest::addColumn<bool>("ownNumbers");
    QTest::newRow("automatic") << false;
    QTest::newRow("own") << true;
  }
  void numberingModeDecidesWhatIsShown() {
    QFETCH(bool, ownNumbers);
    fixture::Options o;
    o.useNumber = ownNumbers;
    fixture::Collection c(o);
    // The first number is the serial number and the second the id, so 41 is what automatic
    // numbering shows. The last argument is the own number.
    c.addObject(1, 41, "Art", {}, "Vase of the later period, with handles", "ab-7");
    MUST(c.object()->goTop());
    auto form = showForm();
    QCOMPARE(form->idBox()->isVisible(), !ownNumbers);
    QCOMPARE(form->ownNumberBox()->isVisible(), ownNumbers);
    QCOMPARE(form->automaticList()->isVisible(), !ownNumbers);
    QCOMPARE(form->ownList()->isVisible(), ownNumbers);
    QCOMPARE(form->idBox()->toolTip(), QString("Object ID - Automatically Assigned"));
    QCOMPARE(form->ownNumberBox()->text(), QString("ab-7"));
    QCOMPARE(form->page2IdBox()->text(), QString("41"));  // both modes
    QAbstractItemModel* m = form->objectList()->model();
    QCOMPARE(m->data(m->index(0, 0)).toString(), ownNumbers ? QString("ab-7") : QString("41"));
    // The list shows only the start of a long type text, here 25 of its 38 characters.
    QCOMPARE(m->data(m->index(0, 1)).toString(), QString("Vase of the later period,"));
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QString("Type"));
    // A form given the focus (as the main window does when it opens one)
    // hands it to its first control.
    form->setFocus();
    QCOMPARE(QApplication::focusWidget(),
             ownNumbers ? static_cast<QWidget*>(form->ownNumberBox()) : form->categoryList());
  }

  void captionsFollowTheLabels() {
    fixture::Collection c;
    c.setLabel("desc", "Story");
    // The caption adds a colon to the 15 characters and the column heading shows them without it,
    // so neither may cut the label.
    c.setLabel("type", "Kind of thing!!");  // all 15 characters
    // A label of nothing but spaces counts as not set, and the caption falls back to its default,
    // as it does for measure, which is not touched here.
    c.setLabel("flex2", "   ");
    auto form = showForm();
    QCOMPARE(form->captionLabel("descriptio")->text(), QString("Story:"));
    QCOMPARE(form->captionLabel("type")->text(), QString("Kind of thing!!:"));
    QCOMPARE(form->captionLabel("flex2")->text(), QString("Flex Field 2:"));
    QCOMPARE(form->captionLabel("measure")->text(), QString("Measurements:"));
    QCOMPARE(form->objectList()->model()->headerData(1, Qt::Horizontal).toString(),
             QString("Kind of thing!!"));
    // A label changed while the form is open shows only in a form opened later.
    c.setLabel("desc", "Tale");
    QCOMPARE(form->captionLabel("descriptio")->text(), QString("Story:"));
    // Captions are read when a form is built, so a second form picks up the new label while the
    // first one keeps the old.
    ObjectForm second;
    QCOMPARE(second.captionLabel("descriptio")->text(), QString("Tale:"));
  }

  void typedValuesAreWrittenOnLeaving() {
    fixture::Collection c;
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    // Browse state: typing is written all the same.
    DescriptiveEdit* d = form->descriptiveEdit("descriptio");
    d->setFocus();
    QTest::keyClicks(d, "Bronze figure");
    // Typing alone does not reach the table. The memo stays empty until the box is left, and then
    // holds the whole text.
    QCOMPARE(QString::fromStdString(c.object()->getMemo("descriptio")), QString());
    leave(d);
    QCOMPARE(QString::fromStdString(c.object()->getMemo("descriptio")), QString("Bronze figure"));

    AmountEdit* v = form->valueBox();
    v->setFocus();
    // Gives the event loop a turn after the focus change, so that any selection made in response
    // to it is in place before the next check.
    QTest::qWait(1);
    QVERIFY(v->hasSelectedText() || v->text().isEmpty() || v->selectedText() == v->text());
    // The separator is accepted as typed: "1,234.5" is stored as 1234.5 and shown again as
    // $1,234.50.
    QTest::keyClicks(v, "1,234.5");
    leave(v);
    QCOMPARE(c.object()->getNumber("value"), 1234.5);
    QCOMPARE(v->text(), QString("$1,234.50"));

    // Beyond the pattern: the stored amount stays.
    v->setFocus();
    v->selectAll();
    QTest::keyClicks(v, "9999999999");
    leave(v);
    QCOMPARE(c.object()->getNumber("value"), 1234.5);

    form->locationList()->setFocus();
    form->locationList()->setCurrentIndex(1);
    // A combo box sends activated only when the user picks an entry, not when code sets the index,
    // so the signal is sent by hand.
    emit form->locationList()->activated(1);
    leave(form->locationList());
    QCOMPARE(QString::fromStdString(c.object()->trimmed("location")), form->locationList()->itemText(1));

    // Moving away from a field still being typed in writes it first.
    QTest::keyClicks(d, " and base");
    d->setFocus();
    // With a single object next() has nowhere to go, so the table is still on the same record when
    // the memo is read back.
    form->next();
    QCOMPARE(QString::fromStdString(c.object()->getMemo("descriptio")), QString("Bronze figure and base"));
  }

  void f4AndF7OnlyInsideDescriptiveFields() {
    fixture::Collection c;
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    int spelled = 0;
    // F7 runs a procedure named after the field, here spellmaterial for the material box. Counting
    // the calls shows both that it runs and, further down, that it does not run again.
    registerProcedure("spellmaterial", [&] { ++spelled; });
    auto form = showForm();
    DescriptiveEdit* m = form->descriptiveEdit("material");
    m->setFocus();
    QVERIFY(m->hotKeysAssigned());

    // F4 opens the larger editor with the field's caption as its title. Accepting it must carry
    // the text to the table and to the box at once, without the box being left.
    script_->answerModal([](QDialog* d) {
      auto* e = qobject_cast<LargerEditDialog*>(d);
      QVERIFY(e);
      QCOMPARE(e->windowTitle(), QString("Material"));
      e->editor()->setPlainText("Marble");
      d->accept();
    });
    QTest::keyClick(m, Qt::Key_F4);
    QCOMPARE(script_->asked(QuestionKind::Modal).size(), 1);
    QCOMPARE(QString::fromStdString(c.object()->getMemo("material")), QString("Marble"));
    QCOMPARE(m->toPlainText(), QString("Marble"));

    QTest::keyClick(m, Qt::Key_F7);
    QCOMPARE(spelled, 1);

    // Outside a descriptive field neither key does anything.
    leave(m);
    // The hot keys belong to the box only while it has the focus. The keys sent to the other
    // controls must therefore leave both counts at 1.
    QVERIFY(!m->hotKeysAssigned());
    form->valueBox()->setFocus();
    QTest::keyClick(form->valueBox(), Qt::Key_F4);
    QTest::keyClick(form->valueBox(), Qt::Key_F7);
    QTest::keyClick(form->categoryList(), Qt::Key_F7);
    QCOMPARE(script_->asked(QuestionKind::Modal).size(), 1);
    QCOMPARE(spelled, 1);
  }

  void searchHandsBackBySerialNumber_data() {
    QTest::addColumn<int>("handedBack");
    QTest::addColumn<QString>("shownId");
    QTest::newRow("found") << 12 << "3";
    QTest::newRow("nothing chosen") << 0 << "1";
    QTest::newRow("unknown serial") << 99 << "1";
  }
  void searchHandsBackBySerialNumber() {
    QFETCH(int, handedBack);
    QFETCH(QString, shownId);
    fixture::Collection c;
    // Serial numbers and ids differ on purpose of the checks: 12 must lead to id 3, and a search
    // by id would not find it.
    c.addObject(10, 1, "Art");
    c.addObject(11, 2, "Art");
    c.addObject(12, 3, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    registerScreen("objectsearch", [] {
      auto* d = new QDialog;
      d->setModal(true);
      return d;
    });
    form->objectrefreshpages();
    QVERIFY(form->pageButton("Search")->isEnabled());
    // Starting from the last object, id 3, shows that 0 and 99 do not leave the form where it was:
    // both rows expect it on the first object, id 1.
    form->last();
    script_->answerModal([handedBack](QDialog* d) {
      globals()._sn = handedBack;
      d->accept();
    });
    form->pageButton("Search")->click();
    QCOMPARE(form->idBox()->text(), shownId);
    // The number handed back is cleared after use, so a later search that chooses nothing cannot
    // pick it up again.
    QCOMPARE(globals()._sn, 0);
  }

  void browseByCategoryLeavesTheAutomaticOrder() {
    fixture::Options o;
    o.useNumber = true;
    fixture::Collection c(o);
    // The own numbers run against the ids: A has id 2 and B has id 1. The first object therefore
    // tells which order is in force.
    c.addObject(1, 2, "Art", {}, {}, "A");
    c.addObject(2, 1, "Art", {}, {}, "B");
    MUST(c.object()->goTop());
    registerScreen("gridform3", [] {
      auto* d = new QDialog;
      d->setModal(true);
      return d;
    });
    auto form = showForm();
    QCOMPARE(form->ownNumberBox()->text(), QString("A"));
    script_->answerModal([](QDialog* d) { d->accept(); });
    form->commandButton("Browse by Category")->click();
    QCOMPARE(QString::fromStdString(c.object()->order()).toLower(), QString("id"));
    // The form still shows own numbers, but moves and list now follow the id order that browsing
    // left on the table.
    form->commandButton("First")->click();
    QCOMPARE(form->ownNumberBox()->text(), QString("B"));  // id 1 comes first now
    QAbstractItemModel* m = form->objectList()->model();
    QCOMPARE(m->data(m->index(0, 0)).toString(), QString("B"));
  }

  void listMarksTheCopyAfterCopyToNewObject() {
    // Automatic numbers (the copy is the last row) and own numbers (the copy
    // follows its source in the list).
    for (bool ownNumbers : {false, true}) {
      fixture::Options o;
      o.useNumber = ownNumbers;
      fixture::Collection c(o);
      c.addObject(1, 1, "Art", {}, {}, "A");
      c.addObject(2, 2, "Art", {}, {}, "B");
      c.addObject(3, 3, "Art", {}, {}, "C");
      MUST(c.object()->goTop());
      // Registered again on each pass, because the lambda refers to the collection of that pass.
      // It adds two copies, so the form has to show the last one made, id 5, and not just the next
      // record.
      registerProcedure("cloneobject", [&] {
        c.addObject(4, 4, "Art", {}, {}, "A");
        c.addObject(5, 5, "Art", {}, {}, "A");
      });
      auto form = showForm();
      auto selectedRow = [&] {
        const auto rows = form->objectList()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
      };
      QCOMPARE(selectedRow(), 0);
      QVERIFY(testing::clickButton(form.get(), "Copy to New Object"));
      QCOMPARE(form->idBox()->text(), QString("5"));
      QCOMPARE(form->listModel()->rowCount(), 5);
      // By id the rows are 1 2 3 4 5, so id 5 is row 4. By own number they are A A A B C, with
      // equal numbers in record order, so the ids run 1 4 5 2 3 and id 5 is row 2.
      QCOMPARE(selectedRow(), ownNumbers ? 2 : 4);
    }
  }

  void deleteMarksAndMovesOn() {
    fixture::Collection c;
    c.addObject(1, 1, "Art");
    c.addObject(2, 2, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    auto selectedRow = [&] {
      const auto rows = form->objectList()->selectionModel()->selectedRows();
      return rows.size() == 1 ? rows[0].row() : -1;
    };
    // The checks inside the lambda run while the dialog is open, that is, during the click on
    // Delete below.
    script_->answerModal([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Delete Object Confirmation"));
      QVERIFY(testing::clickButton(d, "Yes-Delete It"));
    });
    form->commandButton("Delete")->click();
    QCOMPARE(form->idBox()->text(), QString("2"));
    // Deleting only marks the record, and liveCount() leaves marked records out.
    QCOMPARE(c.object()->liveCount(), 1u);
    QCOMPARE(form->listModel()->rowCount(), 1);
    QVERIFY(statusTexts().contains("Object Deleted"));
    QCOMPARE(selectedRow(), 0);  // the list still marks the current object

    // Answering No must leave both the table and the marked row as they were.
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "No")); });
    form->commandButton("Delete")->click();
    QCOMPARE(c.object()->liveCount(), 1u);
    QCOMPARE(selectedRow(), 0);

    // The last remaining object: deleting it leaves nothing to show.
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Yes-Delete It")); });
    form->commandButton("Delete")->click();
    QCOMPARE(c.object()->liveCount(), 0u);
    QCOMPARE(form->idBox()->text(), QString());
    QVERIFY(!form->commandButton("Delete")->isEnabled());
    QVERIFY(!form->commandButton("Edit")->isEnabled());
    QVERIFY(!form->descriptiveEdit("descriptio")->isEnabled());
    QVERIFY(!form->valueBox()->isEnabled());
    // Add New has to work from the empty state too, and brings the boxes back into use.
    form->commandButton("Add New")->click();
    QVERIFY(form->descriptiveEdit("descriptio")->isEnabled());
    QCOMPARE(c.object()->liveCount(), 1u);
  }

  void listReadsOnlyTheRowsInView() {
    fixture::Collection c;
    for (int i = 1; i <= 3000; ++i) c.addObject(i, i, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    form->resize(1180, 690);
    QCoreApplication::processEvents();
    ObjectListModel* m = form->listModel();
    QCOMPARE(m->rowCount(), 3000);
    // The list knows that it has 3000 rows without reading them. The bound is far below that
    // number but leaves room for the rows around those in view.
    QVERIFY2(m->rowsRead() < 200, qPrintable(QString::number(m->rowsRead())));
    QTableView* v = form->objectList();
    v->scrollToBottom();
    QCoreApplication::processEvents();
    QCOMPARE(m->data(m->index(2999, 0), Qt::DisplayRole).toString(), QString("3000"));
    QCOMPARE(m->data(m->index(1500, 0), Qt::DisplayRole).toString(), QString("1501"));
    // The count goes on from the one above. Jumping to the end and asking for a row in the middle
    // may read only the rows near them, not all those in between.
    QVERIFY2(m->rowsRead() < 400, qPrintable(QString::number(m->rowsRead())));
    // Alternating colours by record number.
    QCOMPARE(m->data(m->index(0, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::white));
    QCOMPARE(m->data(m->index(1, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(198, 231, 255));
    // Reading rows does not move the current object.
    QCOMPARE(form->idBox()->text(), QString("1"));
    QCOMPARE(c.object()->getNumber("id"), 1.0);
    // Made smaller, the list keeps the current object in view.
    form->last();
    QCoreApplication::processEvents();
    form->resize(1180, 450);
    // The scrolling may follow the resize only after further events, so the check is repeated
    // until it holds or the time runs out.
    QTRY_VERIFY(v->viewport()->rect().contains(v->visualRect(m->index(2999, 0)).center()));
    form->first();
    form->resize(1180, 690);
    QCoreApplication::processEvents();
    // Clicking a row makes it current.
    const QModelIndex row = m->index(1500, 0);
    v->scrollTo(row);
    // The row must have been scrolled into view first, since visualRect() gives its place in the
    // viewport at this moment and the click goes to that point.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(row).center());
    QCOMPARE(form->idBox()->text(), QString("1501"));
    // Saves a picture of the form only when the variable names a folder; no check depends on it.
    if (qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS"))
      form->grab().save(qEnvironmentVariable("LUMIVEL_SCREENSHOTS") + "/object_list.png");
  }

  // The list reads its rows through a cursor of its own: the form's record,
  // its pointer and its change not yet written stay as they are, and the
  // list shows that change as the form does.
  void listReadsBesideAnUnsavedChange_data() {
    QTest::addColumn<bool>("shared");
    QTest::newRow("exclusive") << false;
    QTest::newRow("shared") << true;
  }
  void listReadsBesideAnUnsavedChange() {
    QFETCH(bool, shared);
    fixture::Options o;
    o.mode = shared ? xbase::OpenMode::Shared : xbase::OpenMode::Exclusive;
    fixture::Collection c(o);
    for (int i = 1; i <= 300; ++i) c.addObject(i, i, "Art", {}, "Type " + std::to_string(i));
    xbase::Table* t = c.object();
    auto form = showForm();
    form->resize(1180, 690);
    QCoreApplication::processEvents();
    MUST(t->go(150));
    // In a shared table the record is locked before it is changed; in exclusive mode no lock is
    // needed.
    if (shared) MUST(t->lockCurrent());
    MUST(t->replace("type", std::string("Edited, not saved")));
    ObjectListModel* m = form->listModel();
    // Makes the model forget the rows it has read, so that row 149 is read again and has to show
    // the pending change to record 150.
    m->invalidate();
    form->objectList()->scrollToBottom();
    QCoreApplication::processEvents();
    // Rows at the end, at the start and at the changed record are read in turn, which moves the
    // list's cursor across the whole table before the form's own record is checked.
    QCOMPARE(m->data(m->index(299, 0), Qt::DisplayRole).toString(), QString("300"));
    QCOMPARE(m->data(m->index(0, 1), Qt::DisplayRole).toString(), QString("Type 1"));
    QCOMPARE(m->data(m->index(149, 1), Qt::DisplayRole).toString(), QString("Edited, not saved"));
    QCOMPARE(m->rowOf(150), 149);
    // Record, order and unwritten value are compared separately, because a list reading through
    // the form's table could disturb any one of them.
    QCOMPARE(t->recno(), 150u);
    QCOMPARE(t->order(), std::string("ID"));
    QCOMPARE(t->trimmed("type"), std::string("Edited, not saved"));
    t->discard();  // still only in memory: nothing the list did wrote it
    QCOMPARE(t->trimmed("type"), std::string("Type 150"));
    m->invalidate();
    QCOMPARE(m->data(m->index(149, 1), Qt::DisplayRole).toString(), QString("Type 150"));
    if (shared) MUST(t->unlockAll());

    // The collection opened again under the list: the list's cursor on the
    // closed table is never used, a new one reads the new table.
    c.reopen(o.mode);
    MUST(c.object()->go(2));
    QVERIFY(data::writeText(c.object(), "type", "Reopened").ok());
    m->invalidate();
    QCOMPARE(m->data(m->index(1, 1), Qt::DisplayRole).toString(), QString("Reopened"));
  }

  void editLocksAndSaveUnlocks() {
    fixture::Options o;
    o.mode = xbase::OpenMode::Shared;
    fixture::Collection c(o);
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    form->commandButton("Edit")->click();
    QVERIFY(form->editState());
    // Other users of the shared table are kept out of the record from Edit until Save, not only
    // while it is being written.
    QVERIFY(c.object()->isLocked(c.object()->recno()));
    QCOMPARE(QApplication::focusWidget(), form->categoryList());
    form->commandButton("Save")->click();
    QVERIFY(!c.object()->isLocked(c.object()->recno()));
    QVERIFY(!form->editState());
  }

  // The form closed from outside while an object is edited (a collection
  // operation closes every screen): what the box with the focus holds is
  // saved with the rest, as another workstation reads it, and the lock goes.
  void closedWhileEditingSavesTheBoxWithTheFocus_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("descriptive field") << "title";
    QTest::newRow("own number") << "id_own";
  }
  void closedWhileEditingSavesTheBoxWithTheFocus() {
    QFETCH(QString, field);
    fixture::Options o;
    o.mode = xbase::OpenMode::Shared;
    o.useNumber = true;
    fixture::Collection c(o);
    c.addObject(1, 1, "Art", {}, "Vase", "A-1");
    MUST(c.object()->goTop());
    // The record number is kept because the lock and the saved text are checked after the form has
    // gone.
    const std::uint32_t recno = c.object()->recno();
    auto form = showForm();
    form->commandButton("Edit")->click();
    QVERIFY(c.object()->isLocked(recno));
    QWidget* box = field == "title" ? static_cast<QWidget*>(form->descriptiveEdit("title")) : form->ownNumberBox();
    box->setFocus();
    QCOMPARE(QApplication::focusWidget(), box);
    QTest::keyClicks(box, "B-2");
    // Destroys the form with the focus still in the box, so the text is not written by leaving the
    // control; closing has to do it.
    form.reset();
    QVERIFY(!c.object()->isLocked(recno));
    std::unique_ptr<xbase::Table> other;
    // A second table opened on the same file reads what is really stored there, not what the first
    // one holds in memory.
    MUST(xbase::Table::open(c.folder() + "object.dbf", xbase::OpenMode::Shared, &other));
    MUST(other->go(recno));
    if (field == "title") {
      QCOMPARE(memo(other.get(), "title"), QString("B-2"));
    } else {
      // The box already held "A-1" and the keys were added at its end; the title was empty, so
      // there the typed text stands alone.
      QCOMPARE(data::fieldText(other.get(), "id_own"), QString("A-1B-2"));
    }
  }


  void ownNumbersMayRepeat() {
    fixture::Options o;
    o.useNumber = true;
    fixture::Collection c(o);
    c.addObject(1, 1, "Art", {}, "Vase", "b-2");
    // These two numbers differ only in case. Both are accepted, and Bowl, record 2, must come
    // before Cup, record 3.
    c.addObject(2, 2, "Art", {}, "Bowl", "A-1");
    c.addObject(3, 3, "Art", {}, "Cup", "a-1");
    MUST(c.object()->goTop());
    auto form = showForm();
    QAbstractItemModel* m = form->objectList()->model();
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) rows << m->data(m->index(r, 0)).toString() + "/" + m->data(m->index(r, 1)).toString();
    // The order ignores case; equal numbers follow one another in record order.
    QCOMPARE(rows, (QStringList{"A-1/Bowl", "a-1/Cup", "b-2/Vase"}));
  }

  void deletedNumbersStayGapsUntilRenumbering() {
    fixture::Options o;
    o.nextobjno = 4;
    o.nextserial = 4;
    fixture::Collection c(o);
    c.addObject(1, 1, "Art");
    c.addObject(2, 2, "Art");
    c.addObject(3, 3, "Art");
    MUST(c.object()->goTop());
    auto form = showForm();
    form->next();
    QCOMPARE(form->idBox()->text(), QString("2"));
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Yes-Delete It")); });
    form->commandButton("Delete")->click();
    // Object 2 is gone, yet the new one gets 4 from the counter; the free number is not filled.
    form->commandButton("Add New")->click();
    QCOMPARE(form->idBox()->text(), QString("4"));
    form->commandButton("Save")->click();
    // A new object deleted at once still used up its numbers.
    script_->answerModal([](QDialog* d) { QVERIFY(testing::clickButton(d, "Yes-Delete It")); });
    form->commandButton("Delete")->click();
    // The counters do not go back when the object is deleted: 4 was used, so 5 comes next, and the
    // list keeps the gap between 1 and 3.
    QCOMPARE(c.pref("nextobjno"), 5.0);
    QCOMPARE(c.pref("nextserial"), 5.0);
    QAbstractItemModel* m = form->objectList()->model();
    QStringList ids;
    for (int r = 0; r < m->rowCount(); ++r) ids << m->data(m->index(r, 0)).toString();
    QCOMPARE(ids, (QStringList{"1", "3"}));
  }

  void openedInTheMainWindowTheOwnNumberHasTheFocus() {
    fixture::Options o;
    o.useNumber = true;
    fixture::Collection c(o);
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    QMainWindow w;
    auto* mdi = new QMdiArea(&w);
    w.setCentralWidget(mdi);
    w.resize(1280, 800);
    // Screens opened by name are placed in this main window, so the focus is checked as the user
    // would find it and not on a separate window as in showForm().
    setScreenHost(&w, mdi);
    w.show();
    QApplication::setActiveWindow(&w);
    openScreen("object");
    QCoreApplication::processEvents();
    QCOMPARE(ObjectForm::openForms().size(), 1);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ObjectForm::openForms()[0]->ownNumberBox()));
    // The window and its area are local to this test. The screens are closed and the host is
    // cleared before they go, so that later tests do not reach a destroyed window.
    closeAllScreens();
    setScreenHost(nullptr, nullptr);
  }

  void tabOrderFollowsTheReadingOrder() {
    // Own numbering with subcategories: every control of page 1 is shown.
    fixture::Options o;
    o.useNumber = true;
    o.useSub = true;
    fixture::Collection c(o);
    c.addObject(1, 1, "Art");
    MUST(c.object()->goTop());
    // Every button's screen or procedure exists, so every button takes the focus.
    for (const char* p : {"spellmaster", "cloneobject", "find1"}) registerProcedure(p, [] {});
    // Only the existence of a screen counts for enabling its button. None of them is opened in
    // this test, so the factories may return nothing.
    for (const char* s : {"objectsearch", "mci_play", "printsingleobject", "gridform1", "gridform3"})
      registerScreen(s, [] { return nullptr; });
    auto form = showForm();
    QStringList order;
    QWidget* w = form->ownNumberBox();
    // The focus chain is a ring, so the walk stops at the Close button, and the limit of 2000
    // steps ends it if that button is never reached. Only controls that Tab would really stop at
    // are collected: visible in the form, enabled and taking the Tab focus.
    for (int i = 0; i < 2000 && !order.endsWith("cmdClose"); ++i, w = w->nextInFocusChain()) {
      if (form->isAncestorOf(w) && w->isVisibleTo(form.get()) && w->isEnabled() &&
          (w->focusPolicy() & Qt::TabFocus))
        order << w->objectName();
    }
    QStringList expected{"txtIdOwn", "cboCategory", "cboSubcat", "cboLocation", "txtValue", "txtCost"};
    // Left column top down, then the right column.
    for (const char* f : {"descriptio", "material", "measure", "inscript", "features", "title", "subject",
                          "date", "maker", "type", "condition", "provenance", "origin"})
      expected << QString("edt_") + f;
    // The list in use under own numbering is the own one; the automatic list is hidden and drops
    // out of the walk.
    expected << "grdObjectsOwn" << "cmdUp" << "cmdDown" << "cmdSearch" << "cmdSpellCheck"
             << "cmdMultimedia" << "cmdPrintObject" << "cmdCopytoNewObject" << "cmdFind"
             << "cmdFirst" << "cmdLast" << "cmdNext" << "cmdPrevious" << "cmdAddNew" << "cmdEdit"
             << "cmdDelete" << "cmdBrowse" << "cmdBrowsebyCategory" << "cmdClose";
    QCOMPARE(order, expected);
  }

  void closeAndHotKeysOfTheForm() {
    fixture::Collection c;
    int categories = 0, subcategories = 0;
    registerScreen("category", [&] { ++categories; auto* d = new QDialog; d->setModal(true); return d; });
    registerScreen("scategory", [&] { ++subcategories; auto* d = new QDialog; d->setModal(true); return d; });
    // Two answers are queued, one for the dialog of F3 and one for that of F5.
    script_->answerModal([](QDialog* d) { d->accept(); });
    script_->answerModal([](QDialog* d) { d->accept(); });
    auto form = showForm();
    QTest::keyClick(form.get(), Qt::Key_F3);
    // The dialog that F3 opened may have taken the activation with it, so the form is made active
    // again before the next hot key.
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), Qt::Key_F5);
    QCOMPARE(categories, 1);
    QCOMPARE(subcategories, 1);
    form->commandButton("Add New")->click();
    QVERIFY(!form->commandButton("Close")->isEnabled());
    QApplication::setActiveWindow(form.get());
    form->categoryList()->setFocus();
    QTest::keyClick(form->categoryList(), Qt::Key_Escape);
    QVERIFY(form->isVisible());  // Close is disabled while editing
    // Saving ends the edit state, which puts Close and its key back into use. The same key press
    // is refused before this and accepted after it.
    form->save();
    form->categoryList()->setFocus();
    QCOMPARE(QApplication::focusWidget(), form->categoryList());
    QTest::keyClick(form->categoryList(), Qt::Key_C, Qt::AltModifier);
    QVERIFY(!form->isVisible());
    // A closed form is only hidden here, since deletion on close is off, so it has to be destroyed
    // before the keys can be tried without a form.
    form.reset();
    // Without a form, F3 is nobody's.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QTest::keyClick(&other, Qt::Key_F3);
    QCOMPARE(categories, 1);
  }

 private:
  ScriptedInteraction* script_ = nullptr;
};

QTEST_MAIN(ObjectFormTest)
#include "objects_form_test.moc"
