// Report engine timings: prints "name seconds" lines.
//
//   list_2000_rows         the category list definition over 2,000 rows
//   detail_10000_objects   a detail layout (labels, stretching memo fields,
//                          group by category, totals) over 10,000 objects
//                          whose texts are generated as they are read
//   objectdetail_ms_per_page        the installed detail report (objectdetail2)
//                                   over 10,000 generated objects, to PDF
//   objectimages_ms_per_page        objectdetailimage2b over N objects (argv
//                                   N=... , default 300) with three 6000x4000
//                                   pictures each, to PDF; then peak_mb
//   preview_images_peak_mb          the same in the preview, every page shown
//                                   once in turn (peak resident memory)
//   preview_first_page_ms           the preview of objectdetail2 over 10,000
//                                   objects: window to first page drawn
//   preview_layout_all_s            then the rest of its pages laid out
//   preview_page_ms_max / _mean     pages far apart drawn from their
//                                   checkpoints once laid out
//   preview_peak_mb                 peak resident memory over all that
//   preview_page_N_checkpoint_ms / _from_first_ms
//                                   page N from its checkpoint, and from
//                                   page 1 (a preview without checkpoints)
//   summary_totals_100000_objects   category and subcategory summaries over
//                                   100,000 objects (50 categories, 40
//                                   subcategories)
// Rows come from memory; the PDF goes to a temporary folder (kept as
// argv[1] for the detail report and argv[2] for the list, to look at).

#include <QBuffer>
#include <QDir>
#include <QPdfWriter>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

#include "data/schema.h"
#include "preview.h"
#include "reports/objectreports.h"
#include "reports/report.h"
#include "xbase/table.h"
#include "reports/rowsource.h"

using namespace reports;

namespace {

const char* const kDetail = R"DEF(
report title="Object Detail"
page orientation=portrait margins=15,12,15,12
font family="DejaVu Sans" size=9
style label size=8 bold color=#444444
variable catvalue sum reset=cat = value
variable catcount count reset=cat
variable total sum = value
group cat = category
band pageheader height=10
  text  x=0 y=0 w=100 h=7 size=14 bold "Collection Detail Report"
  field x=100 y=1 w=* h=5 align=right = "Page " + alltrim(str(_pageno))
  line  x=0 y=8 w=* pen=0.3
band groupheader cat height=8
  field x=0 y=1 w=* h=6 size=11 bold = "Category: " + trim(category)
band detail height=32
  text  x=0 y=0 w=28 h=4.5 style=label "Object ID"
  field x=30 y=0 w=40 h=4.5 = alltrim(str(id, 9))
  text  x=80 y=0 w=20 h=4.5 style=label "Value"
  field x=100 y=0 w=30 h=4.5 align=right = money(value)
  text  x=0 y=5 w=28 h=4.5 style=label collapse when="not empty(descriptio)" "Description"
  field x=30 y=5 w=* h=4.5 stretch collapse = descriptio
  text  x=0 y=10 w=28 h=4.5 style=label collapse when="not empty(material)" "Material"
  field x=30 y=10 w=* h=4.5 stretch collapse = material
  text  x=0 y=15 w=28 h=4.5 style=label collapse when="not empty(provenance)" "Provenance"
  field x=30 y=15 w=* h=4.5 stretch collapse = provenance
  text  x=0 y=20 w=28 h=4.5 style=label collapse when="not empty(condition)" "Condition"
  field x=30 y=20 w=* h=4.5 stretch collapse = condition
  line  x=0 y=28 w=* pen=0.1 color=#bbbbbb
band groupfooter cat height=8
  field x=0 y=1 w=120 h=5 bold = trim(category) + ": " + alltrim(str(catcount)) + " objects"
  field x=120 y=1 w=* h=5 bold align=right = money(catvalue)
band summary height=8
  field x=0 y=1 w=* h=5 bold align=right = "Total value " + money(total)
band pagefooter height=6
  field x=0 y=1 w=* h=4 size=7 align=center = "Printed " + dtoc(date())
)DEF";

