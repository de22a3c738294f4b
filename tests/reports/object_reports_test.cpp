// The object reports over real collections: which objects each command hands
// to which definition, the two summaries, the selection screens, Print Single
// Object and what the pages say (read back with pdftotext).

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QPainter>
#include <QTest>

#include "../objects/objects_fixture.h"
#include "data/collection.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "objects/insurance_report.h"
#include "objects/printsingleobject.h"
#include "objects/valuations.h"
#include "platform/dates.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "reports/objectreports.h"
#include "xbase/table.h"

using namespace lumivel;
using reports::SummaryRow;

namespace {

// The W's of a title made of them, outside any printed path (a missing
// picture's path holds the temporary folder's random name).
qsizetype titleWs(QString text) {
  return text.remove(QRegularExpression(QStringLiteral("[^\\s|]*/[^\\s|]*"))).count('W');
}

QString pdfText(const QString& pdf, bool layout = true) {
  QProcess p;
  QStringList args;
  if (layout) args << "-layout";
  p.start("pdftotext", args << pdf << "-");
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& pdf) {
  QProcess p;
  p.start("pdfinfo", {pdf});
  p.waitForFinished(30000);
  for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
    if (l.startsWith("Pages:")) return l.mid(6).trimmed().toInt();
  return -1;
}

// Lines of the text with runs of blanks made one.
QStringList simpleLines(const QString& text) {
  QStringList out;
  for (const QString& l : text.split('\n'))
    if (!l.simplified().isEmpty()) out << l.simplified();
  return out;
}

struct Row {
  const char* category;
  const char* subcat;
  double value, cost;
  int count;
};

void compareRows(const std::vector<SummaryRow>& got, const std::vector<Row>& want, bool subcat, bool category = true) {
  QStringList g, w;
  for (const SummaryRow& r : got)
    g << QString("%1|%2|%3|%4|%5").arg(category ? r.category : "", subcat ? r.subcat : "")
             .arg(r.value).arg(r.cost).arg(r.count);
  for (const Row& r : want)
    w << QString("%1|%2|%3|%4|%5").arg(category ? r.category : "", subcat ? r.subcat : "")
             .arg(r.value).arg(r.cost).arg(r.count);
  QCOMPARE(g, w);
}

// Page texts of a PDF, one string per page (pdftotext puts a form feed
// between pages).
QStringList pdfPageTexts(const QString& pdf) {
  QStringList pages = pdfText(pdf).split(QChar('\f'));
  if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// A picture file of the given size, a coloured gradient with a frame.
QString makePicture(const QString& path, int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, colour.lighter(160));
  g.setColorAt(1, colour.darker(140));
  p.fillRect(img.rect(), g);
  p.setPen(QPen(Qt::white, std::max(2, w / 80)));
  p.drawEllipse(QRect(w / 5, h / 5, w * 3 / 5, h * 3 / 5));
  p.end();
  img.save(path, "JPG", 85);
  return path;
}

}  // namespace

class ObjectReportsTest : public QObject {
  Q_OBJECT

  ScriptedInteraction* script_ = nullptr;
  QTemporaryDir out_;
  QStringList errors_;
  std::unique_ptr<ScopedErrorHandler> handler_;

