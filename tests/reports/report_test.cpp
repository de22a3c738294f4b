// The report engine, checked through the text of the PDFs it writes
// (pdftotext -layout), page by page.

#include <cmath>

#include <QDir>
#include <QPdfWriter>
#include <QPainter>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>

#include "errors/errhand.h"
#include "platform/dates.h"
#include "platform/paths.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "engine_p.h"
#include "reports/report.h"
#include "reports/rowsource.h"
#include "xbase/table.h"

using namespace reports;

namespace {

// The directory is compiled in through LUMIVEL_SOURCE_DIR. That macro has to expand to a string
// literal, because it is joined here to the literal after it inside QStringLiteral.
QString sourceDefinitions() { return QStringLiteral(LUMIVEL_SOURCE_DIR "/installation/reports"); }

// The text of each page of a PDF.
QStringList pdfPages(const QString& pdf) {
  // Runs pdftotext, which must be on the PATH, with "-" as output file so that the text arrives on
  // standard output. It ends every page with a form feed, and the text is split there.
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  // A tool that does not start, hangs or fails yields one marker page instead of an empty list, so
  // the comparison in the calling test fails with a text that names the cause.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QStringLiteral("<pdftotext failed>")};
  QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
  // Two pages arrive as "one\ftwo\f" and split into three pieces, the last of them empty. Only
  // that one piece is dropped, so a page that is really blank at the end of the PDF still counts.
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// Lines of text with runs of blanks squeezed, blank lines dropped.
QStringList squeezedLines(const QString& page) {
  // The blanks that -layout puts between columns shrink to one, so "vase      10.50" compares as
  // "vase 10.50". Horizontal positions and vertical gaps are lost here; tests that need them read
  // the raw page text or pdftotext -bbox instead.
  QStringList out;
  for (QString l : page.split(QLatin1Char('\n'))) {
    l = l.simplified();
    if (!l.isEmpty()) out << l;
  }
  return out;
}

// Parses a definition given as text. On an error the warning shows the reason and the returned
// pointer stays null, which callers check with QVERIFY(def). The name is what later error reports
// give as their file, as previewRefusesUnknownField shows with objects.rpt.
std::shared_ptr<const Definition> parse(const QString& text, const QString& name = QStringLiteral("test.rpt")) {
  std::shared_ptr<const Definition> def;
  const ReportStatus st = parseDefinition(text, name, &def);
  if (!st) qWarning("%s", qPrintable(st.toString()));
  return def;
}

// Index of the first line containing `what` at or after `from`; -1 if none.
int findLine(const QStringList& lines, const QString& what, int from = 0) {
  // A substring is enough for a match, unlike QStringList::contains, which wants the whole line. A
  // start beyond the end gives -1 because the loop body is never entered.
  for (int i = from; i < lines.size(); ++i)
    if (lines[i].contains(what)) return i;
  return -1;
}

// Each test parses a small definition, fills a MemoryRowSource or opens a table, renders to a PDF
// and reads that back with pdfPages and squeezedLines. Qt Test runs the private slots in the order
// they are declared, and a slot whose name ends in _data supplies the rows for the slot it is
// named after. The tests share one object and so one temporary directory.
class ReportTest : public QObject {
  Q_OBJECT

 private:
  // Deleted together with its contents when the test object goes. All tests write here, so a PDF
  // that is read more than once within a test needs a name no other render in between uses.
  QTemporaryDir tmp_;
  QString pdf(const QString& name) const { return tmp_.filePath(name + QStringLiteral(".pdf")); }

  // Renders `runs` and returns the pages; fails the test on an error.
  QStringList render(const std::vector<ReportRun>& runs, const QString& name,
                     const ReportContext& ctx = {}) {
    // The runs are read from their sources as they are printed, so a caller that renders the same
    // source again rewinds it first.
    const ReportStatus st = renderToPdf(runs, pdf(name), ctx);
    if (!st) {
      // The QFAIL macro contains a plain return, which does not compile in a function that returns
      // a list, hence the direct call. qFail only records the failure and the calling test goes on
      // with an empty list, which is why callers check the page count or use value(0) before
      // looking at a page.
      QTest::qFail(qPrintable(st.toString()), __FILE__, __LINE__);
      return {};
    }
    return pdfPages(pdf(name));
  }

 private slots:
  void bandOrderAndGroupTotals();
  void longMemoSplitsAcrossPages();
  void bandThatDoesNotFitMovesWhole();
  void runOnBandSaysWhoseItIs();
  void fillingThePageExactlyLeavesNoEmptyPage();
  void fittedAmountsPrintWhole();
  void pageTotalsCountTheRowsOnTheirPage();
  void pagesPaintedAloneMatchThePdf();
  void printerPageRangePrintsOnlyThosePages();
  void elementsFollowStretchedFields();
  void columnsMoveWithTheirOwnRows();
  void picturesKeepProportions();
  void chainWithoutEjectContinuesPageAndNumbers();
  void chainedPageHeadersAndRestartedNumbers();
  void repeatedGroupHeaders();
  void chainedOrientations();
  void printWhenAndCollapse();
  void damagedDefinitions_data();
  void damagedDefinitions();
  void failedRenderLeavesExistingPdf();
  void mangledDefinitionsFailCleanly();
  void saveAsPdfSaysWhere();
  void shippedDefinitions_data();
  void shippedDefinitions();
  void errorlogDefinition();
  void seededListsRender_data();
  void seededListsRender();
  void tableSourceFollowsOrderAndScope();
  void previewPrintsAndSavesPdf();
  void previewRefusesUnknownField();
  void failedPdfIsReportedAtOnce();
};

// Shared by the order test and the preview tests. The variables total and rows start again with
// each cat group, while grand has no reset and runs over the whole report. The variables name the
// group before the line that declares it. Positions and sizes are millimetres, and w=* takes the
// width that is left.
const char* const kGrouped = R"(
report title="Grouped"
page orientation=portrait margins=15,12,15,12
variable total sum reset=cat = value
variable rows count reset=cat
variable grand sum = value
group cat = category
band title height=8
  text x=0 y=0 w=* h=6 size=14 bold "TITLE-BAND"
band pageheader height=6
  text x=0 y=0 w=60 "PAGEHEAD-Item"
  text x=100 y=0 w=40 align=right "Value"
band groupheader cat height=6
  field x=0 y=0 w=* = "GROUP-HEAD " + trim(category)
band detail height=5
  field x=5 y=0 w=80 = "DETAIL " + item
  field x=100 y=0 w=40 align=right = money(value)
band groupfooter cat height=6
  field x=0 y=0 w=90 = "GROUP-FOOT " + trim(category) + " rows " + alltrim(str(rows))
  field x=100 y=0 w=40 align=right = money(total)
band summary height=6
  field x=0 y=0 w=90 = "SUMMARY grand"
  field x=100 y=0 w=40 align=right = money(grand)
band pagefooter height=6
  field x=0 y=0 w=* align=center = "PAGEFOOT " + alltrim(str(_pageno))
)";

void ReportTest::bandOrderAndGroupTotals() {
  auto def = parse(QString::fromUtf8(kGrouped));
  QVERIFY(def);
  // Rows are matched to the definition by these column names, and the values of addRow follow the
  // same order.
  MemoryRowSource rows(QStringLiteral("object"), {"category", "item", "value"});
  rows.addRow({QString("Glass"), QString("vase"), 10.5});
  rows.addRow({QString("Glass"), QString("bowl"), 20.25});
  rows.addRow({QString("Silver "), QString("spoon"), 1000});  // padding does not split a group
  rows.addRow({QString("Silver"), QString("fork"), 234.5});
  rows.addRow({QString("Wood"), QString("box"), 3});
  // The third member of a run is its eject flag: true makes the next report of a chain start on a
  // new page. With a single run, as here, there is no next report.
  const QStringList pages = render({{def, &rows, true}}, QStringLiteral("order"));
  QCOMPARE(pages.size(), 1);
  const QStringList l = squeezedLines(pages[0]);
  // The whole page is compared, so a band printed twice or missing fails as surely as a wrong sum.
  // Glass gives 10.50 + 20.25 = 30.75, Silver 1,000.00 + 234.50 = 1,234.50 and Wood 3.00, together
  // the 1,268.25 of the summary. Each group's footer prints the totals before the reset for the
  // next group, and the page footer comes after the summary.
  const QStringList expected = {
      "TITLE-BAND",
      "PAGEHEAD-Item Value",
      "GROUP-HEAD Glass",
      "DETAIL vase 10.50",
      "DETAIL bowl 20.25",
      "GROUP-FOOT Glass rows 2 30.75",
      "GROUP-HEAD Silver",
      "DETAIL spoon 1,000.00",
      "DETAIL fork 234.50",
      "GROUP-FOOT Silver rows 2 1,234.50",
      "GROUP-HEAD Wood",
      "DETAIL box 3.00",
      "GROUP-FOOT Wood rows 1 3.00",
      "SUMMARY grand 1,268.25",
      "PAGEFOOT 1",
  };
  QCOMPARE(l, expected);
}

void ReportTest::longMemoSplitsAcrossPages() {
  // Only the memo field stretches. It starts 6 mm into a band of 12 mm and grows with its text, so
  // the band of the second row becomes longer than a page and has to be divided between lines of
  // the memo.
  auto def = parse(QStringLiteral(R"(
page margins=15,12,15,12
band pageheader height=6
  text x=0 y=0 w=* "HEADER"
band detail height=12
  field x=0 y=0 w=60 = "OBJECT " + name
  field x=0 y=6 w=* h=5 stretch = memo
band pagefooter height=6
  field x=0 y=0 w=* = "Page " + alltrim(str(_pageno))
)"));
  QVERIFY(def);
  QString memo;
  for (int i = 1; i <= 220; ++i) memo += QStringLiteral("memo line %1\n").arg(i, 3, 10, QLatin1Char('0'));
  MemoryRowSource rows(QStringLiteral("object"), {"name", "memo"});
  rows.addRow({QString("one"), QString("short text")});
  rows.addRow({QString("two"), memo});
  rows.addRow({QString("three"), QString("after the memo")});
  const QStringList pages = render({{def, &rows, true}}, QStringLiteral("memo"));
  // At least three pages are needed for the checks below to see a page that has memo text running
  // in from the page before and out to the next.
  QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));

