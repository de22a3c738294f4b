// Shared mode keeps a locked record's changes with the record and writes
// them once: when the lock goes, when the pointer moves, on flush and close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "check.h"
#include "peerprocess.h"
#include "testdir.h"
#include "twoprocess.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::Pipe;
using xbase_test::spawn;
using xbase_test::TempDir;
using xbase_test::waitFor;

namespace {

const std::string kOldNotes(150, 'o');

// Five records, id 1..5, who "r<n>", and a memo on each.
std::string makeTable(const TempDir& dir) {
  std::string p = dir.file("buf.dbf");
  EXPECT_TRUE(Table::create(p, {{"ID", FieldType::Numeric, 8}, {"WHO", FieldType::Character, 10},
                                {"NOTES", FieldType::Memo}},
                            {{"ID", "ID"}, {"WHO", "UPPER(WHO)"}})
                  .ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (int i = 1; i <= 5; ++i) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("id", double(i)).ok());
    EXPECT_TRUE(t->replace("who", "r" + std::to_string(i)).ok());
    EXPECT_TRUE(t->replace("notes", kOldNotes + std::to_string(i)).ok());
  }
  return p;
}

// What a reader that holds no lock finds for record n: "id who notes", and
// whether the ID tag finds the record under `id`.
std::string look(Table& t, std::uint32_t n) {
  if (!t.setOrder("").ok() || !t.go(n).ok()) return "unreadable";
  std::string s = std::to_string(int(t.getNumber("id"))) + " " + t.trimmed("who") + " " +
                  std::to_string(t.getMemo("notes").size()) + (t.deleted() ? " deleted" : "");
  return s;
}

bool seekFinds(Table& t, double id, std::uint32_t n) {
  return t.setOrder("ID").ok() && t.seek(id) && t.recno() == n;
}

std::vector<std::string> findings(const std::string& p) {
  dbfcheck::Report r;
  Status s = dbfcheck::check(p, &r);
  if (!s.ok()) return {s.toString()};
  return r.findings;
}

}  // namespace

// Another process reads the record as it was until the writer unlocks it;
// the writer itself sees its change at once.
TEST(SharedBuffer, OtherProcessSeesTheChangeOnlyAfterTheUnlock) {
  TempDir dir;
  const std::string p = makeTable(dir);
  Pipe toChild, toParent;
  pid_t c = spawn([&] {
    std::unique_ptr<Table> u;
    if (!Table::open(p, OpenMode::Shared, &u).ok()) return 2;
    toChild.wait();  // the parent changed record 3 and still holds it
    if (look(*u, 3) != "3 r3 151") return 3;
    if (!seekFinds(*u, 3, 3) || seekFinds(*u, 33, 3)) return 4;
    if (!u->lockRecord(3, 0.1).is(Err::RecordLocked)) return 5;
    toParent.send();
    toChild.wait();  // the parent unlocked
    if (look(*u, 3) != "33 changed 4 deleted") return 6;
    if (seekFinds(*u, 3, 3)) return 7;
    return 0;
  });
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &t).ok());
  ASSERT_TRUE(t->lockRecord(3).ok());
  ASSERT_TRUE(t->go(3).ok());
  ASSERT_TRUE(t->replace("id", 33.0).ok());
  ASSERT_TRUE(t->replace("who", std::string("changed")).ok());
  ASSERT_TRUE(t->replace("notes", std::string("tiny")).ok());  // would fit in the old blocks
  ASSERT_TRUE(t->markDeleted().ok());
  EXPECT_EQ(t->getNumber("id"), 33);
  EXPECT_EQ(t->trimmed("who"), "changed");
  EXPECT_EQ(t->getMemo("notes"), "tiny");
  EXPECT_TRUE(t->deleted());
  toChild.send();
  ASSERT_TRUE(toParent.wait());
  ASSERT_TRUE(t->unlockRecord(3).ok());
  toChild.send();
  ASSERT_EQ(waitFor(c), 0);
  t.reset();
  EXPECT_EQ(findings(p), std::vector<std::string>{});
}

