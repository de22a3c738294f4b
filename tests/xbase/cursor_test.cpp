// Read-only cursors: a record pointer of their own over an open table, that
// shows what the table shows and never moves or writes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testdir.h"
#include "xbase/cursor.h"
#include "xbase/table.h"
#include "../status_check.h"

using namespace xbase;
using xbase_test::TempDir;

namespace {

// ID 1..n, NAME "n<id>" padded, NOTES memo; tags ID (numeric) and NAME
// (character), and LIVE with a FOR clause (only ids below 1000).
std::string makeTable(const TempDir& dir, int records) {
  const std::string p = dir.file("items.dbf");
  MUST(Table::create(p,
                     {{"ID", FieldType::Numeric, 8}, {"NAME", FieldType::Character, 12},
                      {"NOTES", FieldType::Memo}},
                     {{"ID", "ID"}, {"NAME", "UPPER(NAME)"}, {"LOW", "ID", "ID < 1000"}}));
  std::unique_ptr<Table> t;
  MUST(Table::open(p, OpenMode::Exclusive, &t));
  for (int i = 1; i <= records; ++i) {
    MUST(t->appendBlank());
    MUST(t->replace("id", double(i)));
    MUST(t->replace("name", "n" + std::to_string(i)));
  }
  return p;
}

std::vector<std::uint32_t> walk(Cursor& c, int dir = 1) {
  std::vector<std::uint32_t> seen;
  Status s = dir > 0 ? c.goTop() : c.goBottom();
  while (s.ok() && !c.eof() && !(dir < 0 && c.bof()) && seen.size() < 100000) {
    seen.push_back(c.recno());
    s = c.skip(dir);
  }
  EXPECT_TRUE(s.ok() || s.is(Err::EndOfFile) || s.is(Err::BeginningOfFile)) << s.toString();
  if (dir < 0) std::reverse(seen.begin(), seen.end());
  return seen;
}

// The table's own walk in its order (moves its pointer).
std::vector<std::uint32_t> ownWalk(Table& t) {
  std::vector<std::uint32_t> seen;
  for (Status s = t.goTop(); s.ok() && !t.eof(); s = t.skip(1)) seen.push_back(t.recno());
  return seen;
}

struct OwnerState {
  std::uint32_t recno;
  bool eof, bof;
  std::string order;
  bool operator==(const OwnerState&) const = default;
};
OwnerState stateOf(const Table& t) { return {t.recno(), t.eof(), t.bof(), t.order()}; }

// makeTable's table of `records` records, open for this process alone, with
// a cursor over it.
struct OpenWithCursor {
  explicit OpenWithCursor(int records) {
    MUST(Table::open(makeTable(dir, records), OpenMode::Exclusive, &t));
    MUST(t->openCursor(&c));
  }
  TempDir dir;
  std::unique_ptr<Table> t;
  std::unique_ptr<Cursor> c;
};

}  // namespace

