// Kill at every write: a child process runs a loop of edits and is ended at
// its k-th change of a file (the file layer's fault points), for every k the
// loop reaches. The parent then opens the table as the program would (which
// repairs what the kill left), checks every record against the log of what
// the child was told was saved, and has dbftool's checks and, for some k,
// python3-dbfread read the files. The same with a full disk at the k-th
// write instead of a kill: the error is reported and nothing is damaged.
// And a power cut at the k-th change (the file layer's PowerCut): the loop
// makes each save durable (Table::sync, as the program's Save does), and the
// files are left as the disk could hold them - without the writes since each
// file's last sync, with a random part of them, or with the last write torn
// at a sector boundary; the parent opens them as after a restart and checks
// that every save sync acknowledged is there and every record is old or new.
//
// The children are peers (peerprocess.h): forked on Linux, copies of this
// program on Windows, killed there with TerminateProcess. The file layer for
// Windows simulates no power cut, so that leg is Linux's alone.
//
// LUMIVEL_CRASH_SWEEP=long runs longer loops (scripts/crash_sweep.sh), and
// every power-cut point with each of the three kinds of cut.
// LUMIVEL_CRASH_SWEEP_STRIDE=k stops only at every k-th point (1, 1+k, ...),
// for a short sweep where starting a process costs much (Wine).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "check.h"
#include "file.h"
#include "peerprocess.h"
#include "testdir.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::Args;
using xbase_test::TempDir;
namespace fs = std::filesystem;

namespace {

bool longSweep() {
  const char* v = std::getenv("LUMIVEL_CRASH_SWEEP");
  return v && std::string(v) == "long";
}

std::uint64_t stride() {
  const char* v = std::getenv("LUMIVEL_CRASH_SWEEP_STRIDE");
  const long long n = v ? std::atoll(v) : 1;
  return n > 1 ? static_cast<std::uint64_t>(n) : 1;
}

// A record as the loop leaves it.
struct Rec {
  int id = 0;
  std::string name, code, notes;
  bool deleted = false;
  bool operator==(const Rec& o) const {
    return id == o.id && name == o.name && code == o.code && notes == o.notes && deleted == o.deleted;
  }
};

std::string describe(const Rec& r) {
  return std::to_string(r.id) + "/" + r.name + "/" + r.code + "/" + std::to_string(r.notes.size()) +
         (r.deleted ? "/deleted" : "");
}

std::string memoText(int step, bool longer) {
  return longer ? std::string(300, char('a' + step % 26)) + std::to_string(step)
                : "s" + std::to_string(step);
}

enum class Op { Edit, EditLong, Append, Delete, Recall, EmptyMemo };

struct Step {
  Op op;
  std::uint32_t rec;  // the record it changes (for Append: the new one's number)
};

// The loop: memo and key changes (texts that fit their old blocks and ones
// that do not), appends, deletes and recalls over a seeded table.
struct Workload {
  int seed = 6;
  int steps = 12;
  int flushEvery = 3;  // Exclusive mode: flush() after every third step
  bool appendsOnly = false;

  std::vector<Step> plan() const {
    std::vector<Step> out;
    std::uint32_t count = static_cast<std::uint32_t>(seed);
    for (int i = 0; i < steps; ++i) {
      const Op op = appendsOnly ? Op::Append : static_cast<Op>(i % 6);
      if (op == Op::Append) out.push_back({op, ++count});
      else out.push_back({op, static_cast<std::uint32_t>((i * 5) % count) + 1});
    }
    return out;
  }

  static Rec seeded(int n) {
    return {n, "NAME" + std::to_string(n), "C" + std::to_string(n % 3), std::string(90, 'm') + std::to_string(n)};
  }

