// The kept rows of the grids that read only the rows in view: a row is read
// once while it is kept, a row that is not there is neither kept nor
// counted, and past the limit the rows are read again.
#include <QTest>

#include "data/readrows.h"

using lumivel::data::ReadRows;

class ReadRowsTest : public QObject {
  Q_OBJECT
 private slots:
  void keepsCountsAndDropsPastTheLimit() {
    ReadRows<int> rows(2);
    int reads = 0;
    auto value = [&](int r) {
      const int* v = rows.find(r);
      if (!v) v = rows.read(r, [&](int* out) {
        ++reads;
        *out = r * 10;
        return r >= 0;
      });
      return v ? *v : -1;
    };
    QCOMPARE(value(1), 10);
    QCOMPARE(value(1), 10);
    QCOMPARE(reads, 1);
    QCOMPARE(value(-1), -1);  // not there: asked, not kept, not counted
    QVERIFY(!rows.find(-1));
    QCOMPARE(rows.rowsRead(), 1);

    QCOMPARE(value(2), 20);
    QCOMPARE(value(3), 30);  // three kept: one over the limit
    QCOMPARE(rows.rows().size(), 3);
    QCOMPARE(value(4), 40);  // so the next read starts afresh
    QCOMPARE(rows.rows().size(), 1);
    QCOMPARE(value(1), 10);
    QCOMPARE(reads, 6);
    QCOMPARE(rows.rowsRead(), 5);

    rows.remove(1);
    QVERIFY(!rows.find(1));
    QVERIFY(rows.find(4));
    rows.clear();
    QVERIFY(!rows.find(4));
    QCOMPARE(rows.rowsRead(), 5);  // clear() keeps the count; reset() starts it again
    rows.reset();
    QCOMPARE(rows.rowsRead(), 0);
  }
};

QTEST_MAIN(ReadRowsTest)
#include "data_readrows_test.moc"
