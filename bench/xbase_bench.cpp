// xbase_bench N [--keep DIR] [--verbose]
//
// Times the table store on an object-shaped table of N records (the shape of
// the collection's objects table: numbers, codes, category/subcategory/
// location, value and cost, 21 descriptive memos, 3 picture paths, 3 captions
// and a media path). Prints one "name seconds" line per step, the peak
// resident size, and two baselines measured in the same run that show what
// the scan would cost with the bytes already in memory and just read from
// disk. The shared lines also print the system calls made per change, and
// come again with a durable commit (fdatasync) after each change. All text
// is generated before the clock starts. The last step times
// the repair an open makes after a writer was killed in a change.
//
// --keep DIR leaves objects.dbf/.fpt/.cdx (seven tags) in DIR; otherwise the
// table lives in a temporary folder that is removed at the end. --verbose
// prints the peak resident size after each step on stderr.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "file.h"
#include "xbase/table.h"

namespace {
namespace fs = std::filesystem;
using lumivel::bench::Clock;
using lumivel::bench::containsSilver;
using lumivel::bench::since;
using xbase::Currency;
using xbase::FieldDef;
using xbase::FieldType;
using xbase::OpenMode;
using xbase::Status;
using xbase::Table;
using xbase::TagDef;
using xbase::Value;

// Sizes the name list and bounds the loops over the descriptive memos. If it were larger than the
// list, the remaining names would be null pointers.
constexpr int kDescriptive = 21;
// The position in this list is also the field number given to pick(), so Data::memo(), Cols::memo
// and the expected silver count agree only while they share this order.
constexpr const char* kDescriptiveNames[kDescriptive] = {
    "DESCRIPTIO", "TYPE",   "MATERIAL", "MEASURE", "INSCRIPT", "FEATURES", "TITLE",
    "SUBJECT",    "DATE",   "MAKER",    "CONDITION", "PROVENANCE", "ORIGIN", "FLEX1",
    "FLEX2",      "FLEX3",  "FLEX4",    "FLEX5",   "FLEX6",    "FLEX7",    "FLEX8"};
constexpr const char* kImageNames[3] = {"IMAGE1", "IMAGE2", "IMAGE3"};
// Caption i belongs to picture i of the list above.
constexpr const char* kCaptionNames[3] = {"IMAGE1C", "IMAGE2C", "IMAGE3C"};

// splitmix64: small, fast and the same on every machine.
struct Rng {
  std::uint64_t s;
  // The state only moves on by a constant and the mixing is done on a copy, so any seed works, 0
  // included.
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be at least 1.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

// The choice of pool entry for (record, field), without storing N x 28 choices.
std::uint32_t pick(std::uint32_t rec, std::uint32_t field, std::uint32_t n) {
  // The shift leaves the low eight bits to the field number, so pairs stay distinct as long as
  // field numbers are below 256: record 3 with field 40 gives 768 + 40 = 808 before the constant
  // is mixed in. The memos use 0 to 20, pictures 40 to 42, captions 50 to 52, the video 60 and the
  // other columns 100 to 105.
  Rng r{(static_cast<std::uint64_t>(rec) << 8) ^ field ^ 0x5DEECE66DULL};
  return r.below(n);
}

// Holds small pools of text instead of N full records. A record's contents are worked out from its
// number through pick(), so filling the table and predicting the scan's result reach the same
// entries without storing them.
struct Data {
  std::vector<std::string> descriptive;  // pool; about a third empty
  // Runs parallel to descriptive: entry i tells whether text i passes containsSilver().
  std::vector<bool> descriptiveSilver;
  std::vector<std::string> images, captions, videos, categories, subcats, locations, appIds;
  std::vector<char> idOwn;  // N x 20, blank padded
  std::uint32_t n = 0;

