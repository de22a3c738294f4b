// search_bench [N]   (default 100000)
//
// Times the searches of the search screens on the table store's benchmark
// table of N objects (21 descriptive memos), beside xbase_bench's
// scan_memo_silver over the same table in the same run. The table is made by
// running xbase_bench N --keep DIR; every hundredth object then gets the
// word "zyxmarker" at the end of flex8, so a term found in 1% of objects is
// known. Prints "name seconds" lines and each search's ratio to the scan;
// the last lines run the broad and the quick search again on the table
// opened shared.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "platform/globals.h"
#include "search/query.h"
#include "xbase/table.h"

namespace {
namespace fs = std::filesystem;
// The same word test as xbase_bench's scan.
using lumivel::bench::Clock;
using lumivel::bench::containsSilver;
using lumivel::bench::since;
using namespace lumivel::search;

[[noreturn]] void die(const char* step, const std::string& why) {
  std::fprintf(stderr, "search_bench: %s: %s\n", step, why.c_str());
  std::exit(1);
}
void must(const char* step, const xbase::Status& s) {
  if (!s.ok()) die(step, s.toString());
}

// Runs xbase_bench and returns its scan_memo_silver seconds.
double runTableBench(long n, const fs::path& dir) {
  const std::string cmd = std::string(LUMIVEL_XBASE_BENCH) + " " + std::to_string(n) + " --keep '" + dir.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) die("xbase_bench", "cannot start it");
  char line[512];
  double scan = -1;
  while (std::fgets(line, sizeof line, p)) {
    char name[128];
    double seconds = 0;
    if (std::sscanf(line, "%127s %lf", name, &seconds) == 2 && std::strcmp(name, "scan_memo_silver") == 0)
      scan = seconds;
  }
  const int rc = ::pclose(p);
  if (rc != 0 || scan < 0) die("xbase_bench", "it failed or printed no scan_memo_silver line");
  return scan;
}

double timeSearch(const char* name, const Query& q, double scan, std::size_t* found) {
  std::unique_ptr<SearchResult> results;
  const auto t0 = Clock::now();
  must(name, runSearch(q, &results));
  const double s = since(t0);
  *found = results ? std::size_t(results->count()) : 0;
  std::printf("%s %.3f\n", name, s);
  std::printf("%s_ratio_to_scan %.2f\n", name, s / scan);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 100000;
  if (n <= 0) {
    std::fprintf(stderr, "usage: search_bench [N]\n");
    return 2;
  }
  std::string tmpl = (fs::temp_directory_path() / "search_bench.XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("temporary folder", std::strerror(errno));
  const fs::path dir = tmpl;
  double scan = runTableBench(n, dir);
  std::printf("scan_memo_silver %.3f\n", scan);

  const std::string path = (dir / "objects.dbf").string();
  std::size_t marked = 0;
  {
    std::unique_ptr<xbase::Table> t;
    must("marking 1%", xbase::Table::open(path, xbase::OpenMode::Exclusive, &t));
    std::printf("objects %u\n", t->recordCount());
    for (std::uint32_t r = 1; r <= t->recordCount(); r += 100) {
      must("marking 1%", t->go(r));
      must("marking 1%", t->replace("flex8", xbase::Value(t->getMemo("flex8") + " zyxmarker")));
      ++marked;
    }
    must("marking 1%", t->flush());
  }

  xbase::Workspace ws;
  must("opening", ws.use(path, xbase::OpenMode::Exclusive, "object"));
  must("opening", ws.area("object")->setOrder("id"));
  lumivel::globals().workspace = &ws;

  // The scan of xbase_bench again, on this table as it now is (packed to
  // 90% of N and marked), so the ratios compare like with like.
  {
    xbase::Table* t = ws.area("object");
    must("scan", t->setOrder(""));
    std::vector<std::string> memos;
    for (const xbase::FieldDef& f : t->fields())
      if (f.type == xbase::FieldType::Memo && memos.size() < 21) memos.push_back(f.name);
    std::uint64_t silver = 0;
    const auto t0 = Clock::now();
    for (xbase::Status s = t->goTop(); !t->eof(); s = t->skip()) {
      must("scan", s);
      for (const std::string& f : memos) {
        if (containsSilver(t->getMemo(f))) {
          ++silver;
          break;
        }
      }
    }
    scan = since(t0);
    std::printf("scan_memo_silver_this_table %.3f\n", scan);
    must("scan", t->setOrder("id"));
  }

  std::size_t found = 0;
  // (material has silver and value > 10,000) or (description has walnut and cost < 5,000)
  Query four{{{"material", "Contains", "silver", 0},
              {"value", ">", {}, 10000},
              {"descriptio", "Contains", "walnut", 0},
              {"cost", "<", {}, 5000}},
             {"AND", "OR", "AND"}};
  timeSearch("search_four_conditions", four, scan, &found);
  std::printf("search_four_conditions_found %zu\n", found);
  // The same four conditions joined so that three quarters of the
  // collection match: the result refers to the matches, nothing is copied.
  four.joins = {"OR", "OR", "AND"};
  timeSearch("search_four_conditions_broad", four, scan, &found);
  std::printf("search_four_conditions_broad_found %zu\n", found);

  timeSearch("search_all_text_fields_1pct", Query{{{"all", "Contains", "zyxmarker", 0}}, {}}, scan, &found);
  if (found != marked) die("all text fields", "found " + std::to_string(found) + ", expected " + std::to_string(marked));

  // The quick text search: the same term over its 21 fields.
  auto timeQuick = [&](const std::string& name) {
    xbase::Table* t = ws.area("object");
    const auto t0 = Clock::now();
    SearchRun run(t, Matcher(quickSearchFields(), QStringLiteral("zyxmarker"), *t), std::string());
    std::unique_ptr<SearchResult> results;
    must(name.c_str(), run.finish(&results));
    const double s = since(t0);
    std::printf("%s %.3f\n", name.c_str(), s);
    std::printf("%s_ratio_to_scan %.2f\n", name.c_str(), s / scan);
    if (!results || std::size_t(results->count()) != marked) die(name.c_str(), "wrong count");
  };
  timeQuick("quick_text_search_1pct");
  // Shared, the result is a snapshot: the matches are copied with their memos.
  must("opening shared", ws.use(path, xbase::OpenMode::Shared, "object"));
  must("opening shared", ws.area("object")->setOrder("id"));
  timeSearch("search_four_conditions_broad_shared", four, scan, &found);
  std::printf("search_four_conditions_broad_shared_found %zu\n", found);
  // The quick text search shared: mostly the scan (1% is copied).
  timeQuick("quick_text_search_1pct_shared");
  lumivel::globals().workspace = nullptr;
  ws.closeAll();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