  // The record after step i changed it.
  static Rec apply(Rec r, int i, Op op, std::uint32_t recno) {
    switch (op) {
      case Op::Edit: r.name = "E" + std::to_string(i); r.notes = memoText(i, false); break;
      case Op::EditLong: r.code = "K" + std::to_string(i); r.notes = memoText(i, true); break;
      case Op::Append:
        r = {int(100 + recno), "A" + std::to_string(i), "P" + std::to_string(i), memoText(i, i % 4 == 0)};
        break;
      case Op::Delete: r.deleted = true; break;
      case Op::Recall: r.deleted = false; r.name = "R" + std::to_string(i); break;
      case Op::EmptyMemo: r.notes.clear(); r.name = "Z" + std::to_string(i); break;
    }
    return r;
  }
};

// DESCR makes a record long enough that most of them cross a 512-byte
// sector boundary, where a power cut can tear them.
const std::vector<FieldDef> kFields = {{"ID", FieldType::Numeric, 6},
                                       {"NAME", FieldType::Character, 12},
                                       {"DESCR", FieldType::Character, 240},
                                       {"CODE", FieldType::Character, 6},
                                       {"NOTES", FieldType::Memo}};
const std::vector<TagDef> kTags = {{"ID", "ID"}, {"NAME", "UPPER(NAME)"}, {"CODECAT", "CODE+NAME"}};

Status writeRec(Table& t, const Rec& r) {
  Status s = t.replace("id", double(r.id));
  if (s.ok()) s = t.replace("name", r.name);
  if (s.ok()) s = t.replace("descr", r.code + r.name);
  if (s.ok()) s = t.replace("code", r.code);
  if (s.ok()) s = t.replace("notes", r.notes);
  if (s.ok() && r.deleted) s = t.markDeleted();
  if (s.ok() && !r.deleted && t.deleted()) s = t.recall();
  return s;
}

Status readRec(Table& t, Rec* r) {
  const Value v = t.get("id");
  const double* id = std::get_if<double>(&v);
  r->id = id ? static_cast<int>(*id) : 0;
  r->name = t.trimmed("name");
  r->code = t.trimmed("code");
  // A record made of parts of two versions does not agree with itself.
  if (t.trimmed("descr") != r->code + r->name) r->name += "(descr " + t.trimmed("descr") + ")";
  r->deleted = t.deleted();
  return t.readMemo("notes", &r->notes);
}

std::string makeSeeded(const std::string& dir, const Workload& w) {
  const std::string p = dir + "/t.dbf";
  EXPECT_TRUE(Table::create(p, kFields, kTags).ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (int n = 1; n <= w.seed; ++n) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(writeRec(*t, Workload::seeded(n)).ok());
  }
  EXPECT_TRUE(t->flush().ok());
  return p;
}

// The child's log: "S i" before step i, "A i" once steps up to i are saved
// (flush or unlock returned), "F i" when step i failed. Written past the
// fault points, and handed to the system line by line: a kill keeps it.
struct Log {
  std::FILE* f;
  void line(char what, int i) {
    if (std::fprintf(f, "%c %d\n", what, i) < 0 || std::fflush(f) != 0) std::_Exit(90);
  }
};

// One step in the child; its change is saved when it returns OK (Shared
// mode) or at the next flush (Exclusive mode).
// `durable`: each change is made durable (sync) before its lock goes.
Status runStep(Table& t, OpenMode mode, const Step& st, int i, Rec current, bool durable) {
  Status s;
  if (st.op == Op::Append) {
    s = t.appendBlank();
  } else {
    s = t.go(st.rec);
    if (s.ok() && mode == OpenMode::Shared) s = t.lockRecord(st.rec, 5);
  }
  if (!s.ok()) return s;
  s = writeRec(t, Workload::apply(current, i, st.op, st.rec));
  if (s.ok() && durable && mode == OpenMode::Shared) s = t.sync();
  if (mode == OpenMode::Shared) {
    if (!s.ok()) {
      t.discard();
      (void)t.unlockAll();  // the error that counts is s
      return s;
    }
    s = t.unlockRecord(t.recno());
    if (!s.ok()) (void)t.unlockAll();  // drops the change; s is reported
  }
  return s;
}

// How a child is stopped: kill, full disk or a power cut of one kind.
struct Fault {
  faults::Kind kind;
  faults::Cut cut = faults::Cut::DropAll;
  bool powerCut() const { return kind == faults::Kind::PowerCut; }
  void arm(std::uint64_t k) const {
    if (powerCut()) faults::armPowerCut(k, cut, static_cast<std::uint32_t>(k * 7919 + int(cut)));
    else faults::arm(k, kind);  // 0: only counts
  }
  const char* name() const {
    if (!powerCut()) return kind == faults::Kind::Kill ? "kill" : "full disk";
    return cut == faults::Cut::DropAll ? "power cut, unsynced writes lost"
           : cut == faults::Cut::Subset ? "power cut, some unsynced writes kept"
                                        : "power cut, last write torn";
  }
};

Status save(Table& t, bool durable) { return durable ? t.sync() : t.flush(); }

int childLoop(const std::string& p, OpenMode mode, const Workload& w, std::FILE* logFile, std::uint64_t k,
              const Fault& fault) {
  Log log{logFile};
  std::unique_ptr<Table> t;
  const bool durable = fault.powerCut();
  fault.arm(k);
  if (!Table::open(p, mode, &t).ok()) return 10;
  std::map<std::uint32_t, Rec> model;
  for (int n = 1; n <= w.seed; ++n) model[std::uint32_t(n)] = Workload::seeded(n);
  const std::vector<Step> plan = w.plan();
  for (int i = 0; i < static_cast<int>(plan.size()); ++i) {
    const Step& st = plan[std::size_t(i)];
    log.line('S', i);
    Status s = runStep(*t, mode, st, i, model[st.rec], durable);
    if (s.ok() && mode == OpenMode::Exclusive && (i + 1) % w.flushEvery == 0) s = save(*t, durable);
    if (!s.ok()) {
      log.line('F', i);
      if (mode == OpenMode::Exclusive) t->discard();
      t.reset();  // closing must not save the failed change
      return s.is(Err::DiskFull) ? 0 : 11;
    }
    model[st.rec] = Workload::apply(model[st.rec], i, st.op, st.rec);
    if (mode == OpenMode::Shared || (i + 1) % w.flushEvery == 0) log.line('A', i);
  }
  Status s = save(*t, durable);
  if (s.ok()) log.line('A', static_cast<int>(plan.size()) - 1);
  t.reset();
  return s.ok() || s.is(Err::DiskFull) ? 0 : 12;
}

struct Outcome {
  int acked = -1;    // every step up to this one was saved
  int started = -1;  // the last step begun
  int failed = -1;   // the step that reported a full disk
};

Outcome readLog(const std::string& path) {
  Outcome o;
  std::istringstream in(xbase_test::readFile(path));
  char what;
  int i;
  while (in >> what >> i) {
    if (what == 'A') o.acked = i;
    if (what == 'S') o.started = i;
    if (what == 'F') o.failed = i;
  }
  return o;
}

// Each record must be one of the versions it had from the last saved step
// on to the step under way; records appended in that stretch may be missing.
std::string checkRecords(Table& t, const Workload& w, const Outcome& o, bool failedStepUndone) {
  const std::vector<Step> plan = w.plan();
  std::map<std::uint32_t, std::vector<Rec>> allowed;
  std::map<std::uint32_t, Rec> model;
  for (int n = 1; n <= w.seed; ++n) model[std::uint32_t(n)] = Workload::seeded(n);
  std::uint32_t minCount = static_cast<std::uint32_t>(w.seed), maxCount = minCount;
  for (auto& [n, r] : model) allowed[n] = {r};
  for (int i = 0; i < static_cast<int>(plan.size()) && i <= o.started; ++i) {
    const Step& st = plan[std::size_t(i)];
    const Rec next = Workload::apply(model[st.rec], i, st.op, st.rec);
    model[st.rec] = next;
    const bool saved = i <= o.acked;
    const bool undone = failedStepUndone && i == o.failed;
    if (st.op == Op::Append) {
      maxCount = std::max(maxCount, st.rec);
      if (saved) minCount = st.rec;
    }
    auto& a = allowed[st.rec];
    if (saved) a.clear();
    if (st.op == Op::Append && !saved) a.push_back(Rec{});  // appended blank, not yet filled
    if (!undone || saved) a.push_back(next);
  }
  std::ostringstream bad;
  const std::uint32_t count = t.recordCount();
  if (count < minCount || count > maxCount)
    bad << "count " << count << " not in " << minCount << ".." << maxCount << "; ";
  for (std::uint32_t n = 1; n <= count; ++n) {
    Rec r;
    if (!t.go(n).ok() || !readRec(t, &r).ok()) {
      bad << "record " << n << " unreadable; ";
      continue;
    }
    const auto& a = allowed[n];
    if (std::find(a.begin(), a.end(), r) == a.end()) {
      bad << "record " << n << " is " << describe(r) << ", expected one of:";
      for (const Rec& x : a) bad << " " << describe(x);
      bad << "; ";
    }
    // Its key leads back to it.
    if (t.setOrder("id").ok() && !r.deleted && (!t.seek(Value(double(r.id))) || t.recno() != n))
      bad << "record " << n << " is not found by its id; ";
    (void)t.setOrder("");  // back to record order for go()
  }
  return bad.str();
}

#ifdef _WIN32
bool haveDbfread() {
  static const bool said = [] {
    std::printf("python3-dbfread is a Linux program: its reading of the files is checked on Linux\n");
    return true;
  }();
  (void)said;
  return false;
}

std::string dbfreadListing(const std::string&) { return {}; }
#else
bool haveDbfread() {
  static const bool have = std::system("python3 -c 'import dbfread' 2>/dev/null") == 0;
  return have;
}

// python3-dbfread reads every record and memo; it prints the count of live
// records and a checksum-free listing we compare with our own reading.
std::string dbfreadListing(const std::string& p) {
  const std::string cmd =
      "python3 -c \"import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1], load=True, char_decode_errors='strict')\n"
      "print(len(t.records))\n"
      "for r in t.records: print(int(r['ID'] or 0), r['NAME'].strip(), len(r['NOTES'] or ''))\" " +
      p + " 2>&1";
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    if (::pclose(f) != 0) out = "dbfread failed: " + out;
  }
  return out;
}
#endif