// A writer that dies holding its lock leaves the record, its memo and its
// keys as they were; an appended record stays blank, and the keys it never
// got are built by the next open that has the table to itself.
namespace {
// The dying writers: real processes (peerprocess.h) that end without an
// unlock or a close.
const xbase_test::PeerRole kDiesChanging("dies-changing", [](const xbase_test::Args& a) {
  std::unique_ptr<Table> u;
  if (a.size() != 1 || !Table::open(a[0], OpenMode::Shared, &u).ok()) return 2;
  if (!u->lockRecord(2).ok() || !u->go(2).ok()) return 3;
  if (!u->replace("notes", std::string("short")).ok()) return 4;  // fits the old blocks
  if (!u->replace("notes", std::string(400, 'n')).ok()) return 5;
  if (!u->replace("notes", std::string("again")).ok()) return 6;
  if (!u->replace("id", 22.0).ok() || !u->replace("who", std::string("dying")).ok()) return 7;
  if (!u->markDeleted().ok()) return 8;
  std::_Exit(0);  // no unlock, no close
});
const xbase_test::PeerRole kDiesAppending("dies-appending", [](const xbase_test::Args& a) {
  std::unique_ptr<Table> u;
  if (a.size() != 1 || !Table::open(a[0], OpenMode::Shared, &u).ok()) return 2;
  if (!u->appendBlank().ok()) return 9;
  if (!u->replace("id", 66.0).ok() || !u->replace("notes", std::string("new")).ok()) return 10;
  std::_Exit(0);
});
}  // namespace

TEST(SharedBuffer, WriterDyingBeforeTheUnlockLeavesTheOldRecords) {
  TempDir dir;
  const std::string p = makeTable(dir);
  ASSERT_EQ(xbase_test::waitPeer(kDiesChanging.fork({p})), 0);
  ASSERT_EQ(xbase_test::waitPeer(kDiesAppending.fork({p})), 0);
  EXPECT_EQ(findings(p), (std::vector<std::string>{
                             "index: tag ID: record 6 is missing", "index: tag WHO: record 6 is missing",
                             "table: a change was cut short (a process ended while writing it); the next open "
                             "for writing repairs it"}));
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &t).ok());
  EXPECT_EQ(t->repairNote(), "the index was rebuilt");
  EXPECT_EQ(findings(p), std::vector<std::string>{});
  EXPECT_EQ(t->recordCount(), 6u);
  EXPECT_EQ(look(*t, 2), "2 r2 151");
  EXPECT_EQ(t->getMemo("notes"), kOldNotes + "2");
  EXPECT_EQ(look(*t, 6), "0  0");
  EXPECT_TRUE(seekFinds(*t, 2, 2));
  EXPECT_FALSE(seekFinds(*t, 22, 2));
  EXPECT_FALSE(t->seek(66.0));
  // The dead process's locks went with it.
  EXPECT_TRUE(t->lockRecord(2).ok());
  EXPECT_TRUE(t->lockRecord(6).ok());
}

// Every way of leaving the record writes it; until then a second reader
// (its own descriptor, as another process) sees the old values.