  // Every memo line exactly once and in order; each page has its header
  // and its own footer; no line is printed into the footer area.
  QStringList memoLines;
  for (int p = 0; p < pages.size(); ++p) {
    const QStringList l = squeezedLines(pages[p]);
    QCOMPARE(l.first(), QStringLiteral("HEADER"));
    // The page number in the footer is compared with the position of the page in the PDF, which
    // also shows that nothing was printed below the footer.
    QCOMPARE(l.last(), QStringLiteral("Page %1").arg(p + 1));
    for (const QString& s : l)
      if (s.startsWith(QLatin1String("memo line"))) memoLines << s;
  }
  // The count comes first because the loop after it indexes 220 entries. A line lost or printed
  // twice at a page break changes the count, and a line out of place fails in the loop.
  QCOMPARE(memoLines.size(), 220);
  for (int i = 0; i < 220; ++i) QCOMPARE(memoLines[i], QStringLiteral("memo line %1").arg(i + 1, 3, 10, QLatin1Char('0')));
  // The long band starts on the first page, under the short object.
  QVERIFY(findLine(squeezedLines(pages[0]), "OBJECT two") > findLine(squeezedLines(pages[0]), "OBJECT one"));
  QVERIFY(findLine(squeezedLines(pages.last()), "after the memo") >= 0);
}

void ReportTest::bandThatDoesNotFitMovesWhole() {
  // The two fields sit at the top and near the bottom of a 40 mm band, so a band cut by a page
  // break would leave its TOP on one page and its BOTTOM on the next.
  auto def = parse(QStringLiteral(R"(
page margins=15,12,15,12
band detail height=40
  field x=0 y=0 w=80 = "TOP " + alltrim(str(n))
  field x=0 y=34 w=80 = "BOTTOM " + alltrim(str(n))
band pagefooter height=6
  field x=0 y=0 w=* = "Page " + alltrim(str(_pageno))
)"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("r"), {"n"});
  for (int i = 1; i <= 20; ++i) rows.addRow({double(i)});
  const QStringList pages = render({{def, &rows, true}}, QStringLiteral("moves"));
  // Twenty bands of 40 mm make 800 mm, more than two A4 sheets of 297 mm can hold, so there are at
  // least two page breaks to look at.
  QVERIFY(pages.size() >= 3);
  int seen = 0;
  for (const QString& page : pages) {
    const QStringList l = squeezedLines(page);
    for (int i = 1; i <= 20; ++i) {
      // This contains compares whole lines, so "TOP 1" is not found in the line "TOP 10".
      const bool top = l.contains(QStringLiteral("TOP %1").arg(i));
      const bool bottom = l.contains(QStringLiteral("BOTTOM %1").arg(i));
      QCOMPARE(top, bottom);  // never one half of a band on a page
      seen += top;
    }
  }
  // A band left out would make the sum smaller, and a band printed on two pages would make it
  // larger.
  QCOMPARE(seen, 20);
}

// A detail band longer than a page goes on below its "continued" line; a
// picture and its caption stay on one page; a band's spacing and rules
// alone never make a page.
void ReportTest::runOnBandSaysWhoseItIs() {
  // The rows hold the path of the picture, not its pixels, so the directory has to live until the
  // render is done.
  QTemporaryDir pics;
  const QString pic = pics.filePath("p.png");
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  QVERIFY(img.save(pic));
  // The delimiter DEF is needed because the text contains a closing parenthesis followed by a
  // quote, in "(continued)", which would end a plain raw string. The frame, the picture and the
  // caption share keep=pic and must move to the next page together when the cut would fall among
  // them. The growing memo above pushes them to a different height in each row.
  auto def = parse(QStringLiteral(R"DEF(
page margins=15,12,15,12
band pageheader height=6
  text x=0 y=0 w=* "HEADER"
band detail height=70
  field x=0 y=0 w=60 = "OBJECT " + name
  field x=0 y=6 w=* h=5 stretch = memo
  box   x=0 y=12 w=60 h=50 pen=0.2 keep=pic
  image x=1 y=12 w=58 h=50 keep=pic = picture
  field x=0 y=63 w=60 h=5 keep=pic = "CAPTION " + name
  line  x=0 y=69 w=* pen=0.3
band continued height=7
  field x=0 y=1 w=* h=5 bold = "OBJECT " + name + " (continued)"
band pagefooter height=6
  field x=0 y=0 w=* = "Page " + alltrim(str(_pageno))
)DEF"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("object"), {"name", "memo", "picture"});
  // Memos from far shorter than a page to well over one, so that the cut
  // falls above the picture, between picture and caption and in the memo.
  for (int n = 30; n <= 70; n += 4) {
    // Eleven rows with 30, 34 and so on up to 70 lines. The number of lines also serves as the
    // name of the object, so a message such as "OBJECT 54 (continued)" tells which row to look at.
    QString memo;
    for (int i = 1; i <= n; ++i) memo += QStringLiteral("line %1 of %2\n").arg(i).arg(n);
    rows.addRow({QString::number(n), memo, pic});
  }
  const QStringList pages = render({{def, &rows, true}}, QStringLiteral("continued"));
  QString owner;  // the object whose band ended the page before
  int continued = 0;
  for (int p = 0; p < pages.size(); ++p) {
    const QStringList l = squeezedLines(pages[p]);
    // A page has its header and its footer in any case. A third line shows that it also holds
    // something of an object.
    QVERIFY2(l.size() > 2, qPrintable(QString("page %1 is empty: %2").arg(p + 1).arg(l.join('|'))));
    // Whatever of an object opens a page under the header names it.
    if (!l[1].startsWith("OBJECT ")) {
      QVERIFY2(false, qPrintable(QString("page %1 starts with %2").arg(p + 1).arg(l[1])));
    } else if (l[1].endsWith("(continued)")) {
      // The owner still comes from the pages before, because it is updated only after this check.
      // If page 1 ends within object 34, page 2 has to open with "OBJECT 34 (continued)".
      QCOMPARE(l[1], QString("OBJECT %1 (continued)").arg(owner));
      ++continued;
    }
    // The last OBJECT line that is not a continuation names the band that reaches the end of this
    // page. mid(7) cuts off "OBJECT " with its blank.
    for (const QString& line : l)
      if (line.startsWith("OBJECT ") && !line.endsWith("(continued)")) owner = line.mid(7);
  }
  // Without this the test could pass with no band running on, and the continuation lines would go
  // unchecked.
  QVERIFY(continued >= 3);
  // Each caption is on the page of its picture (pdfimages lists the page
  // of every picture drawn).
  QProcess list;
  list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf(QStringLiteral("continued"))});
  QVERIFY(list.waitForFinished(30000));
  // Pages with neither picture nor caption stay out of both maps. An entry with a count of zero in
  // only one of them would make the maps unequal.
  QMap<int, int> picturesOn, captionsOn;
  // The list opens with two heading lines, skipped by mid(2), and the first column is the page.
  // The empty piece after the last line break converts to 0 and is passed over.
  for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n').mid(2))
    if (const int page = line.simplified().section(' ', 0, 0).toInt(); page > 0) ++picturesOn[page];
  for (int p = 0; p < pages.size(); ++p)
    if (const int n = int(pages[p].count("CAPTION"))) captionsOn[p + 1] = n;
  QCOMPARE(picturesOn, captionsOn);
  // Two empty maps are equal as well, so at least one picture must have been found.
  QCOMPARE(picturesOn.size() > 0, true);
}