  // Answers the next preview by saving it as `name`.pdf and closing it.
  QString savePreview(const QString& name, QString* title = nullptr) {
    const QString pdf = out_.filePath(name + ".pdf");
    QFile::remove(pdf);
    script_->answerModal([title, name](QDialog* preview) {
      if (title) *title = preview->windowTitle();
      if (const QString dir = qEnvironmentVariable("LUMIVEL_KEEP_REPORTS"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        preview->grab().save(dir + "/preview_" + name + ".png");
      }
      QVERIFY(testing::clickButton(preview, "Save as PDF..."));
      preview->reject();
    });
    script_->answerFile(pdf);
    return pdf;
  }

  // Copies a PDF out for looking at, when LUMIVEL_KEEP_REPORTS names a folder.
  static void keep(const QString& pdf) {
    const QString dir = qEnvironmentVariable("LUMIVEL_KEEP_REPORTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    const QString to = dir + "/" + QFileInfo(pdf).fileName();
    QFile::remove(to);
    QFile::copy(pdf, to);
  }

  // The owner's details: company is not part of the small fixture, so one
  // is opened beside it.
  static void openCompany(fixture::Collection& c, const std::vector<std::pair<const char*, const char*>>& fields) {
    fixture::Collection::check(data::createTable("company", c.folder()));
    fixture::Collection::check(globals().workspace->use(c.folder() + "company.dbf", xbase::OpenMode::Exclusive, "company"));
    xbase::Table* co = c.table("company");
    fixture::Collection::check(co->appendBlank());
    for (auto [f, v] : fields) fixture::Collection::check(co->replace(f, std::string(v)));
  }

  static void setPref(xbase::Table* prefs, const char* field, bool on) {
    fixture::Collection::check(prefs->goTop());
    fixture::Collection::check(prefs->replace(field, on));
  }

 private slots:
  void init() {
    script_ = testing::installScript();
    errors_.clear();
    handler_ = std::make_unique<ScopedErrorHandler>([this](const ErrorInfo& e) {
      errors_ << QString("%1 %2 line %3: %4").arg(e.program, e.codeLine).arg(e.lineNo).arg(e.message);
    });
    clearStatusLog();
    setStatusTimeScale(0.01);
  }
  void cleanup() {
    handler_.reset();
    QCOMPARE(script_->pending(), 0);
    closeAllScreens();
  }

  // The two summaries differ on purpose: letter case counts in the category
  // summary (which lists empty categories and always ends with "No
  // Category"); the subcategory summary ignores it and lists only what has
  // objects.
  void summariesAgainstHandComputedTotals() {
    fixture::Options o;
    o.categories = {"Coins", "Art", "Empty"};
    o.subcategories = {"Silver", "Gold"};
    fixture::Collection c(o);
    xbase::Table* obj = c.object();
    auto add = [&](const char* cat, const char* sub, double value, double cost, bool del = false) {
      static double n = 0;
      ++n;
      c.addObject(n, n, cat, sub);
      fixture::Collection::check(obj->replace("value", value));
      fixture::Collection::check(obj->replace("cost", cost));
      if (del) fixture::Collection::check(obj->markDeleted());
    };
    add("Coins", "Silver", 100, 10);
    add("coins", "silver", 200, 20);     // case differs from the lists
    add("Coins", "", 5, 0);              // no subcategory
    add("Unknown", "Gold", 7, 0);        // category not in the list
    add("", "Gold", 1000, 1);            // no category
    add("Art", "Gold", 50, 5, true);     // deleted: never counted
    add("  Art", "GOLD ", 30, 3);        // blanks and case around the names
    fixture::Collection::check(obj->goTop());

    std::vector<SummaryRow> sum, subsum, subcat;
    QVERIFY(reports::categorysummary(*obj, *c.table("category"), &sum).ok());
    // "  Art" trims to "Art": counted; "coins" is not "Coins".
    compareRows(sum, {{"Art", "", 30, 3, 1}, {"Coins", "", 105, 10, 2}, {"Empty", "", 0, 0, 0},
                      {"No Category", "", 1000, 1, 1}}, false);

    QVERIFY(reports::subcategorysummary(*obj, *c.table("category"), *c.table("scategory"), &subsum, &subcat).ok());
    compareRows(subsum, {{"Art", "Gold", 30, 3, 1}, {"Coins", "Silver", 300, 30, 2},
                         {"No Category", "No Category", 1000, 1, 1}}, true);
    // Every object whose subcategory is listed, whatever its category.
    compareRows(subcat, {{"", "Gold", 1037, 4, 3}, {"", "Silver", 300, 30, 2}}, true, false);
    // The walks leave the object pointer where it was.
    QCOMPARE(obj->recno(), 1u);
  }

  // The totals report over the subcategory summary: two reports chained on
  // one page, page numbers and the footer of the page's first report.
  void summaryTotalsChainsTheSubcategoryReport() {
    fixture::Options o;
    o.useSub = true;
    o.categories = {"Coins", "Art"};
    o.subcategories = {"Silver", "Gold"};
    fixture::Collection c(o);
    c.addObject(1, 1, "Coins", "Silver");
    fixture::Collection::check(c.object()->replace("value", 4200.0));
    c.addObject(2, 2, "Art", "gold");
    fixture::Collection::check(c.object()->replace("value", 999999999.99));
    registerScreen("toolbar", [] { return new QWidget; });
    const QString pdf = savePreview("totals");
    reports::summary_totals_report();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    keep(pdf);
    QCOMPARE(pdfPages(pdf), 1);
    const QStringList lines = simpleLines(pdfText(pdf));
    const QString all = lines.join('|');
    QVERIFY2(lines.contains("Totals by Category and Subcategory"), qPrintable(all));
    QVERIFY2(lines.contains("Totals by Subcategory"), qPrintable(all));
    // The second report's title follows the first's totals; its own page
    // header is not printed in the middle of the page.
    QCOMPARE(all.count("Summary Totals Report"), 1);
    QVERIFY2(all.indexOf("Total 2 $1,000,004,199.99") < all.indexOf("Totals by Subcategory"), qPrintable(all));
    QVERIFY2(lines.contains("Silver 1 $4,200.00 $0.00"), qPrintable(all));
    QVERIFY2(lines.contains("Gold 1 $999,999,999.99 $0.00"), qPrintable(all));
    QCOMPARE(all.count("Page 1 of 1"), 1);
    // The tool bar is open again afterwards.
    QCOMPARE(openScreens().size(), 1);
  }

  // Single category: letter case and blanks do not matter, deleted objects
  // never print; an empty choice shows the no-data notice and prints nothing.
  void singleCategoryAndLocation() {
    fixture::Collection c;
    c.addObject(1, 11, "Coins");
    c.addObject(2, 12, " coins ");
    c.addObject(3, 13, "COINS");
    fixture::Collection::check(c.object()->markDeleted());
    c.addObject(4, 14, "Art");
    fixture::Collection::check(c.object()->replace("location", "Vault"));
    fixture::Collection::check(c.object()->goTop());

    const QString pdf = savePreview("singlecat");
    QVERIFY(reports::printSingleCategory("Coins", false));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains("No. 11") && text.contains("No. 12"), qPrintable(text));
    QVERIFY2(!text.contains("No. 13") && !text.contains("No. 14"), qPrintable(text));
    QVERIFY2(text.contains("2 objects"), qPrintable(text));
    QVERIFY2(text.contains("Category: Coins"), qPrintable(text));

    const QString loc = savePreview("singleloc");
    QVERIFY(reports::printSingleLocation("vault", true));
    const QString ltext = pdfText(loc);
    QVERIFY2(ltext.contains("No. 14") && !ltext.contains("No. 11"), qPrintable(ltext));

    // No objects: the notice for two seconds, no preview (the script would
    // fail on one).
    clearStatusLog();
    QVERIFY(!reports::printSingleLocation("Attic", false));
    QVERIFY(!reports::printSingleCategory("Gold", true));
    const auto log = statusLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].text, QString("No Objects in this location"));
    QCOMPARE(log[1].text, QString("No Objects in this category"));
    QCOMPARE(log[1].seconds, 2.0);
  }

  void selectionScreenListsEntriesAndPrintsTheChoice() {
    fixture::Options o;
    o.categories = {"Coins", "Art"};
    fixture::Collection c(o);
    c.addObject(1, 21, "art");
    reports::registerObjectReports();
    const QString pdf = out_.filePath("screen.pdf");
    script_->answerModal([this](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Report for a Single Category"));
      auto* list = d->findChild<QComboBox*>("list");
      QVERIFY(list);
      // Name order, starting on the first; the description beside the name.
      QCOMPARE(list->count(), 2);
      QCOMPARE(list->currentText(), QString("Art"));
      QCOMPARE(list->model()->index(1, 0).data().toString(), QString("Coins"));
      QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
      const QImage shot = d->grab().toImage();
      if (!qEnvironmentVariable("LUMIVEL_KEEP_REPORTS").isEmpty())
        shot.save(qEnvironmentVariable("LUMIVEL_KEEP_REPORTS") + "/selectsinglecategory.png");
      QVERIFY(testing::clickButton(d, "Continue"));
    });
    script_->answerModal([](QDialog* preview) {
      QVERIFY(testing::clickButton(preview, "Save as PDF..."));
      preview->reject();
    });
    script_->answerFile(pdf);
    openScreen("selectsinglecategory");
    QVERIFY(pdfText(pdf).contains("No. 21"));
  }

  // "Print each object on a new page": the first definition of each pair.
  void newPageChoosesTheFirstOfThePair() {
    fixture::Collection c;
    for (int i = 1; i <= 3; ++i) c.addObject(i, i, "Coins");
    registerScreen("toolbar", [] { return new QWidget; });
    for (bool newPage : {true, false}) {
      setPref(c.table("preferences"), "p_newpage", newPage);
      QCOMPARE(reports::pairedDefinition("objectdetail"), QString(newPage ? "objectdetail1" : "objectdetail2"));
      const QString pdf = savePreview(newPage ? "newpage" : "together");
      reports::detail3();
      QCOMPARE(pdfPages(pdf), newPage ? 3 : 1);
      closeAllScreens();
    }
  }

  // Each flag of the preferences shows its part of the header or footer.
  void eachPrintFlagShowsItsPart() {
    fixture::Collection c;
    c.addObject(1, 1, "Coins");
    openCompany(c, {{"firstname", "Ada"}, {"lastname", "Quill"}, {"orgname", "Quill Antiques"},
                    {"address", "12 Harbour Row"}, {"city", "Mystic"}, {"workphone", "860-555-0101"},
                    {"fax", "860-555-0199"}, {"emailname", "ada@quill.example"}, {"website", "www.quill.example"}});
    xbase::Table* prefs = c.table("preferences");
    fixture::Collection::check(prefs->goTop());
    fixture::Collection::check(prefs->replace("rep_title", std::string("Insurance Schedule")));
    fixture::Collection::check(prefs->replace("footer", std::string("Confidential - for the insurer")));
    struct Case {
      const char* flag;
      QStringList shows;
    };
    const std::vector<Case> cases = {
        {"p_app_id", {"Collection: Testing"}},
        {"p_app_nam", {"Ada Quill"}},
        {"p_app_comp", {"Quill Antiques", "12 Harbour Row, Mystic"}},
        {"p_app_ph", {"Phone 860-555-0101"}},
        {"p_app_fax", {"Fax 860-555-0199"}},
        {"p_app_mail", {"ada@quill.example"}},
        {"p_app_web", {"www.quill.example"}},
    };
    QStringList everything;
    for (const Case& k : cases) everything << k.shows;
    for (const Case& k : cases) {
      for (const Case& other : cases) setPref(prefs, other.flag, other.flag == k.flag);
      const QString pdf = savePreview(QString("flag_%1").arg(k.flag));
      reports::printCurrentObject("singleobjectdetail");
      const QString text = pdfText(pdf);
      QVERIFY2(text.contains("Insurance Schedule") && text.contains("Confidential - for the insurer"), qPrintable(text));
      for (const QString& s : everything)
        QVERIFY2(text.contains(s) == k.shows.contains(s), qPrintable(QString("%1: %2\n%3").arg(k.flag, s, text)));
    }
  }

  // Awkward objects print in full and never break the report: every memo
  // empty, the largest amount, a category at its full width, pictures whose
  // files are missing or not pictures at all.
  void awkwardObjectsPrintCleanly() {
    fixture::Collection c;
    const std::string wide(40, 'W');
    c.addObject(1, 41, wide);
    fixture::Collection::check(c.object()->replace("value", 999999999.99));
    fixture::Collection::check(c.object()->replace("cost", 999999999.99));
    // The files the notices name are printed with their folders: these
    // hold no W of their own (a temporary folder's random name might).
    const QString plain = QString("%1/lumivel_reports_%2").arg(QDir::tempPath()).arg(QCoreApplication::applicationPid());
    QDir().mkpath(plain);
    QFile junk(plain + "/junk.jpg");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    c.addObject(2, 42, "Coins");
    fixture::Collection::check(c.object()->replace("value", 0.01));
    fixture::Collection::check(c.object()->replace("image1", (plain + "/missing.jpg").toStdString()));
    fixture::Collection::check(c.object()->replace("image2", junk.fileName().toStdString()));
    fixture::Collection::check(c.object()->replace("image2c", std::string("Back view")));
    fixture::Collection::check(c.object()->goTop());
    registerScreen("toolbar", [] { return new QWidget; });
    const QString pdf = savePreview("awkward");
    reports::detailimage3();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    keep(pdf);
    const QStringList lines = simpleLines(pdfText(pdf));
    const QString all = lines.join('|');
    // The full name, wrapped rather than cut.
    QCOMPARE(titleWs(all), 40);
    QVERIFY2(!all.contains(QChar(0x2026)), qPrintable(all));
    QVERIFY2(all.contains("Value $999,999,999.99"), qPrintable(all));
    QVERIFY2(all.contains("Total value $1,000,000,000.00"), qPrintable(all));
    QVERIFY2(all.contains("No. 42") && all.contains("Back view"), qPrintable(all));
    // The two pictures that cannot be shown say so, and which files they are.
    QVERIFY2(all.contains("Picture file not found") && all.contains("missing.jpg"), qPrintable(all));
    QVERIFY2(all.contains("Picture file cannot be read") && all.contains("junk.jpg"), qPrintable(all));
    QDir(plain).removeRecursively();
  }

  // A collection as large as its fields allow: the longest title in the
  // widest letters, amounts at the largest value the screens accept, long
  // texts in several languages, three pictures an object and one whose file
  // is gone, the longest footer. Every amount and total prints whole, the
  // title and the footer on every page beside the page number,
  // an object's block that runs on to the next page says whose it is there,
  // and a missing picture says which file it was.
  void realSizedCollectionPrintsWhole() {
    fixture::Options o;
    o.categories = {"Silver", "Paintings"};
    fixture::Collection c(o);
    xbase::Table* obj = c.object();
    auto put = [&](const char* field, const QString& text) {
      fixture::Collection::check(obj->replace(field, data::toTableText(text)));
    };
    const QString para = QString::fromUtf8(
        "Große Deckelterrine aus Silber mit getriebenem Blattdekor, geprägt und ziseliert; "
        "étiquette manuscrite « Château de Fontenay » au revers, légères traces d'usure; "
        "procedencia: colección particular, Señor Muñoz, Sevilla; "
        "sølvfad med ældre reparation, œuvre attribuée à l'atelier, prix 1.250 €. ");
    QString longText;
    for (int i = 0; i < 14; ++i) longText += para;
    const QString pics = out_.filePath("pics");
    QDir().mkpath(pics);
    const QColor colours[] = {QColor(0x7a, 0x5c, 0x3e), QColor(0x3e, 0x5c, 0x7a), QColor(0x5c, 0x7a, 0x3e)};
    const int objects = 6;
    for (int n = 1; n <= objects; ++n) {
      c.addObject(n, n, n % 2 ? "silver" : "Paintings", "", "Deckelterrine");
      fixture::Collection::check(obj->replace("value", 999999999.99));
      fixture::Collection::check(obj->replace("cost", 999999999.99));
      put("title", QString::fromUtf8("Terrine à décor de feuillages, Nr. %1").arg(n));
      put("descriptio", n == 1 ? longText : para);
      put("provenance", para.left(300));
      put("maker", QString::fromUtf8("Jean-Baptiste-François Genu, Paris"));
      for (int k = 1; k <= 3; ++k) {
        // The missing one is named without a folder, so that the notice
        // prints no temporary folder's name.
        const QString f = n == 2 && k == 2 ? QString("obj2_2.jpg") : QString("%1/obj%2_%3.jpg").arg(pics).arg(n).arg(k);
        if (n != 2 || k != 2) makePicture(f, k == 2 ? 600 : 1200, k == 2 ? 900 : 800, colours[k - 1]);
        put(qPrintable(QString("image%1").arg(k)), f);
        put(qPrintable(QString("image%1c").arg(k)), QString::fromUtf8("Ansicht %1 – vue de côté").arg(k));
      }
    }
    fixture::Collection::check(obj->goTop());
    xbase::Table* prefs = c.table("preferences");
    fixture::Collection::check(prefs->goTop());
    const QString title(50, QChar('W'));
    fixture::Collection::check(prefs->replace("rep_title", title.toStdString()));
    fixture::Collection::check(prefs->replace("sum_title", title.toStdString()));
    // The longest footer, in a wide letter the texts do not hold.
    const QString footer(65, QChar(0xC6));
    fixture::Collection::check(prefs->replace("footer", data::toTableText(footer)));
    registerScreen("toolbar", [] { return new QWidget; });

    const QString total = "$5,999,999,999.94";  // six objects at $999,999,999.99
    struct Cmd {
      const char* name;
      bool newPage;
      std::function<void()> run;
      QStringList expect;  // besides every amount whole
    };
    const std::vector<Cmd> cmds = {
        {"big_detail1", true, reports::detail3, {"Total value " + total, "Total cost " + total}},
        {"big_detail2", false, reports::detail3, {"Total value " + total}},
        {"big_images1", true, reports::detailimage3, {"No. 1 (continued)", "Picture file not found", "obj2_2.jpg"}},
        {"big_images2", false, reports::detailimage3, {"No. 1 (continued)", "Total value " + total}},
        {"big_summary", false, reports::summary, {"6 objects Totals " + total + " " + total}},
        // Letter case counts here: only the three "Paintings" are in a row.
        {"big_totals", false, reports::summary_totals_report,
         {"Paintings 3 $2,999,999,999.97 $2,999,999,999.97", "Total 3 $2,999,999,999.97 $2,999,999,999.97"}},
        {"big_singlecat", false, [] { reports::printSingleCategory("SILVER", true); }, {"Category: Silver"}},
        {"big_single", false, [] { reports::printCurrentObject("singleobjectdetailimage"); }, {"No. 1 (continued)"}},
    };
    for (const Cmd& cmd : cmds) {
      setPref(prefs, "p_newpage", cmd.newPage);
      const QString pdf = savePreview(cmd.name);
      cmd.run();
      QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
      keep(pdf);
      const QStringList pages = pdfPageTexts(pdf);
      QVERIFY(!pages.isEmpty());
      const QString all = simpleLines(pages.join('\n')).join(' ');
      QVERIFY2(!all.contains(QChar(0x2026)), qPrintable(QString("%1: %2").arg(cmd.name, all)));
      for (const QString& e : cmd.expect)
        QVERIFY2(all.contains(e), qPrintable(QString("%1: no \"%2\" in %3").arg(cmd.name, e, all)));
      // The amounts of every object, whole.
      if (QString(cmd.name) != "big_totals")
        QVERIFY2(all.count("$999,999,999.99") >= 2, qPrintable(QString("%1: %2").arg(cmd.name, all)));
      // The whole title on every page, and no page without the objects'
      // own text on it.
      for (int p = 0; p < pages.size(); ++p) {
        QCOMPARE(titleWs(pages[p]), 50);
        QCOMPARE(pages[p].count(QChar(0xC6)), 65);
        QVERIFY2(simpleLines(pages[p]).join(' ').contains(QString("Page %1 of %2").arg(p + 1).arg(pages.size())),
                 qPrintable(QString("%1 page %2: %3").arg(cmd.name).arg(p + 1).arg(pages[p])));
        QVERIFY2(pages[p].contains("No. ") || pages[p].contains("Total"),
                 qPrintable(QString("%1 page %2: %3").arg(cmd.name).arg(p + 1).arg(pages[p])));
      }
      closeAllScreens();
    }
    // The insurance inventory over the same objects: the total whole on the
    // cover and at the end, the long description continued.
    const QString pdf = savePreview("big_insurance");
    objects::insuranceinventory();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    keep(pdf);
    const QStringList pages = pdfPageTexts(pdf);
    QVERIFY(!pages.isEmpty());
    QVERIFY2(simpleLines(pages.first()).join(' ').contains("Total insured value " + total), qPrintable(pages.first()));
    const QString all = simpleLines(pages.join('\n')).join(' ');
    QCOMPARE(all.count("Total insured value " + total), 2);
    QVERIFY2(all.contains("No. 1 (continued)") && !all.contains(QChar(0x2026)), qPrintable(all));
  }

  // The insurance inventory: a cover page with the owner and the totals,
  // each live object with its purchase and latest valuation from the value
  // history (or what stands in for them), a declaration with signature
  // lines at the end.
  void insuranceInventory() {
    fixture::Collection c;
    openCompany(c, {{"firstname", "Ada"}, {"lastname", "Quill"}, {"orgname", "Quill Antiques"},
                    {"address", "12 Harbour Row"}, {"city", "Mystic"}, {"state", "CT"}, {"workphone", "860-555-0101"}});
    xbase::Table* obj = c.object();
    c.addObject(11, 1, "Silver", "", "Teapot");
    fixture::Collection::check(obj->replace("title", std::string("Oval Teapot with Garlands")));
    fixture::Collection::check(obj->replace("value", 4500.0));
    fixture::Collection::check(obj->replace("cost", 1000.0));
    fixture::Collection::check(obj->replace("maker", std::string("Hester Bateman")));
    fixture::Collection::check(obj->replace("measure", std::string("H 28 cm")));
    c.addObject(12, 2, "Art", "", "Landscape");
    fixture::Collection::check(obj->replace("value", 999999999.99));
    fixture::Collection::check(obj->replace("cost", 300.0));
    fixture::Collection::check(obj->replace("image1", out_.filePath("gone.jpg").toStdString()));
    c.addObject(13, 3, "Art", "", "Sold sketch");
    fixture::Collection::check(obj->replace("value", 777.0));
    fixture::Collection::check(obj->markDeleted());
    fixture::Collection::check(obj->goTop());
    using objects::Valuation;
    Valuation bought{0, 11, xbase::Date::fromYmd(1994, 6, 1), 18500000, "purchase", "Dealer", ""};
    Valuation appraised{0, 11, xbase::Date::fromYmd(2026, 3, 2), 45000000, "appraisal", "Harbour Museum", ""};
    Valuation older{0, 11, xbase::Date::fromYmd(2001, 1, 5), 30000000, "insurance", "Broker", ""};
    for (Valuation* v : {&bought, &appraised, &older}) QVERIFY(objects::saveValuation(v).ok());

    const QString pdf = savePreview("insurance");
    objects::insuranceinventory();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    keep(pdf);
    const QStringList pages = pdfPageTexts(pdf);
    QVERIFY(pages.size() >= 3);
    const QString cover = simpleLines(pages.first()).join('|');
    for (const char* e : {"Insurance Inventory", "Ada Quill", "Quill Antiques", "12 Harbour Row", "Mystic, CT",
                          "Number of objects 2", "Total insured value $1,000,004,499.99"})
      QVERIFY2(cover.contains(e), qPrintable(QString("%1 in %2").arg(e, cover)));
    QVERIFY2(cover.contains("Date of inventory " + dateText(QDate::currentDate())), qPrintable(cover));
    QVERIFY2(!cover.contains("No. "), qPrintable(cover));
    const QString body = simpleLines(pages.mid(1).join('\n')).join('|');
    for (const char* e : {"No. 1 Insured value $4,500.00", "Oval Teapot with Garlands", "Hester Bateman", "H 28 cm",
                          "Serial no. / ID 11 / 1", "Purchased 06/01/1994 for $1,850.00",
                          "Valuation Appraisal of $4,500.00 on 03/02/2026, Harbour",
                          "No. 2 Insured value $999,999,999.99", "Purchased Date not recorded for $300.00",
                          "No valuation on record", "Picture file not found", "gone.jpg", "DECLARATION",
                          "Signature of Ada Quill", "Total insured value $1,000,004,499.99"})
      QVERIFY2(body.contains(e), qPrintable(QString("%1 in %2").arg(e, body)));
    QVERIFY(!body.contains("No. 3") && !body.contains("Sold sketch"));
    QVERIFY2(simpleLines(pages.last()).join('|').contains("Received for the insurer"), qPrintable(pages.last()));
    // The object pages carry the running header; the cover does not.
    QVERIFY(!pages.first().contains("Printed "));
    QVERIFY(pages[1].contains("Printed "));
    QCOMPARE(obj->recno(), 1u);  // the current object stayed
  }

  // A detail report closes every screen (the object form with them) and
  // opens the tool bar alone again.
  void detailReportLeavesOnlyTheToolBar() {
    fixture::Collection c;
    c.addObject(1, 1, "Coins");
    c.addObject(2, 2, "Coins");
    c.addObject(3, 3, "Coins");
    fixture::Collection::check(c.object()->go(2));
    QPointer<QWidget> form = showScreen(new QWidget);
    QWidget* toolbar = nullptr;
    registerScreen("toolbar", [&toolbar] { return toolbar = new QWidget; });
    savePreview("closes");
    reports::detail3();
    QCoreApplication::processEvents();
    QVERIFY(!form || !form->isVisible());
    QVERIFY(toolbar);
    QCOMPARE(openScreens().size(), 1);
    // Number order again afterwards, on the object that was current.
    QCOMPARE(QString::fromStdString(c.object()->order()).toLower(), QString("id"));
    QVERIFY(!c.object()->eof());
    QCOMPARE(c.object()->recno(), 2u);
  }

  // Print Single Object prints the current object alone and closes.
  void printSingleObjectScreen() {
    fixture::Collection c;
    c.addObject(1, 31, "Coins");
    c.addObject(2, 32, "Coins");
    fixture::Collection::check(c.object()->go(1));
    auto* screen = new objects::PrintSingleObjectScreen;
    showScreen(screen);
    QPointer<QWidget> alive(screen);
    if (!qEnvironmentVariable("LUMIVEL_KEEP_REPORTS").isEmpty())
      screen->grab().save(qEnvironmentVariable("LUMIVEL_KEEP_REPORTS") + "/printsingleobject.png");
    QString title;
    const QString pdf = savePreview("single", &title);
    QVERIFY(testing::clickButton(screen, "Without Images"));
    QCoreApplication::processEvents();
    QVERIFY(!alive || !alive->isVisible());
    QCOMPARE(title, QString("Object Detail"));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains("No. 31") && !text.contains("No. 32"), qPrintable(text));
    QCOMPARE(c.object()->recno(), 1u);
  }

  // A damaged definition goes to the error handler with its file and line;
  // nothing is shown and the tool bar still comes back.
  void damagedDefinitionIsReportedWithFileAndLine() {
    fixture::Collection c;
    c.addObject(1, 1, "Coins");
    QTemporaryDir defs;
    QFile f(defs.filePath("objectdetail2.rpt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("report title=\"Broken\"\nband detail height=5\n  field x=0 y=0 w=20 = nosuchfield\n");
    f.close();
    qputenv("LUMIVEL_REPORTS_DIR", defs.path().toUtf8());
    registerScreen("toolbar", [] { return new QWidget; });
    reports::detail3();
    qunsetenv("LUMIVEL_REPORTS_DIR");
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("objectdetail2.rpt") && errors_[0].contains("line 3"), qPrintable(errors_[0]));
    QCOMPARE(openScreens().size(), 1);
  }

  // Every command over the Sample collection as seeded, through the preview.
  void everyReportOverTheSampleCollection() {
    QTemporaryDir data;
    globals()._datafolder = data.path();
    data::copydata();
    globals().global = "sample";
    globals().workspace = &data::workspace();
    data::use();
    QVERIFY(data::area("object"));
    QVERIFY(data::area("object")->goTop().ok());
    registerScreen("toolbar", [] { return new QWidget; });
    struct Cmd {
      const char* name;
      std::function<void()> run;
      QStringList expect;
    };
    const std::vector<Cmd> cmds = {
        {"objectdetail2", reports::detail3, {"Sample Collection Inventory", "Oval Teapot with Garlands", "$4,200.00"}},
        {"objectdetailimage2b", reports::detailimage3, {"Oval Teapot with Garlands"}},
        {"objectsummary", reports::summary, {"Oval Teapot with Garlands"}},
        {"summarytotals", reports::summary_totals_report, {"Totals by Category and Subcategory", "Totals by Subcategory", "$24,670.00"}},
        {"singlecat", [] { reports::printSingleCategory("Silver", true); }, {"Category: Silver"}},
        {"singleobjectdetailimage", [] { reports::printCurrentObject("singleobjectdetailimage"); },
         {"Oval Teapot with Garlands", "Sterling silver teapot of oval form", "Teapot, side view with the garland band"}},
    };
    for (const Cmd& cmd : cmds) {
      const QString pdf = savePreview(cmd.name);
      cmd.run();
      QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
      keep(pdf);
      const QString text = pdfText(pdf);
      for (const QString& e : cmd.expect) QVERIFY2(text.contains(e), qPrintable(QString("%1: %2").arg(cmd.name, e)));
      closeAllScreens();
    }
    // The object summary of the Sample collection, as printed.
    const QString golden = savePreview("golden");
    reports::summary();
    const QStringList lines = simpleLines(pdfText(golden));
    const int first = lines.indexOf("Number Category Description Location Value Cost");
    QVERIFY2(first > 0, qPrintable(lines.join('\n')));
    QCOMPARE(lines.mid(first + 1, 3),
             (QStringList{"1 Silver Oval Teapot with Garlands Dining Room $4,200.00 $1,850.00",
                          "2 Silver Six Fiddle Thread Teaspoons Dining Room $960.00 $410.00",
                          "3 Silver Pair of Knopped Candlesticks Living Room $3,100.00 $2,250.00"}));
    QVERIFY2(lines.contains("14 objects Totals $24,670.00 $13,972.50"), qPrintable(lines.join('\n')));
    data::closeAll();
  }
};

QTEST_MAIN(ObjectReportsTest)
#include "object_reports_test.moc"
