// Searches over a small collection: text and amount conditions, how the
// rows combine, hostile terms, deleted objects, order and the query log.
#include <QDir>
#include <QFile>
#include <QTest>

#include "platform/dbftext.h"
#include "search/query.h"
#include "search_fixture.h"
#include "../status_check.h"

using namespace lumivel;
using namespace lumivel::search;
using searchfixture::Collection;
using searchfixture::Obj;

namespace {

Condition text(const char* field, const QString& value) { return {field, "Contains", value, 0}; }
Condition amount(const char* field, const char* op, double v) { return {field, op, {}, v}; }

std::vector<int> found(const Query& q) {
  std::unique_ptr<SearchResult> results;
  const xbase::Status s = runSearch(q, &results);
  if (!s.ok()) qWarning("%s", s.toString().c_str());
  return searchfixture::serials(results.get());
}

Query single(const Condition& c) { return Query{{c}, {}}; }

}  // namespace

class SearchQueryTest : public QObject {
  Q_OBJECT
 private slots:
  void textConditions_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("match");
    QTest::newRow("blanks around the value") << "Sterling Silver" << "  silver  " << true;
    QTest::newRow("inside a word") << "Signed in Ink" << "ink" << true;
    QTest::newRow("hyphen is not a blank") << "silver-plate" << "silver plate" << false;
    QTest::newRow("inner blanks count") << "silver plate" << "silver  plate" << false;
    QTest::newRow("empty value") << "anything" << "" << false;
    QTest::newRow("all blanks") << "anything" << "   " << false;
    QTest::newRow("accented capitals") << "Émail cloisonné" << "ÉMAIL CLOISONNÉ" << true;
    QTest::newRow("not storable") << "Silver" << "Silver \u4e2d" << false;
    QTest::newRow("end of a long memo") << QString(70000, 'x') + "needle" << "NEEDLE" << true;
  }
  void textConditions() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, match);
    Collection c;
    c.add({{{"material", toDbf(stored)}}, {}});
    c.add({{{"material", "unrelated"}}, {}});
    QCOMPARE(found(single(text("material", typed))), match ? std::vector<int>{1} : std::vector<int>{});
  }

  // A term is a value: whatever it holds, only objects whose field contains
  // it literally are found.
  void hostileTermsAreSearchedLiterally_data() {
    QTest::addColumn<QString>("term");
    for (const char* t : {"Tom's \"best\"", "\") OR .T. OR (\"", "') OR .T. OR ('", "]+[", "[x]",
                          "a AND b", "x OR y", ".T.", "NOT", "&macro", "ATC(\"a\",b)", "%_*",
                          "\\", "' \" ]", "1=1", "\"\"", "ALLTRIM(material)"})
      QTest::newRow(t) << QString::fromUtf8(t);
  }
  void hostileTermsAreSearchedLiterally() {
    QFETCH(QString, term);
    Collection c;
    c.add({{{"material", "plain silver cup"}}, {}});
    c.add({{{"material", "before " + term.toStdString() + " after"}}, {}});
    c.add({{{"material", "a b x y"}}, {}});
    QCOMPARE(found(single(text("material", term))), std::vector<int>{2});
    // The same term in a row of a three-condition search.
    Query q{{text("maker", "nothing here"), text("material", term), amount("value", "=", 0)},
            {"OR", "AND"}};
    QCOMPARE(found(q), std::vector<int>{2});
    // ...and in the selection text of the log, as one literal.
    const QString sql = selectionText(single(text("material", term)));
    QVERIFY2(sql.count("ATC(") == 1 + QString(term).count("ATC("), qPrintable(sql));
  }

  void amountConditions_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("amount");
    QTest::addColumn<std::vector<int>>("expected");
    // Objects: 1 value 100.00, 2 value 100.01, 3 value 0, 4 never filled in, 5 value 99.99
    QTest::newRow("> 100") << ">" << 100.0 << std::vector<int>{2};
    QTest::newRow("<> 100") << "<>" << 100.0 << std::vector<int>{2, 3, 4, 5};
    QTest::newRow("= 0 takes blanks") << "=" << 0.0 << std::vector<int>{3, 4};
    QTest::newRow("< 100") << "<" << 100.0 << std::vector<int>{3, 4, 5};
    QTest::newRow("two decimals") << "=" << 99.994 << std::vector<int>{5};
    QTest::newRow("rounds to cents") << "=" << 100.004 << std::vector<int>{1};
  }
  void amountConditions() {
    QFETCH(QString, op);
    QFETCH(double, amount);
    QFETCH(std::vector<int>, expected);
    Collection c;
    c.add({{}, {{"value", 100.0}}});
    c.add({{}, {{"value", 100.01}}});
    c.add({{}, {{"value", 0.0}}});
    c.add({});
    c.add({{}, {{"value", 99.99}}});
    QCOMPARE(found(single({"value", op, {}, amount})), expected);
    // cost works the same way
    QCOMPARE(found(single({"cost", "=", {}, 0})).size(), std::size_t(5));
  }

  // Every join pattern of 2, 3 and 4 rows and every mix of text and amount
  // rows, against AND-over-OR evaluated from each row's own result.
  void combinationRule() {
    Collection c;
    // Object b (0..15): for row i the text field holds "k<i>" when bit i is set.
    const char* textField[] = {"material", "maker", "title", "flex8"};
    for (int b = 0; b < 16; ++b) {
      Obj o;
      for (int i = 0; i < 4; ++i) o.text[textField[i]] = (b >> i & 1) ? "has K" + std::to_string(i) : "none";
      o.number["value"] = b * 10;
      o.number["cost"] = (b % 4) * 50;
      c.add(o);
    }
    const Condition textRow[] = {text("material", "k0"), text("maker", "k1"), text("title", "k2"),
                                 text("flex8", "k3")};
    const Condition amountRow[] = {amount("value", ">", 70), amount("cost", "=", 50),
                                   amount("value", "<", 40), amount("cost", "<>", 100)};
    // Each row's own result for object b (serialno b + 1).
    auto passes = [](bool isAmount, int row, int b) {
      if (!isAmount) return bool(b >> row & 1);
      switch (row) {
        case 0: return b * 10 > 70;
        case 1: return (b % 4) * 50 == 50;
        case 2: return b * 10 < 40;
        default: return (b % 4) * 50 != 100;
      }
    };
    int cases = 0;
    for (int k = 2; k <= 4; ++k) {
      for (int kinds = 0; kinds < (1 << k); ++kinds) {
        for (int joins = 0; joins < (1 << (k - 1)); ++joins) {
          Query q;
          QString pattern;
          for (int r = 0; r < k; ++r) {
            const bool a = kinds >> r & 1;
            q.rows.push_back(a ? amountRow[r] : textRow[r]);
            pattern += QString(a ? "A" : "T");
            if (r > 0) {
              q.joins << ((joins >> (r - 1) & 1) ? "OR" : "AND");
              pattern += " " + q.joins.last() + " ";
            }
          }
          std::vector<int> expected;
          for (int b = 0; b < 16; ++b) {
            // Sum of products: OR splits the rows into groups of ANDs.
            bool any = false, all = true;
            for (int r = 0; r < k; ++r) {
              if (r > 0 && q.joins[r - 1] == "OR") {
                any = any || all;
                all = true;
              }
              all = all && passes(kinds >> r & 1, r, b);
            }
            if (any || all) expected.push_back(b + 1);
          }
          QVERIFY2(found(q) == expected, qPrintable(pattern));
          ++cases;
        }
      }
    }
    QVERIFY(cases > 0);
  }

  void precedenceExamples() {
    Collection c;
    c.add({{{"material", "one"}}, {}});                                   // only c1
    c.add({{{"maker", "two"}}, {}});                                      // only c2
    c.add({{{"maker", "two"}, {"title", "three"}}, {}});                  // c2 and c3
    c.add({{{"material", "one"}, {"maker", "two"}}, {}});                 // c1 and c2
    c.add({{{"title", "three"}, {"flex1", "four"}}, {}});                 // c3 and c4
    const Condition c1 = text("material", "one"), c2 = text("maker", "two"),
                    c3 = text("title", "three"), c4 = text("flex1", "four");
    QCOMPARE(found({{c1, c2, c3}, {"OR", "AND"}}), (std::vector<int>{1, 3, 4}));
    QCOMPARE(found({{c1, c2, c3}, {"AND", "OR"}}), (std::vector<int>{3, 4, 5}));
    QCOMPARE(found({{c1, c2, c3, c4}, {"AND", "OR", "AND"}}), (std::vector<int>{4, 5}));
    QCOMPARE(found({{c1, c2, c3, c4}, {"OR", "AND", "OR"}}), (std::vector<int>{1, 3, 4, 5}));
  }

  void allTextFieldsCoversItsList() {
    Collection c;
    c.add({{{"flex8", "zebra"}}, {}});
    c.add({{{"subcat", "zebra"}}, {}});
    c.add({{{"location", "zebra"}, {"id_own", "zebra"}}, {}});
    c.add({{{"category", "Zebra"}}, {}});
    c.add({{{"descriptio", "a zebra"}}, {}});
    QCOMPARE(found(single(text("all", "ZEBRA"))), (std::vector<int>{1, 2, 4, 5}));
    QCOMPARE(allTextFields().size(), std::size_t(23));
  }

  void deletedObjectsAndOrder() {
    Collection c;
    c.add({{{"app_id", "B"}, {"material", "silver"}}, {}});
    c.add({{{"app_id", "A"}, {"material", "silver"}}, {}});
    c.add({{{"app_id", "A"}, {"material", "silver"}}, {}, true});
    c.add({{{"material", "silver"}}, {}});
    c.add({{{"app_id", "A"}, {"material", "silver"}}, {}});
    // The object table keeps its place and order.
    MUST(c.object()->setOrder("id"));
    MUST(c.object()->go(4));
    QCOMPARE(found(single(text("material", "silver"))), (std::vector<int>{4, 2, 5, 1}));
    QCOMPARE(found(single(amount("value", "=", 0))), (std::vector<int>{4, 2, 5, 1}));
    QCOMPARE(c.object()->recno(), 4u);
    QCOMPARE(c.object()->order(), std::string("ID"));
  }

  void resultsHoldEveryField() {
    Collection c;
    c.add({{{"material", "silver"}, {"descriptio", "A long description"}, {"category", "Coins"}},
           {{"value", 12.5}}});
    std::unique_ptr<SearchResult> results;
    QVERIFY(runSearch(single(text("material", "silver")), &results).ok());
    const xbase::Cursor* r = results->read(0);
    QVERIFY(r);
    QCOMPARE(r->fields().size(), c.object()->fields().size());
    std::string memo;
    QVERIFY(r->readMemo("descriptio", &memo).ok());
    QCOMPARE(memo, std::string("A long description"));
    QCOMPARE(r->trimmed("category"), std::string("Coins"));
    QCOMPARE(r->getNumber("value"), 12.5);
  }

  // What a result shows when objects change after the search. Open
  // exclusively, nobody else can change them while a screen shows the
  // result, which reads the records where they are: the rows stay the same
  // objects in the same order, an object deleted since is still there as
  // it was, an object added since is not, and an edit shows. Shared,
  // another workstation may change them: the result is a snapshot that
  // shows every object as the search found it.
  void resultAfterObjectsChange_data() {
    QTest::addColumn<bool>("shared");
    QTest::newRow("exclusive: the records themselves") << false;
    QTest::newRow("shared: a snapshot") << true;
  }
  void resultAfterObjectsChange() {
    QFETCH(bool, shared);
    Collection c;
    c.add({{{"app_id", "B"}, {"material", "silver"}, {"category", "Coins"}}, {}});
    c.add({{{"app_id", "A"}, {"material", "silver"}, {"category", "Art"}}, {}});
    c.add({{{"material", "gold"}}, {}});
    c.add({{{"app_id", "A"}, {"material", "silver"}, {"category", "Coins"}}, {}});
    if (shared) c.reopen(xbase::OpenMode::Shared);
    std::unique_ptr<SearchResult> results;
    QVERIFY(runSearch(single(text("material", "silver")), &results).ok());
    QCOMPARE(results->isSnapshot(), shared);
    QCOMPARE(searchfixture::serials(results.get()), (std::vector<int>{2, 4, 1}));

    // Object 4 is edited, object 2 deleted and a silver object added, by
    // this program (exclusive) or another workstation (shared).
    std::unique_ptr<xbase::Table> other;
    xbase::Table* t = c.object();
    if (shared) {
      MUST(xbase::Table::open(c.folder() + "object.dbf", xbase::OpenMode::Shared, &other));
      t = other.get();
    }
    MUST(t->setOrder(""));
    MUST(t->go(4));
    if (shared) MUST(t->lockCurrent());
    MUST(t->replace("material", std::string("silver, now gilt")));
    MUST(t->replace("category", std::string("Art")));
    MUST(t->go(2));
    if (shared) MUST(t->lockCurrent());
    MUST(t->markDeleted());
    MUST(t->appendBlank());
    MUST(t->replace("serialno", 5.0));
    MUST(t->replace("material", std::string("silver")));
    if (shared) MUST(t->unlockAll());
    MUST(t->flush());

    QCOMPARE(searchfixture::serials(results.get()), (std::vector<int>{2, 4, 1}));
    const xbase::Cursor* deleted = results->read(0);
    QVERIFY(deleted);
    std::string memo;
    MUST(deleted->readMemo("material", &memo));
    QCOMPARE(memo, std::string("silver"));
    QCOMPARE(deleted->trimmed("category"), std::string("Art"));
    const xbase::Cursor* edited = results->read(1);
    QVERIFY(edited);
    MUST(edited->readMemo("material", &memo));
    QCOMPARE(memo, shared ? std::string("silver") : std::string("silver, now gilt"));
    QCOMPARE(edited->trimmed("category"), shared ? std::string("Coins") : std::string("Art"));
    // The next search sees the changes.
    QCOMPARE(found(single(text("material", "silver"))), (std::vector<int>{5, 4, 1}));  // 5 has no app_id

    // A collection closed under an exclusive result takes its rows away
    // (the snapshot keeps its own).
    c.close();
    QCOMPARE(results->count(), 3);
    QCOMPARE(results->table() != nullptr, shared);
    QCOMPARE(results->read(1) != nullptr, shared);
    QCOMPARE(results->serialno(2), shared ? 1 : 0);
  }

  void subcaseLabels_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QString>("label");
    const char* cases[][2] = {{"T", "Subquery 1"}, {"A", "Subquery 3"},
                              {"TT", "Subcase 1"},  {"TA", "Subcase 2"},  {"AT", "Subcase 7"},  {"AA", "Subcase 8"},
                              {"TTT", "Subcase 1"}, {"TTA", "Subcase 3"}, {"TAA", "Subcase 6"}, {"AAA", "Subcase 10"},
                              {"TAT", "Subcase 13"}, {"AAT", "Subcase 17"}, {"ATT", "Subcase 18"}, {"ATA", "Subcase 21"},
                              {"AAAA", "Subcase 1"}, {"TTTT", "Subcase 81"}, {"TAAA", "Subcase 55"},
                              {"ATAA", "Subcase 19"}, {"AAAT", "Subcase 3"}, {"AATA", "Subcase 7"}};
    for (auto& row : cases) QTest::newRow(row[0]) << row[0] << row[1];
  }
  void subcaseLabels() {
    QFETCH(QString, kinds);
    QFETCH(QString, label);
    Query q;
    for (QChar k : kinds) {
      q.rows.push_back(k == 'A' ? amount("cost", "=", 1) : text("title", "x"));
      if (q.rows.size() > 1) q.joins << "AND";
    }
    QCOMPARE(subcaseLabel(q), label);
    QCOMPARE(queryLabel(q), kinds.size() == 1 ? QString("Query 1") : QString("Query 2"));
  }
  void allTextLabel() { QCOMPARE(subcaseLabel(single(text("all", "x"))), QString("All Text")); }

  void queryLogWhenOpen() {
    Collection c;
    c.add({{{"material", "silver"}}, {{"value", 150}}});
    const std::string log = c.folder() + "sqllog";
    using xbase::FieldType;
    searchfixture::check(xbase::Table::create(
        log, {{"appraiser", FieldType::Character, 30}, {"date", FieldType::DateTime},
              {"query", FieldType::Character, 10}, {"sql", FieldType::Memo},
              {"subquery", FieldType::Character, 12}, {"var1", FieldType::Character, 1},
              {"var2", FieldType::Character, 1}, {"var3", FieldType::Character, 1}}));
    searchfixture::check(c.workspace().use(log + ".dbf", xbase::OpenMode::Exclusive, "sql_log"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Query q{{text("material", "Sil\"ver'[x]"), amount("value", ">", 100), text("maker", "x")}, {"OR", "AND"}};
    found(q);
    xbase::Table* t = c.table("sql_log");
    QCOMPARE(t->liveCount(), 1u);
    QVERIFY(t->goTop().ok());
    QCOMPARE(t->trimmed("query"), std::string("Query 2"));
    QCOMPARE(t->trimmed("subquery"), std::string("Subcase 13"));
    QCOMPARE(t->trimmed("var1") + t->trimmed("var2") + t->trimmed("var3"), std::string("CNC"));
    QCOMPARE(t->trimmed("appraiser"), std::string());
    const std::string sql = t->getMemo("sql");
    for (const char* part : {"\"SIL\"+CHR(34)+\"VER'[X]\"", "value > 100.00", "OR", "AND", "maker", "material"})
      QVERIFY2(sql.find(part) != std::string::npos, sql.c_str());
    const auto when = std::get<xbase::DateTime>(t->get("date"));
    QVERIFY(when.julian >= xbase::Date::fromYmd(before.date().year(), before.date().month(), before.date().day()).julian);
    // One condition: Query 1, a row not in use counts as text.
    found(single(amount("cost", "=", 0)));
    QCOMPARE(t->liveCount(), 2u);
    QVERIFY(t->goBottom().ok());
    QCOMPARE(t->trimmed("query"), std::string("Query 1"));
    QCOMPARE(t->trimmed("subquery"), std::string("Subquery 3"));
    QCOMPARE(t->trimmed("var1") + t->trimmed("var2") + t->trimmed("var3"), std::string("NCC"));
  }

  void noLogLeavesNoTrace() {
    Collection c;
    c.add({{{"material", "silver"}}, {}});
    const QStringList before = QDir(QString::fromStdString(c.folder())).entryList(QDir::Files);
    QCOMPARE(found(single(text("material", "silver"))), std::vector<int>{1});
    QCOMPARE(QDir(QString::fromStdString(c.folder())).entryList(QDir::Files), before);
    QVERIFY(!c.workspace().used("sql_log"));
  }

  void noCollection() {
    globals().workspace = nullptr;
    std::unique_ptr<SearchResult> results;
    QVERIFY(!runSearch(single(text("material", "x")), &results).ok());
    QVERIFY(!results);
  }

  // A memo that cannot be read does not stop the search: the other objects
  // are still found and the failure is kept for the screen to report.
  void damagedMemo() {
    Collection c;
    c.add({{{"material", "silver one"}}, {}});
    c.add({{{"material", "silver two"}}, {}});
    c.workspace().closeAll();
    globals().workspace = nullptr;
    {
      // The first memo block sits right after the 512-byte header: give it
      // a length far beyond the file.
      QFile fpt(QString::fromStdString(c.folder()) + "object.fpt");
      QVERIFY(fpt.open(QIODevice::ReadWrite));
      QVERIFY(fpt.seek(512 + 4));
      QCOMPARE(fpt.write(QByteArray("\x7f\xff\xff\xff", 4)), qint64(4));
    }
    c.open();
    xbase::Table* t = c.object();
    SearchRun run(t, Matcher(single(text("material", "silver")), *t));
    std::unique_ptr<SearchResult> results;
    QVERIFY(run.finish(&results).ok());
    QCOMPARE(searchfixture::serials(results.get()), std::vector<int>{2});
    QVERIFY(run.error().is(xbase::Err::MemoDamaged));
  }

  // A screen runs the search a slice at a time; the table stays where the
  // screens had it between slices.
  void slicedRunKeepsThePointer() {
    Collection c;
    for (int i = 0; i < 10; ++i) c.add({{{"material", i % 3 == 0 ? "silver" : "gold"}}, {}});
    xbase::Table* t = c.object();
    QVERIFY(t->go(7).ok());
    SearchRun run(t, Matcher(single(text("material", "silver")), *t));
    int slices = 0;
    while (!run.step(3)) {
      ++slices;
      QCOMPARE(t->recno(), 7u);
    }
    QCOMPARE(slices, 3);
    QCOMPARE(run.found(), std::size_t(4));
    std::unique_ptr<SearchResult> results;
    QVERIFY(run.finish(&results).ok());
    QCOMPARE(searchfixture::serials(results.get()), (std::vector<int>{1, 4, 7, 10}));
  }
};

QTEST_MAIN(SearchQueryTest)
#include "search_query_test.moc"