QString words(std::int64_t seed, int count) {
  static const char* const w[] = {"porcelain", "silver",  "gilt",    "Meissen", "glaze",  "rim",
                                  "chip",      "signed",  "base",    "period",  "Dutch",  "oak",
                                  "inlay",     "restored", "estate", "auction", "walnut", "blue"};
  QString s;
  std::uint64_t x = static_cast<std::uint64_t>(seed) * 2654435761u + 12345;
  for (int i = 0; i < count; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    if (i) s += (x >> 60) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
    s += QLatin1String(w[(x >> 33) % 18]);
  }
  return s;
}

// Peak resident memory of the process so far, in MB (VmHWM).
double peakMb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// Rows with every field of `object`, generated as they are read.
GeneratedRowSource objectRows(std::int64_t count, const QStringList& pictures) {
  QStringList fields;
  for (const auto& f : lumivel::data::schema("object")->fields) fields << QString::fromStdString(f.name).toLower();
  static const char* const cats[] = {"Ceramics", "Furniture", "Glass", "Silver", "Textiles"};
  return GeneratedRowSource(QStringLiteral("object"), fields, [fields, count, pictures](std::int64_t n, std::vector<QVariant>* row) {
    if (n >= count) return false;
    for (int i = 0; i < fields.size(); ++i) {
      const QString& f = fields[i];
      QVariant v;
      if (f == "id" || f == "serialno") v = double(n + 1);
      else if (f == "category") v = QString::fromLatin1(cats[n % 5]);
      else if (f == "subcat") v = QStringLiteral("Sub %1").arg(n % 7);
      else if (f == "location") v = QStringLiteral("Room %1").arg(n % 9);
      else if (f == "value") v = double((n * 37) % 500000) + 0.5;
      else if (f == "cost") v = double((n * 13) % 90000) + 0.25;
      else if (f == "descriptio") v = words(n, 20 + n % 90);
      else if (f == "title") v = words(n + 3, 4);
      else if (f == "material" || f == "maker" || f == "date") v = n % 3 ? words(n + i, 3) : QString();
      else if (f == "provenance" || f == "condition") v = n % 2 ? words(n + i, 10 + n % 30) : QString();
      else if (f.startsWith("image") && f.size() == 6 && !pictures.isEmpty()) v = pictures[(n + f.back().digitValue()) % pictures.size()];
      else if (f.startsWith("image") && f.endsWith('c') && !pictures.isEmpty()) v = words(n + i, 5);
      (*row)[static_cast<size_t>(i)] = v;
    }
    return true;
  });
}

// Starts the peak over from the memory in use now (Linux: clear_refs 5).
void resetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