// Each row on a page of its own, its text growing line by line: whatever
// the length, every page holds text of the row and there is one page per
// row as long as a row fits a page.
void ReportTest::fillingThePageExactlyLeavesNoEmptyPage() {
  // With newpage each row begins a page. The rule is 8 mm down and the band 12 mm high, so below
  // the memo there remain a rule and some blank space. When the memo just fills the page, these
  // alone must not go over to another one.
  auto def = parse(QStringLiteral(R"(
page margins=15,12,15,12
band pageheader height=6
  text x=0 y=0 w=* "HEADER"
band detail height=12 newpage
  field x=0 y=0 w=* h=5 stretch = memo
  line  x=0 y=8 w=* pen=0.3
band pagefooter height=6
  field x=0 y=0 w=* = "Page " + alltrim(str(_pageno))
)"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("r"), {"memo"});
  // Nineteen rows, each one line longer than the row before, so one of them comes to the exact
  // length at which the page is full, without the test having to know that length.
  const int first = 62, last = 80;  // around a full A4 page of 9-point lines
  for (int n = first; n <= last; ++n) {
    QString memo;
    for (int i = 1; i <= n; ++i) memo += QStringLiteral("row %1 line %2\n").arg(n).arg(i);
    rows.addRow({memo});
  }
  const QStringList pages = render({{def, &rows, true}}, QStringLiteral("exact"));
  int spilled = 0;
  for (int p = 0; p < pages.size(); ++p) {
    const QStringList l = squeezedLines(pages[p]);
    // The line under the header has to be text of a row. A page holding only the header, the rule
    // and the footer has its footer there and fails.
    QVERIFY2(l.size() > 2 && l[1].startsWith("row "), qPrintable(QString("page %1: %2").arg(p + 1).arg(l.join('|'))));
    spilled += p > 0 && l[1].section(' ', 1, 1) == squeezedLines(pages[p - 1]).value(1).section(' ', 1, 1);
  }
  // Some rows run over and take two pages; the rest take exactly one.
  QVERIFY(spilled > 0);
  // Pages that open a new row must number exactly nineteen. If five rows spill over by a page
  // each, the PDF has 19 + 5 = 24 pages.
  QCOMPARE(pages.size(), last - first + 1 + spilled);
}

// A fitted amount shrinks to its box rather than being cut; an unfitted
// one in the same box is cut with an ellipsis.
void ReportTest::fittedAmountsPrintWhole() {
  // Both fields print the same text in boxes of the same size. Only fit differs, so it alone
  // accounts for the different result.
  auto def = parse(QStringLiteral(R"(
band detail height=12
  field x=0 y=0 w=15 h=5 align=right fit = "$" + money(v)
  field x=0 y=6 w=15 h=5 align=right = "$" + money(v)
)"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("r"), {"v"});
  // Fifteen significant digits, about the most a double gives back exactly to the cent, and
  // printed with its separators far too wide for a box of 15 mm.
  rows.addRow({9999999999999.99});
  const QStringList l = squeezedLines(render({{def, &rows, true}}, QStringLiteral("fit")).value(0));
  QVERIFY2(l.contains("$9,999,999,999,999.99"), qPrintable(l.join('|')));
  QVERIFY2(l.join('|').contains(QChar(0x2026)), qPrintable(l.join('|')));
}

// Two columns: fields on the left that grow or collapse, a framed picture
// slot with its caption on the right, their last rows on one line. The
// caption stays under its frame whatever the left column does; what spans
// both columns goes below the lower of them.
void ReportTest::columnsMoveWithTheirOwnRows() {
  // The left column is made of three fields that can grow or vanish and the right column of fixed
  // elements. The c field and the caption both start at 41 mm, so an engine that moved everything
  // below a grown field would drag the caption along. The last field spans the whole width and
  // therefore depends on both columns.
  auto def = parse(QStringLiteral(R"DEF(
band detail height=70
  field x=0 y=0 w=80 h=5 stretch collapse = a
  field x=0 y=5 w=80 h=5 stretch collapse = b
  field x=0 y=41 w=80 h=5 stretch collapse = c
  text  x=100 y=0 w=60 h=5 "FRAME"
  box   x=100 y=0 w=60 h=40 pen=0.2
  text  x=100 y=41 w=60 h=5 "CAPTION"
  field x=0 y=50 w=* h=5 = "BELOW " + name
)DEF"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("r"), {"name", "a", "b", "c"});
  // Sixteen lines, "tall 0" to "tall 15". The word 15 occurs only in the last of them and later
  // marks the lower end of the tall text.
  QString tall;
  for (int i = 0; i < 16; ++i) tall += QStringLiteral("tall %1\n").arg(i);
  // With three blank fields the left column collapses completely, which must not pull the caption
  // up. The second row tests the opposite, a column that grows past the caption.
  rows.addRow({QString("empty"), QString(), QString(), QString()});
  rows.addRow({QString("tall"), tall, QString("b"), QString("c")});
  QVERIFY(renderToPdf({{def, &rows, true}}, pdf(QStringLiteral("columns")), {}).ok());
  // Word positions (points from the page top) from pdftotext -bbox.
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf(QStringLiteral("columns")), QStringLiteral("-")});
  QVERIFY(p.waitForFinished(30000));
  QList<QPair<QString, double>> words;
  // Captures the top edge of the word and then its text. The numbers start again at the top of
  // each page, so comparing them makes sense only while both rows are on one page.
  static const QRegularExpression word(QStringLiteral("<word xMin=\"[^\"]+\" yMin=\"([^\"]+)\"[^>]*>([^<]*)</word>"));
  for (auto m = word.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); m.hasNext();) {
    const auto w = m.next();
    words << qMakePair(w.captured(2), w.captured(1).toDouble());
  }
  // Returns the top edge of the word's occurrence number k, counted from 0 in the order pdftotext
  // gives them. k goes down only when the text matches, because && does not evaluate its right
  // side otherwise. nth("FRAME", 1) passes over the first row's frame and returns the second's.
  auto nth = [&](const QString& text, int k) {
    for (const auto& w : words)
      if (w.first == text && k-- == 0) return w.second;
    // Written as -1.0 because the return statements of a lambda must agree in type when it is
    // deduced. No position on the page is negative, so the value is free to mean "not found".
    return -1.0;
  };
  // Points per millimetre, about 2.835. The 41 mm between the tops of FRAME and CAPTION come to
  // about 116.2 points, and the check below allows a difference of less than one point.
  const double mm = 72 / 25.4;
  for (int k = 0; k < 2; ++k) {
    const double frame = nth("FRAME", k), caption = nth("CAPTION", k);
    QVERIFY(frame > 0 && caption > 0);
    QVERIFY2(std::fabs(caption - frame - 41 * mm) < 1, qPrintable(QString("row %1: %2 %3").arg(k).arg(frame).arg(caption)));
    // BELOW is under the caption, and under the tall text of the second row.
    QVERIFY(nth("BELOW", k) > caption);
  }
  QVERIFY(nth("BELOW", 1) > nth("15", 0));
}

void ReportTest::elementsFollowStretchedFields() {
  // A detail layout: a memo that grows pushes the rows below it down, a
  // blank collapsing row pulls them up, and the closing rule follows both.
  auto def = parse(QStringLiteral(R"DEF(
band detail height=22
  field x=0 y=0 w=60 = "OBJECT " + name
  text  x=0 y=5 w=25 collapse when="not empty(memo)" "Memo:"
  field x=30 y=5 w=60 h=4 stretch collapse = memo
  text  x=0 y=10 w=25 h=4 "Maker:"
  field x=30 y=10 w=60 h=4 stretch = maker
  line  x=0 y=16 w=* pen=0.3
  field x=0 y=17 w=60 h=4 = "END " + name
)DEF"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("object"), {"name", "memo", "maker"});
  rows.addRow({QString("1"), QString("first line\nsecond line\nthird line"), QString("Smith")});
  rows.addRow({QString("2"), QString(), QString("Jones\nand sons")});
  rows.addRow({QString("3"), QString("only line"), QString()});
  const QStringList l = squeezedLines(render({{def, &rows, true}}, QStringLiteral("stretch")).value(0));
  const QStringList expected = {"OBJECT 1", "Memo: first line", "second line", "third line", "Maker: Smith", "END 1",
                                "OBJECT 2", "Maker: Jones", "and sons", "END 2",
                                "OBJECT 3", "Memo: only line", "Maker:", "END 3"};
  QCOMPARE(l, expected);
  // Object 2 has no memo: its maker row moved up into the memo's place, so
  // the band is shorter than object 1's, whose memo took three lines.
  const QStringList raw = pdfPages(pdf(QStringLiteral("stretch"))).value(0).split('\n');
  auto lineOf = [&](const QString& s) {
    for (int i = 0; i < raw.size(); ++i)
      if (raw[i].simplified() == s) return i;
    return -1;
  };
  // Object 1 has three memo lines and one maker line between its first and last field, object 2
  // has only two maker lines.
  QVERIFY(lineOf("END 1") - lineOf("OBJECT 1") > lineOf("END 2") - lineOf("OBJECT 2"));
}

void ReportTest::picturesKeepProportions() {
  // Four times as wide as high and drawn into a square box of 40 by 40 mm. Kept in proportion it
  // covers 40 by 10 mm; stretched to the box it would have different resolutions across and down.
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::darkBlue);
  const QString png = tmp_.filePath(QStringLiteral("wide.png"));
  QVERIFY(wide.save(png));
  auto def = parse(QStringLiteral(R"DEF(
band detail height=45
  image x=0 y=0 w=40 h=40 align=center = picture
  field x=50 y=0 w=60 = "PICTURE " + name
)DEF"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("object"), {"name", "picture"});
  rows.addRow({QString("shown"), png});
  // No such file was written. The row must still print its text, without an error and without a
  // picture.
  rows.addRow({QString("missing"), tmp_.filePath(QStringLiteral("gone.jpg"))});
  const QString out = pdf(QStringLiteral("pictures"));
  QVERIFY(renderToPdf({{def, &rows, true}}, out, {}).ok());
  const QStringList l = squeezedLines(pdfPages(out).value(0));
  QVERIFY(l.contains("PICTURE shown") && l.contains("PICTURE missing"));
  // pdfimages -list: one picture, as wide as the box and a quarter as high,
  // i.e. the same resolution across and down.
  QProcess p;
  p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out});
  QVERIFY(p.waitForFinished(30000));
  QStringList images = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).mid(2);
  // Only the existing file gives a picture, so the missing one leaves no substitute image in the
  // PDF.
  QCOMPARE(images.size(), 1);
  const QStringList cols = images[0].simplified().split(' ');
  // Columns 3 and 4 are the width and height in pixels. Multiplying crosswise keeps the check
  // valid if the picture is stored smaller: 400 by 100 gives 40000 on both sides, 200 by 50 gives
  // 20000.
  QCOMPARE(cols.value(3).toInt() * 100, cols.value(4).toInt() * 400);  // width:height kept
  QCOMPARE(cols.value(12), cols.value(13));                           // x-ppi == y-ppi
}