std::string ourListing(Table& t) {
  std::ostringstream out;
  std::vector<std::string> rows;
  for (Status s = t.goTop(); s.ok() && !t.eof(); s = t.skip()) {
    Rec r;
    (void)readRec(t, &r);  // an unreadable memo shows as a length mismatch
    rows.push_back(std::to_string(r.id) + " " + r.name + " " + std::to_string(r.notes.size()));
  }
  out << rows.size() << "\n";
  for (const auto& r : rows) out << r << "\n";
  return out.str();
}

// Whole-table operations, each saved when it returns: the table is as
// before the one under way or as after it.
constexpr int kTableOps = 6;

int childTableOps(const std::string& p, std::FILE* logFile, std::uint64_t k, const Fault& fault) {
  Log log{logFile};
  fault.arm(k);
  std::unique_ptr<Table> t;
  if (!Table::open(p, OpenMode::Exclusive, &t).ok()) return 10;
  for (int i = 0; i < kTableOps; ++i) {
    log.line('S', i);
    Status s;
    switch (i) {
      case 0:
        s = t->go(2);
        if (s.ok()) s = t->markDeleted();
        if (s.ok()) s = t->go(5);
        if (s.ok()) s = t->markDeleted();
        if (s.ok()) s = save(*t, fault.powerCut());
        break;
      case 1: s = t->pack(); break;
      case 2: s = t->addTag({"NOTECODE", "CODE+STR(ID,6)"}); break;
      case 3: s = t->reindex(); break;
      case 4: s = t->deleteTag("CODECAT"); break;
      case 5: s = t->addField({"EXTRA", FieldType::Numeric, 4}); break;
    }
    if (!s.ok()) {
      log.line('F', i);
      t.reset();
      return s.is(Err::DiskFull) ? 0 : 11;
    }
    log.line('A', i);
  }
  t.reset();
  return 0;
}