  // Record 0 gets 1 and record 1 gets 7920. The largest value has nine digits, which is the width
  // of the ID field. It also works for records past n, which the shared appends rely on.
  std::uint32_t id(std::uint32_t rec) const {
    // A permutation of 1..999999937 so ids are unique and not in record order.
    return static_cast<std::uint32_t>(1 + (static_cast<std::uint64_t>(rec) * 7919) % 999999937ULL);
  }
  const std::string& memo(std::uint32_t rec, int field) const {
    return descriptive[pick(rec, field, static_cast<std::uint32_t>(descriptive.size()))];
  }
};

// Adds whole words until the length is reached, so the result can run over by part of a word. A
// length of 0 gives no ordinary words.
std::string words(Rng& rng, std::size_t length, bool silver) {
  static const char* kWords[] = {
      "oak", "porcelain", "Signed in Ink", "gilt", "bowl", "figure", "carved", "painted",
      "walnut", "enamel", "glazed", "bronze", "patina", "engraved", "mahogany", "brass",
      "crackle", "lacquer", "inlaid", "ivory-coloured", "Meissen", "marked", "base", "rim",
      "chip", "restored", "provenance", "estate", "auction", "catalogue", "c. 1890", "pair",
      "the", "a", "with", "and", "on", "of", "minor", "wear", "original", "box", "label",
      "Dresden", "Staffordshire", "pewter", "copper", "tin", "glass", "crystal", "cut"};
  static const char* kSilver[] = {"Sterling Silver", "silver-plate", "SILVER", "silvered", "Silver"};
  std::string s;
  while (s.size() < length) {
    if (!s.empty()) s += ' ';
    s += kWords[rng.below(sizeof kWords / sizeof *kWords)];
  }
  if (silver) {
    // The position moves back to the start of a word so that none is split: in "oak bowl" position
    // 6 becomes 4, and the result is "oak SILVER bowl". Position s.size() is allowed too and puts
    // the word at the end.
    std::size_t at = rng.below(static_cast<std::uint32_t>(s.size() + 1));
    while (at > 0 && at < s.size() && s[at - 1] != ' ') --at;
    s.insert(at, std::string(kSilver[rng.below(5)]) + " ");
  }
  return s;
}

// All pools come from one generator with a fixed seed, so adding or removing a draw changes
// everything drawn after it, and figures from before and after no longer describe the same data.
// The part that depends on n comes last, so tables of different sizes share the same pools.
Data generate(std::uint32_t n) {
  Data d;
  d.n = n;
  Rng rng{20240601};
  for (int i = 0; i < 4096; ++i) {
    // Of 100 values 35 give an empty text, 45 a short one of 10 to 69 characters and 20 a long one
    // of 80 to 779.
    std::uint32_t kind = rng.below(100);
    if (kind < 35) {
      d.descriptive.emplace_back();
      // The flag is pushed for empty texts too, or the two lists would fall out of step.
      d.descriptiveSilver.push_back(false);
      continue;
    }
    std::size_t len = kind < 80 ? 10 + rng.below(60) : 80 + rng.below(700);
    // Four in a hundred of the non-empty texts is little, but a record has 21 memos, so roughly
    // four records in ten end up with a match.
    bool silver = rng.below(100) < 4;
    d.descriptive.push_back(words(rng, len, silver));
    // The flag comes from the same test the scan uses and not from the request for silver, so the
    // expected count rests on the text as it really is.
    d.descriptiveSilver.push_back(containsSilver(d.descriptive.back()));
  }
  for (int i = 0; i < 1024; ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "/home/collector/Pictures/object%05u_%c.jpg", rng.below(100000),
                  'a' + static_cast<char>(rng.below(26)));
    // An empty string stands for "no picture". The buffer is copied into the pool, so it can be
    // used again below.
    d.images.push_back(rng.below(100) < 40 ? std::string() : buf);
    d.captions.push_back(rng.below(100) < 55 ? std::string() : words(rng, 15 + rng.below(40), false));
    std::snprintf(buf, sizeof buf, "/home/collector/Videos/clip%05u.mp4", rng.below(100000));
    d.videos.push_back(rng.below(100) < 90 ? std::string() : buf);
  }
  // "Coins" and "coins" differ only in case and the last entry is empty, so the category keys
  // include both cases.
  const char* cats[] = {"Coins", "coins", "Medals", "Glass", "Silver", "Porcelain", "Figures",
                        "Vases", "Clocks", "Stamps", "Books", "Prints", "Furniture", "Toys",
                        "Jewellery", "Textiles", "Tools", "Maps", "Cameras", ""};
  for (const char* c : cats) d.categories.push_back(c);
  // Cut to 40 characters, the width of the SUBCAT field. The first entry is empty.
  for (int i = 0; i < 60; ++i) d.subcats.push_back(i == 0 ? std::string() : words(rng, 4 + rng.below(20), false).substr(0, 40));
  for (int i = 0; i < 25; ++i) d.locations.push_back("Room " + std::to_string(i) + ", shelf " + std::to_string(rng.below(9)));
  for (int i = 0; i < 500; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "APP-%04u-%06u", rng.below(10000), rng.below(1000000));
    d.appIds.push_back(rng.below(100) < 30 ? std::string() : buf);
  }
  // Widened before multiplying, because n * 20 can pass the 32-bit range for the largest tables
  // allowed.
  d.idOwn.assign(static_cast<std::size_t>(n) * 20, ' ');
  for (std::uint32_t r = 0; r < n; ++r) {
    char buf[24];
    // Gives eight characters such as "a-004217". The letter comes in both cases, which gives the
    // UPPER(id_own) tag something to fold. Only the characters are copied, not the closing zero,
    // so the rest of the 20 stays blank.
    int len = std::snprintf(buf, sizeof buf, "%c-%06u", rng.below(2) ? 'A' : 'a', rng.below(1000000));
    std::memcpy(&d.idOwn[static_cast<std::size_t>(r) * 20], buf, static_cast<std::size_t>(len));
  }
  return d;
}