double seconds(const std::function<void()>& f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::int64_t imageObjects = 300;
  QString keep;  // KEEP=folder: the object report PDFs are copied there
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]).startsWith("N=")) imageObjects = QByteArray(argv[i]).mid(2).toLongLong();
    if (QByteArray(argv[i]).startsWith("KEEP=")) keep = QString::fromLocal8Bit(argv[i] + 5);
  }
  QTemporaryDir tmp;
  ReportContext ctx;
  ctx.definitionsDir = QStringLiteral(LUMIVEL_SOURCE_DIR "/installation/reports");

  {
    GeneratedRowSource rows(QStringLiteral("category"), {"category", "cat_desc"},
                            [](std::int64_t n, std::vector<QVariant>* row) {
                              if (n >= 2000) return false;
                              (*row)[0] = QStringLiteral("Category %1").arg(n, 4, 10, QLatin1Char('0'));
                              (*row)[1] = words(n, 4 + n % 20);
                              return true;
                            });
    const QString out = tmp.filePath(QStringLiteral("list.pdf"));
    ReportStatus st;
    const double s = seconds([&] { st = renderToPdf(QStringLiteral("category"), rows, out, ctx); });
    if (!st) {
      std::fprintf(stderr, "%s\n", qPrintable(st.toString()));
      return 1;
    }
    std::printf("list_2000_rows %.3f\n", s);
    std::fprintf(stderr, "  (%lld KB)\n", static_cast<long long>(QFileInfo(out).size() / 1024));
    if (argc > 2 && !QByteArray(argv[2]).contains('=')) QFile::copy(out, QString::fromLocal8Bit(argv[2]));
  }
  {
    std::shared_ptr<const Definition> def;
    ReportStatus st = parseDefinition(QString::fromUtf8(kDetail), QStringLiteral("detail.rpt"), &def);
    if (!st) {
      std::fprintf(stderr, "%s\n", qPrintable(st.toString()));
      return 1;
    }
    static const char* const cats[] = {"Ceramics", "Furniture", "Glass", "Silver", "Textiles"};
    GeneratedRowSource rows(
        QStringLiteral("object"), {"id", "category", "value", "descriptio", "material", "provenance", "condition"},
        [](std::int64_t n, std::vector<QVariant>* row) {
          if (n >= 10000) return false;
          (*row)[0] = double(n + 1);
          (*row)[1] = QString::fromLatin1(cats[n * 5 / 10000]).leftJustified(40);
          (*row)[2] = double((n * 37) % 5000) + 0.5;
          (*row)[3] = words(n, 20 + n % 90);
          (*row)[4] = n % 3 ? words(n + 7, 3) : QString();
          (*row)[5] = n % 2 ? words(n + 11, 10 + n % 30) : QString();
          (*row)[6] = n % 5 ? QString() : words(n + 13, 6);
          return true;
        });
    const QString out = tmp.filePath(QStringLiteral("detail.pdf"));
    const double s = seconds([&] { st = renderToPdf({{def, &rows, true}}, out, ctx); });
    if (!st) {
      std::fprintf(stderr, "%s\n", qPrintable(st.toString()));
      return 1;
    }
    std::printf("detail_10000_objects %.3f\n", s);
    std::fprintf(stderr, "  (%lld KB)\n", static_cast<long long>(QFileInfo(out).size() / 1024));
    if (argc > 1 && !QByteArray(argv[1]).contains('=')) QFile::copy(out, QString::fromLocal8Bit(argv[1]));
  }
  const ReportContext objects = [&] {
    ReportContext c = reports::objectReportContext();
    c.definitionsDir = ctx.definitionsDir;
    return c;
  }();
  {
    std::shared_ptr<const Definition> def;
    ReportStatus st = loadDefinition(QStringLiteral("objectdetail2"), ctx.definitionsDir, &def);
    GeneratedRowSource rows = objectRows(10000, {});
    const QString out = tmp.filePath(QStringLiteral("objectdetail.pdf"));
    ReportGlobals g;
    const double s = seconds([&] { if (st) st = renderToPdf({{def, &rows, true}}, out, objects, &g); });
    if (!st) {
      std::fprintf(stderr, "%s\n", qPrintable(st.toString()));
      return 1;
    }
    std::printf("objectdetail_ms_per_page %.3f\n", s * 1000 / std::max(1, g.pageNo));
    if (!keep.isEmpty()) QFile::copy(out, keep + QStringLiteral("/objectdetail.pdf"));
    std::fprintf(stderr, "  (%d pages, %.1f s)\n", g.pageNo, s);
  }
  {
    // The preview of the installed detail report over 10,000 objects: the
    // first page on screen, then (once the pages are laid out) pages far
    // into the report, each from its own checkpoint; beside them the same
    // pages laid out from page 1, as a preview without checkpoints would.
    std::shared_ptr<const Definition> def;
    if (ReportStatus st = loadDefinition(QStringLiteral("objectdetail2"), ctx.definitionsDir, &def); !st) {
      std::fprintf(stderr, "%s\n", qPrintable(st.toString()));
      return 1;
    }
    GeneratedRowSource rows = objectRows(10000, {});
    const double before = peakMb();
    resetPeak();
    QElapsedTimer first;
    first.start();
    auto preview = std::make_unique<ReportPreview>(std::vector<ReportRun>{{def, &rows, true}}, objects);
    preview->resize(900, 1000);
    preview->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 0);
    const double firstMs = first.nsecsElapsed() / 1e6;
    if (preview->pageImage().isNull()) {
      std::fprintf(stderr, "the preview drew no first page\n");
      return 1;
    }
    std::printf("preview_first_page_ms %.1f\n", firstMs);
    int pages = 0;
    const double layout = seconds([&] { pages = preview->pageCount(); });
    std::printf("preview_layout_all_s %.2f\n", layout);
    std::vector<int> asked = {2, 100, 1000, pages / 2, pages - 1, pages, 1};
    for (int k = 0; k < 40; ++k) asked.push_back(1 + int((std::uint64_t(k) * 2654435761u) % std::uint64_t(pages)));
    double worst = 0, total = 0;
    int worstPage = 0;
    for (int p : asked) {
      const double ms = seconds([&] { preview->setCurrentPage(p); }) * 1000;
      total += ms;
      if (ms > worst) {
        worst = ms;
        worstPage = p;
      }
    }
    std::printf("preview_page_ms_max %.1f\n", worst);
    std::printf("preview_page_ms_mean %.1f\n", total / double(asked.size()));
    std::printf("preview_peak_mb %.1f\n", peakMb());
    std::fprintf(stderr, "  (%d pages; slowest page %d; %zu pages asked; peak before %.1f MB)\n", pages, worstPage,
                 asked.size(), before);
    // The same pages laid out from the first, without checkpoints.
    {
      QBuffer sink;
      QPdfWriter metrics(&sink);
      metrics.setResolution(600);
      metrics.setPageSize(objects.pageSize);
      QPageLayout layout = metrics.pageLayout();
      layout.setOrientation(QPageLayout::Portrait);  // the definition is portrait
      layout.setMargins(QMarginsF(0, 0, 0, 0));
      layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
      metrics.setPageLayout(layout);
      PageSummary summary;
      rows.rewind();
      if (ReportStatus st = countPages({{def, &rows, true}}, &metrics, objects, ReportGlobals{}, &summary); !st) {
        std::fprintf(stderr, "%s\n", qPrintable(st.toString()));
        return 1;
      }
      PageSummary plain = summary;
      plain.checkpoints.clear();
      QImage image(800, 1130, QImage::Format_RGB32);
      for (int p : {100, 1000, pages}) {
        for (const PageSummary* s : {&summary, &plain}) {
          QPainter painter(&image);
          painter.scale(0.2, 0.2);
          const double ms = seconds([&] {
            (void)paintPage({{def, &rows, true}}, &metrics, &painter, objects, ReportGlobals{}, *s, p);
          }) * 1000;
          std::printf("preview_page_%d_%s_ms %.1f\n", p, s == &summary ? "checkpoint" : "from_first", ms);
        }
      }
    }
  }
  {
    // Three large pictures, written once.
    QStringList pictures;
    for (int i = 0; i < 3; ++i) {
      QImage big(6000, 4000, QImage::Format_RGB32);
      QPainter p(&big);
      QLinearGradient grad(0, 0, 6000, 4000);
      grad.setColorAt(0, QColor::fromHsv(i * 100, 120, 230));
      grad.setColorAt(1, QColor::fromHsv(i * 100 + 40, 200, 90));
      p.fillRect(big.rect(), grad);
      p.setPen(QPen(Qt::white, 40));
      p.drawEllipse(QRect(1000, 600, 4000, 2800));
      p.end();
      pictures << tmp.filePath(QStringLiteral("big%1.jpg").arg(i));
      big.save(pictures.back(), "JPEG", 85);
    }
    const double before = peakMb();
    resetPeak();
    std::shared_ptr<const Definition> def;
    ReportStatus st = loadDefinition(QStringLiteral("objectdetailimage2b"), ctx.definitionsDir, &def);
    GeneratedRowSource rows = objectRows(imageObjects, pictures);
    const QString out = tmp.filePath(QStringLiteral("objectimages.pdf"));
    ReportGlobals g;
    const double s = seconds([&] { if (st) st = renderToPdf({{def, &rows, true}}, out, objects, &g); });
    if (!st) {
      std::fprintf(stderr, "%s\n", qPrintable(st.toString()));
      return 1;
    }
    std::printf("objectimages_ms_per_page %.3f\n", s * 1000 / std::max(1, g.pageNo));
    if (!keep.isEmpty()) QFile::copy(out, keep + QStringLiteral("/objectimages.pdf"));
    std::printf("objectimages_peak_mb %.1f\n", peakMb());
    std::fprintf(stderr, "  (%lld objects, %d pages, %.1f s, peak before %.1f MB)\n",
                 static_cast<long long>(imageObjects), g.pageNo, s, before);
    rows.rewind();
    resetPeak();
    ReportPreview preview({{def, &rows, true}}, objects);
    preview.resize(900, 1000);
    preview.show();
    const double ps = seconds([&] {
      for (int p = 1; p <= preview.pageCount(); ++p) preview.setCurrentPage(p);
    });
    std::printf("preview_images_peak_mb %.1f\n", peakMb());
    std::fprintf(stderr, "  (%d pages shown in %.1f s)\n", preview.pageCount(), ps);
  }
  {
    // 100,000 objects in a table of the fields the summaries read.
    const std::string dir = tmp.path().toStdString() + "/";
    xbase::Status s = xbase::Table::create(dir + "object.dbf",
                                           {{"category", xbase::FieldType::Character, 40},
                                            {"subcat", xbase::FieldType::Character, 40},
                                            {"value", xbase::FieldType::Currency},
                                            {"cost", xbase::FieldType::Currency}});
    if (s.ok()) s = xbase::Table::create(dir + "category.dbf", {{"category", xbase::FieldType::Character, 40}});
    if (s.ok()) s = xbase::Table::create(dir + "scategory.dbf", {{"category", xbase::FieldType::Character, 40}});
    std::unique_ptr<xbase::Table> obj, cat, sub;
    if (s.ok()) s = xbase::Table::open(dir + "object.dbf", xbase::OpenMode::Exclusive, &obj);
    if (s.ok()) s = xbase::Table::open(dir + "category.dbf", xbase::OpenMode::Exclusive, &cat);
    if (s.ok()) s = xbase::Table::open(dir + "scategory.dbf", xbase::OpenMode::Exclusive, &sub);
    for (int i = 0; s.ok() && i < 50; ++i) {
      s = cat->appendBlank();
      if (s.ok()) s = cat->replace("category", xbase::Value(std::string("Category ") + std::to_string(i)));
    }
    for (int i = 0; s.ok() && i < 40; ++i) {
      s = sub->appendBlank();
      if (s.ok()) s = sub->replace("category", xbase::Value(std::string("Sub ") + std::to_string(i)));
    }
    for (int n = 0; s.ok() && n < 100000; ++n) {
      s = obj->appendBlank();
      if (s.ok()) s = obj->replace("category", xbase::Value(std::string(n % 17 ? "Category " : "category ") + std::to_string(n % 53)));
      if (s.ok()) s = obj->replace("subcat", xbase::Value(std::string("Sub ") + std::to_string(n % 43)));
      if (s.ok()) s = obj->replace("value", xbase::Value(double(n % 1000) + 0.5));
      if (s.ok()) s = obj->replace("cost", xbase::Value(double(n % 300)));
    }
    if (s.ok()) s = obj->flush();
    if (!s.ok()) {
      std::fprintf(stderr, "%s\n", s.toString().c_str());
      return 1;
    }
    std::vector<reports::SummaryRow> a, b, c;
    const double t = seconds([&] {
      if (s.ok()) s = reports::categorysummary(*obj, *cat, &a);
      if (s.ok()) s = reports::subcategorysummary(*obj, *cat, *sub, &b, &c);
    });
    if (!s.ok()) {
      std::fprintf(stderr, "%s\n", s.toString().c_str());
      return 1;
    }
    std::printf("summary_totals_100000_objects %.3f\n", t);
    std::fprintf(stderr, "  (%zu category rows, %zu combinations, %zu subcategories)\n", a.size(), b.size(), c.size());
  }
  return 0;
}