TEST(SharedBuffer, MovingThePointerOrFlushingWritesTheChange) {
  struct Move {
    const char* name;
    std::function<Status(Table&)> run;
  };
  const std::vector<Move> moves = {
      {"go", [](Table& t) { return t.go(4); }},
      {"skip", [](Table& t) { return t.skip(1); }},
      {"skip0", [](Table& t) { return t.skip(0); }},
      {"goTop", [](Table& t) { return t.goTop(); }},
      {"goBottom", [](Table& t) { return t.goBottom(); }},
      {"seek", [](Table& t) { return t.seek(5.0) ? Status::OK() : Status(Err::IOError, "not found"); }},
      {"appendBlank", [](Table& t) { return t.appendBlank(); }},
      {"flush", [](Table& t) { return t.flush(); }},
      {"unlockAll", [](Table& t) { return t.unlockAll(); }},
      {"close", [](Table&) { return Status::OK(); }},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    TempDir dir;
    const std::string p = makeTable(dir);
    std::unique_ptr<Table> w, r;
    ASSERT_TRUE(Table::open(p, OpenMode::Shared, &w).ok());
    ASSERT_TRUE(Table::open(p, OpenMode::Shared, &r).ok());
    ASSERT_TRUE(w->setOrder("ID").ok());
    ASSERT_TRUE(w->lockRecord(2).ok());
    ASSERT_TRUE(w->go(2).ok());
    ASSERT_TRUE(w->replace("who", std::string("moved")).ok());
    ASSERT_TRUE(w->replace("id", 20.0).ok());
    ASSERT_TRUE(w->replace("notes", std::string(300, 'm')).ok());
    EXPECT_EQ(look(*r, 2), "2 r2 151");
    if (std::string(m.name) == "close") w.reset();
    else ASSERT_TRUE(m.run(*w).ok());
    EXPECT_EQ(look(*r, 2), "20 moved 300");
    EXPECT_TRUE(seekFinds(*r, 20, 2));
    EXPECT_FALSE(seekFinds(*r, 2, 2));
    if (w && std::string(m.name) == "flush") {
      // Still locked after a flush, and the next change is buffered again.
      EXPECT_TRUE(w->isLocked(2));
      ASSERT_TRUE(w->replace("who", std::string("second")).ok());
      EXPECT_EQ(look(*r, 2), "20 moved 300");
      ASSERT_TRUE(w->unlockRecord(2).ok());
      EXPECT_EQ(look(*r, 2), "20 second 300");
    }
    w.reset();
    r.reset();
    EXPECT_EQ(findings(p), std::vector<std::string>{});
  }
}

// A shared append counts at once, its values arrive with the unlock, and
// every memo replaced on the way leaves the memo file consistent.
TEST(SharedBuffer, AppendedRecordIsCountedAtOnceAndFilledAtTheUnlock) {
  TempDir dir;
  const std::string p = makeTable(dir);
  std::unique_ptr<Table> w, r;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &w).ok());
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &r).ok());
  for (int k = 0; k < 20; ++k) {
    ASSERT_TRUE(w->appendBlank().ok());
    const std::uint32_t n = w->recno();
    EXPECT_EQ(r->recordCount(), n);
    // The key changes on the way; only the last one reaches the index.
    for (double id : {900.0 + k, 700.0 + k, 100.0 + k}) ASSERT_TRUE(w->replace("id", id).ok());
    ASSERT_TRUE(w->replace("notes", std::string(std::size_t(10 + k * 37), 'a')).ok());
    ASSERT_TRUE(w->replace("notes", std::string(std::size_t(5 + k * 11), 'b')).ok());
    ASSERT_TRUE(w->replace("who", "k" + std::to_string(k)).ok());
    EXPECT_EQ(look(*r, n), "0  0");
    EXPECT_TRUE(r->setOrder("ID").ok());
    EXPECT_FALSE(r->seek(double(100 + k)));
    ASSERT_TRUE(w->unlockRecord(n).ok());
    EXPECT_EQ(look(*r, n), std::to_string(100 + k) + " k" + std::to_string(k) + " " + std::to_string(5 + k * 11));
    EXPECT_TRUE(seekFinds(*r, 100 + k, n));
    EXPECT_FALSE(r->seek(900.0 + k));
    EXPECT_FALSE(r->seek(700.0 + k));
  }
  w.reset();
  r.reset();
  EXPECT_EQ(findings(p), std::vector<std::string>{});
}