// The table's pending change (Exclusive mode keeps it in memory) and its
// records appended but not written are what the cursor shows, and a walk
// leaves the table's pointer, order and pending change as they were: the
// change can still be dropped afterwards, so nothing was written.
TEST(Cursor, ShowsPendingChangesAndLeavesTheTableAlone) {
  TempDir dir;
  std::unique_ptr<Table> t;
  MUST(Table::open(makeTable(dir, 20), OpenMode::Exclusive, &t));
  MUST(t->setOrder("name"));
  MUST(t->go(7));
  MUST(t->replace("name", "A first"));  // moves record 7 to the front of NAME
  MUST(t->replace("notes", "pending memo"));
  const OwnerState before = stateOf(*t);

  std::unique_ptr<Cursor> c;
  MUST(t->openCursor(&c));
  MUST(c->go(7));
  EXPECT_EQ(c->trimmed("name"), "A first");
  std::string memo;
  MUST(c->readMemo("notes", &memo));
  EXPECT_EQ(memo, "pending memo");
  for (const char* order : {"", "ID", "NAME", "LOW"}) {
    MUST(c->setOrder(order));
    const auto forward = walk(*c), backward = walk(*c, -1);
    EXPECT_EQ(forward.size(), 20u) << order;
    EXPECT_EQ(forward, backward) << order;
  }
  MUST(c->setOrder("name"));
  MUST(c->goTop());
  EXPECT_EQ(c->recno(), 7u);  // at the place of its new key
  EXPECT_TRUE(c->seek(std::string("N12")));
  EXPECT_EQ(c->recno(), 12u);
  EXPECT_FALSE(c->seek(std::string("N7")));  // the old key is no longer met...
  EXPECT_TRUE(c->eof());
  EXPECT_TRUE(c->seek(std::string("A F")));  // ...the new one is
  EXPECT_EQ(c->recno(), 7u);
  EXPECT_EQ(c->liveCount(), 20u);

  EXPECT_EQ(stateOf(*t), before);
  EXPECT_EQ(t->trimmed("name"), "A first");
  t->discard();
  EXPECT_EQ(t->trimmed("name"), "n7");
  MUST(c->go(7));
  EXPECT_EQ(c->trimmed("name"), "n7");
  MUST(c->goTop());
  EXPECT_EQ(c->recno(), 1u);  // N1 leads NAME again
}

// Whatever the table has pending (appended records without keys, a key
// being changed, records deleted and recalled), a cursor walk in each order
// meets the records the table's own walk meets once it has written them,
// and seeks find what the table's seek finds.
TEST(Cursor, EveryOrderMatchesTheTableAfterItWrites) {
  OpenWithCursor opened(30);
  std::unique_ptr<Table>& t = opened.t;
  std::unique_ptr<Cursor>& c = opened.c;
  std::mt19937 rng(17);
  const std::vector<std::string> orders = {"", "ID", "NAME", "LOW"};
  for (int round = 0; round < 60; ++round) {
    for (int op = 0; op < 6; ++op) {
      const std::uint32_t n = 1 + rng() % t->recordCount();
      switch (rng() % 5) {
        case 0:
          MUST(t->appendBlank());
          MUST(t->replace("id", double(rng() % 1500)));
          MUST(t->replace("name", "a" + std::to_string(rng() % 100)));
          break;
        case 1:
          MUST(t->go(n));
          MUST(t->replace("name", "k" + std::to_string(rng() % 100)));
          break;
        case 2:
          MUST(t->go(n));
          MUST(t->replace("id", double(rng() % 1500)));
          break;
        case 3:
          MUST(t->go(n));
          MUST(t->markDeleted());
          break;
        default:
          MUST(t->go(n));
          MUST(t->recall());
      }
    }
    const std::string order = orders[rng() % orders.size()];
    MUST(t->setOrder(order));  // writes nothing pending in this table but its keys
    // A last change left pending on the current record.
    MUST(t->replace("name", "z" + std::to_string(rng() % 100)));
    const OwnerState before = stateOf(*t);
    MUST(c->setOrder(order));
    const auto forward = walk(*c), backward = walk(*c, -1);
    const std::uint32_t live = c->liveCount();
    bool sought = false;
    std::uint32_t soughtAt = 0;
    if (!order.empty()) {
      const Value key = order == "NAME" ? Value(std::string("K5")) : Value(double(rng() % 1500));
      sought = c->seek(key, true);
      soughtAt = c->recno();
      EXPECT_EQ(stateOf(*t), before);
      const std::uint32_t at = t->recno();
      EXPECT_EQ(t->seek(key, true), sought) << order;
      EXPECT_EQ(t->recno(), soughtAt) << order;
      MUST(t->go(at));
    }
    EXPECT_EQ(stateOf(*t), before) << round;
    MUST(t->flush());
    const std::uint32_t at = t->recno();
    EXPECT_EQ(forward, ownWalk(*t)) << "round " << round << " order " << order;
    EXPECT_EQ(backward, forward) << "round " << round << " order " << order;
    EXPECT_EQ(live, t->liveCount());
    MUST(t->go(at));
  }
}

