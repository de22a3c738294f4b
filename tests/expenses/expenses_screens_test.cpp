// The expense screens over a real ledger: the two code lists, expense entry
// and the expense grid, run headless with scripted answers.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>
#include <QTest>

#include "errors/errhand.h"
#include "expenses/entry.h"
#include "expenses/expenses_register.h"
#include "expenses/grid.h"
#include "expenses/lists.h"
#include "expenses/money.h"
#include "expenses_fixture.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "../status_check.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::expenses;

namespace {

// With LUMIVEL_SCREENSHOTS set, keeps a picture of `w` there for looking at.
void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.show = true}); }

// Gathers the text of the logged status notices in log order. Tests look at the last one for a
// refusal, join them into a failure message, or count them.
QStringList statusTexts() {
  QStringList out;
  for (const StatusNotice& n : statusLog()) out << n.text;
  return out;
}

// Focus checks and typed keys need an active window, so this waits until the window really is
// active. QVERIFY returns from this helper alone: on a timeout the test is marked failed, but the
// calling test still runs on.
void showActive(QWidget* w) {
  w->show();
  QApplication::setActiveWindow(w);
  QVERIFY(QTest::qWaitForWindowActive(w));
}

// Long texts such as the purpose are read through memoText and not fieldText. The status it
// returns goes to fixture::check, so the string alone is handed back.
QString memo(xbase::Table* t, const char* field) {
  QString s;
  fixture::check(data::memoText(t, field, &s));
  return s;
}

// Enters `w` and types `text` over what it shows, as a user does.
void typeInto(QWidget* w, const QString& text) {
  // Taking the focus makes the field typed in before lose it, and that is the moment the screens
  // check and store a field. A call here therefore also finishes the previous one.
  w->setFocus();
  // Lets anything queued by the focus change run before the first key arrives.
  QCoreApplication::processEvents();
  // In a line edit the keys replace the old text. Other widgets, such as the purpose box, are not
  // selected, so there the keys go in at the cursor and the box should start out empty.
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  QTest::keyClicks(w, text);
}

// Starts from -1, an amount no check here expects, so a read that stores nothing shows up as a
// failed comparison and not as a plausible zero.
Cents amount(xbase::Table* t, const char* field) {
  Cents c = -1;
  storedAmount(*t, field, &c);
  return c;
}

}  // namespace

// Drives the list, entry and grid screens through their own methods and simulated keys, then reads
// the tables behind them to see what was stored. Each test, and each row of a data-driven one,
// gets a fresh ledger from init; cleanup looks at the script's failures and the caught errors
// before taking it down. Screens and tests work on the same table objects and share their current
// record, so moving or editing through a screen shows at once through t(), and a test that moves
// the table also moves it under the screen.
class ScreensTest : public fixture::ScreenTestBase {
  Q_OBJECT

  xbase::Table* t(const char* alias) { return ledger_->table(alias); }

 private slots:
  // Runs once, ahead of all tests. The screens are registered here because the tests open them by
  // name through openScreen.
  void initTestCase() {
    globals().reset();
    setStatusTimeScale(0.001);
    registerExpensesScreens();
  }

