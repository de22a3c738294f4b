// Two processes on one table opened shared: appends, edits and locks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "testdir.h"
#include "twoprocess.h"
#include "xbase/table.h"
#include "../status_check.h"

using namespace xbase;
using xbase_test::Pipe;
using xbase_test::spawn;
using xbase_test::TempDir;
using xbase_test::waitFor;

namespace {

std::string makeTable(const TempDir& dir, int records) {
  std::string p = dir.file("shared.dbf");
  EXPECT_TRUE(Table::create(p, {{"ID", FieldType::Numeric, 8}, {"WHO", FieldType::Character, 10},
                                {"NOTES", FieldType::Memo}},
                            {{"ID", "ID"}})
                  .ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (int i = 1; i <= records; ++i) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("id", double(i)).ok());
  }
  return p;
}

std::string memoFor(int id) { return std::string(std::size_t(id % 97 * 3), char('a' + id % 26)) + std::to_string(id); }

}  // namespace

TEST(Shared, ConcurrentAppendsLoseNothing) {
  TempDir dir;
  std::string p = makeTable(dir, 0);
  auto appender = [&](int base) {
    return [=] {
      std::unique_ptr<Table> t;
      if (!Table::open(p, OpenMode::Shared, &t).ok()) return 2;
      for (int i = 0; i < 300; ++i) {
        int id = base + i;
        if (!t->appendBlank().ok()) return 3;
        if (!t->replace("id", double(id)).ok()) return 4;
        if (!t->replace("who", std::to_string(base)).ok()) return 5;
        if (!t->replace("notes", memoFor(id)).ok()) return 6;
        if (!t->unlockRecord(t->recno()).ok()) return 7;
      }
      return 0;
    };
  };
  pid_t a = spawn(appender(10000)), b = spawn(appender(20000));
  ASSERT_EQ(waitFor(a), 0);
  ASSERT_EQ(waitFor(b), 0);

  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  ASSERT_EQ(t->recordCount(), 600u);
  std::set<int> seen;
  for (Status s = t->goTop(); s.ok() && !t->eof(); s = t->skip()) {
    int id = int(t->getNumber("id"));
    EXPECT_TRUE(seen.insert(id).second) << id;
    EXPECT_EQ(t->getMemo("notes"), memoFor(id));
    EXPECT_EQ(t->trimmed("who"), std::to_string(id / 10000 * 10000));
  }
  EXPECT_EQ(seen.size(), 600u);
  // The index holds every record once, in order.
  ASSERT_TRUE(t->setOrder("ID").ok());
  int prev = 0, n = 0;
  for (Status s = t->goTop(); s.ok() && !t->eof(); s = t->skip(), ++n) {
    EXPECT_GT(int(t->getNumber("id")), prev);
    prev = int(t->getNumber("id"));
  }
  EXPECT_EQ(n, 600);
  ASSERT_TRUE(t->seek(20123.0));
  EXPECT_EQ(t->getMemo("notes"), memoFor(20123));
}

TEST(Shared, ConcurrentEditsOfDifferentRecordsLoseNothing) {
  TempDir dir;
  std::string p = makeTable(dir, 200);
  auto editor = [&](int parity) {
    return [=] {
      std::unique_ptr<Table> t;
      if (!Table::open(p, OpenMode::Shared, &t).ok()) return 2;
      for (int round = 0; round < 3; ++round) {
        for (std::uint32_t n = 1 + parity; n <= 200; n += 2) {
          if (!t->lockRecord(n, 5).ok()) return 3;
          if (!t->go(n).ok()) return 4;
          // Growing memos: each round appends fresh blocks to the shared memo file.
          if (!t->replace("notes", std::string(std::size_t(40 + 70 * round), char('a' + round)) + std::to_string(n)).ok())
            return 5;
          if (!t->replace("id", double(n * 10 + round)).ok()) return 6;
          if (!t->unlockRecord(n).ok()) return 7;
        }
      }
      return 0;
    };
  };
  pid_t a = spawn(editor(0)), b = spawn(editor(1));
  ASSERT_EQ(waitFor(a), 0);
  ASSERT_EQ(waitFor(b), 0);
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::ReadOnly, &t).ok());
  for (std::uint32_t n = 1; n <= 200; ++n) {
    ASSERT_TRUE(t->go(n).ok());
    EXPECT_EQ(t->getNumber("id"), n * 10 + 2);
    EXPECT_EQ(t->getMemo("notes"), std::string(180, 'c') + std::to_string(n));
  }
  ASSERT_TRUE(t->setOrder("id").ok());
  for (std::uint32_t n = 1; n <= 200; ++n) ASSERT_TRUE(t->seek(double(n * 10 + 2))) << n;
}