// Deleted records are passed over as the table's navigation passes them;
// go() reaches them; skipping off either end reports it as the table does.
TEST(Cursor, EndsAndDeletedRecordsAsTheTable) {
  TempDir dir;
  std::unique_ptr<Table> t;
  MUST(Table::open(makeTable(dir, 5), OpenMode::Exclusive, &t));
  for (std::uint32_t n : {1u, 3u, 5u}) {
    MUST(t->go(n));
    MUST(t->markDeleted());
  }
  MUST(t->go(2));
  std::unique_ptr<Cursor> c;
  MUST(t->openCursor(&c));
  for (const char* order : {"", "ID"}) {
    MUST(c->setOrder(order));
    EXPECT_EQ(walk(*c), (std::vector<std::uint32_t>{2, 4})) << order;
    MUST(c->goTop());
    EXPECT_TRUE(c->skip(-1).ok());
    EXPECT_TRUE(c->bof());
    EXPECT_EQ(c->recno(), 2u);  // before the first record, standing on it
    EXPECT_TRUE(c->skip(-1).is(Err::BeginningOfFile));
    MUST(c->goBottom());
    EXPECT_TRUE(c->skip(1).ok());
    EXPECT_TRUE(c->eof());
    EXPECT_EQ(c->recno(), 6u);
    EXPECT_TRUE(c->skip(1).is(Err::EndOfFile));
    MUST(c->skip(-1));
    EXPECT_EQ(c->recno(), 4u);
  }
  MUST(c->go(3));
  EXPECT_TRUE(c->deleted());
  EXPECT_EQ(c->getNumber("id"), 3);
  EXPECT_TRUE(c->go(9).is(Err::RecordOutOfRange));
  EXPECT_EQ(c->liveCount(), 2u);
  EXPECT_TRUE(c->setOrder("nope").is(Err::TagNotFound));
  MUST(c->setOrder(""));
  EXPECT_FALSE(c->seek(2.0));
  EXPECT_TRUE(c->lastError().is(Err::NoIndexOrder));
  EXPECT_EQ(t->recno(), 2u);
}

// Shared mode: records other processes append, and their changes, are seen
// at once (the header and the record are re-read); the table's own locked
// change shows as it shows it.
TEST(Cursor, SharedModeSeesOthersAndTheTablesLockedChange) {
  TempDir dir;
  const std::string p = makeTable(dir, 3);
  std::unique_ptr<Table> t, other;
  MUST(Table::open(p, OpenMode::Shared, &t));
  MUST(Table::open(p, OpenMode::Shared, &other));
  std::unique_ptr<Cursor> c;
  MUST(t->openCursor(&c));
  MUST(c->setOrder("id"));
  EXPECT_EQ(walk(*c), (std::vector<std::uint32_t>{1, 2, 3}));

  MUST(other->appendBlank());
  MUST(other->replace("id", 0.0));
  MUST(other->replace("name", "theirs"));
  MUST(other->unlockAll());
  MUST(other->go(2));
  MUST(other->lockCurrent());
  MUST(other->replace("name", "changed"));
  MUST(other->unlockAll());

  MUST(t->go(3));
  MUST(t->lockCurrent());
  MUST(t->replace("name", "mine"));
  const OwnerState before = stateOf(*t);
  EXPECT_EQ(walk(*c), (std::vector<std::uint32_t>{4, 1, 2, 3}));
  EXPECT_EQ(c->recordCount(), 4u);
  MUST(c->go(2));
  EXPECT_EQ(c->trimmed("name"), "changed");
  MUST(c->go(3));
  EXPECT_EQ(c->trimmed("name"), "mine");
  MUST(c->setOrder("name"));
  EXPECT_TRUE(c->seek(std::string("MINE")));
  EXPECT_EQ(c->recno(), 3u);
  EXPECT_EQ(stateOf(*t), before);
  // Others still see the record as the file holds it: nothing was written.
  MUST(other->go(3));
  EXPECT_EQ(other->trimmed("name"), "n3");
  MUST(t->unlockAll());
  MUST(other->go(3));
  EXPECT_EQ(other->trimmed("name"), "mine");

  // A record the table appended and is filling in is listed under its new
  // keys before they are written.
  MUST(t->appendBlank());
  MUST(t->replace("id", -1.0));
  MUST(t->replace("name", "appended"));
  MUST(c->setOrder("id"));
  MUST(c->goTop());
  EXPECT_EQ(c->recno(), 5u);
  EXPECT_EQ(c->trimmed("name"), "appended");
  EXPECT_EQ(walk(*c).size(), 5u);
  MUST(t->unlockAll());
  EXPECT_EQ(walk(*c), (std::vector<std::uint32_t>{5, 4, 1, 2, 3}));
}

