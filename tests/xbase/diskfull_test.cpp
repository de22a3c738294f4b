// A write that runs out of space takes back what did not reach the file: the
// open table then counts, shows and indexes only what a fresh open would.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "check.h"
#include "file.h"
#include "testdir.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;

namespace {

constexpr int kSeed = 3;

// The disk fills up. On Linux a file-size limit (ulimit -f) of 256 KB: the
// kernel's own error (EFBIG) on the write that crosses it. Windows has no
// such limit for a process: there the file layer's full disk at its 1500th
// change of a file from now on (part of the write, then ERROR_DISK_FULL,
// as every write after it) stands in.
#ifdef _WIN32
bool fillDisk() {
  faults::arm(1500, faults::Kind::DiskFull);
  return true;
}
bool freeDisk() {
  faults::disarm();
  return true;
}
#else
constexpr rlim_t kLimit = 256 * 1024;
bool fillDisk() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{};
  lim.rlim_cur = kLimit;
  lim.rlim_max = RLIM_INFINITY;
  return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
}
bool freeDisk() {
  rlimit lim{};
  lim.rlim_cur = lim.rlim_max = RLIM_INFINITY;
  return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
}
#endif

std::string nameOf(std::uint32_t n) { return "name" + std::to_string(n); }
std::string memoOf(std::uint32_t n) { return std::string(700, 'q') + std::to_string(n); }

std::string makeTable(const TempDir& dir) {
  std::string p = dir.file("cat.dbf");
  EXPECT_TRUE(Table::create(p, {{"ID", FieldType::Numeric, 8}, {"NAME", FieldType::Character, 200},
                                {"NOTES", FieldType::Memo}},
                            {{"ID", "ID"}})
                  .ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (std::uint32_t n = 1; n <= kSeed; ++n) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("id", double(n)).ok());
    EXPECT_TRUE(t->replace("name", nameOf(n)).ok());
    EXPECT_TRUE(t->replace("notes", memoOf(n)).ok());
  }
  return p;
}

// Record n as written: id n, its name, and its memo where the case wrote one.
bool recordIsRight(Table& t, std::uint32_t n, bool memos) {
  if (!t.go(n).ok() || t.recno() != n) return false;
  const Value v = t.get("id");
  auto id = std::get_if<double>(&v);
  if (!id || *id != double(n) || t.trimmed("name") != nameOf(n)) return false;
  std::string memo;
  if (!t.readMemo("notes", &memo).ok()) return false;
  return memo == ((memos || n <= std::uint32_t(kSeed)) ? memoOf(n) : std::string());
}

struct Case {
  const char* what;
  OpenMode mode;
  bool memos;      // memos are what fills up (the memo file), or the records do
  bool flushEach;  // as a data-entry screen saves each new entry
};

// In the child: appends until a write fails, checks the open table against
// the file, then lets the file grow again and closes. Exit codes tell which
// check failed; the count it ended with goes to `countFile`.
int appendUntilFull(const std::string& p, const Case& c, const std::string& countFile) {
  if (!fillDisk()) return 2;
  std::unique_ptr<Table> t;
  if (!Table::open(p, c.mode, &t).ok()) return 2;
  Status s;
  bool failedInFlush = false;
  for (std::uint32_t n = kSeed + 1; n < 20000; ++n) {
    s = t->appendBlank();
    if (s.ok()) s = t->replace("id", double(n));
    if (s.ok()) s = t->replace("name", nameOf(n));
    if (s.ok() && c.memos) s = t->replace("notes", memoOf(n));
    // In tag order now and then, so that keys of buffered records exist.
    if (s.ok() && n % 7 == 0) s = t->setOrder("ID");
    if (s.ok() && n % 7 == 0) s = t->setOrder("");
    if (s.ok() && (c.flushEach || n % 50 == 0)) {
      s = t->flush();
      failedInFlush = true;
    }
    if (!s.ok()) break;
    failedInFlush = false;
  }
  if (!s.is(Err::DiskFull)) return 3;
  // Appended records still buffered (Exclusive) cannot be written either.
  if (c.mode == OpenMode::Exclusive && !failedInFlush && !t->flush().is(Err::DiskFull)) return 4;
  dbfcheck::RawHeader h;
  if (!dbfcheck::readHeader(p, &h).ok()) return 5;
  if (t->recordCount() != h.recordCount || h.recordCount <= std::uint32_t(kSeed)) return 6;
  if (!t->eof() && (t->recno() > h.recordCount || !recordIsRight(*t, t->recno(), c.memos))) return 7;
  for (std::uint32_t n = 1; n <= h.recordCount; ++n)
    if (!recordIsRight(*t, n, c.memos)) return 8;
  if (t->go(h.recordCount + 1).ok() && !t->eof()) return 8;
  if (c.memos && c.mode == OpenMode::Exclusive) {
    // A change to a record on file that cannot be written leaves it, on
    // file and on screen, as it was.
    if (!t->go(1).ok() || !t->replace("name", std::string("changed")).ok() ||
        !t->replace("notes", std::string(5000, 'z')).ok())
      return 9;
    if (!t->go(2).is(Err::DiskFull)) return 9;
    if (t->recno() != 1 || !recordIsRight(*t, 1, c.memos)) return 9;
  }
  // Space again: nothing that was dropped may come back.
  if (!freeDisk()) return 2;
  if (!t->go(1).ok() || !t->flush().ok()) return 10;
  const std::uint32_t count = t->recordCount();
  if (count != h.recordCount) return 11;
  t.reset();
  std::ofstream(countFile) << count;
  return 0;
}