// Nine plain fields and 28 memos, 37 in all. Cols looks the fields up by these names, so a change
// of name has to be made in both places.
std::vector<FieldDef> objectFields() {
  std::vector<FieldDef> f = {
      {"SERIALNO", FieldType::Numeric, 10, 0, 0}, {"ID", FieldType::Numeric, 9, 0, 0},
      {"ID_OWN", FieldType::Character, 20, 0, 0}, {"APP_ID", FieldType::Character, 30, 0, 0},
      {"CATEGORY", FieldType::Character, 40, 0, 0}, {"SUBCAT", FieldType::Character, 40, 0, 0},
      {"LOCATION", FieldType::Character, 40, 0, 0}, {"VALUE", FieldType::Currency, 8, 4, 0},
      {"COST", FieldType::Currency, 8, 4, 0}};
  for (const char* m : kDescriptiveNames) f.push_back({m, FieldType::Memo, 4, 0, 0});
  for (const char* m : kImageNames) f.push_back({m, FieldType::Memo, 4, 0, 0});
  for (const char* m : kCaptionNames) f.push_back({m, FieldType::Memo, 4, 0, 0});
  f.push_back({"VIDEO", FieldType::Memo, 4, 0, 0});
  return f;
}

// Added only after the first append run, so that run is timed without index upkeep. The shared
// changes later keep all seven up to date. The seek step needs the tag "id".
const std::vector<TagDef> kTags = {{"id", "id", "", false},
                                   {"id_own", "UPPER(id_own)", "", false},
                                   {"category", "category", "", false},
                                   {"catsub", "category+subcat", "", false},
                                   {"serialno", "serialno", "", false},
                                   {"value", "value", "", false},
                                   {"app_id", "app_id", "", false}};

// Field numbers, looked up once.
struct Cols {
  int serialno, id, idOwn, appId, category, subcat, location, value, cost, video;
  std::array<int, kDescriptive> memo;
  std::array<int, 3> image, caption;
  // Made anew for each opened table, so the replace calls in the timed loops go by number and not
  // by name.
  explicit Cols(const Table& t) {
    serialno = t.fieldIndex("SERIALNO");
    id = t.fieldIndex("ID");
    idOwn = t.fieldIndex("ID_OWN");
    appId = t.fieldIndex("APP_ID");
    category = t.fieldIndex("CATEGORY");
    subcat = t.fieldIndex("SUBCAT");
    location = t.fieldIndex("LOCATION");
    value = t.fieldIndex("VALUE");
    cost = t.fieldIndex("COST");
    video = t.fieldIndex("VIDEO");
    for (int i = 0; i < kDescriptive; ++i) memo[i] = t.fieldIndex(kDescriptiveNames[i]);
    for (int i = 0; i < 3; ++i) {
      image[i] = t.fieldIndex(kImageNames[i]);
      caption[i] = t.fieldIndex(kCaptionNames[i]);
    }
  }
};