// The records, in record order, after table operation `i` (-1: as seeded).
std::vector<Rec> tableAfter(const Workload& w, int i) {
  std::vector<Rec> out;
  for (int n = 1; n <= w.seed; ++n) {
    Rec r = Workload::seeded(n);
    if (i >= 0 && (n == 2 || n == 5)) r.deleted = true;
    if (i >= 1 && r.deleted) continue;  // packed
    out.push_back(r);
  }
  return out;
}

std::string checkTableOps(Table& t, const Workload& w, const Outcome& o) {
  std::vector<Rec> got;
  for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
    Rec r;
    if (!t.go(n).ok() || !readRec(t, &r).ok()) return "record " + std::to_string(n) + " unreadable; ";
    got.push_back(r);
  }
  // The first operation marks two records and flushes: the first may be
  // written alone before a kill, and either alone may reach the disk before
  // a power cut (the writes of one flush are not ordered among themselves).
  bool halfDone = false;
  for (std::size_t marked : {1, 4}) {
    std::vector<Rec> half = tableAfter(w, -1);
    half[marked].deleted = true;
    halfDone = halfDone || (o.acked < 0 && got == half);
  }
  if (halfDone || got == tableAfter(w, o.acked) || (o.started > o.acked && got == tableAfter(w, o.started))) {
    const bool tagged = t.tags().size() == kTags.size() + (o.acked >= 2 ? 1 : 0) - (o.acked >= 4 ? 1 : 0);
    const bool tagUnderWay = o.started == 2 || o.started == 4;
    if (!tagged && !tagUnderWay) return "tags are not as the last saved operation left them; ";
    return {};
  }
  std::string d = "records:";
  for (const Rec& r : got) d += " " + describe(r);
  return d + "; ";
}