  void init() {
    startLedger();
    // The types go in against code order, so a screen that opens on "Auction Premium" is following
    // the codes and not the order of entry.
    ledger_->addType("Shipping", "Carriers");
    ledger_->addType("Auction Premium", "Buyer's premium");
    // Entry 1 uses TRAVEL, the second code of its list, and entry 2 uses FEES, the first. A list
    // left on its first row would therefore show up on entry 1, and stepping to entry 2 has to
    // change the selection.
    ledger_->add({1, "TRAVEL", "Shipping", 120.50, QDate(2026, 12, 1), "Fair in Leeds"});
    ledger_->add({2, "FEES", "Auction Premium", 45.00, QDate(2026, 12, 3), "Coin lot"});
    // Adding moves the table, so it is put back on entry 1, where the entry tests expect the
    // screen to open.
    MUST(t("expense")->goTop());
  }

  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    // value(0) gives a default ErrorInfo when the list is empty, so the message can be built
    // whether or not there was an error.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.value(0).message));
    // Deleting one screen may take another with it. A QPointer turns null when its widget goes,
    // and deleting null does nothing, so no screen is deleted twice.
    QList<QPointer<QWidget>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<RecordScreen*>(w)) open << w;
    // The screens work on the ledger's tables, so they go first, while the error handler and the
    // ledger still exist.
    for (const QPointer<QWidget>& w : open) delete w.data();
    handler_.reset();
    ledger_.reset();
    setInteraction(nullptr);
  }

  // ---- The two lists, one table of cases

  void lists_data() {
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("codeLabel");
    QTest::addColumn<QString>("descLabel");
    QTest::addColumn<QStringList>("codes");  // in the table's code order
    QTest::addColumn<int>("width");
    QTest::newRow("expcat") << "expcat" << "Expense Category Setup" << "Category ID" << "Description"
                            << QStringList{"FEES", "TRAVEL"} << 15;
    QTest::newRow("exptype") << "exptype" << "Expense Type Maintanance" << "Expense Type:" << "Description:"
                             << QStringList{"Auction Premium", "Shipping"} << 20;
  }

  void lists() {
    QFETCH(QString, alias);
    QFETCH(QString, caption);
    QFETCH(QString, codeLabel);
    QFETCH(QString, descLabel);
    QFETCH(QStringList, codes);
    QFETCH(int, width);
    // Makes another table current first; otherwise the alias check after opening could pass
    // without the screen having selected anything.
    QVERIFY(data::workspace().select("expense").ok());
    QWidget* w = openScreen(alias);
    // The workspace gives the alias in capitals, whatever case it was opened with.
    QCOMPARE(QString::fromStdString(data::workspace().currentAlias()), alias.toUpper());
    auto* s = qobject_cast<ExpenseListScreen*>(w);
    QVERIFY(s);
    const char* codeField = s->list().codeField;
    xbase::Table* table = t(alias.toLatin1());
    QCOMPARE(s->windowTitle(), caption);
    QCOMPARE(s->findChild<QLabel*>("title")->text(), caption);
    // With no close button in the title bar, the way out is the Close button, which the screen
    // disables while an entry is being edited.
    QVERIFY(!(s->windowFlags() & Qt::WindowCloseButtonHint));
    QStringList labels;
    for (auto* l : s->findChildren<QLabel*>()) labels << l->text();
    QVERIFY(labels.contains(codeLabel) && labels.contains(descLabel));
    QCOMPARE(s->codeEdit()->maxLength(), width);
    showActive(s);

    // Its table becomes current whenever the screen has the focus.
    s->descriptionEdit()->setFocus();
    // The focus is on the description box by now, so the move to the code box is a real focus
    // change. Setting the focus on a widget that already has it sends no event, and the table
    // would stay on "expense".
    QVERIFY(data::workspace().select("expense").ok());
    s->codeEdit()->setFocus();
    QCOMPARE(QString::fromStdString(data::workspace().currentAlias()), alias.toUpper());

    // Opens on the first entry, read-only until Add or Edit.
    QCOMPARE(s->codeEdit()->text(), codes[0]);
    QVERIFY(s->codeEdit()->isReadOnly());
    // Going back from the first entry must leave it on show, neither wrapping round to the last
    // nor going blank.
    s->previous();
    QCOMPARE(s->codeEdit()->text(), codes[0]);
    s->next();
    s->next();
    QCOMPARE(s->codeEdit()->text(), codes[1]);  // stops at the last
    s->first();
    QCOMPARE(s->codeEdit()->text(), codes[0]);
    keepShot(s, alias);

    // Add: each field is stored when it is left, Save ends the edit state.
    s->addEntry();
    QVERIFY(s->editing());
    QCOMPARE(s->button("Save")->isEnabled(), true);
    QCOMPARE(s->button("Close")->isEnabled(), false);
    QCOMPARE(s->codeEdit()->text(), QString());
    QTest::keyClicks(s->codeEdit(), "ALPHA");
    s->descriptionEdit()->setFocus();
    QCOMPARE(data::fieldText(table, codeField), QString("ALPHA"));  // stored on leaving
    QTest::keyClicks(s->descriptionEdit(), "First of all");
    keepShot(s, alias + "_add");
    // The description box still has the focus here, so its text has not been stored by leaving it.
    // saveEntry has to store the field being typed in as well.
    QVERIFY(s->saveEntry());
    QVERIFY(!s->editing() && s->codeEdit()->isReadOnly());
    QCOMPARE(data::fieldText(table, "desc"), QString("First of all"));
    // Two entries from init plus ALPHA.
    QCOMPARE(table->liveCount(), 3u);

    // Edit the current entry.
    s->editEntry();
    QVERIFY(s->editing());
    s->descriptionEdit()->selectAll();
    QTest::keyClicks(s->descriptionEdit(), "Changed");
    QVERIFY(s->saveEntry());
    QCOMPARE(data::fieldText(table, "desc"), QString("Changed"));

    // Text the table cannot hold is refused and nothing is stored.
    s->editEntry();
    s->codeEdit()->selectAll();
    s->codeEdit()->insert(QString::fromUtf8("\u2713 tick"));  // as typed: marks the field modified
    QVERIFY(!s->saveEntry());
    QVERIFY(s->editing());
    QVERIFY2(statusTexts().last().contains("cannot be stored"), qPrintable(statusTexts().join('|')));
    QCOMPARE(data::fieldText(table, codeField), QString("ALPHA"));
    // Puts the box back to the stored code and marks it untouched, so this save has nothing left
    // to refuse and ends the edit state.
    s->codeEdit()->setText("ALPHA");
    s->codeEdit()->setModified(false);
    QVERIFY(s->saveEntry());

    // Delete asks first; "No" keeps the entry, "Yes" removes it.
    s->first();
    // ALPHA sorts ahead of both "FEES" and "Auction Premium", so in either row the first entry is
    // the one just added.
    const QString firstCode = s->codeEdit()->text();
    // Answers are queued before the call, because deleteEntry asks its question while it runs.
    // After "No" the count stays at 3, after "Yes" it falls to 2.
    script_->answerMessage(MsgAnswer::No);
    s->deleteEntry();
    QCOMPARE(table->liveCount(), 3u);
    script_->answerMessage(MsgAnswer::Yes);
    s->deleteEntry();
    const Question q = script_->asked().last();
    QCOMPARE(q.text, QString("Are you sure you want to delete this entry?"));
    QCOMPARE(q.title, caption);
    QCOMPARE(q.buttons, MsgButtons::YesNo);
    QCOMPARE(q.defaultButton, 1);  // "No"
    QCOMPARE(table->liveCount(), 2u);
    // After a delete the screen must move to an entry that still exists, and the box and the
    // table's current record must agree on which one.
    QVERIFY(s->codeEdit()->text() != firstCode);
    QCOMPARE(s->codeEdit()->text(), data::fieldText(table, codeField));

    QVERIFY(testing::clickButton(s, "Close"));
    QTRY_VERIFY(!s->isVisible());
  }

  // ---- Expense entry

  void entryTexts() {
    // The screen is opened as "expense1" but works on the table with the alias "expense". The two
    // names are not interchangeable.
    auto* s = qobject_cast<ExpenseEntryScreen*>(openScreen("expense1"));
    QVERIFY(s);
    QCOMPARE(s->windowTitle(), QString("Expense Entry"));
    QCOMPARE(s->findChild<QLabel*>("title")->text(), QString("Expense Entry"));
    QVERIFY(!(s->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(s->property("helpContext").toInt(), 5100);
    QLabel* help = s->findChild<QLabel*>("helpLink");
    QCOMPARE(help->text(), QString("What is Expense entry?"));
    QCOMPARE(help->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(help, Qt::LeftButton);
    QVERIFY(helpWindow());
    QVERIFY2(helpWindow()->source().toString().endsWith("expenses.html"), qPrintable(helpWindow()->source().toString()));
    // The help viewer is a widget inside its own window, so the enclosing window is the one to
    // close before the test goes on.
    helpWindow()->window()->close();
    // Pairs of label and tool tip, compared letter for letter with what the screen shows. The
    // empty tip means that the expense number has none.
    const QList<QPair<QString, QString>> fields = {
        {"Expense Id", ""},
        {"Employee Id", "Enter the Employee ID if applicable"},
        {"Category", "Select the expense catgory from the list"},
        {"Expense Type", "Select the expense type from the list"},
        {"Purpose", "Enter the expense purpose"},
        {"Amount", "Enter the amount spent"},
        {"Description", "Enter a description of this expense"},
        {"Date Purchased", "Enter the date of this expense"},
        {"Date Submitted", "Enter the date the expense was submitted for reimbursement"},
        {"Advance Amt", "Enter any advance amount"},
        {"Payment Method", "Enter the payment method (check, cash, credit card, etc.)"}};
    for (const auto& [label, tip] : fields) {
      QLabel* found = nullptr;
      // Each control is reached through its label's buddy, so a label that is present but not tied
      // to a field fails too.
      for (auto* l : s->findChildren<QLabel*>())
        if (l->text() == label) found = l;
      QVERIFY2(found && found->buddy(), qPrintable(label));
      QCOMPARE(found->buddy()->toolTip(), tip);
    }
    // Entries in expense-number order from the first; the lists in code order.
    QCOMPARE(static_cast<QLineEdit*>(s->control("expenseid"))->text(), QString("1"));
    QCOMPARE(s->categoryList()->currentText(), QString("TRAVEL"));
    QCOMPARE(s->categoryList()->count(), 2);
    QCOMPARE(s->categoryList()->itemText(0), QString("FEES"));
    // Column 1 of the list's model holds the description that goes with the code in column 0.
    QCOMPARE(s->categoryList()->model()->index(0, 1).data().toString(), QString("Appraisal fees"));
    QCOMPARE(static_cast<QLineEdit*>(s->control("amtspent"))->text(), QString("$120.50"));
    // The expected text goes through dateText and not a literal, so the check does not depend on
    // the order of day and month in use.
    QCOMPARE(static_cast<QLineEdit*>(s->control("datepurch"))->text(), dateText(QDate(2026, 12, 1)));
    QCOMPARE(static_cast<QPlainTextEdit*>(s->control("purposeexp"))->toPlainText(), QString("Fair in Leeds"));
    keepShot(s, "expense1");
  }

  void addingAnEntry() {
    // A deleted entry's number is not given again.
    xbase::Table* e = t("expense");
    // Entry 7 is added and then deleted, which leaves 2 as the highest number still in use. The
    // next entry must get 8, not 3.
    ledger_->add({7, "FEES", "Shipping", 1, QDate(2026, 1, 1)});
    {
      // The block ends the life of this RecordEdit before the screen opens on the same table.
      data::RecordEdit d(e);
      QVERIFY(d.markDeleted().ok() && d.commit().ok());
    }
    auto* s = qobject_cast<ExpenseEntryScreen*>(openScreen("expense1"));
    showActive(s);
    s->addEntry();
    QVERIFY(s->editing());
    QVERIFY(!s->browseButton()->isEnabled());
    QCOMPARE(static_cast<QLineEdit*>(s->control("expenseid"))->text(), QString("8"));
    // The number is in the table already, before any save: Add creates the record at once, which
    // is why Cancel has to take it out again.
    QCOMPARE(e->getNumber("expenseid"), 8.0);
    // The new entry starts on the first code of each list.
    QCOMPARE(data::fieldText(e, "categoryid"), QString("FEES"));
    QCOMPARE(s->categoryList()->currentText(), QString("FEES"));
    QCOMPARE(data::fieldText(e, "expenstype"), QString("Auction Premium"));

    auto* amountBox = static_cast<QLineEdit*>(s->control("amtspent"));
    auto* dateBox = static_cast<QLineEdit*>(s->control("datepurch"));
    typeInto(s->control("employeeid"), "E-17");
    s->categoryList()->setCurrentIndex(1);
    // Changing the index from code does not emit activated, the signal a user's choice sends, so
    // the test sends it by hand. Index 1 is TRAVEL.
    emit s->categoryList()->activated(1);
    QCOMPARE(data::fieldText(e, "categoryid"), QString("TRAVEL"));
    typeInto(s->control("purposeexp"), "Insurance for the silver");
    typeInto(amountBox, "1,234.5");
    QCOMPARE(memo(e, "purposeexp"), QString("Insurance for the silver"));  // stored on leaving
    typeInto(dateBox, dateText(QDate(2026, 12, 24)));
    // Moving on to the date box stored the amount: "1,234.5" is 1234 dollars and 50 cents, so
    // 123450.
    QCOMPARE(amount(e, "amtspent"), Cents(123450));
    typeInto(s->control("advamount"), "100");
    typeInto(s->control("pymtmethod"), "Check");
    keepShot(s, "expense1_add");
    // The payment method was typed last and still has the focus, so it reaches the table through
    // this save.
    QVERIFY2(s->saveEntry(), qPrintable(statusTexts().join('|')));
    QVERIFY(!s->editing());
    QCOMPARE(data::fieldText(e, "employeeid"), QString("E-17"));
    QCOMPARE(amount(e, "amtspent"), Cents(123450));
    QCOMPARE(amount(e, "advamount"), Cents(10000));
    QCOMPARE(e->get("datepurch"), xbase::Value(toTableDate(QDate(2026, 12, 24))));
    QCOMPARE(data::fieldText(e, "pymtmethod"), QString("Check"));
    QCOMPARE(amountBox->text(), QString("$1,234.50"));
    // Saving must let go of the record, or other workstations could not edit it.
    QVERIFY(!e->isLocked(e->recno()));
  }

  // A mistaken Add can be taken back, by "Cancel" or Escape, even after
  // fields were typed and stored: no entry is left and the entry shown
  // before is current again.
  void cancellingAnAdd_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape") << true;
  }

  void cancellingAnAdd() {
    QFETCH(bool, escape);
    xbase::Table* e = t("expense");
    const std::uint32_t live = e->liveCount();
    auto* s = qobject_cast<ExpenseEntryScreen*>(openScreen("expense1"));
    showActive(s);
    // Starts from entry 2, so that coming back to it after Cancel cannot be mistaken for simply
    // going to the first entry.
    s->next();
    QCOMPARE(e->getNumber("expenseid"), 2.0);
    s->addEntry();
    QVERIFY(s->editing());
    QVERIFY(s->button("Cancel")->isEnabled());
    QVERIFY(!s->button("Close")->isEnabled());
    typeInto(s->control("employeeid"), "E-99");
    typeInto(s->control("pymtmethod"), "Cash");  // E-99 stored on leaving
    QCOMPARE(data::fieldText(e, "employeeid"), QString("E-99"));
    // The key goes to the field that has the focus, as it would for a user, and must take effect
    // from there.
    if (escape) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else s->button("Cancel")->click();
    QVERIFY(!s->editing());
    QCOMPARE(e->liveCount(), live);
    QCOMPARE(e->getNumber("expenseid"), 2.0);
    QCOMPARE(static_cast<QLineEdit*>(s->control("expenseid"))->text(), QString("2"));
    // "Cash" was typed but never stored. The box must show entry 2's own empty value again.
    QCOMPARE(static_cast<QLineEdit*>(s->control("pymtmethod"))->text(), QString());
    QVERIFY(!e->isLocked(e->recno()));
    QVERIFY(s->button("Close")->isEnabled() && !s->button("Cancel")->isEnabled());
    int seen = 0;
    // Looks through the table's records and not just the current one, in case the cancelled entry
    // was left behind elsewhere.
    MUST(data::forEachRecord(e, [&](xbase::Table& r) {
      seen += data::fieldText(&r, "employeeid") == QLatin1String("E-99");
      return true;
    }));
    QCOMPARE(seen, 0);
  }

  // Cancel after Edit drops what is being typed; fields already left stay.
  void cancellingAnEdit() {
    xbase::Table* e = t("expense");
    auto* s = qobject_cast<ExpenseEntryScreen*>(openScreen("expense1"));
    showActive(s);
    s->editEntry();
    typeInto(s->control("employeeid"), "E-5");
    // Moving here stores "E-5". "Not kept" is still in the box when Cancel comes, so it is the
    // part that gets dropped.
    typeInto(s->control("pymtmethod"), "Not kept");
    s->cancelEntry();
    QVERIFY(!s->editing());
    // Unlike Cancel after Add, this must not remove the entry.
    QCOMPARE(e->liveCount(), 2u);
    QCOMPARE(data::fieldText(e, "employeeid"), QString("E-5"));
    QCOMPARE(data::fieldText(e, "pymtmethod"), QString());
    QVERIFY(!e->isLocked(e->recno()));
  }

  // A value the field cannot hold is refused with a message, nothing of it
  // is stored and the edit state goes on until it is mended.
  void refusedValues_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("amount with letters") << "amtspent" << "12abc" << "not an amount";
    // One cent above 999,999,999.99, the largest amount the field takes.
    QTest::newRow("amount above the width") << "amtspent" << "1,000,000,000.00" << "too large";
    QTest::newRow("advance with three decimals") << "advamount" << "1.005" << "two decimals";
    // Swapping digits in a valid date keeps the row right for any order of day and month: "28"
    // occurs once in the text, so just the day turns into 31.
    QTest::newRow("31st of February") << "datepurch" << dateText(QDate(2026, 2, 28)).replace("28", "31") << "has 28 days";
    QTest::newRow("date in a wrong form") << "datesubmit" << "24.12" << "is not a date";
    // The year 2027 contains neither "12" nor "15", so the swaps touch only month and day and give
    // month 13, day 45. The message must name the month, although the day is out of range as well.
    QTest::newRow("month 13, day 45") << "datepurch"
                                      << dateText(QDate(2027, 12, 15)).replace("12", "13").replace("15", "45")
                                      << "there is no month 13";
    QTest::newRow("two-digit year") << "datepurch" << dateText(QDate(2026, 2, 1)).replace("2026", "26") << "four digits";
  }

  void refusedValues() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    xbase::Table* e = t("expense");
    // Read before the screen opens, while the table stands on entry 1, to prove later that a
    // refused value left the field as it was.
    const xbase::Value before = e->get(field.toLatin1().constData());
    auto* s = qobject_cast<ExpenseEntryScreen*>(openScreen("expense1"));
    showActive(s);
    s->editEntry();
    auto* box = static_cast<QLineEdit*>(s->control(field));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, typed);
    s->control("pymtmethod")->setFocus();  // leaving the field
    QVERIFY2(statusTexts().join('|').contains(reason), qPrintable(statusTexts().join('|')));
    // The reason stays on the screen, not only in a passing status message.
    QVERIFY(s->notice()->isVisible());
    QVERIFY2(s->notice()->text().contains(reason), qPrintable(s->notice()->text()));
    // The focus has just been moved to the payment method and may come back only once events have
    // run, so the check is repeated until it does.
    QTRY_COMPARE(QApplication::focusWidget(), box);  // the field keeps the focus
    if (QTest::currentDataTag() == QByteArray("month 13, day 45")) keepShot(s, "expense1_bad_date");
    // Saving must not be a way round the check: the same value is refused again and the edit state
    // goes on.
    QVERIFY(!s->saveEntry());
    QVERIFY(s->editing());
    QCOMPARE(e->get(field.toLatin1().constData()), before);
    // Mended, it is stored.
    box->selectAll();
    // A value that fits the kind of field: a valid date for the date fields, otherwise 7.25, read
    // back as 725 cents.
    QTest::keyClicks(box, field.startsWith("date") ? dateText(QDate(2026, 2, 28)) : QString("7.25"));
    QVERIFY(s->saveEntry());
    QVERIFY(!s->notice()->isVisible());
    if (field.startsWith("date"))
      QCOMPARE(e->get(field.toLatin1().constData()), xbase::Value(toTableDate(QDate(2026, 2, 28))));
    else
      QCOMPARE(amount(e, field.toLatin1().constData()), Cents(725));
  }

  // An entry keeps a code deleted from its list, and shows it.
  void deletedCategoryStaysOnTheEntry() {
    xbase::Table* c = t("expcat");
    // TRAVEL is the last category in code order, so the bottom record is the one entry 1 uses. The
    // next check confirms it before the record is deleted.
    QVERIFY(c->goBottom().ok());
    QCOMPARE(data::fieldText(c, "categoryid"), QString("TRAVEL"));
    {
      data::RecordEdit d(c);
      QVERIFY(d.markDeleted().ok() && d.commit().ok());
    }
    auto* s = qobject_cast<ExpenseEntryScreen*>(openScreen("expense1"));
    QCOMPARE(s->categoryList()->currentText(), QString("TRAVEL"));
    QCOMPARE(s->categoryList()->model()->index(s->categoryList()->currentIndex(), 1).data().toString(),
             QString("(no longer in the list)"));
    s->next();
    QCOMPARE(s->categoryList()->currentText(), QString("FEES"));
    QCOMPARE(s->categoryList()->count(), 1);  // the stray code went with its entry
    s->previous();
    // Showing the entry must not write another code into it, though its own is no longer in the
    // list.
    QCOMPARE(data::fieldText(t("expense"), "categoryid"), QString("TRAVEL"));
  }

  // ---- The grid

  void gridWritesStraightIntoTheEntries() {
    auto* s = qobject_cast<ExpenseEntryScreen*>(openScreen("expense1"));
    s->next();  // entry 2
    xbase::Table* e = t("expense");
    // Queued before browse, because the dialog is modal: this function runs while browse is still
    // waiting, and has to close the dialog itself or browse would not return.
    script_->answerModal([&](QDialog* d) {
      auto* g = qobject_cast<ExpenseGridDialog*>(d);
      QVERIFY(g);
      QCOMPARE(g->windowTitle(), QString("Browse Expenses"));
      QStringList headers;
      for (int c = 0; c < g->model()->columnCount(); ++c)
        headers << g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      QCOMPARE(headers, (QStringList{"Expense ID", "Employee ID", "Collection Name", "Category", "Expense Type",
                                     "Purpose", "Amount", "Description", "Date", "Date Submitted", "Advance Amt",
                                     "Payment Method"}));
      QCOMPARE(g->model()->rowCount(), 2);
      QVERIFY(g->grid()->showGrid());
      QVERIFY(g->grid()->verticalHeader()->isVisible());  // the record marker column
      QVERIFY(g->splitter()->count() == 2);
      QCOMPARE(g->model()->index(0, 6).data().toString(), QString("$120.50"));
      // Column 0 is the expense number, which identifies the entry and must not be typed over.
      QVERIFY(!(g->model()->flags(g->model()->index(0, 0)) & Qt::ItemIsEditable));
      // Cells write at once; the entry screen's entry stays current.
      QVERIFY(g->model()->setData(g->model()->index(0, 2), "Coins"));
      QVERIFY(g->model()->setData(g->model()->index(0, 6), "$99.99"));
      // Row 1 is entry 2, the one on the entry screen, so the screen must read its fields afresh
      // once the grid closes.
      QVERIFY(g->model()->setData(g->model()->index(1, 5), "Two lines\nof purpose"));
      // Moves the shared table to entry 1 behind the screen's back. The screen must still show
      // entry 2 after browse returns.
      QVERIFY(e->go(g->model()->recnoAt(0)).ok());
      QCOMPARE(data::fieldText(e, "app_id"), QString("Coins"));
      QCOMPARE(amount(e, "amtspent"), Cents(9999));
      // A value the field cannot hold is refused, nothing written.
      QVERIFY(!g->model()->setData(g->model()->index(0, 8), "13/45/2026"));
      QVERIFY(!g->model()->setData(g->model()->index(0, 10), "lots"));
      QVERIFY(!g->model()->setData(g->model()->index(0, 1), "a name far too long for the field"));
      QCOMPARE(e->get("datepurch"), xbase::Value(toTableDate(QDate(2026, 12, 1))));
      QCOMPARE(g->model()->index(0, 8).data().toString(), dateText(QDate(2026, 12, 1)));
      g->resize(700, 300);
      keepShot(g, "expgrid");
      QTest::keyClick(g, Qt::Key_Escape);
    });
    s->browse();
    QCOMPARE(static_cast<QLineEdit*>(s->control("expenseid"))->text(), QString("2"));
    QCOMPARE(static_cast<QPlainTextEdit*>(s->control("purposeexp"))->toPlainText(), QString("Two lines\nof purpose"));
    s->first();
    QCOMPARE(static_cast<QLineEdit*>(s->control("amtspent"))->text(), QString("$99.99"));
    // One notice for each of the three refused cells and none for the cells that were accepted.
    QCOMPARE(statusTexts().size(), 3);
  }
};

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ScreensTest)
#include "expenses_screens_test.moc"