// A durable commit reaches the table and memo files (the index is built
// again after a power cut, never synced), and a sync the disk refuses is
// reported, in both modes.
TEST(DiskFull, SyncReachesEveryFileAndReportsAFailure) {
  for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    TempDir dir;
    const std::string p = makeTable(dir);
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(p, mode, &t).ok());
    auto change = [&](int id) {
      ASSERT_TRUE(t->go(2).ok());
      if (mode == OpenMode::Shared) {
        ASSERT_TRUE(t->lockRecord(2, 1).ok());
      }
      ASSERT_TRUE(t->replace("id", double(id)).ok());
      ASSERT_TRUE(t->replace("notes", memoOf(id)).ok());
      ASSERT_TRUE(t->flush().ok());
    };
    // A change written: what sync() passes now are its syncs of what the
    // flush wrote. Each of them refused fails the sync; the next one that
    // the disk takes makes the change durable.
    change(42);
    xbase::faults::arm(0, xbase::faults::Kind::DiskFull);
    ASSERT_TRUE(t->sync().ok());
    const std::uint64_t points = xbase::faults::passed();
    EXPECT_GE(points, 1u);
    for (std::uint64_t k = 1; k <= points; ++k) {
      change(50 + int(k));
      xbase::faults::arm(k, xbase::faults::Kind::DiskFull);
      EXPECT_TRUE(t->sync().is(Err::DiskFull)) << k;
      xbase::faults::disarm();
    }
    EXPECT_TRUE(t->sync().ok());
    t.reset();
    ASSERT_TRUE(Table::open(p, OpenMode::ReadOnly, &t).ok());
    ASSERT_TRUE(t->go(2).ok());
    EXPECT_EQ(std::get<double>(t->get("id")), 50.0 + double(points));
    EXPECT_TRUE(t->sync().ok()) << "nothing to sync read-only";
  }
}

}  // namespace

TEST(DiskFull, FailedAppendLeavesTheTableAsTheFileHasIt) {
  const Case cases[] = {
      {"records fill the table, saved one by one", OpenMode::Exclusive, false, true},
      {"memos fill the memo file, saved now and then", OpenMode::Exclusive, true, false},
      {"records fill the table, shared", OpenMode::Shared, false, true},
  };
#ifdef _WIN32
  std::printf("a full disk simulated by the file layer stands in for the file-size limit used on Linux\n");
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string p = makeTable(dir);
    const std::string countFile = dir.file("count.txt");
#ifdef _WIN32
    const int rc = appendUntilFull(p, c, countFile);
    faults::disarm();  // also when a check failed before the disk was freed
    ASSERT_EQ(rc, 0);
#else
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(appendUntilFull(p, c, countFile));
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
#endif
    std::uint32_t seen = 0;
    std::ifstream(countFile) >> seen;
    ASSERT_GT(seen, std::uint32_t(kSeed));

    dbfcheck::Report r;
    ASSERT_TRUE(dbfcheck::check(p, &r).ok());
    EXPECT_TRUE(r.findings.empty()) << r.findings.front();
    // Whole records and the end mark, nothing after them.
    dbfcheck::RawHeader h;
    ASSERT_TRUE(dbfcheck::readHeader(p, &h).ok());
    EXPECT_EQ(h.recordCount, seen);
    EXPECT_EQ(h.fileSize, h.headerLength + std::uint64_t(seen) * h.recordLength + 1);
    std::string bytes = xbase_test::readFile(p);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\x1A');

    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(p, OpenMode::ReadOnly, &t).ok());
    EXPECT_EQ(t->recordCount(), seen);
    for (std::uint32_t n = 1; n <= seen; ++n) ASSERT_TRUE(recordIsRight(*t, n, c.memos)) << n;
    ASSERT_TRUE(t->setOrder("ID").ok());
    for (std::uint32_t n : {1u, seen / 2, seen}) {
      EXPECT_TRUE(t->seek(double(n))) << n;
      EXPECT_EQ(t->recno(), n);
    }
    EXPECT_FALSE(t->seek(double(seen + 1)));
  }
}
