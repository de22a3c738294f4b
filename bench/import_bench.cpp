// import_bench [N] [shared]   (default 100000, tables opened exclusively)
//
// Times importing N objects from a CSV file (eleven columns of realistic
// texts and amounts) into an empty collection, beside appending the same
// objects with the table store directly (appendBlank, replace, one sync at
// the end) into another empty collection. Prints "name seconds" lines and
// the import's ratio to the store's append. With "shared" both collections
// are opened as in multi-user mode.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_util.h"
#include "data/objectimport.h"
#include "data/schema.h"
#include "platform/globals.h"
#include "search/csvimport.h"
#include "xbase/table.h"

namespace {

using lumivel::bench::line;
using lumivel::bench::timed;

// Does not return, so callers can go on as if the step had succeeded.
[[noreturn]] void die(const char* step, const std::string& why) {
  std::fprintf(stderr, "import_bench: %s: %s\n", step, why.c_str());
  std::exit(1);
}
void must(const char* step, const xbase::Status& s) {
  if (!s.ok()) die(step, s.toString());
}

// Column order is shared by position with rowOf and with the field list in main, where columns 3
// and 4 are the amounts. A column added or moved here must change in all three.
const char* const kHeadings[] = {"Category", "Subcategory", "Location", "Value", "Cost", "Description",
                                 "Type", "Material", "Maker", "Title", "Flex Field 1"};

// The texts of object `i`, one per heading (amounts as a spreadsheet writes them).
std::vector<std::string> rowOf(long i) {
  const std::string n = std::to_string(i);
  // Depends on the number alone, so the CSV file and the direct append get the same texts. For 7
  // it gives Silver, Tea Service, Cabinet 7, value 107.17 and cost 57.50; the cents of the value
  // run from 10 to 99 and so have two digits.
  return {i % 3 ? "Silver" : "Ceramics",
          i % 2 ? "Tea Service" : "Flatware",
          "Cabinet " + std::to_string(i % 12),
          std::to_string(100 + i % 9000) + "." + std::to_string(10 + i % 90),
          std::to_string(50 + i % 4000) + ".50",
          "Sterling silver teapot of baluster form, engraved with a crest, object " + n +
              "; small dent to the lid, otherwise in good condition",
          "Teapot",
          "Sterling silver, ebonised wooden handle",
          "Hester Bateman, London",
          "Georgian teapot " + n,
          "Bought at the estate sale in 1998, lot " + n};
}

// Set in main before the first collection is opened; both collections and the locking steps follow
// it.
xbase::OpenMode gMode = xbase::OpenMode::Exclusive;

// The folder must end in a slash, because table paths are made by plain joining. The caller owns
// the workspace, while globals() keeps a bare pointer to it that must be cleared before the
// workspace goes.
std::unique_ptr<xbase::Workspace> openCollection(const std::string& folder) {
  for (const char* t : {"object", "preferences", "labels", "category", "scategory", "location"})
    must("create", lumivel::data::createTable(t, folder));
  auto ws = std::make_unique<xbase::Workspace>();
  for (const char* t : {"preferences", "labels", "object"})
    must("use", ws->use(folder + t + ".dbf", gMode, t));
  xbase::Table* p = ws->area("preferences");
  // Each collection gets one preferences row with both counters at 1, matching the direct append,
  // which numbers its objects from 1.
  must("preferences", p->appendBlank());
  must("preferences", p->replace("nextserial", 1.0));
  must("preferences", p->replace("nextobjno", 1.0));
  must("preferences", p->flush());
  // In shared mode, no lock taken while filling the row is left held when the timing begins.
  if (gMode == xbase::OpenMode::Shared) must("preferences", p->unlockAll());
  must("order", ws->area("object")->setOrder("id"));
  lumivel::globals().workspace = ws.get();
  return ws;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const long n = argc > 1 ? std::atol(argv[1]) : 100000;
  if (argc > 2 && std::string(argv[2]) == "shared") gMode = xbase::OpenMode::Shared;
  // Text that is not a number reads as 0 and ends here too.
  if (n <= 0) {
    std::fprintf(stderr, "usage: import_bench [N]\n");
    return 2;
  }
  QTemporaryDir dir;
  const QString csv = dir.filePath("objects.csv");
  {
    // The inner block closes the file, which writes out its buffer before the import reads it.
    QFile f(csv);
    if (!f.open(QIODevice::WriteOnly)) die("csv", "cannot write it");
    std::string text;
    for (const char* h : kHeadings) text += std::string(text.empty() ? "" : ",") + h;
    text += "\r\n";
    for (long i = 0; i < n; ++i) {
      const std::vector<std::string> row = rowOf(i);
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c) text += ',';
        // Descriptions contain commas and must be quoted to stay one column. No text from rowOf
        // holds a quotation mark, so wrapping is enough.
        const bool quote = row[c].find_first_of(",\"") != std::string::npos;
        text += quote ? "\"" + row[c] + "\"" : row[c];
      }
      text += "\r\n";
    }
    f.write(text.data(), qint64(text.size()));
  }

  // The store alone: the same objects, fields set straight from the texts.
  const char* const fields[] = {"category", "subcat", "location", "value", "cost", "descriptio",
                                "type", "material", "maker", "title", "flex1"};
  QDir(dir.path()).mkdir("store");
  {
    auto ws = openCollection(dir.filePath("store").toStdString() + "/");
    xbase::Table* t = ws->area("object");
    const double s = timed([&] {
      // One table lock covers the whole append in shared mode and is released only after the sync,
      // still inside the measured time.
      if (gMode == xbase::OpenMode::Shared) must("lock", t->lockTable(0));
      for (long i = 0; i < n; ++i) {
        // Building the texts is part of the store's time as well.
        const std::vector<std::string> row = rowOf(i);
        must("append", t->appendBlank());
        must("replace", t->replace("serialno", double(i + 1)));
        must("replace", t->replace("id", double(i + 1)));
        for (std::size_t c = 0; c < row.size(); ++c) {
          if (c == 3 || c == 4) must("replace", t->replace(fields[c], xbase::Currency::fromDouble(std::atof(row[c].c_str()))));
          else must("replace", t->replace(fields[c], xbase::Value(row[c])));
        }
      }
      // One sync for all rows, so waiting for the disk is counted once and not per object.
      must("sync", t->sync());
      if (gMode == xbase::OpenMode::Shared) must("unlock", t->unlockAll());
    });
    line("store_append", s);
    // Cleared before the reset below, so the global never points at a destroyed workspace.
    lumivel::globals().workspace = nullptr;
    std::printf("store_append_objects %ld\n", n);
    ws.reset();
    QDir(dir.path()).mkdir("import");
    // This also makes the new collection the global workspace; plan.run is handed none.
    auto ws2 = openCollection(dir.filePath("import").toStdString() + "/");
    lumivel::search::ImportPlan plan;
    const double read = timed([&] {
      if (const xbase::Status s = plan.load(csv); !s.ok()) die("read", s.message());
    });
    line("csv_read", read);
    double check = timed([&] {
      if (!plan.check().empty()) die("check", "the rows have problems");
    });
    line("csv_check", check);
    lumivel::data::ImportOutcome out;
    const double imported = timed([&] { must("import", plan.run({}, &out)); });
    // A run can report success and still have added fewer rows, which would make its time look too
    // good.
    if (out.added != std::size_t(n)) die("import", "not every row was added");
    line("import_objects", imported);
    line("import_total", read + check + imported);
    // The first ratio sets only the writing step against the store; the second adds reading and
    // checking. With 1 second each for those, 4 for the import and 2 for the store, they are 2.00
    // and 3.00.
    std::printf("import_ratio_to_store_append %.2f\n", imported / s);
    std::printf("import_total_ratio_to_store_append %.2f\n", (read + check + imported) / s);
    lumivel::globals().workspace = nullptr;
  }
  return 0;
}
