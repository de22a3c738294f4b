// REPLACE value WITH value*1.1 FOR category = "Coins" typed in the command
// window, against the table store's own scan-and-replace of the same change,
// on 100,000 objects opened exclusively; then COUNT ... FOR and LIST ... FOR
// over the same table (LIST writes 1 line in 100), and the REPLACE and COUNT
// again with the table open shared (a record lock per change). Prints
// "name seconds" lines and the ratio of the two exclusive replaces.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench_util.h"
#include "data/collection.h"
#include "errors/errhand.h"
#include "command/commandexec.h"
#include "platform/globals.h"
#include "xbase/table.h"

using namespace lumivel;

namespace {

using bench::since;

// Ends the process with status 1 at the first failed status, so a failed step is never timed as if
// it had finished.
void must(const xbase::Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "command_bench: %s: %s\n", what, s.toString().c_str());
    std::exit(1);
  }
}

// Called once per side, so the store's scan and the typed commands start from identical rows. The
// row number alone decides the contents: rows 0, 5, 10 and so on are Coins, 20,000 of 100,000. The
// table is released on return, which leaves the file free for the exclusive opens that follow.
void makeTable(const std::string& path, int n) {
  must(xbase::Table::create(path,
                            {{"descriptio", xbase::FieldType::Character, 40},
                             {"category", xbase::FieldType::Character, 30},
                             {"value", xbase::FieldType::Numeric, 12, 2}},
                            {{"category", "UPPER(category)"}}),
       "create");
  std::unique_ptr<xbase::Table> t;
  must(xbase::Table::open(path, xbase::OpenMode::Exclusive, &t), "open");
  const char* cats[] = {"Coins", "Stamps", "Glass", "Silver", "Books"};
  for (int i = 0; i < n; ++i) {
    must(t->appendBlank(), "append");
    must(t->replace("descriptio", std::string("Object ") + std::to_string(i)), "replace");
    must(t->replace("category", std::string(cats[i % 5])), "replace");
    must(t->replace("value", double(i % 1000)), "replace");
  }
  must(t->flush(), "flush");
}

// Drops what the interpreter prints, so the LIST figure holds the scan and the formatting of lines
// but no terminal output.
struct Quiet : command::CommandOutput {
  void line(const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int n = 100000;
  QTemporaryDir dir;
  const std::string store = dir.filePath("store.dbf").toStdString();
  const std::string typed = dir.filePath("typed.dbf").toStdString();
  makeTable(store, n);
  makeTable(typed, n);

  // The clock starts before the open and is read after the block has released the table, so
  // opening, flushing and closing all count in the store's figure.
  auto t0 = std::chrono::steady_clock::now();
  {
    std::unique_ptr<xbase::Table> t;
    must(xbase::Table::open(store, xbase::OpenMode::Exclusive, &t), "open");
    must(t->goTop(), "top");
    while (!t->eof()) {
      // The field is 30 characters wide, so the comparison uses the trimmed text. A Coins row
      // holding 5 becomes 5.5; other rows are only read.
      if (t->trimmed("category") == "Coins") must(t->replace("value", t->getNumber("value") * 1.1), "replace");
      must(t->skip(1), "skip");
    }
    must(t->flush(), "flush");
  }
  const double storeSeconds = since(t0);

  int failures = 0;
  // Errors of the typed commands are counted here, since the results of run are not looked at; the
  // count is tested once all commands are through.
  setErrorHandler([&failures](const ErrorInfo& e) {
    ++failures;
    std::fprintf(stderr, "command_bench: %s\n", e.message.toLocal8Bit().constData());
  });
  Quiet out;
  double typedSeconds = 0, countSeconds = 0, listSeconds = 0, sharedReplaceSeconds = 0, sharedCountSeconds = 0;
  {
    command::Interpreter in(&out);
    in.run(QStringLiteral("USE \"%1\" EXCLUSIVE").arg(QString::fromStdString(typed)));
    t0 = std::chrono::steady_clock::now();
    in.run(QStringLiteral("REPLACE value WITH value*1.1 FOR category = \"Coins\""));
    in.run(QStringLiteral("CLOSE TABLES"));
    // CLOSE TABLES is inside the measured span, so the typed replace also pays for closing its
    // table; the USE before it is not counted.
    typedSeconds = since(t0);
    in.run(QStringLiteral("USE \"%1\" EXCLUSIVE").arg(QString::fromStdString(typed)));
    t0 = std::chrono::steady_clock::now();
    // Stamps rows hold values ending in 1 or 6, so 501, 506 up to 996 match: 100 in every 1,000
    // rows, 10,000 in all. The REPLACE changed Coins rows only and leaves this count alone.
    in.run(QStringLiteral("COUNT FOR UPPER(category) = \"STAMPS\" .AND. value > 500 TO n"));
    countSeconds = since(t0);
    t0 = std::chrono::steady_clock::now();
    // This reads the values after the REPLACE: a Coins row that began at 950 now holds 1045 and is
    // listed.
    in.run(QStringLiteral("LIST descriptio, value FOR value >= 990"));
    listSeconds = since(t0);
    in.run(QStringLiteral("CLOSE TABLES"));
    in.run(QStringLiteral("USE \"%1\" SHARED").arg(QString::fromStdString(typed)));
    t0 = std::chrono::steady_clock::now();
    // Raises the same Coins rows a second time, 100 to 110 to 121. Here the clock stops before
    // CLOSE TABLES.
    in.run(QStringLiteral("REPLACE value WITH value*1.1 FOR category = \"Coins\""));
    sharedReplaceSeconds = since(t0);
    t0 = std::chrono::steady_clock::now();
    in.run(QStringLiteral("COUNT FOR UPPER(category) = \"STAMPS\" .AND. value > 500 TO n"));
    sharedCountSeconds = since(t0);
    in.run(QStringLiteral("CLOSE TABLES"));
  }
  // Any failed command suppresses all figures, so no ratio comes from a partial run.
  if (failures) return 1;
  std::printf("store_scan_replace_100000 %.3f\n", storeSeconds);
  std::printf("command_replace_for_100000 %.3f\n", typedSeconds);
  std::printf("command_count_for_100000 %.3f\n", countSeconds);
  std::printf("command_list_for_100000 %.3f\n", listSeconds);
  std::printf("command_replace_for_100000_shared %.3f\n", sharedReplaceSeconds);
  std::printf("command_count_for_100000_shared %.3f\n", sharedCountSeconds);
  std::printf("command_replace_ratio %.2f\n", typedSeconds / storeSeconds);
  return 0;
}