// Ends the process with 1. search_bench, which runs this program, takes any exit code but 0 as a
// failure.
[[noreturn]] void die(const char* step, const Status& s) {
  std::fprintf(stderr, "xbase_bench: %s: %s\n", step, s.toString().c_str());
  std::exit(1);
}
void must(const char* step, const Status& s) {
  if (!s.ok()) die(step, s);
}

// Fills the current record as record `rec` (0-based) of the generated data.
void fill(Table& t, const Cols& c, const Data& d, std::uint32_t rec) {
  const char* step = "filling a record";
  // Serial numbers start at 1 while rec starts at 0.
  std::uint32_t serial = rec + 1;
  must(step, t.replace(c.serialno, Value(static_cast<double>(serial))));
  must(step, t.replace(c.id, Value(static_cast<double>(d.id(rec)))));
  // The shared appends pass record numbers from n upwards, and idOwn holds only n entries, so the
  // number wraps: record n gets the own id of record 0 again. The serial number and ID stay
  // unique.
  must(step, t.replace(c.idOwn, Value(std::string(&d.idOwn[static_cast<std::size_t>(rec % d.n) * 20], 20))));
  const std::string& app = d.appIds[pick(rec, 100, static_cast<std::uint32_t>(d.appIds.size()))];
  // The record is new and blank, so an empty value needs no write. The memos, pictures, captions
  // and video below are skipped in the same way.
  if (!app.empty()) must(step, t.replace(c.appId, Value(app)));
  must(step, t.replace(c.category, Value(d.categories[pick(rec, 101, static_cast<std::uint32_t>(d.categories.size()))])));
  must(step, t.replace(c.subcat, Value(d.subcats[pick(rec, 102, static_cast<std::uint32_t>(d.subcats.size()))])));
  must(step, t.replace(c.location, Value(d.locations[pick(rec, 103, static_cast<std::uint32_t>(d.locations.size()))])));
  // The factor 100 turns cents into the four decimals of a currency field: 1,234,567 becomes
  // 123,456,700, which is 12,345.67.
  must(step, t.replace(c.value, Value(Currency{static_cast<std::int64_t>(pick(rec, 104, 5000000)) * 100})));
  must(step, t.replace(c.cost, Value(Currency{static_cast<std::int64_t>(pick(rec, 105, 1000000)) * 100})));
  for (int i = 0; i < kDescriptive; ++i) {
    const std::string& m = d.memo(rec, i);
    if (!m.empty()) must(step, t.replace(c.memo[i], Value(m)));
  }
  // Pictures, captions and videos are filled in the same loop of generate(), so one size is valid
  // for all three pools.
  auto pool = static_cast<std::uint32_t>(d.images.size());
  for (int i = 0; i < 3; ++i) {
    const std::string& img = d.images[pick(rec, 40 + i, pool)];
    if (!img.empty()) must(step, t.replace(c.image[i], Value(img)));
    const std::string& cap = d.captions[pick(rec, 50 + i, pool)];
    if (!cap.empty()) must(step, t.replace(c.caption[i], Value(cap)));
  }
  const std::string& video = d.videos[pick(rec, 60, pool)];
  if (!video.empty()) must(step, t.replace(c.video, Value(video)));
}

// This process's resident size from /proc/self/status: "VmHWM" (the peak
// since the start, or since resetPeakRss) or "VmRSS" (now), in MB.
double procStatusMb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, want.size(), want) == 0) return std::atof(line.c_str() + want.size()) / 1024.0;
  }
  return 0.0;
}
double peakRssMb() { return procStatusMb("VmHWM"); }
double rssMb() { return procStatusMb("VmRSS"); }
// Starts the peak over from the present size (Linux: clear_refs 5).
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool g_verbose = false;
// The whole run's peak, kept apart from the store's: the store's is measured
// from the size once the test data was generated.
double g_runPeakMb = 0.0;
double g_storeFromMb = 0.0;
bool g_inBaselineChild = false;