namespace {

// Another program's raw writes to a table's files (no lock taken, nothing
// through this store's file layer): the DBF's memo pointers and the FPT's
// memos, read and written where they lie.
struct RawFiles {
  std::string dbf, fpt;
  std::uint32_t headerLength = 0, recordLength = 0, blockSize = 0;
  std::vector<std::uint32_t> offsets;  // of each field in a record

  static std::string read(const std::string& p, std::uint64_t at, std::size_t n) {
    std::ifstream f(p, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    std::string b(n, '\0');
    f.read(b.data(), static_cast<std::streamsize>(n));
    return b;
  }
  static void write(const std::string& p, std::uint64_t at, const std::string& bytes) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << p;
  }
  static std::uint32_t le(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
  }
  static std::uint32_t be(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
  }
  static std::string be4(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }

  explicit RawFiles(const std::string& dbfPath) : dbf(dbfPath), fpt(dbfPath.substr(0, dbfPath.size() - 3) + "fpt") {
    const std::string h = read(dbf, 0, 32);
    headerLength = le(h, 8, 2);
    recordLength = le(h, 10, 2);
    std::uint32_t at = 1;
    for (std::uint64_t d = 32; read(dbf, d, 1)[0] != '\r'; d += 32) {
      offsets.push_back(at);
      at += static_cast<unsigned char>(read(dbf, d + 16, 1)[0]);
    }
    const std::string m = read(fpt, 0, 8);
    blockSize = static_cast<std::uint32_t>(static_cast<unsigned char>(m[6])) << 8 | static_cast<unsigned char>(m[7]);
  }
  std::uint64_t fieldAt(std::uint32_t recno, int field) const {
    return headerLength + std::uint64_t(recno - 1) * recordLength + offsets[std::size_t(field)];
  }
  std::uint32_t block(std::uint32_t recno, int field) const { return le(read(dbf, fieldAt(recno, field), 4), 0, 4); }
  // Rewrites the memo at `b` where it lies (the text fits its blocks).
  void rewriteAt(std::uint32_t b, const std::string& text) const {
    write(fpt, std::uint64_t(b) * blockSize, be4(1) + be4(std::uint32_t(text.size())) + text);
  }
  // Moves the record's memo to new blocks at the end of the file (the
  // next-free pointer moved past them), points the record at them and
  // gives the old blocks to other text, as a program that reuses them.
  void move(std::uint32_t recno, int field, const std::string& text, const std::string& reuse) const {
    const std::uint32_t old = block(recno, field);
    const std::uint32_t next = be(read(fpt, 0, 4), 0);
    const std::uint32_t blocks = (8 + std::uint32_t(text.size()) + blockSize - 1) / blockSize;
    std::string memo = be4(1) + be4(std::uint32_t(text.size())) + text;
    memo.resize(std::size_t(blocks) * blockSize, '\0');
    write(fpt, std::uint64_t(next) * blockSize, memo);
    write(fpt, 0, be4(next + blocks));
    write(dbf, fieldAt(recno, field), std::string{char(next), char(next >> 8), char(next >> 16), char(next >> 24)});
    rewriteAt(old, reuse);
  }
};

std::string text(std::uint32_t recno, char field, int version) {
  std::string t = "record " + std::to_string(recno) + " memo " + field + " version " + std::to_string(version);
  t.resize(40, '.');
  return t;
}

}  // namespace