// A child's run, as the arguments it is started with: the loop (or the
// whole-table operations) over `table`, logged to `log`, stopped by `fault`
// at point `k` (0: runs to the end and writes the points it passed to
// `countFile`).
struct Job {
  bool tableOps = false;
  OpenMode mode = OpenMode::Exclusive;
  Workload w;
  std::string table, log, countFile;
  std::uint64_t k = 0;
  Fault fault{faults::Kind::Kill};

  Args args() const {
    return {tableOps ? "tableops" : "loop", std::to_string(int(mode)), std::to_string(w.seed),
            std::to_string(w.steps), std::to_string(w.flushEvery), w.appendsOnly ? "1" : "0", table, log,
            countFile.empty() ? "-" : countFile, std::to_string(k), std::to_string(int(fault.kind)),
            std::to_string(int(fault.cut))};
  }
  static bool parse(const Args& a, Job* j) {
    if (a.size() != 12 || (a[0] != "loop" && a[0] != "tableops")) return false;
    auto num = [&](std::size_t i) { return std::strtoull(a[i].c_str(), nullptr, 10); };
    j->tableOps = a[0] == "tableops";
    j->mode = static_cast<OpenMode>(num(1));
    j->w.seed = int(num(2));
    j->w.steps = int(num(3));
    j->w.flushEvery = int(num(4));
    j->w.appendsOnly = a[5] == "1";
    j->table = a[6];
    j->log = a[7];
    j->countFile = a[8] == "-" ? "" : a[8];
    j->k = num(9);
    j->fault = {static_cast<faults::Kind>(num(10)), static_cast<faults::Cut>(num(11))};
    return true;
  }

