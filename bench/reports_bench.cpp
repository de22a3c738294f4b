// Report engine timings: prints "name seconds" lines.
//
//   list_2000_rows         the category list definition over 2,000 rows
//   detail_10000_objects   a detail layout (labels, stretching memo fields,
//                          group by category, totals) over 10,000 objects
//                          whose texts are generated as they are read
// Rows come from memory; the PDF goes to a temporary folder (kept as
// argv[1] for the detail report and argv[2] for the list, to look at).

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

#include "reports/report.h"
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

double seconds(const std::function<void()>& f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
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
    if (argc > 2) QFile::copy(out, QString::fromLocal8Bit(argv[2]));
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
    if (argc > 1) QFile::copy(out, QString::fromLocal8Bit(argv[1]));
  }
  return 0;
}