// A scan in Shared mode reads each record once and its memos in one read
// after it; another program (raw writes, no lock) rewrites memos in place
// and moves them between the reader's reads. Every memo read is the one the
// record as read points at, as it is then or later: never text from before
// the record was read, never the blocks a record pointed at before, and a
// record read again (skip(0)) or a lock or write of this process between
// reads brings in what changed.
TEST(Cursor, SharedScanReadsNeverServeAMemoOlderThanItsRecord) {
  TempDir dir;
  const std::string p = dir.file("memos.dbf");
  const std::uint32_t n = 12;
  MUST(Table::create(p, {{"ID", FieldType::Numeric, 8}, {"NAME", FieldType::Character, 12},
                         {"A", FieldType::Memo}, {"B", FieldType::Memo}}));
  {
    std::unique_ptr<Table> t;
    MUST(Table::open(p, OpenMode::Exclusive, &t));
    for (std::uint32_t r = 1; r <= n; ++r) {
      MUST(t->appendBlank());
      MUST(t->replace("id", double(r)));
      MUST(t->replace("a", text(r, 'A', 0)));
      MUST(t->replace("b", text(r, 'B', 0)));
    }
  }
  const RawFiles raw(p);
  ASSERT_EQ(raw.offsets.size(), 4u);
  // Neighbours' memos lie next to each other: what is read for one record
  // takes in the next one's too.
  ASSERT_EQ(raw.block(2, 2), raw.block(1, 3) + 1);
  std::vector<std::string> wantA(n + 2), wantB(n + 2);
  for (std::uint32_t r = 1; r <= n; ++r) {
    wantA[r] = text(r, 'A', 0);
    wantB[r] = text(r, 'B', 0);
  }

  for (const bool scanReads : {true, false}) {
    SCOPED_TRACE(scanReads ? "scan reads" : "plain reads");
    std::unique_ptr<Table> t;
    MUST(Table::open(p, OpenMode::Shared, &t));
    std::unique_ptr<Cursor> c;
    MUST(t->openCursor(&c));
    c->setScanReads(scanReads);
    int version = scanReads ? 10 : 20;
    for (std::uint32_t r = 1; r <= n; ++r) {
      SCOPED_TRACE("record " + std::to_string(r));
      MUST(c->go(r));
      // Between the record's read and its first memo read.
      if (r % 2 == 0) raw.rewriteAt(raw.block(r, 2), wantA[r] = text(r, 'A', ++version));
      std::string got;
      MUST(c->readMemo("a", &got));
      EXPECT_EQ(got, wantA[r]);
      // After it: the next record's memos change where they lie, or move
      // and leave their old blocks to other text.
      if (r < n) {
        raw.rewriteAt(raw.block(r + 1, 2), wantA[r + 1] = text(r + 1, 'A', ++version));
        if (r % 3 == 0) {
          raw.move(r + 1, 3, wantB[r + 1] = "moved: " + text(r + 1, 'B', ++version) + " and longer than before",
                   "stale text in blocks given to another record");
        } else {
          raw.rewriteAt(raw.block(r + 1, 3), wantB[r + 1] = text(r + 1, 'B', ++version));
        }
      }
      MUST(c->readMemo("b", &got));
      EXPECT_EQ(got, wantB[r]);
      // Read again, the record brings its memos as they are now.
      raw.rewriteAt(raw.block(r, 3), wantB[r] = text(r, 'B', ++version));
      MUST(c->skip(0));
      MUST(c->readMemo("b", &got));
      EXPECT_EQ(got, wantB[r]);
    }
    // A change this process locks and writes shows at once, without a move.
    auto memoA = [&] {
      std::string m;
      EXPECT_TRUE(c->readMemo("a", &m).ok());
      return m;
    };
    MUST(c->go(3));
    EXPECT_EQ(memoA(), wantA[3]);
    std::unique_ptr<Table> other;
    MUST(Table::open(p, OpenMode::Shared, &other));
    MUST(other->go(3));
    MUST(other->lockCurrent());
    MUST(other->replace("name", "theirs"));
    MUST(other->replace("a", wantA[3] = "changed under its lock, " + std::string(scanReads ? "1" : "2")));
    MUST(other->unlockAll());
    EXPECT_EQ(c->trimmed("name"), "theirs");
    EXPECT_EQ(memoA(), wantA[3]);
  }
}