  int run() const {
    std::FILE* logFile = std::fopen(log.c_str(), "ab");
    if (!logFile) return 92;
    int rc = tableOps ? childTableOps(table, logFile, k, fault) : childLoop(table, mode, w, logFile, k, fault);
    if (!countFile.empty()) {
      std::FILE* f = std::fopen(countFile.c_str(), "w");
      if (!f || std::fprintf(f, "%llu\n", static_cast<unsigned long long>(faults::passed())) < 0) rc = 91;
      if (f) std::fclose(f);
    }
    return rc;
  }
};

const xbase_test::PeerRole kChild("sweep-child", [](const Args& a) {
  Job j;
  return Job::parse(a, &j) ? j.run() : 64;
});

struct SweepCounts {
  int points = 0;  // points stopped at
  int total = 0;   // points the loops have
  int failures = 0;
  int tornRecords = 0;  // points whose open completed a record written in part
};

// Runs the loop once unharmed to count its fault points, then once per point
// (every stride()-th). `faults`: one for each point, taken in turn.
void sweep(const char* what, OpenMode mode, const Workload& w, const std::vector<Fault>& faultList,
           SweepCounts* counts, bool tableOps = false) {
  Job job;
  job.tableOps = tableOps;
  job.mode = mode;
  job.w = w;
  const faults::Kind kind = faultList.front().kind;
  TempDir master;
  const std::string seeded = makeSeeded(master.path(), w);
  auto fresh = [&](const TempDir& d) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      fs::copy_file(master.file(std::string("t") + ext), d.file(std::string("t") + ext));
    return d.file("t.dbf");
  };
  std::uint64_t total = 0;
  {
    TempDir d;
    Job count = job;
    count.table = fresh(d);
    count.log = d.file("log");
    count.countFile = d.file("count");
    count.fault = faultList.front();
    ASSERT_EQ(xbase_test::waitPeer(kChild.fork(count.args())), 0) << what;
    total = std::strtoull(xbase_test::readFile(count.countFile).c_str(), nullptr, 10);
    ASSERT_GT(total, 20u) << what;
  }
  const int dbfreadEvery = longSweep() ? 3 : 9;
  const bool everyFault = longSweep();
  const std::uint64_t points = total * (everyFault ? faultList.size() : 1);
  counts->total += int(points);
  for (std::uint64_t point = 0; point < points; point += stride()) {
    const std::uint64_t k = everyFault ? point / faultList.size() + 1 : point + 1;
    const Fault& fault = faultList[(everyFault ? point : k) % faultList.size()];
    TempDir d;
    Job run = job;
    const std::string p = run.table = fresh(d);
    const std::string logPath = run.log = d.file("log");
    run.k = k;
    run.fault = fault;
    const int rc = xbase_test::waitPeer(kChild.fork(run.args()));
    // The files are opened as after the machine came back.
    if (fault.powerCut()) faults::simulateReboot();
    ++counts->points;
    std::ostringstream problems;
    if (kind == faults::Kind::DiskFull && rc != 0) problems << "child ended with " << rc << "; ";
    if (kind != faults::Kind::DiskFull && rc != 0 && rc != xbase_test::kKilled)
      problems << "child ended with " << rc << "; ";
    const Outcome o = readLog(logPath);
    if (kind == faults::Kind::DiskFull && o.failed < 0 && o.acked < (tableOps ? kTableOps : w.steps) - 1)
      problems << "a step failed without its error; ";
    {
      std::unique_ptr<Table> t;
      Status s = Table::open(p, mode, &t);
      if (!s.ok()) {
        problems << "open: " << s.toString() << "; ";
      } else {
        if (t->repairNote().find("written in part") != std::string::npos) ++counts->tornRecords;
        // A full disk in Shared mode drops the failed step's change.
        problems << (tableOps ? checkTableOps(*t, w, o)
                              : checkRecords(*t, w, o, kind == faults::Kind::DiskFull && mode == OpenMode::Shared));
      }
    }
    dbfcheck::Report report;
    Status s = dbfcheck::check(p, &report);
    if (!s.ok()) problems << "verify: " << s.toString() << "; ";
    for (const std::string& f : report.findings) problems << "verify: " << f << "; ";
    if (haveDbfread() && k % dbfreadEvery == 0) {
      std::unique_ptr<Table> t;
      if (Table::open(p, OpenMode::ReadOnly, &t).ok()) {
        const std::string ours = ourListing(*t);
        t.reset();
        const std::string theirs = dbfreadListing(p);
        if (theirs != ours) problems << "dbfread reads\n" << theirs << "we read\n" << ours;
      }
    }
    for (const auto& e : fs::directory_iterator(d.path())) {
      const std::string name = e.path().filename().string();
      if (name != "log" && name != "t.dbf" && name != "t.fpt" && name != "t.cdx")
        problems << "left behind: " << name << "; ";
    }
    const std::string all = problems.str();
    if (!all.empty()) {
      ++counts->failures;
      ADD_FAILURE() << what << ", " << fault.name() << " at point " << k << " of " << total << " (acked " << o.acked
                    << ", started " << o.started << ", failed " << o.failed << "): " << all;
    }
  }
}