TEST(Shared, LockedRecordCannotBeLockedByTheOtherWithinTheRetryTime) {
  TempDir dir;
  std::string p = makeTable(dir, 5);
  Pipe toChild, toParent;
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &t).ok());
  ASSERT_TRUE(t->lockRecord(3).ok());
  ASSERT_TRUE(t->go(3).ok());
  ASSERT_TRUE(t->replace("who", std::string("parent")).ok());

  pid_t c = spawn([&] {
    std::unique_ptr<Table> u;
    if (!Table::open(p, OpenMode::Shared, &u).ok()) return 2;
    auto t0 = std::chrono::steady_clock::now();
    Status s = u->lockRecord(3, 0.3);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!s.is(Err::RecordLocked) || waited < 0.3) return 3;
    if (!u->lockTable(0.1).is(Err::TableLocked)) return 4;
    // The parent's change waits for its unlock: until then we read the record as it was.
    if (!u->go(3).ok() || u->trimmed("who") != "") return 5;
    if (!u->lockRecord(4).ok()) return 6;                            // other records are free
    toParent.send();
    toChild.wait();
    if (!u->unlockRecord(4).ok()) return 7;
    toParent.send();
    toChild.wait();  // the parent holds the table lock now
    if (!u->lockRecord(3, 0.2).is(Err::RecordLocked)) return 8;
    if (!u->lockRecord(5, 0.1).is(Err::RecordLocked)) return 9;
    if (!u->appendBlank().is(Err::TableLocked)) return 10;
    toParent.send();
    toChild.wait();  // the parent let go of everything
    if (!u->go(3).ok() || u->trimmed("who") != "parent") return 14;
    if (!u->lockRecord(3, 2).ok()) return 11;
    if (!u->appendBlank().ok()) return 12;
    if (!u->replace("who", std::string("child")).ok()) return 13;
    MUST(u->unlockAll());
    return 0;
  });
  ASSERT_TRUE(toParent.wait());
  EXPECT_EQ(t->lockTable(0.1).code(), Err::TableLocked);  // the child holds record 4
  toChild.send();
  ASSERT_TRUE(toParent.wait());
  ASSERT_TRUE(t->lockTable(1).ok());
  EXPECT_EQ(t->trimmed("who"), "parent");  // taking the table lock keeps the pending change
  toChild.send();
  ASSERT_TRUE(toParent.wait());
  MUST(t->unlockAll());
  toChild.send();
  ASSERT_EQ(waitFor(c), 0);
  EXPECT_EQ(t->recordCount(), 6u);  // the child's append is seen
  ASSERT_TRUE(t->goBottom().ok());
  EXPECT_EQ(t->trimmed("who"), "child");
  EXPECT_EQ(t->recno(), 6u);
}

// A reader walking a tag while another process appends and moves keys: its
// walks always end, and once the writer is done it sees every record once, in order.
TEST(Shared, TagWalkFollowsAnotherWritersChanges) {
  TempDir dir;
  std::string p = makeTable(dir, 100);
  Pipe started;
  pid_t c = spawn([&] {
    std::unique_ptr<Table> t;
    if (!Table::open(p, OpenMode::Shared, &t).ok()) return 2;
    started.send();
    for (int i = 0; i < 300; ++i) {
      if (!t->appendBlank().ok()) return 3;
      if (!t->replace("id", double(100000 - i)).ok()) return 4;
      if (!t->unlockRecord(t->recno()).ok()) return 5;
      std::uint32_t n = 1 + std::uint32_t(i % 100);
      if (!t->lockRecord(n, 5).ok() || !t->go(n).ok()) return 6;
      if (!t->replace("id", double(200000 + i)).ok()) return 7;  // moves to the end of the tag
      if (!t->unlockRecord(n).ok()) return 8;
    }
    return 0;
  });
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &t).ok());
  ASSERT_TRUE(t->setOrder("ID").ok());
  ASSERT_TRUE(started.wait());
  for (int walk = 0; walk < 20; ++walk) {
    int steps = 0;
    Status s;
    for (s = t->goTop(); s.ok() && !t->eof() && steps < 2000; s = t->skip()) ++steps;
    EXPECT_TRUE(s.ok()) << s.toString();
    EXPECT_LT(steps, 2000);
  }
  ASSERT_EQ(waitFor(c), 0);
  std::vector<double> seen;
  for (Status s = t->goTop(); s.ok() && !t->eof(); s = t->skip()) seen.push_back(t->getNumber("id"));
  ASSERT_EQ(seen.size(), 400u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::set<double>(seen.begin(), seen.end()).size(), 400u);
  EXPECT_EQ(seen.back(), 200299);
}