namespace {
std::uint32_t fptNextFree(const std::string& fpt) {
  std::string d = xbase_test::readFile(fpt);
  if (d.size() < 4) return 0;
  auto b = [&](int i) { return std::uint32_t(static_cast<unsigned char>(d[std::size_t(i)])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
std::uint64_t blocksFor(std::size_t len) { return (8 + len + 63) / 64; }
}  // namespace

// Memo blocks taken ahead under the memo file's lock: a lone writer gives
// the unused ones back on close, so the file holds exactly its memos.
TEST(SharedBuffer, LoneWriterLeavesNoReservedBlocksBehind) {
  TempDir dir;
  const std::string p = makeTable(dir);
  const std::string fpt = dir.file("buf.fpt");
  std::uint64_t expect = std::filesystem::file_size(fpt) / 64;
  {
    std::unique_ptr<Table> w;
    ASSERT_TRUE(Table::open(p, OpenMode::Shared, &w).ok());
    for (int k = 0; k < 40; ++k) {
      ASSERT_TRUE(w->appendBlank().ok());
      const std::string text(std::size_t(20 + k * 53), char('a' + k % 26));
      ASSERT_TRUE(w->replace("notes", text).ok());
      ASSERT_TRUE(w->replace("id", double(100 + k)).ok());
      ASSERT_TRUE(w->unlockRecord(w->recno()).ok());
      expect += blocksFor(text.size());
    }
    // Before the close the pointer may run ahead of the memos, never behind the file.
    EXPECT_GE(fptNextFree(fpt), expect);
    EXPECT_EQ(std::uint64_t(fptNextFree(fpt)) * 64, std::filesystem::file_size(fpt));
  }
  EXPECT_EQ(fptNextFree(fpt), expect);
  EXPECT_EQ(std::filesystem::file_size(fpt), expect * 64);
  EXPECT_EQ(findings(p), std::vector<std::string>{});
}

// Two writers whose reservations interleave in one memo file: every memo
// reads back whole and no two records share blocks.
TEST(SharedBuffer, InterleavedWritersKeepTheirMemosApart) {
  TempDir dir;
  const std::string p = makeTable(dir);
  std::unique_ptr<Table> a, b;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &a).ok());
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &b).ok());
  auto text = [](int k) { return std::string(std::size_t(30 + k * 41 % 700), char('a' + k % 26)) + std::to_string(k); };
  std::vector<std::uint32_t> recs;
  for (int k = 0; k < 60; ++k) {
    Table& t = k % 3 == 0 ? *b : *a;  // uneven, so one runs past the other's reservation
    ASSERT_TRUE(t.appendBlank().ok());
    ASSERT_TRUE(t.replace("notes", text(k)).ok());
    ASSERT_TRUE(t.replace("id", double(1000 + k)).ok());
    ASSERT_TRUE(t.unlockRecord(t.recno()).ok());
    recs.push_back(t.recno());
  }
  a.reset();
  b.reset();
  EXPECT_EQ(findings(p), std::vector<std::string>{});
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (int k = 0; k < 60; ++k) {
    ASSERT_TRUE(t->go(recs[std::size_t(k)]).ok());
    EXPECT_EQ(t->getMemo("notes"), text(k)) << k;
    EXPECT_EQ(t->getNumber("id"), 1000 + k);
  }
}

// New memos wait in memory until their record is written. Texts of other
// writers that lie further on in the file are read from the file, even while
// some of ours are still waiting.
TEST(SharedBuffer, WaitingMemosNeverStandInForOthersMemos) {
  TempDir dir;
  const std::string p = makeTable(dir);
  std::unique_ptr<Table> a, b;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &a).ok());
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &b).ok());
  for (int k = 0; k < 4; ++k) {  // a's reservations grow past a few memos
    ASSERT_TRUE(a->appendBlank().ok());
    ASSERT_TRUE(a->replace("notes", std::string(100, char('k' + k))).ok());
    ASSERT_TRUE(a->unlockRecord(a->recno()).ok());
  }
  ASSERT_TRUE(a->appendBlank().ok());
  const std::uint32_t mine = a->recno();
  ASSERT_TRUE(a->replace("notes", std::string(120, 'a')).ok());
  EXPECT_EQ(a->getMemo("notes"), std::string(120, 'a'));
  ASSERT_TRUE(a->replace("notes", std::string(50, 'A')).ok());  // into the same blocks
  EXPECT_EQ(a->getMemo("notes"), std::string(50, 'A'));
  ASSERT_TRUE(a->replace("notes", std::string()).ok());  // back to the blank record
  ASSERT_TRUE(a->unlockRecord(mine).ok());

  ASSERT_TRUE(b->appendBlank().ok());
  const std::uint32_t theirs = b->recno();
  ASSERT_TRUE(b->replace("notes", std::string(200, 'b')).ok());
  ASSERT_TRUE(b->unlockRecord(theirs).ok());

  ASSERT_TRUE(a->go(theirs).ok());
  EXPECT_EQ(a->getMemo("notes"), std::string(200, 'b'));
  ASSERT_TRUE(a->lockRecord(mine).ok());
  ASSERT_TRUE(a->go(mine).ok());
  ASSERT_TRUE(a->replace("notes", std::string(40, 'c')).ok());
  ASSERT_TRUE(a->unlockRecord(mine).ok());
  EXPECT_EQ(b->go(mine).ok() ? b->getMemo("notes") : "", std::string(40, 'c'));
  EXPECT_EQ(b->go(mine - 1).ok() ? b->getMemo("notes") : "", std::string(100, 'n'));
  a.reset();
  b.reset();
  EXPECT_EQ(findings(p), std::vector<std::string>{});
}

