#include <QTest>
class T : public QObject { Q_OBJECT };
QTEST_MAIN(T)
#include "expenses_report_test.moc"