void report(const char* name, double seconds) {
  std::printf("%s %.6f\n", name, seconds);
  std::fflush(stdout);
  if (g_verbose && !g_inBaselineChild)
    std::fprintf(stderr, "# store's peak rss after %s: %.1f MB\n", name, peakRssMb() - g_storeFromMb);
}

// Ends the program when the open fails, so callers use the result without a check.
std::unique_ptr<Table> openTable(const std::string& path, OpenMode mode) {
  std::unique_ptr<Table> t;
  must("opening the table", Table::open(path, mode, &t));
  return t;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s;
  // The end position gives the size, so the string is allocated once before the read.
  in.seekg(0, std::ios::end);
  s.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long n = 0;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
    else if (!std::strcmp(argv[i], "--verbose")) g_verbose = true;
    else if (n == 0 && std::atol(argv[i]) > 0) n = std::atol(argv[i]);
    else n = -1;
  }
  if (n <= 0 || n > 100000000) {
    std::fprintf(stderr, "usage: xbase_bench N [--keep DIR] [--verbose]\n");
    return 2;
  }
  const auto count = static_cast<std::uint32_t>(n);

  fs::path dir;
  std::error_code ec;
  if (!keep.empty()) {
    dir = keep;
    fs::create_directories(dir, ec);
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::remove(dir / (std::string("objects") + ext), ec);
  } else {
    std::string tmpl = (fs::temp_directory_path() / "xbase_bench.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("xbase_bench: temporary folder");
      return 1;
    }
    dir = tmpl;
  }
  const std::string path = (dir / "objects.dbf").string();

  Data data = generate(count);
  g_runPeakMb = peakRssMb();
  resetPeakRss();
  g_storeFromMb = rssMb();
  Rng rng{77};
  std::vector<std::uint32_t> seekRecs(1000), replaceRecs(1000), replaceMemos(1000);
  for (auto& r : seekRecs) r = rng.below(count);
  for (auto& r : replaceRecs) r = 1 + rng.below(count);
  for (auto& m : replaceMemos) m = rng.below(static_cast<std::uint32_t>(data.descriptive.size()));
  std::uint64_t expectSilver = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    for (int f = 0; f < kDescriptive; ++f) {
      if (data.descriptiveSilver[pick(r, f, static_cast<std::uint32_t>(data.descriptive.size()))]) {
        ++expectSilver;
        break;
      }
    }
  }

  must("creating the table", Table::create(path, objectFields()));

  // append: N records with their memos, exclusive, no index yet.
  {
    auto t = openTable(path, OpenMode::Exclusive);
    Cols c(*t);
    auto t0 = Clock::now();
    for (std::uint32_t r = 0; r < count; ++r) {
      must("append", t->appendBlank());
      fill(*t, c, data, r);
    }
    must("append", t->flush());
    report("append", since(t0));

    t0 = Clock::now();
    for (const TagDef& tag : kTags) must("index_total", t->addTag(tag));
    report("index_total", since(t0));

    must("seek", t->setOrder("id"));
    std::uint32_t found = 0;
    t0 = Clock::now();
    for (std::uint32_t r : seekRecs) found += t->seek(Value(static_cast<double>(data.id(r)))) ? 1 : 0;
    report("seek_id_1000", since(t0));
    if (found != seekRecs.size()) {
      std::fprintf(stderr, "xbase_bench: seek found %u of %zu ids\n", found, seekRecs.size());
      return 1;
    }

    // The records that mention silver in a memo, in the given order: record
    // order, then category order, as reports and browsing in an index order
    // read the memos, out of the order they lie in the file.
    for (auto [order, line] : {std::pair{"", "scan_memo_silver"},
                               std::pair{"category", "scan_memo_silver_category_order"}}) {
      must(line, t->setOrder(order));
      std::uint64_t silver = 0;
      t0 = Clock::now();
      for (Status s = t->goTop(); !t->eof(); s = t->skip()) {
        must(line, s);
        for (int f : c.memo) {
          if (containsSilver(t->getMemo(t->fields()[f].name))) {
            ++silver;
            break;
          }
        }
      }
      report(line, since(t0));
      if (silver != expectSilver) {
        std::fprintf(stderr, "xbase_bench: %s counted %llu records with \"silver\", expected %llu\n", line,
                     static_cast<unsigned long long>(silver), static_cast<unsigned long long>(expectSilver));
        return 1;
      }
    }
    must("scan", t->setOrder(""));
  }

  // Baselines: the bytes the scan went through, read from disk and searched in
  // memory. They run in a child process so that holding the whole files in
  // memory does not count in the table store's peak resident size.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("xbase_bench: fork");
    return 1;
  }
  if (child == 0) {
    g_inBaselineChild = true;
    auto t0 = Clock::now();
    std::string dbf = readWhole(path);
    std::string fpt = readWhole((dir / "objects.fpt").string());
    report("baseline_file_read", since(t0));
    std::uint64_t hits = 0;
    t0 = Clock::now();
    for (const std::string* buf : {&dbf, &fpt}) {
      std::string_view v(*buf);
      for (std::size_t i = 0; i + 6 <= v.size(); ++i) {
        if ((v[i] | 0x20) == 's' && containsSilver(v.substr(i, 6))) ++hits;
      }
    }
    report("baseline_memread_scan", since(t0));
    std::fprintf(stderr, "xbase_bench: %llu records of %u mention silver; %llu occurrences in the files\n",
                 static_cast<unsigned long long>(expectSilver), count,
                 static_cast<unsigned long long>(hits));
    std::fflush(stdout);
    std::_Exit(0);
  }
  int childStatus = 0;
  if (::waitpid(child, &childStatus, 0) != child || !WIFEXITED(childStatus) ||
      WEXITSTATUS(childStatus) != 0) {
    std::fprintf(stderr, "xbase_bench: the baseline process failed\n");
    return 1;
  }

  // Shared: each change under its record lock, the index kept up to date;
  // `synced` makes each one durable (Table::sync) before its lock goes, as
  // the program's Save does. The synced lines run after the pack, so that
  // the lines before them measure the same table as always.
  // `key`: the category (a key of two tags) changes too.
  // Syncs (fdatasync) per change of the last line run.
  std::uint64_t syncsBefore = 0;
  auto syncsPer = [&](const char* line) {
    std::printf("syncs_per_change_%s %.2f\n", line, static_cast<double>(xbase::fileSyncs() - syncsBefore) / 1000.0);
  };
  auto replaceShared = [&](Table& t, const Cols& c, const char* step, bool synced, bool key = true) {
    syncsBefore = xbase::fileSyncs();
    for (int k = 0; k < 1000; ++k) {
      std::uint32_t r = replaceRecs[k] <= t.recordCount() ? replaceRecs[k] : 1 + replaceRecs[k] % t.recordCount();
      must(step, t.go(r));
      must(step, t.lockRecord(r, 5));
      must(step, t.replace(c.memo[0], Value(data.descriptive[replaceMemos[k]])));
      if (key)
        must(step, t.replace(c.category, Value(data.categories[replaceMemos[k] % data.categories.size()])));
      if (synced) must(step, t.sync());
      must(step, t.unlockRecord(r));
    }
  };
  auto appendShared = [&](Table& t, const Cols& c, const char* step, bool synced, std::uint32_t from) {
    syncsBefore = xbase::fileSyncs();
    for (std::uint32_t k = 0; k < 1000; ++k) {
      must(step, t.appendBlank());
      fill(t, c, data, from + k);
      if (synced) must(step, t.sync());
      must(step, t.unlockRecord(t.recno()));
    }
  };
  {
    auto t = openTable(path, OpenMode::Shared);
    Cols c(*t);
    std::uint64_t calls = xbase::fileCalls();
    auto t0 = Clock::now();
    replaceShared(*t, c, "replace_memo_and_key_1000_shared", false);
    report("replace_memo_and_key_1000_shared", since(t0));
    std::printf("syscalls_per_shared_replace %.1f\n", static_cast<double>(xbase::fileCalls() - calls) / 1000.0);

    calls = xbase::fileCalls();
    t0 = Clock::now();
    appendShared(*t, c, "append_1000_shared_indexed", false, count);
    report("append_1000_shared_indexed", since(t0));
    std::printf("syscalls_per_shared_append %.1f\n", static_cast<double>(xbase::fileCalls() - calls) / 1000.0);
    if (t->recordCount() != count + 1000) {
      std::fprintf(stderr, "xbase_bench: %u records after the shared appends, expected %u\n",
                   t->recordCount(), count + 1000);
      return 1;
    }
  }

  // Exclusive again: delete a tenth, then pack.
  {
    auto t = openTable(path, OpenMode::Exclusive);
    std::uint32_t total = t->recordCount(), marked = 0;
    auto t0 = Clock::now();
    for (std::uint32_t r = 1; r <= total; r += 10) {
      must("delete_10pct", t->go(r));
      must("delete_10pct", t->markDeleted());
      ++marked;
    }
    must("delete_10pct", t->flush());
    report("delete_10pct", since(t0));

    t0 = Clock::now();
    must("pack", t->pack());
    report("pack", since(t0));
    if (t->recordCount() != total - marked) {
      std::fprintf(stderr, "xbase_bench: %u records after pack, expected %u\n", t->recordCount(),
                   total - marked);
      return 1;
    }
  }

  // The next open after a writer was killed in the middle of a change: it
  // finds the writer's mark and rebuilds the seven tags.
  {
    { std::ofstream(path + ".writer999999999_1") << '1'; }
    auto t0 = Clock::now();
    auto t = openTable(path, OpenMode::Exclusive);
    report("repair_after_interrupted_change", since(t0));
    if (t->repairNote().find("index was rebuilt") == std::string::npos) {
      std::fprintf(stderr, "xbase_bench: the open did not repair the table\n");
      return 1;
    }
  }

  // The synced lines change a copy, so that a kept table is the one the
  // lines above made.
  const std::string syncedPath = (dir / "synced.dbf").string();
  for (const char* ext : {".dbf", ".fpt", ".cdx"})
    fs::copy_file(dir / (std::string("objects") + ext), dir / (std::string("synced") + ext),
                  fs::copy_options::overwrite_existing);
  {
    auto t = openTable(syncedPath, OpenMode::Shared);
    Cols c(*t);
    auto t0 = Clock::now();
    replaceShared(*t, c, "replace_memo_and_key_1000_shared_synced", true);
    report("replace_memo_and_key_1000_shared_synced", since(t0));
    syncsPer("replace_memo_and_key_shared_synced");
    // A memo-only change made durable each time, as a Save of a text does.
    std::uint64_t calls = xbase::fileCalls();
    t0 = Clock::now();
    replaceShared(*t, c, "replace_memo_1000_shared_fsync_each", true, false);
    report("replace_memo_1000_shared_fsync_each", since(t0));
    syncsPer("replace_memo_shared_fsync_each");
    std::printf("syscalls_per_synced_memo_replace %.1f\n", static_cast<double>(xbase::fileCalls() - calls) / 1000.0);
    t0 = Clock::now();
    appendShared(*t, c, "append_1000_shared_indexed_synced", true, count + 1000);
    report("append_1000_shared_indexed_synced", since(t0));
    syncsPer("append_shared_indexed_synced");
  }
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::remove(dir / (std::string("synced") + ext), ec);

  // peak_rss_mb: this process at its largest, the generated test data
  // included (the baseline child's copies of the files are not);
  // store_peak_rss_mb: what the table store added above the generated data.
  std::printf("peak_rss_mb %.1f\n", std::max(g_runPeakMb, peakRssMb()));
  std::printf("store_peak_rss_mb %.1f\n", peakRssMb() - g_storeFromMb);

  if (keep.empty()) fs::remove_all(dir, ec);
  return 0;
}