// The preview lays pages out a few at a time and paints any page alone,
// laid out from that page's checkpoint: each page so painted, in any order,
// says what the same page of the PDF says, over groups with totals, page variables, a band that runs on over
// pages, "Page N of M" and a chain of two reports on one page.
void ReportTest::pagesPaintedAloneMatchThePdf() {
  // The definition puts together what a page painted alone cannot know from its own rows: group
  // totals, a count that starts again on each page, the repeated group header, the name of a band
  // that runs on and the number of pages. The variable grand is global so that the second report
  // can print it.
  auto first = parse(QStringLiteral(R"DEF(
variable total sum reset=cat = value
variable onpage count reset=page
variable grand sum global = value
group cat = category
band title height=8
  text x=0 y=0 w=* h=6 size=14 bold "FIRST REPORT"
band pageheader height=6
  field x=0 y=0 w=* = "HEAD " + alltrim(str(_pageno)) + " of " + alltrim(str(_pagecount))
band groupheader cat height=6 repeat
  field x=0 y=0 w=* = "GROUP " + trim(category)
band detail height=10
  field x=5 y=0 w=80 = "ROW " + item + " VALUE " + alltrim(str(value))
  field x=5 y=5 w=* h=4 stretch collapse = memo
band continued height=6
  field x=0 y=0 w=* = "ROW " + item + " (continued)"
band groupfooter cat height=6
  field x=0 y=0 w=* = "TOTAL " + trim(category) + " " + alltrim(str(total))
band pagefooter height=6
  field x=0 y=0 w=* = "ROWS ON PAGE " + alltrim(str(onpage)) + " PAGE " + alltrim(str(_pageno))
)DEF"));
  auto second = parse(QStringLiteral(R"DEF(
band title height=8
  field x=0 y=0 w=* = "SECOND REPORT AFTER " + alltrim(str(grand))
band detail height=6
  field x=0 y=0 w=* = "LINE " + alltrim(str(n))
)DEF"));
  QVERIFY(first && second);
  MemoryRowSource rows(QStringLiteral("r"), {"category", "item", "value", "memo"});
  // Integer division makes five groups, CAT0 with rows 1 to 19 up to CAT4 with rows 80 to 90. Rows
  // 17, 34, 51, 68 and 85 have memos of 90 lines, so some pages begin in the middle of a band.
  for (int i = 1; i <= 90; ++i) {
    QString memo;
    if (i % 17 == 0)
      for (int k = 1; k <= 90; ++k) memo += QStringLiteral("memo %1 line %2\n").arg(i).arg(k);
    rows.addRow({QString("CAT%1").arg(i / 20), QString::number(i), double(i), memo});
  }
  MemoryRowSource lines(QStringLiteral("l"), {"n"});
  for (int i = 1; i <= 30; ++i) lines.addRow({double(i)});
  // The first run has no eject, so the second report begins on the page where the first one ends,
  // and that page has to be painted from both.
  const std::vector<ReportRun> runs = {{first, &rows, false}, {second, &lines, true}};
  const QStringList whole = render(runs, QStringLiteral("whole"));
  QVERIFY(whole.size() >= 8);

  // Gives the measuring writer and each output writer the same resolution, paper and zero margins.
  // Lines are broken by measuring on one and painted on the other, so different settings could
  // give a page other text than the one it was laid out with.
  auto setUp = [](QPdfWriter* w) {
    w->setResolution(600);
    w->setPageSize(QPageSize(QPageSize::A4));
    QPageLayout layout = w->pageLayout();
    layout.setMargins(QMarginsF(0, 0, 0, 0));
    layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
    w->setPageLayout(layout);
  };
  // The writer needs a device but is used only to measure, so its output goes to memory and is
  // never read. The buffer is declared first because it has to outlive the writer that points to
  // it.
  QBuffer sink;
  QPdfWriter metrics(&sink);
  setUp(&metrics);
  // The render above has read both sources through, so they go back to their first rows before the
  // chain is laid out again.
  for (const ReportRun& r : runs) r.source->rewind();
  PageSummary counted;
  // Lays out the whole chain in one pass. Its result is the reference, first against the page
  // count of the PDF and then for the layout done in steps.
  QVERIFY(countPages(runs, &metrics, {}, ReportGlobals{}, &counted).ok());
  QCOMPARE(counted.sheets(), int(whole.size()));
  // The preview lays pages out a few at a time, each step from the last
  // checkpoint of the one before: it comes to the same pages.
  PageSummary summary;
  // Each call goes on from what the summary already holds. The limit of 100 steps turns a layout
  // that never completes into a failure of the check after the loop instead of a hang.
  for (int step = 0; !summary.complete && step < 100; ++step)
    QVERIFY(layOutMore(runs, &metrics, {}, ReportGlobals{}, &summary, 3).ok());
  QVERIFY(summary.complete);
  QCOMPARE(summary.sheets(), counted.sheets());
  QCOMPARE(summary.lastPageNo, counted.lastPageNo);
  QCOMPARE(summary.sections, counted.sections);
  // One checkpoint per sheet is what allows paintPage to begin at any page without laying out
  // those before it.
  QCOMPARE(int(summary.checkpoints.size()), summary.sheets());
  std::vector<int> order;
  // First every second page from the last one backwards, then the remaining ones forwards: with
  // nine sheets 9 7 5 3 1 and then 2 4 6 8. Most pages are thus painted without the page before
  // them having just been painted, so state left over from it would show as wrong text.
  for (int p = summary.sheets(); p >= 1; p -= 2) order.push_back(p);
  for (int p = 1 + summary.sheets() % 2; p <= summary.sheets(); p += 2) order.push_back(p);
  QCOMPARE(int(order.size()), summary.sheets());
  for (int p : order) {
    const QString file = pdf(QStringLiteral("alone%1").arg(p));
    {
      // The block ends the painter first and then the writer, in reverse order of declaration. The
      // PDF is complete only after that, and pdfPages reads it right below.
      QPdfWriter out(file);
      setUp(&out);
      QPainter painter(&out);
      const ReportStatus st = paintPage(runs, &metrics, &painter, {}, ReportGlobals{}, summary, p);
      QVERIFY2(st.ok(), qPrintable(st.toString()));
    }
    // Sheets are numbered from 1 and the list of pages from 0. The single page of the file, with
    // its page number, page count and totals, has to read like its counterpart in the full PDF.
    QCOMPARE(squeezedLines(pdfPages(file).value(0)), squeezedLines(whole[p - 1]));
  }
}

void ReportTest::pageTotalsCountTheRowsOnTheirPage() {
  // Three accumulators in one footer: two that start again on each page and one that never does.
  // The row that no longer fits belongs to the next page and must not be counted in the footer of
  // the page it was too long for.
  auto def = parse(QStringLiteral(R"DEF(
variable onpage count reset=page
variable pagevalue sum reset=page = value
variable running sum = value
band detail height=9
  field x=0 y=0 w=80 = "ROW " + alltrim(str(value))
band pagefooter height=6
  field x=0 y=0 w=* = "ON PAGE " + alltrim(str(onpage)) + " SUM " + alltrim(str(pagevalue)) + " RUNNING " + alltrim(str(running))
)DEF"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("r"), {"value"});
  // Seventy bands of 9 mm make 630 mm, which is more than two A4 sheets. The value of each row is
  // also its number, so the page text alone is enough to work out the sums.
  for (int i = 1; i <= 70; ++i) rows.addRow({double(i)});
  const QStringList pages = render({{def, &rows, true}}, QStringLiteral("pagetotals"));
  QVERIFY(pages.size() >= 3);
  int running = 0;
  for (const QString& page : pages) {
    const QStringList l = squeezedLines(page);
    int count = 0, sum = 0;
    for (const QString& s : l)
      if (s.startsWith("ROW ")) {
        ++count;
        sum += s.mid(4).toInt();
      }
    running += sum;
    // The expected numbers are counted from the rows actually found on the page, so the test does
    // not depend on how many rows fit.
    QCOMPARE(l.last(), QStringLiteral("ON PAGE %1 SUM %2 RUNNING %3").arg(count).arg(sum).arg(running));
  }
  // The sum of 1 to 70 is 2485. Reaching it shows that no row was lost or printed twice between
  // pages.
  QCOMPARE(running, 70 * 71 / 2);
}

void ReportTest::printerPageRangePrintsOnlyThosePages() {
  auto def = parse(QStringLiteral(R"DEF(
band detail height=30
  field x=0 y=0 w=80 = "ROW " + alltrim(str(n))
band pagefooter height=6
  field x=0 y=0 w=* = "Page " + alltrim(str(_pageno)) + " of " + alltrim(str(_pagecount))
)DEF"));
  MemoryRowSource rows(QStringLiteral("r"), {"n"});
  for (int i = 1; i <= 40; ++i) rows.addRow({double(i)});
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf(QStringLiteral("range")));
  // The range is set on the printer, not passed to the engine, so renderToDevice has to read it
  // from there. The page numbers in the footers must stay those of the full report.
  printer.setPrintRange(QPrinter::PageRange);
  printer.setFromTo(2, 3);
  QVERIFY(renderToDevice({{def, &rows, true}}, &printer, {}).ok());
  // The file is read while the printer object still exists, so renderToDevice must have ended the
  // document by the time it returns.
  const QStringList pages = pdfPages(pdf(QStringLiteral("range")));
  QCOMPARE(pages.size(), 2);
  QVERIFY(squeezedLines(pages[0]).last().startsWith("Page 2 of "));
  QVERIFY(squeezedLines(pages[1]).last().startsWith("Page 3 of "));
  // The second sheet's rows continue straight after the first's, and both
  // come after the rows of the page left out.
  const QStringList a = squeezedLines(pages[0]), b = squeezedLines(pages[1]);
  // Without a page header the first line of a page is a row. mid(4) cuts off "ROW " and leaves its
  // number.
  const int firstA = a.first().mid(4).toInt(), firstB = b.first().mid(4).toInt();
  // The last line of the page is the footer, so a.size() - 1 rows fit on a page. If that is 8,
  // page 1 held rows 1 to 8, this page starts with row 9 and the next one with 9 + 9 - 1 = 17.
  QCOMPARE(firstA, a.size() - 1 + 1);  // page 1 held rows 1 .. (rows per page)
  QCOMPARE(firstB, firstA + a.size() - 1);
}

void ReportTest::chainWithoutEjectContinuesPageAndNumbers() {
  // Being global, grandtotal lives on after this report. The second definition prints it without
  // declaring it.
  auto first = parse(QStringLiteral(R"(
variable grandtotal sum global = value
band title height=6
  text x=0 y=0 w=* "FIRST-TITLE"
band detail height=5
  field x=0 y=0 w=80 = "FIRST " + name
band summary height=6
  field x=0 y=0 w=* = "FIRST-END " + money(grandtotal)
band pagefooter height=6
  field x=0 y=0 w=* = "FOOT-A " + alltrim(str(_pageno))
)"), QStringLiteral("first.rpt"));
  auto second = parse(QStringLiteral(R"(
band title height=6
  text x=0 y=0 w=* "SECOND-TITLE"
band detail height=5
  field x=0 y=0 w=80 = "SECOND " + name
band summary height=6
  field x=0 y=0 w=* = "GRAND " + money(grandtotal)
band pagefooter height=6
  field x=0 y=0 w=* = "FOOT-B " + alltrim(str(_pageno))
)"), QStringLiteral("second.rpt"));
  QVERIFY(first && second);
  MemoryRowSource a(QStringLiteral("a"), {"name", "value"});
  // Seventy rows of 5 mm make 350 mm and need a second page, but leave enough of it free for the
  // whole second report.
  for (int i = 0; i < 70; ++i) a.addRow({QStringLiteral("a%1").arg(i), 1.5});  // more than one page
  MemoryRowSource b(QStringLiteral("b"), {"name", "value"});
  // These values go into no variable, because the second report declares none. GRAND therefore has
  // to repeat the first report's 70 * 1.5 = 105.00 and not add 300 to it.
  for (int i = 0; i < 3; ++i) b.addRow({QStringLiteral("b%1").arg(i), 100.0});

  const QStringList pages = render({{first, &a, false}, {second, &b, true}}, QStringLiteral("chain"));
  QCOMPARE(pages.size(), 2);
  const QStringList p1 = squeezedLines(pages[0]), p2 = squeezedLines(pages[1]);
  QCOMPARE(p1.last(), QStringLiteral("FOOT-A 1"));
  // The second report starts on the first report's last page, right after
  // its summary; that page keeps the footer of the report that began it.
  const int end = findLine(p2, "FIRST-END 105.00");
  QVERIFY(end >= 0);
  QCOMPARE(p2.value(end + 1), QStringLiteral("SECOND-TITLE"));
  // Counted from the summary line: the title is at +1, then b0, b1 and b2 at +2, +3 and +4, with
  // no header or blank page between the two reports.
  QCOMPARE(findLine(p2, "SECOND b2"), end + 4);
  QVERIFY(findLine(p2, "GRAND 105.00") > end);
  QCOMPARE(p2.last(), QStringLiteral("FOOT-A 2"));
  QCOMPARE(findLine(p2, "FOOT-B"), -1);

  // With an eject the second report starts a page of its own and the page
  // numbers still run on.
  a.rewind();
  b.rewind();
  // The eject flag of the first run is the only difference from the render above. The first report
  // keeps its two pages and the second takes a third, now with its own footer but the number 3.
  const QStringList ejected = render({{first, &a, true}, {second, &b, true}}, QStringLiteral("chain2"));
  QCOMPARE(ejected.size(), 3);
  QCOMPARE(squeezedLines(ejected[2]).first(), QStringLiteral("SECOND-TITLE"));
  QCOMPARE(squeezedLines(ejected[2]).last(), QStringLiteral("FOOT-B 3"));
}

// A report continuing a shared page prints its page header only on pages of
// its own; one that restarts its numbers counts "Page N of M" by itself.
void ReportTest::chainedPageHeadersAndRestartedNumbers() {
  auto first = parse(QStringLiteral(R"(
band pageheader height=6
  text x=0 y=0 w=* "HEAD-A"
band detail height=5
  field x=0 y=0 w=80 = "A " + name
band pagefooter height=6
  field x=0 y=0 w=* = "FOOT-A " + alltrim(str(_pageno)) + " of " + alltrim(str(_pagecount))
)"), QStringLiteral("first.rpt"));
  // The %1 takes the page number setting, so both variants of the second report are otherwise the
  // same.
  const QString secondText = QStringLiteral(R"(
report %1
band pageheader height=6
  text x=0 y=0 w=* "HEAD-B"
band detail height=5
  field x=0 y=0 w=80 = "B " + name
band pagefooter height=6
  field x=0 y=0 w=* = "FOOT-B " + alltrim(str(_pageno)) + " of " + alltrim(str(_pagecount))
)");
  auto cont = parse(secondText.arg("pagenumbers=continue"), QStringLiteral("cont.rpt"));
  auto restart = parse(secondText.arg("pagenumbers=restart"), QStringLiteral("restart.rpt"));
  QVERIFY(first && cont && restart);
  MemoryRowSource a(QStringLiteral("a"), {"name"});
  a.addRow({QString("one")});
  MemoryRowSource b(QStringLiteral("b"), {"name"});
  for (int i = 0; i < 90; ++i) b.addRow({QStringLiteral("b%1").arg(i)});  // runs on to a second page

  QStringList pages = render({{first, &a, false}, {cont, &b, true}}, QStringLiteral("heads"));
  QCOMPARE(pages.size(), 2);
  QStringList p1 = squeezedLines(pages[0]), p2 = squeezedLines(pages[1]);
  QCOMPARE(p1.count("HEAD-A"), 1);
  QCOMPARE(findLine(p1, "HEAD-B"), -1);
  // The page count covers the whole chain, so the first report's footer already includes the page
  // that the second one adds.
  QCOMPARE(p1.last(), QStringLiteral("FOOT-A 1 of 2"));
  QCOMPARE(p2.first(), QStringLiteral("HEAD-B"));
  // On the second page only rows of the second report remain. It is that report's own page, with
  // its header and its footer, while the numbering goes on.
  QCOMPARE(p2.last(), QStringLiteral("FOOT-B 2 of 2"));

  // Restarting applies to a report that begins on a page of its own.
  a.rewind();
  b.rewind();
  pages = render({{first, &a, true}, {restart, &b, true}}, QStringLiteral("restart"));
  QCOMPARE(pages.size(), 3);
  // With a restart the count is kept for each report by itself. The three sheets read 1 of 1, 1 of
  // 2 and 2 of 2 instead of 1 to 3 of 3.
  QCOMPARE(squeezedLines(pages[0]).last(), QStringLiteral("FOOT-A 1 of 1"));
  QCOMPARE(squeezedLines(pages[1]).last(), QStringLiteral("FOOT-B 1 of 2"));
  QCOMPARE(squeezedLines(pages[2]).last(), QStringLiteral("FOOT-B 2 of 2"));

  std::shared_ptr<const Definition> bad;
  // A value other than the known ones is refused when the definition is parsed, before there are
  // any rows.
  QVERIFY(!parseDefinition(QStringLiteral("report pagenumbers=sometimes\n"), "bad.rpt", &bad).ok());
}

// A group header marked repeat comes again at the top of each page its group
// continues on; an unmarked one does not.
void ReportTest::repeatedGroupHeaders() {
  const QString text = QStringLiteral(R"(
group g = grp
band groupheader g height=6 %1
  field x=0 y=0 w=* = "GROUP " + grp
band detail height=5
  field x=0 y=0 w=80 = "ROW " + name
)");
  // Eighty rows of one group need more than one page. The single row of group Y shows that a
  // header marked repeat still prints just once where its group does not cross a page.
  MemoryRowSource rows(QStringLiteral("r"), {"grp", "name"});
  for (int i = 0; i < 80; ++i) rows.addRow({QString("X"), QStringLiteral("%1").arg(i)});
  rows.addRow({QString("Y"), QString("last")});
  auto repeat = parse(text.arg("repeat"), QStringLiteral("repeat.rpt"));
  auto plain = parse(text.arg(""), QStringLiteral("plain.rpt"));
  QVERIFY(repeat && plain);
  const QStringList r = render({{repeat, &rows, true}}, QStringLiteral("repeat"));
  QVERIFY(r.size() >= 2);
  QCOMPARE(squeezedLines(r[0]).first(), QStringLiteral("GROUP X"));
  QCOMPARE(squeezedLines(r[1]).first(), QStringLiteral("GROUP X"));
  // The pages are joined with a line break so that the last line of one does not run into the
  // first line of the next.
  QCOMPARE(squeezedLines(r.join('\n')).count("GROUP Y"), 1);
  rows.rewind();
  const QStringList p = render({{plain, &rows, true}}, QStringLiteral("plain"));
  QVERIFY(squeezedLines(p[1]).first().startsWith("ROW "));
}

void ReportTest::chainedOrientations() {
  // Each run keeps the orientation of its own definition. One PDF therefore has to change its page
  // size between sheets, and the second definition names no orientation at all.
  auto wide = parse(QStringLiteral("page orientation=landscape\nband detail height=5\n  field x=0 y=0 w=* = \"WIDE \" + name\n"));
  auto tall = parse(QStringLiteral("band detail height=5\n  field x=0 y=0 w=* = \"TALL \" + name\n"));
  MemoryRowSource a(QStringLiteral("a"), {"name"}), b(QStringLiteral("b"), {"name"});
  a.addRow({QString("one")});
  b.addRow({QString("two")});
  const QStringList pages = render({{wide, &a, true}, {tall, &b, true}}, QStringLiteral("orient"));
  QCOMPARE(pages.size(), 2);
  QProcess p;
  // Given a first and a last page, pdfinfo prints a size line for each page, such as "Page 1 size:
  // 841.89 x 595.28 pts", which the expression below takes apart.
  p.start(QStringLiteral("pdfinfo"), {"-f", "1", "-l", "2", pdf(QStringLiteral("orient"))});
  QVERIFY(p.waitForFinished(30000));
  const QString info = QString::fromUtf8(p.readAllStandardOutput());
  QRegularExpression size(QStringLiteral("Page +(\\d+) size: +([\\d.]+) x ([\\d.]+)"));
  QList<bool> landscape;
  for (auto it = size.globalMatch(info); it.hasNext();) {
    const auto m = it.next();
    landscape << (m.captured(2).toDouble() > m.captured(3).toDouble());
  }
  QCOMPARE(landscape, (QList<bool>{true, false}));
  QVERIFY(pages[0].contains("WIDE one") && pages[1].contains("TALL two"));
}

void ReportTest::printWhenAndCollapse() {
  // The four rows of the footer are 4 mm apart. The first two depend on a switch in the
  // preferences record and the third only on whether its text is blank. When they vanish, the
  // fixed last line follows directly after what remains.
  auto def = parse(QStringLiteral(R"(
band detail height=5
  field x=0 y=0 w=* = "ROW " + name
band pagefooter height=16
  field x=0 y=0 w=* h=4 collapse when="preferences.p_app_nam" = "NAME " + trim(company.firstname) + " " + trim(company.lastname)
  field x=0 y=4 w=* h=4 collapse when="preferences.p_app_ph" = "PHONE " + company.workphone
  field x=0 y=8 w=* h=4 collapse = preferences.footer
  field x=0 y=12 w=* h=4 = "LAST LINE"
)"));
  QVERIFY(def);
  MemoryRowSource rows(QStringLiteral("object"), {"name"});
  rows.addRow({QString("x")});
  ReportContext ctx;
  // The names end in blanks, as fields of fixed width do, and trim has to remove them before the
  // two are joined.
  QVariantMap company{{"firstname", "Ada  "}, {"lastname", "Byron"}, {"workphone", "(555) 123-4567"}};
  ctx.records.insert("company", company);
  // The footer text is two blanks. That counts as empty for collapse, so no line is expected for
  // it.
  ctx.records.insert("preferences", QVariantMap{{"p_app_nam", true}, {"p_app_ph", false}, {"footer", "  "}});
  QStringList l = squeezedLines(render({{def, &rows, true}}, QStringLiteral("when"), ctx).value(0));
  // Only the end of the page is compared, since the footer band prints below the row.
  QCOMPARE(l.mid(l.size() - 2), (QStringList{"NAME Ada Byron", "LAST LINE"}));
  QCOMPARE(findLine(l, "PHONE"), -1);

  rows.rewind();
  // The switches are reversed and the footer text filled in, so each of the three optional lines
  // now does the opposite of what it did in the first render.
  ctx.records.insert("preferences", QVariantMap{{"p_app_nam", false}, {"p_app_ph", true}, {"footer", "Thank you"}});
  l = squeezedLines(render({{def, &rows, true}}, QStringLiteral("when2"), ctx).value(0));
  QCOMPARE(l.mid(l.size() - 3), (QStringList{"PHONE (555) 123-4567", "Thank you", "LAST LINE"}));
}

void ReportTest::damagedDefinitions_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("line");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("number");
  const QString head = QStringLiteral("# a list\nband detail height=5\n");
  QTest::newRow("unclosed quote") << head + "  text x=0 y=0 w=20 \"Name\n" << 3 << "not closed" << 10;
  QTest::newRow("unknown word") << head + "  feild x=0 y=0 w=20 = name\n" << 3 << "unknown word \"feild\"" << 10;
  QTest::newRow("bad expression") << head + "  field x=0 y=0 w=20 = trim(name\n" << 3 << "Missing )" << 10;
  QTest::newRow("unknown function") << head + "  field x=0 y=0 w=20 = trm(name)\n" << 3 << "Function TRM() does not exist." << 1;
  // The first field is valid, so the error has to carry the line of the second and not that of the
  // band or the first element.
  QTest::newRow("unknown field") << head + "  field x=0 y=0 w=20 = name\n  field x=30 y=0 w=20 = descriptio\n"
                                 << 4 << "unknown field or variable \"descriptio\"" << 12;
  QTest::newRow("unknown record") << head + "  field x=0 y=0 w=20 = setup.rep_title\n" << 3
                                  << "unknown table or record \"setup\"" << 12;
  // Names in a when condition are checked like those in the printed expression. The preferences
  // record of the test does not make its fields known without the record's name.
  QTest::newRow("unknown field in when") << head + "  field x=0 y=0 w=20 when=\"p_app_nam\" = name\n" << 3
                                         << "unknown field or variable \"p_app_nam\"" << 12;
  QTest::newRow("element outside band") << "field x=0 y=0 w=20 = name\n" << 1 << "before any band" << 10;
  // It starts at 3 mm and is 4 mm high, so it ends at 7 mm in a band of 5.
  QTest::newRow("below band") << head + "  field x=0 y=3 w=20 h=4 = name\n" << 3 << "reaches below its band" << 10;
  QTest::newRow("printer kept") << "page printer=\"HP LaserJet\"\n" + head << 1 << "keeps no printer" << 10;
  QTest::newRow("unknown group") << "band groupheader cat height=5\n" << 1 << "unknown group \"cat\"" << 10;
  // This one is correct as a definition. It fails only when the expression is evaluated for a row
  // whose name is text, and must still report the line it came from.
  QTest::newRow("runtime type error") << head + "  field x=0 y=0 w=20 = name * 2\n" << 3 << "Operator/operand type mismatch." << 107;
}

void ReportTest::damagedDefinitions() {
  QFETCH(QString, text);
  QFETCH(int, line);
  QFETCH(QString, message);
  QFETCH(int, number);
  QDir dir(tmp_.path());
  dir.mkpath(QStringLiteral("damaged"));
  const QString file = dir.filePath(QStringLiteral("damaged/broken.rpt"));
  QFile f(file);
  // The rows of the data table use the same file name, and truncating keeps the end of a longer
  // text from the previous row out of this one.
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.toUtf8());
  // Closed before the render, because the engine opens the file by itself and buffered text would
  // not be there yet.
  f.close();
  MemoryRowSource rows(QStringLiteral("object"), {"name"});
  rows.addRow({QString("vase")});
  ReportContext ctx;
  ctx.definitionsDir = dir.filePath(QStringLiteral("damaged"));
  ctx.records.insert("preferences", QVariantMap{{"rep_title", "x"}});
  const QString out = pdf(QStringLiteral("damaged"));
  // An earlier data row might have left a file of this name. Without it, the last check of the
  // test speaks for this render alone.
  QFile::remove(out);
  // This overload takes the name of a report and finds the file as broken.rpt in the definitions
  // directory of the context. The status therefore has to carry the full path.
  const ReportStatus st = renderToPdf(QStringLiteral("broken"), rows, out, ctx);
  QVERIFY(!st.ok());
  QCOMPARE(st.file, file);
  QCOMPARE(st.line, line);
  QVERIFY2(st.message.contains(message), qPrintable(st.toString()));
  QCOMPARE(st.number, number);
  QVERIFY2(st.toString().startsWith(file + QStringLiteral(", line %1: ").arg(line)), qPrintable(st.toString()));
  QVERIFY(!QFile::exists(out));  // no blank or half-written page
}

void ReportTest::failedRenderLeavesExistingPdf() {
  const QString out = pdf(QStringLiteral("kept"));
  {
    QFile f(out);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("previous report");
  }
  MemoryRowSource rows(QStringLiteral("object"), {"name"});
  rows.addRow({QString("vase")});
  ReportContext ctx;
  ctx.definitionsDir = sourceDefinitions();
  // Here nothing can be laid out at all. The status names the file that was looked for, so the
  // user sees which definition is absent.
  ReportStatus st = renderToPdf(QStringLiteral("no_such_report"), rows, out, ctx);
  QVERIFY(!st.ok());
  QVERIFY2(st.message.contains("does not exist"), qPrintable(st.toString()));
  QVERIFY(st.file.endsWith("no_such_report.rpt"));
  // An error in the middle of the rows: the rows before it were painted,
  // but the old file stays as it was.
  auto def = parse(QStringLiteral("band detail height=5\n  field x=0 y=0 w=40 = 100 / n\n"));
  MemoryRowSource nums(QStringLiteral("r"), {"n"});
  // The rows run from 5 down to 0, so five divisions succeed before the sixth fails. An output
  // file opened at the first row would already have replaced the old one.
  for (int i = 5; i >= 0; --i) nums.addRow({double(i)});
  st = renderToPdf({{def, &nums, true}}, out, {});
  QCOMPARE(st.line, 2);
  QVERIFY2(st.message.contains("Division by zero."), qPrintable(st.toString()));
  QCOMPARE(st.number, 1307);
  // In the expression 100 / n the fifth character is the division sign, so the column counts
  // within the expression and not within the line of the definition.
  QCOMPARE(st.column, 5);
  QFile f(out);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), QByteArray("previous report"));
}

// Save as PDF writes the file and says where.
void ReportTest::saveAsPdfSaysWhere() {
  // The script answers the windows and choosers that the preview would open. The answers are set
  // up before previewReport, because that call returns only after its window has closed.
  auto* script = lumivel::testing::installScript();
  auto def = parse(QString::fromUtf8(kGrouped));
  MemoryRowSource rows(QStringLiteral("object"), {"category", "item", "value"});
  rows.addRow({QString("Glass"), QString("vase"), 10.0});
  const QString target = pdf(QStringLiteral("saved list"));
  QFile::remove(target);
  // Called while the preview is open. A QVERIFY in here returns from the lambda only, not from the
  // test.
  script->answerModal([&](QDialog* d) {
    QVERIFY(lumivel::testing::clickButton(d, QStringLiteral("Save as PDF...")));
    d->reject();
  });
  // Cutting four characters removes ".pdf", and the check further down looks for the file under
  // the full name.
  script->answerFile(target.left(target.size() - 4));  // without .pdf: it is added
  // Other tests may have left messages in the log, and the check below expects exactly one.
  lumivel::clearStatusLog();
  QVERIFY(previewReport({{def, &rows, true}}, {}, nullptr).ok());
  // Takes the script out again before the checks that follow, since a failing check would leave
  // the test at once and the next test would inherit the script.
  lumivel::setInteraction(nullptr);
  QVERIFY(QFileInfo(target).size() > 0);
  const auto notices = lumivel::statusLog();
  QCOMPARE(notices.size(), 1);
  QCOMPARE(notices.first().text, QStringLiteral("Saved as ") + QDir::toNativeSeparators(target));
}

// Definitions with bytes dropped, doubled or replaced either load and run,
// or fail with a line inside the file; none crashes or hangs.
void ReportTest::mangledDefinitionsFailCleanly() {
  QFile f(sourceDefinitions() + "/errorlog.rpt");
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QString original = QString::fromUtf8(f.readAll());
  // A text of n line breaks has n + 1 lines. Used below as the limit for the line an error may
  // name.
  const int lineCount = original.count('\n') + 1;
  MemoryRowSource rows(QStringLiteral("errorlog"),
                       {"datetime", "error", "message", "message1", "program", "lineno", "what"});
  rows.addRow({QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QString("12"), QString("Message"), QString("x = 1"),
               QString("MAIN"), QString("7"), QString()});
  // A fixed start value makes each run produce the same 600 texts, so a failing round can be
  // repeated.
  std::uint32_t seed = 12345;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken. The result is 0 to n - 1, n must be positive, and the multiplication
    // may overflow because the type is unsigned.
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  // Mostly characters that mean something in a definition, such as quotes, equals signs,
  // parentheses, the line break and the comment sign, so that a replacement often changes the
  // structure and not only a word.
  const QString alphabet = QStringLiteral("=\"*x0 .#\n(),'ab-9");
  int failed = 0, rendered = 0;
  for (int round = 0; round < 600; ++round) {
    QString text = original;
    // One to four edits per round. Each removes up to six characters, doubles up to six or
    // replaces one, always at a position inside the text as it stands after the edits before it.
    for (int k = 0, edits = 1 + rnd(4); k < edits; ++k) {
      const int at = rnd(static_cast<int>(text.size()));
      switch (rnd(3)) {
        case 0: text.remove(at, 1 + rnd(6)); break;
        case 1: text.insert(at, text.mid(at, 1 + rnd(6))); break;
        default: text[at] = alphabet.at(rnd(static_cast<int>(alphabet.size())));
      }
    }
    std::shared_ptr<const Definition> def;
    ReportStatus st = parseDefinition(text, QStringLiteral("mangled.rpt"), &def);
    // Only a text that parsed has a definition to check. This step holds its names and expressions
    // against the row source.
    if (st.ok()) st = checkDefinition(*def, rows, {});
    // Rendering costs far more than parsing, so only every twentieth round goes that far, at most
    // 30 of the 600.
    if (st.ok() && round % 20 == 0) {
      // The same source serves all rounds and may stand at its end after an earlier render.
      rows.rewind();
      st = renderToPdf({{def, &rows, true}}, pdf(QStringLiteral("mangled")), {});
      rendered += st.ok();
    }
    if (!st.ok()) {
      ++failed;
      QCOMPARE(st.file, QStringLiteral("mangled.rpt"));
      // The edits can add line breaks, so a line somewhat beyond the original's last one is
      // allowed.
      QVERIFY2(st.line >= 0 && st.line <= lineCount + 6, qPrintable(st.toString()));
      QVERIFY(!st.message.isEmpty());
    }
  }
  // Both counters guard the test itself: with edits that broke nothing, or broke everything, the
  // loop above would pass without having tested one of the two outcomes.
  QVERIFY(failed > 100);  // the mangling does break things
  QVERIFY(rendered > 0);  // and some survive it
}

void ReportTest::shippedDefinitions_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("fields");
  QTest::addColumn<QString>("heading");
  // The columns are the name of the definition, which is also the alias of the rows, the two
  // fields it prints and the heading expected on the page.
  QTest::newRow("category") << "category" << QStringList{"category", "cat_desc"} << "Category List";
  QTest::newRow("subcategory") << "subcategory" << QStringList{"category", "cat_desc"} << "Subcategory List";
  QTest::newRow("location") << "location" << QStringList{"location", "loc_desc"} << "Location List";
}

void ReportTest::shippedDefinitions() {
  QFETCH(QString, name);
  QFETCH(QStringList, fields);
  QFETCH(QString, heading);
  MemoryRowSource rows(name, fields);
  // Ninety rows, with names padded to 40 characters like fields of fixed width. Every seventh row
  // from number 3 on, thirteen in all, has a description that needs more than one line.
  for (int i = 0; i < 90; ++i)
    rows.addRow({QStringLiteral("Entry %1").arg(i, 2, 10, QLatin1Char('0')).leftJustified(40),
                 i % 7 == 3 ? QStringLiteral("A long description that runs over more than one line of its "
                                             "column, so that the row grows to show all of it, word for word.")
                            : QStringLiteral("Description %1").arg(i)});
  ReportContext ctx;
  ctx.definitionsDir = sourceDefinitions();
  const QString out = pdf(name);
  const ReportStatus st = renderToPdf(name, rows, out, ctx);
  QVERIFY2(st.ok(), qPrintable(st.toString()));
  // With this variable set, the PDFs are also copied to the folder it names. QFile::copy does not
  // replace an existing file, so the old one is removed first.
  if (qEnvironmentVariableIsSet("LUMIVEL_REPORT_SAMPLES")) {
    QFile::remove(QDir(qEnvironmentVariable("LUMIVEL_REPORT_SAMPLES")).filePath(name + ".pdf"));
    QFile::copy(out, QDir(qEnvironmentVariable("LUMIVEL_REPORT_SAMPLES")).filePath(name + ".pdf"));
  }
  const QStringList pages = pdfPages(out);
  QVERIFY(pages.size() >= 2);
  QString all;
  for (int p = 0; p < pages.size(); ++p) {
    const QStringList l = squeezedLines(pages[p]);
    // The total has to be right on the first page already, so the pages must have been counted
    // before that page was written.
    QVERIFY(l.last().endsWith(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages.size())));
    all += pages[p];
  }
  QVERIFY(pages[0].contains(heading));
  for (int i = 0; i < 90; ++i) QVERIFY(all.contains(QStringLiteral("Entry %1").arg(i, 2, 10, QLatin1Char('0'))));
  // simplified turns the line breaks inside the wrapped column into single blanks, so the sentence
  // is found wherever the lines were broken.
  QVERIFY(all.simplified().contains("so that the row grows to show all of it, word for word."));
  // The count in the summary comes with the plural that belongs to the report, for example "90
  // categories".
  QVERIFY(squeezedLines(pages.last()).contains(QStringLiteral("90 ") + QString(name == "category" ? "categories" : name == "subcategory" ? "subcategories" : "locations")));

  // An empty list is still a finished page: headings, the count, the footer.
  MemoryRowSource none(name, fields);
  QVERIFY(renderToPdf(name, none, out, ctx).ok());
  const QStringList empty = pdfPages(out);
  QCOMPARE(empty.size(), 1);
  const QStringList l = squeezedLines(empty[0]);
  QVERIFY(l.first().startsWith(heading));
  QVERIFY(l.contains(QStringLiteral("0 ") + QString(name == "category" ? "categories" : name == "subcategory" ? "subcategories" : "locations")));
  QVERIFY(l.last().endsWith("Page 1 of 1"));
}

void ReportTest::errorlogDefinition() {
  MemoryRowSource rows(QStringLiteral("errorlog"),
                       {"datetime", "error", "message", "message1", "program", "lineno", "what"});
  const QString longMessage = QStringLiteral(
      "File 'c:\\users\\owner\\documents\\vantora\\sharedfiles\\category.dbf' does not exist "
      "and could not be opened for the category list, which was asked for from the Reports menu.");
  // The day wraps after 28 so that the date stays within March. Row 0 falls on March 1 at
  // 09:00:05, the time that both languages are checked with below.
  for (int i = 0; i < 40; ++i)
    rows.addRow({QDateTime(QDate(2026, 3, 1 + i % 28), QTime(9, i % 60, 5)), QStringLiteral("%1").arg(1 + i).leftJustified(5),
                 i % 3 == 0 ? longMessage : QStringLiteral("Variable is not found."),
                 QStringLiteral("USE (_datafolder + \"\\sharedfiles\\category\") SHARED"),
                 QStringLiteral("CATEGORYLIST").leftJustified(50), QStringLiteral("%1").arg(10 * i).leftJustified(5),
                 i % 4 == 0 ? QStringLiteral("Printing the category list for the insurance") : QString()});
  ReportContext ctx;
  ctx.definitionsDir = sourceDefinitions();
  const QString out = pdf(QStringLiteral("errorlog"));
  // Dates as the system shows them, whatever its language: here American.
  const QLocale american(QLocale::English, QLocale::UnitedStates);
  lumivel::setDateLocaleForTesting(&american);
  const ReportStatus st = renderToPdf(QStringLiteral("errorlog"), rows, out, ctx);
  // Reset before the status is checked, because a failing QVERIFY2 leaves the function and the
  // setting would go on pointing to a local variable.
  lumivel::setDateLocaleForTesting(nullptr);
  QVERIFY2(st.ok(), qPrintable(st.toString()));
  if (qEnvironmentVariableIsSet("LUMIVEL_REPORT_SAMPLES")) {
    QFile::remove(QDir(qEnvironmentVariable("LUMIVEL_REPORT_SAMPLES")).filePath("errorlog.pdf"));
    QFile::copy(out, QDir(qEnvironmentVariable("LUMIVEL_REPORT_SAMPLES")).filePath("errorlog.pdf"));
  }
  const QStringList pages = pdfPages(out);
  QVERIFY(pages.size() >= 2);
  QString all;
  for (const QString& p : pages) all += p;
  QVERIFY(pages[0].contains("Error Log"));
  QVERIFY(all.contains("03/01/2026 09:00:05 AM"));
  QVERIFY(all.simplified().contains("which was asked for from the Reports menu."));
  // The comparison is case-sensitive, so the words "category list" in the long message do not
  // count. One program name for each row remains.
  QCOMPARE(all.count("CATEGORYLIST"), 40);
  QVERIFY(squeezedLines(pages.last()).contains("40 errors"));

  // In German the same rows print as the error log viewer shows them there.
  const QLocale german(QLocale::German, QLocale::Germany);
  lumivel::setDateLocaleForTesting(&german);
  rows.rewind();
  const ReportStatus again = renderToPdf(QStringLiteral("errorlog"), rows, out, ctx);
  // Has to be fetched while the German locale is still set. The report is then compared with the
  // very text that the shared date function gives.
  const QString shown = lumivel::dateTimeText(QDateTime(QDate(2026, 3, 1), QTime(9, 0, 5)));
  lumivel::setDateLocaleForTesting(nullptr);
  QVERIFY2(again.ok(), qPrintable(again.toString()));
  QCOMPARE(shown, QStringLiteral("01.03.2026 09:00:05"));
  QVERIFY(pdfPages(out).join(QString()).contains(shown));
}

void ReportTest::seededListsRender_data() {
  QTest::addColumn<QString>("table");
  QTest::addColumn<QString>("report");
  QTest::addColumn<QString>("tag");
  // The columns are the table file, the definition and the index tag. For subcategories all three
  // differ: the table is scategory, the report subcategory and the tag category.
  QTest::newRow("category") << "category" << "category" << "category";
  QTest::newRow("scategory") << "scategory" << "subcategory" << "category";
  QTest::newRow("location") << "location" << "location" << "location";
}

// The lists as the installation ships them, through the table adapter.
void ReportTest::seededListsRender() {
  QFETCH(QString, table);
  QFETCH(QString, report);
  QFETCH(QString, tag);
  // An unset variable gives a path that starts at /default. When the file is not there the test is
  // skipped and not failed.
  const QString dbf = qEnvironmentVariable("LUMIVEL_INSTALL_DIR") + "/default/" + table + ".dbf";
  if (!QFile::exists(dbf)) QSKIP("the installation folder is not built");
  std::unique_ptr<xbase::Table> t;
  QVERIFY(xbase::Table::open(dbf.toStdString(), xbase::OpenMode::ReadOnly, &t).ok());
  QVERIFY(t->setOrder(tag.toStdString()).ok());
  // The expected names are read straight from the table in index order, by the same tag the report
  // will follow, so the test holds whatever rows the tables contain.
  QStringList expected;
  for (auto s = t->goTop(); s.ok() && !t->eof(); s = t->skip(1))
    expected << QString::fromLatin1(t->trimmed(table == "location" ? "location" : "category").c_str());
  QVERIFY(!expected.isEmpty());
  // The source works on the same open table, which the loop above has left at its end. Scope::All
  // covers the table from the top regardless of that.
  TableRowSource rows(*t, TableRowSource::Scope::All);
  ReportContext ctx;
  ctx.definitionsDir = sourceDefinitions();
  const QString out = pdf("seeded_" + table);
  const ReportStatus st = renderToPdf(report, rows, out, ctx);
  QVERIFY2(st.ok(), qPrintable(st.toString()));
  if (qEnvironmentVariableIsSet("LUMIVEL_REPORT_SAMPLES")) {
    const QString keep = QDir(qEnvironmentVariable("LUMIVEL_REPORT_SAMPLES")).filePath("seeded_" + table + ".pdf");
    QFile::remove(keep);
    QFile::copy(out, keep);
  }
  QStringList lines;
  for (const QString& page : pdfPages(out)) lines += squeezedLines(page);
  // Each search starts at the line of the last hit, so a name printed ahead of its turn is not
  // found. It starts on that line and not after it, which lets two names be found in one line.
  int at = 0;
  for (const QString& name : expected) {
    const int i = findLine(lines, name, at);
    QVERIFY2(i >= at, qPrintable(name));
    at = i;
  }
}

void ReportTest::tableSourceFollowsOrderAndScope() {
  const QString path = tmp_.filePath(QStringLiteral("location.dbf"));
  // A table with a character field, a memo field and an index tag on the first, so the adapter is
  // tested on both kinds of field and on an order other than that of entry.
  xbase::Status st = xbase::Table::create(path.toStdString(),
                                          {{"location", xbase::FieldType::Character, 40, 0, 0},
                                           {"loc_desc", xbase::FieldType::Memo, 0, 0, 0}},
                                          {{"location", "location", "", false}});
  QVERIFY2(st.ok(), st.toString().c_str());
  std::unique_ptr<xbase::Table> t;
  QVERIFY(xbase::Table::open(path.toStdString(), xbase::OpenMode::Exclusive, &t).ok());
  // Entered out of alphabetical order to make the index visible. The last name holds the single
  // byte E9, é in Latin-1, which has to come out of the PDF as that letter.
  const char* names[] = {"Shelf", "Attic", "Garage", "Basement", "Caf\xe9"};
  for (const char* n : names) {
    QVERIFY(t->appendBlank().ok());
    QVERIFY(t->replace("location", xbase::Value(std::string(n))).ok());
    QVERIFY(t->replace("loc_desc", xbase::Value(std::string("Room ") + n)).ok());
  }
  // Records are numbered from 1 in the order they were added. Once marked as deleted, this one
  // must be absent from all three renders below.
  QVERIFY(t->go(3).ok());  // Garage
  QVERIFY(t->markDeleted().ok());
  QVERIFY(t->setOrder("location").ok());

  // One field is written with the table's name in front and the other without. Both ways have to
  // find the column in the current row.
  auto def = parse(QStringLiteral("band detail height=5\n  field x=0 y=0 w=* = trim(location.location) + \" / \" + loc_desc\n"));
  TableRowSource all(*t, TableRowSource::Scope::All);
  QCOMPARE(all.alias(), QStringLiteral("location"));
  QStringList l = squeezedLines(render({{def, &all, true}}, QStringLiteral("table")).value(0));
  QCOMPARE(l, (QStringList{"Attic / Room Attic", "Basement / Room Basement", "Caf\u00e9 / Room Caf\u00e9",
                           "Shelf / Room Shelf"}));

  // From the current record on; rendering twice gives the same rows.
  QVERIFY(t->seek(xbase::Value(std::string("Caf"))));
  // Rest begins at the record that the seek above has found and follows the index from there, so
  // Attic and Basement are left out.
  TableRowSource rest(*t, TableRowSource::Scope::Rest);
  l = squeezedLines(render({{def, &rest, true}}, QStringLiteral("rest")).value(0));
  QCOMPARE(l, (QStringList{"Caf\u00e9 / Room Caf\u00e9", "Shelf / Room Shelf"}));
  // Goes back to the record where the source began, not to the top of the table, although the
  // first render has moved the table since.
  QVERIFY(rest.rewind());
  l = squeezedLines(render({{def, &rest, true}}, QStringLiteral("rest2")).value(0));
  QCOMPARE(l.size(), 2);

  // A selection result, owned by its source.
  std::unique_ptr<xbase::Table> sel;
  // The condition looks for the letter e in the name, which Shelf and Basement have. Garage has it
  // too but is deleted, and the accented letter in Café is a different byte.
  QVERIFY(xbase::selectInto(*t, [](const xbase::Table& r) { return r.trimmed("location").find('e') != std::string::npos; },
                            "location", &sel).ok());
  // The source takes over the table and sel is empty afterwards. The alias is passed in because
  // the definition asks for location.location.
  auto selected = TableRowSource::fromSelection(std::move(sel), QStringLiteral("location"));
  l = squeezedLines(render({{def, selected.get(), true}}, QStringLiteral("select")).value(0));
  QCOMPARE(l, (QStringList{"Basement / Room Basement", "Shelf / Room Shelf"}));
}

void ReportTest::previewPrintsAndSavesPdf() {
  auto* script = lumivel::testing::installScript();
  auto def = parse(QString::fromUtf8(kGrouped));
  MemoryRowSource rows(QStringLiteral("object"), {"category", "item", "value"});
  rows.addRow({QString("Glass"), QString("vase"), 10.0});
  const QString printed = pdf(QStringLiteral("printed"));
  const QString saved = pdf(QStringLiteral("saved"));
  // Stays at -1 if the window never opens, so the later comparison with 1 fails clearly.
  int previewPages = -1;
  script->answerModal([&](QDialog* d) {
    previewPages = d->property("pageCount").toInt();
    // The page on screen is drawn, not blank.
    auto* page = d->findChild<QWidget*>("page");
    QVERIFY(page);
    const QImage shown = page->grab().toImage();
    QVERIFY(shown.width() > 300);
    bool ink = false;
    // Looks at every second pixel in both directions and stops at the first dark one, which is
    // enough to tell text from blank paper.
    for (int y = 0; y < shown.height() && !ink; y += 2)
      for (int x = 0; x < shown.width() && !ink; x += 2) ink = qGray(shown.pixel(x, y)) < 60;
    QVERIFY(ink);
    // A window taller than the screen comes up squashed on X11.
    QVERIFY(d->screen());
    // expandedTo takes the larger value in each direction, so the result equals the screen only if
    // the window exceeds it in neither. On a screen of 1280x800 a window of 900x900 gives 1280x900
    // and fails.
    QVERIFY2(d->screen()->availableGeometry().size().expandedTo(d->size()) == d->screen()->availableGeometry().size(),
             qPrintable(QStringLiteral("%1x%2").arg(d->width()).arg(d->height())));
    QVERIFY(d->height() >= 360);
    if (qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS")) {
      // Lets pending events run so that the window has finished painting before the picture is
      // taken.
      QTest::qWait(50);
      d->grab().save(QDir(qEnvironmentVariable("LUMIVEL_SCREENSHOTS")).filePath("preview.png"));
    }
    QVERIFY(lumivel::testing::clickButton(d, QStringLiteral("Print...")));
    // Printing and saving follow each other in one preview, so the first must leave the rows and
    // the layout fit for the second.
    QVERIFY(lumivel::testing::clickButton(d, QStringLiteral("Save as PDF...")));
    d->reject();
  });
  // The printer's output is directed into a file, which can then be read like a saved PDF.
  script->answerPrinter(true, printed);
  script->answerFile(saved);
  const ReportStatus st = previewReport({{def, &rows, true}}, {}, nullptr);
  QVERIFY2(st.ok(), qPrintable(st.toString()));
  QVERIFY(script->failures().isEmpty());
  QCOMPARE(previewPages, 1);
  // Both ways out of the preview have to give the same content as a direct render.
  for (const QString& f : {printed, saved}) {
    const QStringList l = squeezedLines(pdfPages(f).value(0));
    QVERIFY2(l.contains("DETAIL vase 10.00"), qPrintable(f + ": " + l.join('|')));
    QVERIFY(l.contains("SUMMARY grand 10.00"));
  }
  lumivel::setInteraction(nullptr);
}

void ReportTest::previewRefusesUnknownField() {
  auto* script = lumivel::testing::installScript();
  // The definition parses, because a field name can be checked only against a row source.
  // previewReport has to do that before it opens a window.
  auto def = parse(QStringLiteral("band detail height=5\n  field x=0 y=0 w=20 = descriptio\n"), "objects.rpt");
  MemoryRowSource rows(QStringLiteral("object"), {"name"});
  const ReportStatus st = previewReport({{def, &rows, true}}, {}, nullptr);
  QCOMPARE(st.line, 2);
  QCOMPARE(st.file, QStringLiteral("objects.rpt"));
  QVERIFY(script->asked().isEmpty());  // no window with an empty page
  lumivel::setInteraction(nullptr);
}

// A PDF or a print that cannot be written is reported while the preview is
// still open, where the user can choose another file, not only once it is closed.
void ReportTest::failedPdfIsReportedAtOnce() {
  auto* script = lumivel::testing::installScript();
  // Declared before the handler, which writes into it through a reference and therefore has to be
  // destroyed first.
  QList<lumivel::ErrorInfo> errors;
  lumivel::ScopedErrorHandler handler([&errors](const lumivel::ErrorInfo& e) { errors << e; });
  auto def = parse(QString::fromUtf8(kGrouped));
  MemoryRowSource rows(QStringLiteral("object"), {"category", "item", "value"});
  rows.addRow({QString("Glass"), QString("vase"), 10.0});
  // The folder in this path is never created, so neither the PDF nor the printer's file can be
  // opened.
  const QString unwritable = pdf(QStringLiteral("no such folder/list"));
  // A value of -1 shows that the lambda did not get as far as that step.
  qsizetype afterPdf = -1, afterPrint = -1;
  script->answerModal([&](QDialog* d) {
    QVERIFY(lumivel::testing::clickButton(d, QStringLiteral("Save as PDF...")));
    // Taken right after the click, while the window is still open. An error held back until the
    // preview closes would leave this at 0.
    afterPdf = errors.size();
    // A printer that prints into a file that cannot be made.
    QVERIFY(lumivel::testing::clickButton(d, QStringLiteral("Print...")));
    afterPrint = errors.size();
    d->reject();
  });
  script->answerFile(unwritable);
  script->answerPrinter(true, unwritable);
  // The chooser opens in the owner's Documents folder as the program knows it.
  QTemporaryDir documents;
  lumivel::setFolderOverride(lumivel::KnownFolder::Documents, documents.path());
  const ReportStatus st = previewReport({{def, &rows, true}}, {}, nullptr);
  // Restored before the first check, so that a failure does not leave later tests with a folder
  // that has been deleted.
  lumivel::setFolderOverride(lumivel::KnownFolder::Documents, QString());
  // Only saving asks for a file, so there is one question of this kind although two outputs were
  // tried.
  const auto files = script->asked(lumivel::QuestionKind::File);
  QCOMPARE(files.size(), 1);
  QCOMPARE(files.first().file.startFolder, documents.path());
  lumivel::setInteraction(nullptr);
  QCOMPARE(afterPdf, 1);
  QVERIFY2(errors.value(0).message.contains("cannot be written"), qPrintable(errors.value(0).message));
  QCOMPARE(errors.value(0).number, 1105);
  QCOMPARE(errors.value(0).file, unwritable);
  QCOMPARE(afterPrint, 2);
  // Reported once each: the preview itself worked.
  QVERIFY2(st.ok(), qPrintable(st.toString()));
  // The count taken after the window closed is the same as after the second click, so closing it
  // reports nothing a second time.
  QCOMPARE(errors.size(), 2);
  QVERIFY(!QFileInfo::exists(unwritable));
}

}  // namespace

// Creates the application object, which the windows and the printer need, and runs the slots. The
// moc file is included by hand because the Q_OBJECT class is defined in a source file and its
// generated code has to see that definition.
QTEST_MAIN(ReportTest)
#include "report_test.moc"