// A damaged index ends a cursor walk with the error the table's own walk
// gives, and leaves the cursor at both ends: no eof() loop runs for ever.
TEST(Cursor, DamagedIndexEndsTheWalkWithAnError) {
  TempDir dir;
  const std::string p = makeTable(dir, 2000);
  {
    std::unique_ptr<Table> t;  // one tag, whose pages the cut goes through
    MUST(Table::open(p, OpenMode::Exclusive, &t));
    MUST(t->deleteTag("id"));
    MUST(t->deleteTag("low"));
  }
  const std::string cdx = dir.file("items.cdx");
  std::filesystem::resize_file(cdx, std::filesystem::file_size(cdx) / 2);
  std::unique_ptr<Table> t;
  MUST(Table::open(p, OpenMode::Exclusive, &t));
  std::unique_ptr<Cursor> c;
  MUST(t->openCursor(&c));
  MUST(c->setOrder("name"));
  Status s;
  int steps = 0;
  for (s = c->goTop(); s.ok() && !c->eof() && steps < 5000; s = c->skip(1)) ++steps;
  EXPECT_TRUE(s.is(Err::IndexDamaged)) << s.toString();
  EXPECT_TRUE(c->eof());
  EXPECT_TRUE(c->bof());
  EXPECT_LT(steps, 2000);
  EXPECT_EQ(t->recno(), 1u);  // the table stays where it was
  MUST(t->setOrder("name"));
  Status own;
  for (own = t->goTop(); own.ok() && !t->eof(); own = t->skip(1)) {
  }
  EXPECT_EQ(own.code(), s.code());
}

// Whole-table operations take the cursor's place away; its order is found
// again by name; a cursor knows when its table is gone.
TEST(Cursor, SurvivesPackAndTagChangesAndKnowsItsTableIsGone) {
  OpenWithCursor opened(6);
  std::unique_ptr<Table>& t = opened.t;
  std::unique_ptr<Cursor>& c = opened.c;
  MUST(c->setOrder("name"));
  MUST(c->go(4));
  MUST(t->go(2));
  MUST(t->markDeleted());
  MUST(t->pack());
  MUST(t->addTag({"NAME2", "NAME"}));
  EXPECT_EQ(c->order(), "NAME");
  MUST(c->goTop());
  EXPECT_EQ(walk(*c), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  MUST(c->go(5));
  EXPECT_EQ(c->trimmed("name"), "n6");
  MUST(t->deleteTag("name"));
  EXPECT_TRUE(c->goTop().is(Err::TagNotFound));
  EXPECT_EQ(c->order(), "");
  EXPECT_EQ(walk(*c).size(), 5u);
  EXPECT_TRUE(c->attached());
  t.reset();
  EXPECT_FALSE(c->attached());
#ifndef NDEBUG
  EXPECT_DEATH((void)c->goTop(), "after its Table was closed");
#endif
}