Workload loopFor(int steps) {
  Workload w;
  w.steps = longSweep() ? steps * 4 : steps;
  w.seed = longSweep() ? 40 : 6;
  return w;
}

Workload appendsFor(int steps) {
  Workload w = loopFor(steps);
  w.appendsOnly = true;
  w.flushEvery = 4;
  return w;
}

void sweepAll(const std::vector<Fault>& kinds, const char* name) {
  SweepCounts c;
  sweep("exclusive edits", OpenMode::Exclusive, loopFor(42), kinds, &c);
  sweep("shared edits", OpenMode::Shared, loopFor(42), kinds, &c);
  sweep("exclusive appends", OpenMode::Exclusive, appendsFor(20), kinds, &c);
  sweep("shared appends", OpenMode::Shared, appendsFor(12), kinds, &c);
  sweep("whole-table operations", OpenMode::Exclusive, loopFor(1), kinds, &c, true);
  if (c.points == c.total)
    std::printf("%s sweep: %d fault points, %d failures (a torn record completed at %d)\n", name, c.points,
                c.failures, c.tornRecords);
  else
    std::printf("%s sweep: %d of %d fault points (one in %llu), %d failures (a torn record completed at %d)\n",
                name, c.points, c.total, static_cast<unsigned long long>(stride()), c.failures, c.tornRecords);
  ::testing::Test::RecordProperty(std::string(name) + "_points", c.points);
}

}  // namespace

TEST(CrashSweep, EditsAppendsAndTableOperationsSurviveAKillAtEveryWrite) {
  sweepAll({{faults::Kind::Kill}}, "kill");
}

TEST(CrashSweep, FullDiskAtEveryWriteReportsTheErrorAndDamagesNothing) {
  sweepAll({{faults::Kind::DiskFull}}, "full-disk");
}

TEST(CrashSweep, PowerCutAtEveryWriteLosesNoSyncedSaveAndLeavesEveryRecordOldOrNew) {
#ifdef _WIN32
  GTEST_SKIP() << "the file layer for Windows holds no writes back: it cannot leave the files as a power cut "
                  "would, so this leg runs on Linux";
#endif
  sweepAll({{faults::Kind::PowerCut, faults::Cut::DropAll},
            {faults::Kind::PowerCut, faults::Cut::Subset},
            {faults::Kind::PowerCut, faults::Cut::Torn}},
           "power-cut");
}
