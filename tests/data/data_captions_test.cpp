// The one caption rule of labelled fields, over stored label values.
#include <QTest>

#include "data/captions.h"
#include "platform/globals.h"

using namespace lumivel;
using data::CaptionForm;

// Checks how a label's stored text becomes a caption, first on given strings through captionFor,
// then by field name through fieldCaption with no table open. Qt Test runs rule() once for each
// row that rule_data() adds.
class CaptionsTest : public QObject {
  Q_OBJECT
 private slots:
  // The colon is added without looking at the text, so "Metal:" becomes "Metal::". Fifteen is the
  // width of the labels fields, hence the full-width and all-blank rows.
  void rule_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("beforeField");
    QTest::newRow("empty: default") << "" << "Material" << "Material:";
    QTest::newRow("only blanks: default") << "               " << "Material" << "Material:";
    QTest::newRow("trimmed") << "  Metal   " << "Metal" << "Metal:";
    QTest::newRow("15 characters kept whole") << "Metal and alloy" << "Metal and alloy" << "Metal and alloy:";
    QTest::newRow("inner blanks kept") << "Base  metal" << "Base  metal" << "Base  metal:";
    QTest::newRow("control characters dropped") << "Me\ttal\r\n" << "Metal" << "Metal:";
    QTest::newRow("only control characters: default") << "\x01\n\x7f" << "Material" << "Material:";
    QTest::newRow("owner's colon kept") << "Metal:" << "Metal:" << "Metal::";
  }
  void rule() {
    QFETCH(QString, stored);
    QFETCH(QString, plain);
    QFETCH(QString, beforeField);
    QCOMPARE(data::captionFor(stored, "Material", CaptionForm::Plain), plain);
    QCOMPARE(data::captionFor(stored, "Material", CaptionForm::BeforeField), beforeField);
  }

  // Without an open labels table every field shows its default; the names
  // of the labels fields are matched without case.
  void defaultsWithoutATable() {
    // Must come before the lookups: with no workspace there is no labels table to read, so the
    // defaults answer.
    globals().workspace = nullptr;
    const std::pair<const char*, const char*> cases[] = {
        {"desc", "Description:"}, {"measure", "Measurements:"}, {"inscript", "Inscription:"},
        {"FLEX8", "Flex Field 8:"}, {"cat", "Category:"},        {"scat", "Subcategory:"}};
    for (const auto& [field, caption] : cases)
      QCOMPARE(data::fieldCaption(field, CaptionForm::BeforeField), QString(caption));
    // QString() equals any empty string here, so this checks for an empty caption, not
    // specifically a null one.
    QCOMPARE(data::fieldCaption("descriptio", CaptionForm::Plain), QString());  // an object field, not a label
  }
};

QTEST_MAIN(CaptionsTest)
#include "data_captions_test.moc"