namespace {
std::uint32_t cdxChangeCounter(const std::string& cdx) {
  std::string d = xbase_test::readFile(cdx);
  if (d.size() < 12) return 0;
  auto b = [&](int i) { return std::uint32_t(static_cast<unsigned char>(d[std::size_t(i)])); };
  return b(8) << 24 | b(9) << 16 | b(10) << 8 | b(11);
}
}  // namespace

// A shared append changes the index once, at the record's commit, with the
// keys of what was written then, however the record is let go; other
// processes find it in tag order after that, and nothing is left to repair.
TEST(SharedBuffer, AppendedRecordGetsItsKeysOnceWhenItIsLetGo) {
  TempDir dir;
  const std::string p = makeTable(dir);
  const std::string cdx = dir.file("buf.cdx");
  // fill: the id given to the record, 0 for none (it stays blank).
  struct Case {
    const char* name;
    double fill;
    std::function<Status(Table&, std::uint32_t)> letGo;
    bool keepsFill;
  };
  const std::vector<Case> cases = {
      {"filled, unlocked", 200, [](Table& t, std::uint32_t n) { return t.unlockRecord(n); }, true},
      {"filled, pointer moved", 201,
       [](Table& t, std::uint32_t) {
         Status s = t.go(1);
         return s.ok() ? t.unlockAll() : s;
       },
       true},
      {"filled, then discarded", 202,
       [](Table& t, std::uint32_t n) {
         t.discard();
         return t.unlockRecord(n);
       },
       false},
      {"left blank, unlockAll", 0, [](Table& t, std::uint32_t) { return t.unlockAll(); }, false},
  };
  std::unique_ptr<Table> w, r;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &w).ok());
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &r).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t before = cdxChangeCounter(cdx);
    ASSERT_TRUE(w->appendBlank().ok());
    const std::uint32_t n = w->recno();
    EXPECT_EQ(cdxChangeCounter(cdx), before);  // no keys yet
    if (c.fill != 0) {
      ASSERT_TRUE(w->replace("id", c.fill).ok());
      ASSERT_TRUE(w->replace("who", std::string("late")).ok());
    }
    ASSERT_TRUE(c.letGo(*w, n).ok());
    EXPECT_EQ(cdxChangeCounter(cdx), before + 1);
    EXPECT_FALSE(w->isLocked(n));
    if (c.fill != 0) {
      EXPECT_EQ(seekFinds(*r, c.fill, n), c.keepsFill);
    }
    // Every record is listed once in tag order, and the keys match the records.
    ASSERT_TRUE(r->setOrder("ID").ok());
    std::uint32_t listed = 0;
    bool sawNew = false;
    for (Status s = r->goTop(); s.ok() && !r->eof(); s = r->skip(1)) {
      ++listed;
      sawNew = sawNew || r->recno() == n;
    }
    EXPECT_EQ(listed, n);
    EXPECT_TRUE(sawNew);
    EXPECT_EQ(findings(p), std::vector<std::string>{});
  }
  w.reset();
  r.reset();
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  EXPECT_EQ(t->repairNote(), "");
  EXPECT_EQ(t->recordCount(), 5u + cases.size());
}
