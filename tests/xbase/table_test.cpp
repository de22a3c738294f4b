// Records, memos, navigation and whole-table operations of the table store,
// and what it does with damaged files.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file.h"
#include "testdir.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;
using xbase_test::fileHash;
using xbase_test::readFile;
using xbase_test::writeFile;
namespace fs = std::filesystem;

namespace {

// The order matters: the tests compute byte offsets from it. A record takes 76 bytes, the deletion
// flag included, and the memo pointer is its last 4 bytes.
std::vector<FieldDef> everyType() {
  return {
      {"NAME", FieldType::Character, 20},   {"AMOUNT", FieldType::Numeric, 10, 2},
      {"RATIO", FieldType::Float, 12, 4},   {"PRICE", FieldType::Currency},
      {"QTY", FieldType::Integer},          {"FLAG", FieldType::Logical},
      {"BORN", FieldType::Date},            {"STAMP", FieldType::DateTime},
      {"NOTES", FieldType::Memo},
  };
}

// A failed open is recorded but does not stop the test, and the pointer comes back as open left
// it. Tests that go on to depend on it can check it with ASSERT_TRUE.
std::unique_ptr<Table> openOrDie(const std::string& p, OpenMode m = OpenMode::Exclusive) {
  std::unique_ptr<Table> t;
  Status s = Table::open(p, m, &t);
  EXPECT_TRUE(s.ok()) << s.toString();
  return t;
}

// Makes `n` records with NAME "name<i>", AMOUNT i*1.5 and NOTES "memo <i>" repeated i times.
std::string makeNumbered(const TempDir& dir, int n, const std::string& name = "t") {
  std::string p = dir.file(name + ".dbf");
  EXPECT_TRUE(Table::create(p, everyType()).ok());
  auto t = openOrDie(p);
  for (int i = 1; i <= n; ++i) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("name", std::string("name") + std::to_string(i)).ok());
    EXPECT_TRUE(t->replace("amount", i * 1.5).ok());
    std::string memo;
    // From record 9 on the memo needs more than one 64-byte block: 9 times 7 bytes plus the 8-byte
    // block header is 71.
    for (int k = 0; k < i; ++k) memo += "memo " + std::to_string(i) + ";";
    EXPECT_TRUE(t->replace("notes", memo).ok());
  }
  return p;
}

// Lists record numbers in the current order and leaves the pointer at the end of the file. An
// error also ends the loop, and then shows as a list that is too short.
std::vector<std::uint32_t> visit(Table& t) {
  std::vector<std::uint32_t> seen;
  for (Status s = t.goTop(); s.ok() && !t.eof(); s = t.skip()) seen.push_back(t.recno());
  return seen;
}

}  // namespace

TEST(Table, EveryFieldTypeRoundTripsWithBlanksAsFoxProWritesThem) {
  TempDir dir;
  std::string p = dir.file("types.dbf");
  ASSERT_TRUE(Table::create(p, everyType()).ok());
  {
    // The handle lives in its own scope so that it is closed, and its changes written, before the
    // raw bytes are read below.
    auto t = openOrDie(p);
    ASSERT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("NAME", std::string("Vase")).ok());
    EXPECT_TRUE(t->replace("amount", -1234.5).ok());
    EXPECT_TRUE(t->replace("ratio", 0.1234).ok());
    EXPECT_TRUE(t->replace("price", Currency::fromDouble(999999999.99)).ok());
    EXPECT_TRUE(t->replace("qty", std::int32_t{-2147483647}).ok());
    EXPECT_TRUE(t->replace("flag", true).ok());
    EXPECT_TRUE(t->replace("born", Date::fromYmd(1899, 12, 31)).ok());
    // 45296789 milliseconds after midnight is 12:34:56.789.
    EXPECT_TRUE(t->replace("stamp", DateTime{Date::fromYmd(2024, 2, 29).julian, 45296789}).ok());
    EXPECT_TRUE(t->replace("notes", std::string("Signed in Ink")).ok());
    ASSERT_TRUE(t->appendBlank().ok());  // stays blank
    // The refused values are tried on the blank second record, so the byte checks below also prove
    // that nothing of them was stored.
    EXPECT_EQ(t->replace("amount", 1e12).code(), Err::InvalidArgument);  // does not fit N(10,2)
    EXPECT_EQ(t->replace("flag", std::string("T")).code(), Err::InvalidArgument);
    EXPECT_EQ(t->replace("nosuch", true).code(), Err::FieldNotFound);
  }
  // The file as FoxPro lays it out.
  std::string raw = readFile(p);
  // A 32-byte header, 32 bytes for each of the 9 fields, the 0x0D terminator and 263 further
  // bytes: 584 in all.
  const std::size_t hl = 32 + 32 * 9 + 1 + 263;
  // The deletion flag followed by the field widths in the order of everyType: 76. With two records
  // and the closing 0x1A the file has 584 + 152 + 1 = 737 bytes.
  const std::size_t rl = 1 + 20 + 10 + 12 + 8 + 4 + 1 + 8 + 8 + 4;
  ASSERT_EQ(raw.size(), hl + 2 * rl + 1);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x30);
  EXPECT_EQ(static_cast<unsigned char>(raw[28]), 0x02);  // memo, no index
  // The header length is stored low byte first: 584 is 0x0248, so byte 8 holds 0x48 and byte 9
  // holds 0x02.
  EXPECT_EQ(static_cast<unsigned char>(raw[8]) | static_cast<unsigned char>(raw[9]) << 8, int(hl));
  EXPECT_EQ(raw[32 + 32 * 9], '\x0D');
  EXPECT_EQ(raw.back(), '\x1A');
  // Record 2, which was appended and never filled. Text-like fields are blank as spaces and binary
  // ones as zero bytes, so the slices follow the field widths: 43 + 12 + 9 + 12 = 76.
  std::string blank = raw.substr(hl + rl, rl);
  EXPECT_EQ(blank.substr(0, 1 + 20 + 10 + 12), std::string(43, ' '));  // flag, C, N, F
  EXPECT_EQ(blank.substr(43, 12), std::string(12, '\0'));             // Y, I
  EXPECT_EQ(blank.substr(55, 9), std::string(9, ' '));                // L, D
  EXPECT_EQ(blank.substr(64, 12), std::string(12, '\0'));             // T, M
  // Offset 21 skips the flag and the 20 bytes of NAME. Numbers are stored as text, right-aligned
  // in the field width.
  EXPECT_EQ(raw.substr(hl + 21, 10), "  -1234.50");

  auto t = openOrDie(p, OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 2u);
  ASSERT_TRUE(t->go(1).ok());
  // Character values keep their padding up to the field width; trimmed drops it. For a number,
  // getString leaves out the leading spaces, as the AMOUNT check shows.
  EXPECT_EQ(t->getString("name"), "Vase" + std::string(16, ' '));
  EXPECT_EQ(t->trimmed("name"), "Vase");
  EXPECT_DOUBLE_EQ(t->getNumber("amount"), -1234.5);
  EXPECT_EQ(t->getString("amount"), "-1234.50");
  EXPECT_DOUBLE_EQ(t->getNumber("ratio"), 0.1234);
  // Currency is held as an integer count of ten-thousandths, so the comparison is exact.
  EXPECT_EQ(std::get<Currency>(t->get("price")).scaled, 9999999999900ll);
  EXPECT_EQ(std::get<std::int32_t>(t->get("qty")), -2147483647);
  EXPECT_TRUE(t->getBool("flag"));
  EXPECT_EQ(std::get<Date>(t->get("born")).dtos(), "18991231");
  DateTime dt = std::get<DateTime>(t->get("stamp"));
  EXPECT_EQ(dt.ttoc1(), "20240229123456");
  EXPECT_EQ(dt.millis, 45296789);
  EXPECT_EQ(t->getMemo("notes"), "Signed in Ink");

  ASSERT_TRUE(t->go(2).ok());
  // A blank number or logical is spaces on file and reads as "no value". A blank currency is zero
  // bytes, which cannot be told from a stored zero, so it reads as 0.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t->get("amount")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t->get("flag")));
  EXPECT_TRUE(std::get<Date>(t->get("born")).empty());
  EXPECT_TRUE(std::get<DateTime>(t->get("stamp")).empty());
  EXPECT_EQ(std::get<Currency>(t->get("price")).scaled, 0);
  EXPECT_EQ(t->getMemo("notes"), "");
  EXPECT_EQ(t->trimmed("name"), "");
  EXPECT_EQ(t->replace("name", std::string("x")).code(), Err::ReadOnly);
}

TEST(Table, MemosFromEmptyToSeveralMegabytes) {
  TempDir dir;
  std::string p = dir.file("memo.dbf");
  ASSERT_TRUE(Table::create(p, {{"ID", FieldType::Integer}, {"TEXT", FieldType::Memo}}).ok());
  // Sizes around the 64-byte block boundary (8 bytes of block header).
  std::vector<std::size_t> sizes{0, 1, 55, 56, 57, 120, 121, 4096, 3 * 1024 * 1024 + 7};
  // Gives bytes from 1 to 250 in a pattern that repeats every 250 bytes, which does not line up
  // with the 64-byte blocks, so a swapped or shifted block shows. The seed tells the two open
  // modes apart.
  auto text = [](std::size_t n, int seed) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(1 + (i * 31 + seed) % 250);
    return s;
  };
  // The second pass opens the same table again and appends behind the first, so records 1 to 9
  // come from the exclusive handle and 10 to 18 from the shared one.
  for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    auto t = openOrDie(p, mode);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("text", text(sizes[i], int(mode))).ok());
      // Reads the memo back through the writing handle, before closing it has written everything
      // out. The loop after the reopen checks what reached the file.
      EXPECT_EQ(t->getMemo("text"), text(sizes[i], int(mode)));
    }
  }
  auto t = openOrDie(p, OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 2 * sizes.size());
  for (std::uint32_t n = 1; n <= t->recordCount(); ++n) {
    ASSERT_TRUE(t->go(n).ok());
    // Maps a record number back to its size: record 9 gives index 8, and record 10 starts again at
    // index 0 with the other seed.
    std::size_t i = (n - 1) % sizes.size();
    int seed = n <= sizes.size() ? int(OpenMode::Exclusive) : int(OpenMode::Shared);
    std::string got;
    ASSERT_TRUE(t->readMemo("text", &got).ok());
    EXPECT_EQ(got, text(sizes[i], seed)) << "record " << n;
  }
}

TEST(Table, ReplacedMemoNeverOverwritesCommittedBlocks) {
  TempDir dir;
  std::string p = dir.file("m.dbf");
  ASSERT_TRUE(Table::create(p, {{"A", FieldType::Memo}, {"B", FieldType::Memo}}).ok());
  // Reads the memo pointer straight from the file: `rec` counts from 1, `field` from 0, and a
  // record is the flag plus two 4-byte pointers, low byte first. Changes still held by an open
  // handle are not seen, so close or flush before calling it.
  auto blockOf = [&](int rec, int field) {
    std::string raw = readFile(p);
    std::size_t hl = static_cast<unsigned char>(raw[8]) | static_cast<unsigned char>(raw[9]) << 8;
    const unsigned char* r = reinterpret_cast<const unsigned char*>(raw.data()) + hl + (rec - 1) * 9;
    const unsigned char* f = r + 1 + 4 * field;
    return f[0] | f[1] << 8 | f[2] << 16 | f[3] << 24;
  };
  // The memo file begins with the number of its next free block, high byte first, unlike the
  // pointers in the table.
  auto nextFree = [&] {
    std::string h = readFile(dir.file("m.fpt"));
    auto* u = reinterpret_cast<const unsigned char*>(h.data());
    return u[0] << 24 | u[1] << 16 | u[2] << 8 | u[3];
  };
  {
    auto t = openOrDie(p, OpenMode::Shared);
    ASSERT_TRUE(t->appendBlank().ok());
    // The 512-byte memo header takes up blocks 0 to 7, so the first memo starts at 8. 100 + 8
    // bytes need two blocks.
    ASSERT_TRUE(t->replace("a", std::string(100, 'a')).ok());  // 2 blocks: 8..9
    ASSERT_TRUE(t->replace("b", std::string(10, 'b')).ok());   // block 10
  }
  EXPECT_EQ(blockOf(1, 0), 8);
  EXPECT_EQ(blockOf(1, 1), 10);
  EXPECT_EQ(nextFree(), 11);
  {
    auto t = openOrDie(p);
    // Fits blocks 8..9, but the record on file points there: appended.
    ASSERT_TRUE(t->replace("a", std::string(120, 'c')).ok());
    // Blocks the change got itself belong to nobody else: reused.
    ASSERT_TRUE(t->replace("a", std::string(100, 'e')).ok());
    ASSERT_TRUE(t->replace("b", std::string(57, 'd')).ok());  // 65 bytes: 2 blocks, appended
  }
  // The 120-byte text took 11 and 12 and the 100-byte one reused them, so B starts at 13, fills
  // two blocks and leaves 15 as the next free one. Without the reuse, B would have started at 15.
  EXPECT_EQ(blockOf(1, 0), 11);
  EXPECT_EQ(blockOf(1, 1), 13);
  EXPECT_EQ(nextFree(), 15);
  auto t = openOrDie(p);
  EXPECT_EQ(t->getMemo("a"), std::string(100, 'e'));
  EXPECT_EQ(t->getMemo("b"), std::string(57, 'd'));
  ASSERT_TRUE(t->replace("a", std::string()).ok());
  EXPECT_EQ(t->getMemo("a"), "");

  // A damaged pointer into the middle of another memo is never written through.
  ASSERT_TRUE(t->appendBlank().ok());
  // 308 bytes with the header, so five blocks; the pointer forged below, two blocks further on,
  // falls inside this memo.
  ASSERT_TRUE(t->replace("a", std::string(300, 'x')).ok());
  t.reset();
  std::string raw = readFile(p);
  std::size_t hl = static_cast<unsigned char>(raw[8]) | static_cast<unsigned char>(raw[9]) << 8;
  std::uint32_t bad = blockOf(2, 0) + 2;
  // Skips record 1 (9 bytes), the flag of record 2 and the pointer of field A.
  std::memcpy(&raw[hl + 9 + 1 + 4], &bad, 4);  // record 2, field B
  writeFile(p, raw);
  t = openOrDie(p);
  ASSERT_TRUE(t->go(2).ok());
  // Writing to the block that B points at would destroy part of A's text, so the new memo has to
  // go elsewhere. A is read back to prove it is intact.
  ASSERT_TRUE(t->replace("b", std::string("short")).ok());
  EXPECT_EQ(t->getMemo("b"), "short");
  EXPECT_EQ(t->getMemo("a"), std::string(300, 'x'));
  // blockOf reads the file, so the new pointer has to be written out first.
  ASSERT_TRUE(t->flush().ok());
  EXPECT_NE(blockOf(2, 1), int(bad));
}

TEST(Table, DeletedRecordsAreHiddenUntilRecalled) {
  TempDir dir;
  std::string p = makeNumbered(dir, 10);
  auto t = openOrDie(p);
  for (std::uint32_t n : {1u, 5u, 10u}) {
    ASSERT_TRUE(t->go(n).ok());
    ASSERT_TRUE(t->markDeleted().ok());
  }
  // Records 1, 5 and 10 are marked so that the hidden ones include both ends and one in the
  // middle.
  EXPECT_EQ(visit(*t), (std::vector<std::uint32_t>{2, 3, 4, 6, 7, 8, 9}));
  EXPECT_EQ(t->liveCount(), 7u);
  EXPECT_EQ(t->recordCount(), 10u);
  ASSERT_TRUE(t->goBottom().ok());
  EXPECT_EQ(t->recno(), 9u);
  // Only live records count as steps: 9 to 8, 7 and 6.
  ASSERT_TRUE(t->skip(-3).ok());
  EXPECT_EQ(t->recno(), 6u);
  // Running out of records on the way is not an error: the call succeeds, sets bof and stays on
  // the first live record. Only a further step back from there returns BeginningOfFile.
  ASSERT_TRUE(t->skip(-10).ok());
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->recno(), 2u);
  EXPECT_EQ(t->skip(-1).code(), Err::BeginningOfFile);
  ASSERT_TRUE(t->goBottom().ok());
  // The same rule at the other end, except that the pointer moves past the last record, to
  // recordCount() + 1. The first step there succeeds and the next one fails.
  ASSERT_TRUE(t->skip().ok());
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recno(), 11u);
  EXPECT_EQ(t->skip().code(), Err::EndOfFile);
  ASSERT_TRUE(t->skip(-1).ok());  // from the end back onto the last live record
  EXPECT_EQ(t->recno(), 9u);
  ASSERT_TRUE(t->go(5).ok());  // go reaches deleted records
  EXPECT_TRUE(t->deleted());
  // Record number 11 is reported at the end of the file, but go does not accept it as a target.
  EXPECT_EQ(t->go(11).code(), Err::RecordOutOfRange);
  ASSERT_TRUE(t->go(5).ok());
  ASSERT_TRUE(t->recall().ok());
  EXPECT_EQ(t->liveCount(), 8u);
  t.reset();
  t = openOrDie(p);  // the marks reached the file
  EXPECT_EQ(visit(*t), (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Table, GoEofWritesThePendingChangeAndStepsBackInTheCurrentOrder) {
  TempDir dir;
  std::string p = makeNumbered(dir, 5);
  auto t = openOrDie(p);
  ASSERT_TRUE(t->addTag({"NAME", "name"}).ok());
  ASSERT_TRUE(t->go(2).ok());
  ASSERT_TRUE(t->replace("name", std::string("zzz")).ok());  // last in name order
  for (const char* order : {"", "NAME"}) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(t->setOrder(order).ok());
    ASSERT_TRUE(t->goTop().ok());
    ASSERT_TRUE(t->goEof().ok());
    EXPECT_TRUE(t->eof());
    EXPECT_FALSE(t->bof());
    EXPECT_EQ(t->recno(), 6u);
    EXPECT_EQ(t->skip().code(), Err::EndOfFile);
    ASSERT_TRUE(t->skip(-1).ok());
    EXPECT_EQ(t->recno(), *order ? 2u : 5u);
  }
  t.reset();
  t = openOrDie(p);  // the change went out with the move
  ASSERT_TRUE(t->go(2).ok());
  EXPECT_EQ(t->trimmed("name"), "zzz");
  ASSERT_TRUE(t->zap().ok());
  ASSERT_TRUE(t->goEof().ok());
  EXPECT_TRUE(t->eof());
  ASSERT_TRUE(t->skip(-1).ok());  // nothing to step back onto
  EXPECT_TRUE(t->bof());
}

TEST(Table, PackKeepsLiveRecordsAndTheirMemos) {
  TempDir dir;
  std::string p = makeNumbered(dir, 30);
  auto fptBefore = fs::file_size(dir.file("t.fpt"));
  auto t = openOrDie(p);
  // Marks 1, 4, 7 up to 28, ten records in all, leaving 20.
  for (std::uint32_t n = 1; n <= 30; n += 3) {
    ASSERT_TRUE(t->go(n).ok());
    ASSERT_TRUE(t->markDeleted().ok());
  }
  ASSERT_TRUE(t->pack().ok());
  EXPECT_EQ(t->recordCount(), 20u);
  EXPECT_EQ(t->liveCount(), 20u);
  t.reset();
  // The file can only get smaller if the memos of dropped records go too. It is measured after the
  // handle is closed.
  EXPECT_LT(fs::file_size(dir.file("t.fpt")), fptBefore);
  // Pack must not leave a working file behind in the directory.
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().extension() == ".dbf" || e.path().extension() == ".fpt") << e.path();
  t = openOrDie(p);
  std::uint32_t n = 0;
  for (int i = 1; i <= 30; ++i) {
    if ((i - 1) % 3 == 0) continue;
    // `n` moves on only for surviving records, so the original records 2, 3 and 5 are expected at
    // 1, 2 and 3.
    ASSERT_TRUE(t->go(++n).ok());
    EXPECT_EQ(t->trimmed("name"), "name" + std::to_string(i));
    std::string memo;
    for (int k = 0; k < i; ++k) memo += "memo " + std::to_string(i) + ";";
    EXPECT_EQ(t->getMemo("notes"), memo);
  }
  EXPECT_EQ(t->pack().code(), Err::None);  // nothing to drop: still fine
  auto shared = openOrDie(makeNumbered(dir, 2, "s"), OpenMode::Shared);
  EXPECT_EQ(shared->pack().code(), Err::ExclusiveRequired);
}

TEST(Table, ZapEmptiesTheTableAndItStaysUsable) {
  TempDir dir;
  auto t = openOrDie(makeNumbered(dir, 5));
  ASSERT_TRUE(t->zap().ok());
  EXPECT_EQ(t->recordCount(), 0u);
  // An empty table is at both ends at once.
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  ASSERT_TRUE(t->appendBlank().ok());
  ASSERT_TRUE(t->replace("notes", std::string("after zap")).ok());
  t.reset();
  t = openOrDie(dir.file("t.dbf"));
  EXPECT_EQ(t->recordCount(), 1u);
  EXPECT_EQ(t->getMemo("notes"), "after zap");
  // The new memo needs one block after the 512-byte header. A larger file would mean that old memo
  // text had survived the zap.
  EXPECT_LE(fs::file_size(dir.file("t.fpt")), 512u + 64u);
}

TEST(Table, AddFieldKeepsEveryValue) {
  TempDir dir;
  std::string p = dir.file("a.dbf");
  ASSERT_TRUE(Table::create(p, {{"NAME", FieldType::Character, 10}, {"V", FieldType::Currency}}).ok());
  auto t = openOrDie(p);
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("name", "n" + std::to_string(i)).ok());
    ASSERT_TRUE(t->replace("v", Currency{i * 12345}).ok());
    if (i == 7) {
      ASSERT_TRUE(t->markDeleted().ok());
    }
  }
  ASSERT_TRUE(t->go(20).ok());
  ASSERT_TRUE(t->addField({"NOTES", FieldType::Memo}).ok());  // the table gains a memo file
  EXPECT_EQ(t->recno(), 20u);
  ASSERT_TRUE(t->addField({"QTY", FieldType::Numeric, 5, 0}).ok());
  EXPECT_EQ(t->addField({"qty", FieldType::Integer}).code(), Err::FieldExists);
  ASSERT_TRUE(t->replace("notes", std::string("now with notes")).ok());
  ASSERT_TRUE(t->replace("qty", 42.0).ok());
  t.reset();
  t = openOrDie(p);
  ASSERT_EQ(t->fields().size(), 4u);
  EXPECT_EQ(t->recordCount(), 50u);
  for (std::uint32_t i = 1; i <= 50; ++i) {
    ASSERT_TRUE(t->go(i).ok());
    EXPECT_EQ(t->trimmed("name"), "n" + std::to_string(i));
    EXPECT_EQ(std::get<Currency>(t->get("v")).scaled, i * 12345);
    EXPECT_EQ(t->deleted(), i == 7);
    EXPECT_EQ(t->getMemo("notes"), i == 20 ? "now with notes" : "");
    if (i != 20) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(t->get("qty")));
    }
  }
}

TEST(Table, OpeningRules) {
  TempDir dir;
  std::string p = makeNumbered(dir, 1);
  std::unique_ptr<Table> a, b;
  EXPECT_EQ(Table::open(dir.file("missing.dbf"), OpenMode::Shared, &a).code(), Err::FileNotFound);
  // Names match without case and ".dbf" may be left out.
  ASSERT_TRUE(Table::open(dir.file("T"), OpenMode::Exclusive, &a).ok());
  // The refusal also holds between two handles in the same process.
  EXPECT_EQ(Table::open(p, OpenMode::Shared, &b).code(), Err::FileInUse);
  EXPECT_EQ(Table::open(p, OpenMode::Exclusive, &b).code(), Err::FileInUse);
  // Creating over a table that is open is refused, so its contents are not replaced.
  EXPECT_EQ(Table::create(p, everyType()).code(), Err::FileInUse);
  a.reset();
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &a).ok());
  // Shared and read-only handles can coexist, but while they are open nobody gets exclusive use.
  ASSERT_TRUE(Table::open(p, OpenMode::ReadOnly, &b).ok());
  std::unique_ptr<Table> c;
  EXPECT_EQ(Table::open(p, OpenMode::Exclusive, &c).code(), Err::FileInUse);
  // In shared mode a record must be locked before it is changed.
  EXPECT_EQ(a->replace("name", std::string("x")).code(), Err::NotLocked);
}

// A next-free pointer gigabytes past the end of the memo file: writing would
// grow the file to match, so opening for changes is refused; reading still works.
TEST(Table, MemoNextFreeFarPastTheEndRefusesChanges) {
  TempDir dir;
  std::string p = makeNumbered(dir, 3);
  std::string f = readFile(dir.file("t.fpt"));
  // In 64-byte blocks that is about 127 GiB, against a real file of a few blocks.
  f[0] = '\x7F'; f[1] = f[2] = f[3] = '\x00';  // big-endian 0x7F000000 blocks
  writeFile(dir.file("t.fpt"), f);
  // The hashes are compared at the end to show that a refused open writes nothing, not even a
  // corrected header.
  auto before = fileHash(p), beforeF = fileHash(dir.file("t.fpt"));
  for (OpenMode m : {OpenMode::Exclusive, OpenMode::Shared}) {
    std::unique_ptr<Table> t;
    Status s = Table::open(p, m, &t);
    EXPECT_EQ(s.code(), Err::MemoDamaged) << s.toString();
    EXPECT_EQ(t, nullptr);
  }
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(p, OpenMode::ReadOnly, &t).ok());
    ASSERT_TRUE(t->go(3).ok());
    EXPECT_EQ(t->getMemo("notes"), "memo 3;memo 3;memo 3;");
  }
  EXPECT_EQ(fileHash(p), before);
  EXPECT_EQ(fileHash(dir.file("t.fpt")), beforeF);
}

// Damage a good table and check the error, and that not one byte changed.
TEST(Table, DamagedFilesGiveClearErrorsAndStayUntouched) {
  struct Case {
    const char* what;
    std::function<void(std::string& dbf, std::string& fpt)> damage;
    Err code;
    std::int64_t offset;  // -1: any
  };
  auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  const std::size_t hl = 32 + 32 * 9 + 1 + 263;
  std::vector<Case> cases{
      {"truncated records", [](std::string& d, std::string&) { d.resize(d.size() - 100); }, Err::Corrupted, 4},
      {"record count past the end", [&](std::string& d, std::string&) { put32(d, 4, 1000); }, Err::Corrupted, 4},
      {"header length past the end", [](std::string& d, std::string&) { d[8] = '\xFF'; d[9] = '\x7F'; },
       Err::NotATable, 8},
      {"header length cutting the fields", [](std::string& d, std::string&) { d[8] = 100; d[9] = 0; },
       Err::NotATable, -1},
      {"record length wrong", [](std::string& d, std::string&) { d[10] = 7; }, Err::NotATable, 10},
      {"shorter than a header", [](std::string& d, std::string&) { d.resize(20); }, Err::NotATable, -1},
      {"not a table at all", [](std::string& d, std::string&) { d.assign(2000, 'x'); }, Err::NotATable, 0},
      {"empty file", [](std::string& d, std::string&) { d.clear(); }, Err::NotATable, -1},
      {"memo file truncated", [](std::string&, std::string& f) { f.resize(4); }, Err::MemoDamaged, -1},
      {"memo block size zero", [](std::string&, std::string& f) { f[6] = f[7] = 0; }, Err::MemoDamaged, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string p = makeNumbered(dir, 12);
    std::string d = readFile(p), f = readFile(dir.file("t.fpt"));
    c.damage(d, f);
    writeFile(p, d);
    writeFile(dir.file("t.fpt"), f);
    auto before = fileHash(p), beforeF = fileHash(dir.file("t.fpt"));
    for (OpenMode m : {OpenMode::Exclusive, OpenMode::Shared, OpenMode::ReadOnly}) {
      std::unique_ptr<Table> t;
      Status s = Table::open(p, m, &t);
      EXPECT_EQ(s.code(), c.code) << s.toString();
      if (c.offset >= 0) {
        EXPECT_EQ(s.offset(), c.offset) << s.toString();
      }
      EXPECT_FALSE(s.message().empty());
      EXPECT_EQ(t, nullptr);
    }
    EXPECT_EQ(fileHash(p), before);
    EXPECT_EQ(fileHash(dir.file("t.fpt")), beforeF);
  }

  // A memo pointer past the end of the FPT: the table opens, the memo says why it is unreadable.
  TempDir dir;
  std::string p = makeNumbered(dir, 3);
  std::string d = readFile(p);
  const std::size_t rl = 1 + 20 + 10 + 12 + 8 + 4 + 1 + 8 + 8 + 4;
  put32(d, hl + rl + (rl - 4), 0x00100000);  // record 2's memo
  writeFile(p, d);
  auto before = fileHash(p), beforeF = fileHash(dir.file("t.fpt"));
  {
    auto t = openOrDie(p);
    ASSERT_TRUE(t->go(2).ok());
    std::string memo;
    Status s = t->readMemo("notes", &memo);
    EXPECT_EQ(s.code(), Err::MemoDamaged) << s.toString();
    EXPECT_EQ(s.offset(), 0x00100000ll * 64);
    EXPECT_EQ(t->getMemo("notes"), "");
    EXPECT_EQ(t->lastError().code(), Err::MemoDamaged);
    EXPECT_EQ(t->pack().code(), Err::MemoDamaged);  // refuses rather than drop the text
    ASSERT_TRUE(t->go(3).ok());
    EXPECT_EQ(t->getMemo("notes"), "memo 3;memo 3;memo 3;");
  }
  EXPECT_EQ(fileHash(p), before);
  EXPECT_EQ(fileHash(dir.file("t.fpt")), beforeF);
  EXPECT_FALSE(fs::exists(p + ".new"));
}

// A memo whose header gives a length past the end of the file, as the
// last one on file and as one read out of order: MemoDamaged with its
// offset in every mode (each reads memos its own way), never a text cut
// short, and no allocation of the length before it is checked.
TEST(Table, MemoLengthPastTheEndIsDamage) {
  for (std::uint32_t len : {700u, 0x40000000u}) {
    for (std::uint32_t rec : {3u, 2u}) {
      TempDir dir;
      std::string p = makeNumbered(dir, 3);
      std::string f = readFile(dir.file("t.fpt"));
      // Memos of records 1..3 follow each other from byte 512.
      std::size_t off = 512;
      for (std::uint32_t r = 1; r < rec; ++r) {
        const std::size_t n = (std::uint8_t(f[off + 4]) << 24 | std::uint8_t(f[off + 5]) << 16 |
                               std::uint8_t(f[off + 6]) << 8 | std::uint8_t(f[off + 7]));
        off += (8 + n + 63) / 64 * 64;
      }
      const std::uint32_t bad = rec == 3 ? len : static_cast<std::uint32_t>(f.size() - off - 8 + len);
      for (int i = 0; i < 4; ++i) f[off + 4 + static_cast<std::size_t>(i)] = static_cast<char>(bad >> (24 - 8 * i));
      writeFile(dir.file("t.fpt"), f);
      for (OpenMode m : {OpenMode::Exclusive, OpenMode::Shared, OpenMode::ReadOnly}) {
        SCOPED_TRACE("length " + std::to_string(bad) + " of record " + std::to_string(rec) + "'s memo, mode " +
                     std::to_string(static_cast<int>(m)));
        auto t = openOrDie(p, m);
        // The neighbours first, so that a read-ahead window may hold the bad one's start.
        for (std::uint32_t r : {1u, 3u, 2u}) {
          if (r == rec) continue;
          ASSERT_TRUE(t->go(r).ok());
          std::string want;
          for (std::uint32_t k = 0; k < r; ++k) want += "memo " + std::to_string(r) + ";";
          EXPECT_EQ(t->getMemo("notes"), want);
        }
        ASSERT_TRUE(t->go(rec).ok());
        std::string got = "unchanged";
        Status st = t->readMemo("notes", &got);
        EXPECT_EQ(st.code(), Err::MemoDamaged) << st.toString();
        EXPECT_EQ(st.offset(), static_cast<std::int64_t>(off));
        EXPECT_EQ(got, "");
      }
    }
  }
}

// Tables written by another engine.
namespace {
// Puts a field into the notation of the expected-values files, so records can be compared as plain
// text. std::get throws if the value holds another type than the field calls for, which fails the
// test too.
std::string expectedText(Table& t, int i) {
  const FieldDef& f = t.fields()[i];
  Value v = t.get(i);
  char buf[64];
  switch (f.type) {
    case FieldType::Character: {
      std::string s = std::get<std::string>(v);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    }
    case FieldType::Numeric:
    case FieldType::Float:
      // Blank numbers and logicals print as nothing, which keeps them apart from 0 and "F".
      if (std::holds_alternative<std::monostate>(v)) return "";
      std::snprintf(buf, sizeof buf, "%.*f", f.decimals, std::get<double>(v));
      return buf;
    case FieldType::Currency:
      std::snprintf(buf, sizeof buf, "%.4f", std::get<Currency>(v).toDouble());
      return buf;
    case FieldType::Integer: return std::to_string(std::get<std::int32_t>(v));
    case FieldType::Logical: return std::holds_alternative<bool>(v) ? (std::get<bool>(v) ? "T" : "F") : "";
    case FieldType::Date: return std::get<Date>(v).dtos();
    case FieldType::DateTime: {
      DateTime d = std::get<DateTime>(v);
      // Appends the milliseconds as three digits: 12:34:56.789 on 29 February 2024 becomes
      // 20240229123456789.
      std::snprintf(buf, sizeof buf, "%s%03d", d.ttoc1().c_str(), d.millis % 1000);
      return buf;
    }
    case FieldType::Memo: {
      std::string m = std::get<std::string>(v);
      // The full length and the first 40 bytes, which keeps the expected line short while still
      // catching a memo that was cut off.
      return std::to_string(m.size()) + ":" + m.substr(0, 40);
    }
  }
  return "?";
}
}  // namespace

class OutsideEngine : public ::testing::TestWithParam<const char*> {};

TEST_P(OutsideEngine, RecordsAndMemosReadAsTheWriterReadsThem) {
  TempDir dir;
  const std::string src = std::string(LUMIVEL_FIXTURES_DIR) + "/outside-engine/";
  const std::string base = GetParam();
  // Works on copies, so the fixtures themselves are never opened as tables.
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::copy_file(src + base + ext, dir.file(base + ext));
  std::ifstream exp(src + base + ".expected.txt");
  ASSERT_TRUE(exp);
  auto t = openOrDie(dir.file(base + ".dbf"), OpenMode::ReadOnly);
  ASSERT_TRUE(t);
  std::string line;
  int records = 0, fields = 0;
  while (std::getline(exp, line)) {
    if (line.rfind("field ", 0) == 0) {
      // A field line gives name, type, length and decimals; the name and length are compared, in
      // file order.
      std::istringstream in(line.substr(6));
      std::string name, type;
      int len, dec;
      in >> name >> type >> len >> dec;
      ASSERT_LT(fields, int(t->fields().size()));
      EXPECT_EQ(t->fields()[fields].name, name);
      EXPECT_EQ(t->fields()[fields].length, len);
      ++fields;
    }
    if (line.rfind("rec ", 0) != 0) continue;
    // stoul stops at the space after the number. What follows that space is the expected text,
    // starting with "*" for a deleted record or "-" for a live one.
    std::uint32_t n = std::stoul(line.substr(4));
    ASSERT_TRUE(t->go(n).ok());
    ++records;
    std::string want = line.substr(line.find(' ', 4) + 1);
    std::string got = t->deleted() ? "*" : "-";
    for (int i = 0; i < int(t->fields().size()); ++i) got += " | " + expectedText(*t, i);
    EXPECT_EQ(got, want) << "record " << n;
    // An unreadable memo would otherwise come back as empty text and could pass for a blank one.
    EXPECT_TRUE(t->lastError().ok()) << t->lastError().toString();
  }
  // Without the two counts, a record or field absent from the expected file would go unnoticed.
  EXPECT_EQ(records, int(t->recordCount()));
  EXPECT_EQ(fields, int(t->fields().size()));
}

// A name added here needs its .dbf, .fpt, .cdx and .expected.txt in the fixtures directory.
INSTANTIATE_TEST_SUITE_P(Fixtures, OutsideEngine, ::testing::Values("types", "objects"));

// Flipped bytes anywhere in a table written by another engine: every call
// returns, with data or with an error.
TEST(Table, RandomDamageNeverCrashes) {
  const std::string src = std::string(LUMIVEL_FIXTURES_DIR) + "/outside-engine/types";
  // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
  std::uint64_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Uses the high bits, because the low bits of this kind of generator repeat after a short
    // cycle.
    return static_cast<std::uint32_t>(seed >> 33);
  };
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    TempDir dir;
    std::string files[3] = {readFile(src + ".dbf"), readFile(src + ".fpt"), readFile(src + ".cdx")};
    // The rounds take turns damaging the table, the memo file and the index.
    int which = round % 3;
    std::string& victim = files[which];
    int flips = 1 + rnd() % 8;
    for (int k = 0; k < flips; ++k) {
      // Half the flips hit the headers, where damage matters most.
      std::size_t span = (rnd() % 2) ? std::min<std::size_t>(victim.size(), 1024) : victim.size();
      victim[rnd() % span] = static_cast<char>(rnd());
    }
    // Rounds 0, 17, 34 and so on also cut the file short, possibly down to nothing.
    if (round % 17 == 0) victim.resize(rnd() % victim.size());
    writeFile(dir.file("types.dbf"), files[0]);
    writeFile(dir.file("types.fpt"), files[1]);
    writeFile(dir.file("types.cdx"), files[2]);
    std::unique_ptr<Table> t;
    if (!Table::open(dir.file("types.dbf"), OpenMode::ReadOnly, &t).ok()) continue;
    ++opened;
    auto readAll = [&] {
      int steps = 0;
      // A damaged index may lead round in circles, so the walk is capped. The values read are
      // ignored: what counts is that the calls return.
      for (Status s = t->goTop(); s.ok() && !t->eof() && steps < 200; s = t->skip(), ++steps)
        for (int i = 0; i < int(t->fields().size()); ++i) {
          t->get(i);
          t->getString(t->fields()[i].name);
        }
    };
    readAll();
    for (const TagDef& tag : t->tags()) {
      if (!t->setOrder(tag.name).ok()) continue;
      readAll();
      // Both kinds of key are tried on each tag, so one of them may not match the tag's key type;
      // that too must end in a plain result.
      t->seek(std::string("name 1"), true);
      t->seek(1.0);
    }
  }
  EXPECT_GT(opened, 50);  // the damage was not all refused at the door
}

// A write that runs out of space is DiskFull, and what was counted before
// stays readable: memos reach the file before the records and the count.
namespace {
// Appends with memos until a write fails: 0 when that was a full disk. The
// table is left open in `t`.
int appendUntilFull(const std::string& p, std::unique_ptr<Table>& t) {
  if (!Table::open(p, OpenMode::Exclusive, &t).ok()) return 2;
  for (int i = 0; i < 5000; ++i) {
    Status s = t->appendBlank();
    if (s.ok()) s = t->replace("name", std::string("more"));
    if (s.ok()) s = t->replace("notes", std::string(700, 'q'));
    if (s.ok() && i % 50 == 0) s = t->flush();
    if (!s.ok()) return s.is(Err::DiskFull) ? 0 : 3;
  }
  return 4;
}
}  // namespace

TEST(Table, DiskFullIsReportedAndLeavesAReadableTable) {
  TempDir dir;
  std::string p = makeNumbered(dir, 20);
#ifdef _WIN32
  // Windows has no file-size limit for a process: the file layer's full disk
  // (part of the write, then ERROR_DISK_FULL) at a write well into the loop
  // stands in for it.
  std::printf("a full disk simulated by the file layer stands in for the file-size limit used on Linux\n");
  faults::arm(600, faults::Kind::DiskFull);
  std::unique_ptr<Table> writer;
  const int rc = appendUntilFull(p, writer);
  writer.reset();  // closed while the disk is still full
  faults::disarm();
  ASSERT_EQ(rc, 0);
#else
  pid_t pid = ::fork();
  if (pid == 0) {
    // A file-size limit stands in for a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = 256 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::unique_ptr<Table> writer;
    ::_exit(appendUntilFull(p, writer));  // never closed
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0);
#endif
  auto t = openOrDie(p, OpenMode::ReadOnly);
  ASSERT_TRUE(t);
  EXPECT_GT(t->recordCount(), 20u);
  for (std::uint32_t n = 1; n <= t->recordCount(); ++n) {
    ASSERT_TRUE(t->go(n).ok());
    std::string memo;
    ASSERT_TRUE(t->readMemo("notes", &memo).ok()) << "record " << n;
    if (n > 20) {
      EXPECT_EQ(memo, std::string(700, 'q'));
    }
  }
}

// Reads go ahead of the pointer in the direction it moves and lookups by
// number read one record; either way the record loaded must be the one on
// the file, also right after a change and when another handle changed it.
TEST(Table, RecordsReadInAnyOrderAreTheOnesOnTheFile) {
  TempDir dir;
  std::string p = dir.file("walk.dbf");
  ASSERT_TRUE(Table::create(p, everyType()).ok());
  const std::uint32_t n = 3000;  // several read-ahead windows
  {
    auto t = openOrDie(p);
    for (std::uint32_t i = 1; i <= n; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      // QTY repeats the record number, so a record loaded from the wrong place gives itself away.
      ASSERT_TRUE(t->replace("qty", static_cast<std::int32_t>(i)).ok());
    }
    for (std::uint32_t gone : {1000u, 2001u}) {
      ASSERT_TRUE(t->go(gone).ok());
      ASSERT_TRUE(t->markDeleted().ok());
    }
  }
  auto qty = [](Table& t) { return std::get<std::int32_t>(t.get("qty")); };
  auto t = openOrDie(p);
  std::uint32_t seen = 0;
  // Stepping back from record 1 succeeds and sets bof, which ends the loop after that step has
  // been counted. Hence all 2998 live records are in `seen`.
  for (Status s = t->goBottom(); s.ok() && !t->bof(); s = t->skip(-1), ++seen) {
    ASSERT_NE(t->recno(), 1000u);
    ASSERT_NE(t->recno(), 2001u);
    ASSERT_EQ(qty(*t), static_cast<std::int32_t>(t->recno()));
  }
  EXPECT_EQ(seen, n - 2);
  // Mixes long jumps, both ends of the table and neighbours on either side, so a buffer kept from
  // an earlier read is likely to be tempting but wrong.
  for (std::uint32_t r : {2500u, 7u, 2499u, 2501u, 1u, 3000u, 1200u, 1199u, 1201u}) {
    ASSERT_TRUE(t->go(r).ok());
    EXPECT_EQ(qty(*t), static_cast<std::int32_t>(r)) << r;
  }
  ASSERT_TRUE(t->go(2499).ok());
  ASSERT_TRUE(t->replace("qty", 9999).ok());
  // Leaves the changed record and steps back onto it; a copy read before the change would still
  // say 2499.
  ASSERT_TRUE(t->go(2500).ok());
  ASSERT_TRUE(t->skip(-1).ok());
  EXPECT_EQ(qty(*t), 9999);
  // The exclusive handle must be closed before the two shared opens.
  t.reset();

  auto a = openOrDie(p, OpenMode::Shared), b = openOrDie(p, OpenMode::Shared);
  // From here `a` may already hold records 6 and 7 in memory. `b` then deletes one and changes the
  // other, and its unlocks put both changes on file.
  ASSERT_TRUE(a->go(5).ok());
  ASSERT_TRUE(b->lockRecord(6).ok());
  ASSERT_TRUE(b->go(6).ok());
  ASSERT_TRUE(b->markDeleted().ok());
  ASSERT_TRUE(b->unlockRecord(6).ok());
  ASSERT_TRUE(b->lockRecord(7).ok());
  ASSERT_TRUE(b->go(7).ok());
  ASSERT_TRUE(b->replace("qty", 77).ok());
  ASSERT_TRUE(b->unlockRecord(7).ok());
  // Has to pass over 6, now deleted, and show the new value of 7. Serving either from an earlier
  // read would fail one of the two checks.
  ASSERT_TRUE(a->skip().ok());
  EXPECT_EQ(a->recno(), 7u);
  EXPECT_EQ(qty(*a), 77);
  ASSERT_TRUE(a->skip(-1).ok());
  EXPECT_EQ(a->recno(), 5u);
}

// A walk in an index order reads each record where it jumps (with a window
// that grows while the records it lands on follow each other, either way)
// and the record's memos in one read bounded by where its last memo
// starts. Every record and memo read must be the one on the file: memos
// that lie together, one longer than the read, memos moved apart by a
// replace, records changed but not yet written, records appended after the
// walk began.
TEST(Table, WalksInIndexOrderReadTheRecordsAndMemosOnTheFile) {
  TempDir dir;
  std::string p = dir.file("walk.dbf");
  // Records of some 230 bytes: a window holds 17 to 284 of them.
  ASSERT_TRUE(Table::create(p, {{"CAT", FieldType::Character, 4}, {"QTY", FieldType::Integer},
                                {"PAD", FieldType::Character, 200}, {"A", FieldType::Memo},
                                {"B", FieldType::Memo}, {"C", FieldType::Memo}})
                  .ok());
  const char* names[] = {"a", "b", "c"};
  std::vector<std::array<std::string, 3>> memo(1);  // by record number
  std::vector<std::int32_t> qty(1);
  auto text = [](std::uint32_t rec, int field, std::size_t len) {
    std::string s(len, ' ');
    for (std::size_t i = 0; i < len; ++i) s[i] = static_cast<char>('a' + (i * 7 + rec + static_cast<unsigned>(field)) % 26);
    return s;
  };
  auto append = [&](Table& t, std::uint32_t r) {
    ASSERT_TRUE(t.appendBlank().ok());
    // Three categories at random: runs of neighbours in one category, and jumps.
    const std::uint32_t h = r * 2654435761u;
    ASSERT_TRUE(t.replace("cat", std::string(1, static_cast<char>('x' + (h >> 13) % 3))).ok());
    ASSERT_TRUE(t.replace("qty", static_cast<std::int32_t>(r)).ok());
    qty.push_back(static_cast<std::int32_t>(r));
    memo.emplace_back();
    for (int f = 0; f < 3; ++f) {
      // Empty, short, just past the 512 bytes read beyond the last memo's
      // start, a few KB, and now and then more than a whole window.
      static const std::size_t lens[] = {0, 30, 505, 520, 3000, 9000};
      std::size_t len = lens[(h >> (4 + 3 * f)) % 6];
      if (r % 89 == 0 && f == 2) len = 70 * 1024 + r;
      memo[r][static_cast<std::size_t>(f)] = text(r, f, len);
      ASSERT_TRUE(t.replace(names[f], memo[r][static_cast<std::size_t>(f)]).ok());
    }
  };
  const std::uint32_t n = 1200;
  {
    auto t = openOrDie(p);
    for (std::uint32_t r = 1; r <= n; ++r) append(*t, r);
    ASSERT_TRUE(t->addTag({"CAT", "cat"}).ok());
    ASSERT_TRUE(t->addTag({"DOWN", "-qty"}).ok());
  }
  {
    // Memos replaced later lie at the end of the file, far from the others
    // of their record.
    auto t = openOrDie(p);
    for (std::uint32_t r = 3; r <= n; r += 17) {
      ASSERT_TRUE(t->go(r).ok());
      memo[r][1] = text(r, 7, 40 + r % 700);
      ASSERT_TRUE(t->replace("b", memo[r][1]).ok());
    }
  }
  auto t = openOrDie(p);
  auto walkAll = [&](const char* why) {
    struct Case {
      const char* order;
      bool down;
    } cases[] = {{"", false}, {"", true}, {"cat", false}, {"cat", true}, {"down", false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(why) + ", order '" + c.order + (c.down ? "' from the bottom" : "' from the top"));
      ASSERT_TRUE(t->setOrder(c.order).ok());
      std::uint32_t seen = 0;
      for (Status s = c.down ? t->goBottom() : t->goTop(); !(c.down ? t->bof() : t->eof());
           s = t->skip(c.down ? -1 : 1), ++seen) {
        ASSERT_TRUE(s.ok()) << s.toString();
        const std::uint32_t r = t->recno();
        ASSERT_EQ(std::get<std::int32_t>(t->get("qty")), qty[r]) << "record " << r;
        // The last memo first, then the others, and one twice.
        for (int f : {2, 0, 1, 0}) {
          std::string got;
          ASSERT_TRUE(t->readMemo(names[f], &got).ok());
          ASSERT_EQ(got, memo[r][static_cast<std::size_t>(f)]) << "record " << r << " field " << names[f];
        }
      }
      EXPECT_EQ(seen, memo.size() - 1);
    }
  };
  walkAll("as written");
  // Changes held in memory until the next flush show in every walk, and so
  // do records and memos appended since.
  for (std::uint32_t r = 5; r <= n; r += r >= 400 && r < 460 ? 1 : 31) {
    ASSERT_TRUE(t->go(r).ok());
    qty[r] = -static_cast<std::int32_t>(r);
    ASSERT_TRUE(t->replace("qty", qty[r]).ok());
    memo[r][0] = text(r, 9, 600);
    ASSERT_TRUE(t->replace("a", memo[r][0]).ok());
  }
  for (std::uint32_t r = n + 1; r <= n + 150; ++r) append(*t, r);
  walkAll("changed and appended");
  ASSERT_TRUE(t->flush().ok());
  walkAll("flushed");
  t.reset();

  // Shared: what another process changes between two reads of a walk is
  // what the next read sees, ahead of the walk and behind it.
  auto reader = openOrDie(p, OpenMode::ReadOnly), writer = openOrDie(p, OpenMode::Shared);
  ASSERT_TRUE(reader->setOrder("cat").ok());
  ASSERT_TRUE(reader->goTop().ok());
  const std::uint32_t behind = reader->recno();
  ASSERT_EQ(reader->getMemo("a"), memo[behind][0]);
  ASSERT_TRUE(reader->skip().ok());
  const std::uint32_t here = reader->recno();
  ASSERT_EQ(reader->getMemo("c"), memo[here][2]);
  for (std::uint32_t r : {behind, here, here + 1}) {
    ASSERT_TRUE(writer->lockRecord(r).ok());
    ASSERT_TRUE(writer->go(r).ok());
    ASSERT_TRUE(writer->replace("a", "changed " + std::to_string(r)).ok());
    ASSERT_TRUE(writer->replace("qty", 7).ok());
    ASSERT_TRUE(writer->unlockRecord(r).ok());
  }
  ASSERT_TRUE(reader->go(here + 1).ok());
  EXPECT_EQ(reader->getMemo("a"), "changed " + std::to_string(here + 1));
  EXPECT_EQ(reader->getMemo("c"), memo[here + 1][2]);
  ASSERT_TRUE(reader->go(here).ok());
  EXPECT_EQ(reader->getMemo("a"), "changed " + std::to_string(here));
  ASSERT_TRUE(reader->setOrder("cat").ok());
  ASSERT_TRUE(reader->goTop().ok());
  EXPECT_EQ(reader->recno(), behind);
  EXPECT_EQ(std::get<std::int32_t>(reader->get("qty")), 7);
  EXPECT_EQ(reader->getMemo("a"), "changed " + std::to_string(behind));
}

TEST(Table, MemosReadInAnyOrderAreTheOnesOnTheFile) {
  TempDir dir;
  std::string p = dir.file("memos.dbf");
  ASSERT_TRUE(Table::create(p, {{"A", FieldType::Memo}, {"B", FieldType::Memo}, {"C", FieldType::Memo}}).ok());
  const std::uint32_t n = 1500;
  // Sizes that straddle the read-ahead windows (4 KB growing to 64 KB), with
  // now and then one larger than any window.
  auto text = [](std::uint32_t rec, int field) {
    std::size_t len = (rec * 7919u + static_cast<unsigned>(field) * 104729u) % 9000u;
    if (rec % 97 == 0 && field == 1) len = 100 * 1024 + rec;
    std::string s(len, ' ');
    for (std::size_t i = 0; i < len; ++i) s[i] = static_cast<char>('a' + (i + rec + static_cast<unsigned>(field)) % 26);
    return s;
  };
  const char* names[] = {"a", "b", "c"};
  {
    auto t = openOrDie(p);
    for (std::uint32_t r = 1; r <= n; ++r) {
      ASSERT_TRUE(t->appendBlank().ok());
      for (int f = 0; f < 3; ++f) ASSERT_TRUE(t->replace(names[f], text(r, f)).ok());
    }
  }
  std::vector<std::uint32_t> forward(n), backward, shuffled;
  for (std::uint32_t r = 1; r <= n; ++r) forward[r - 1] = r;
  backward.assign(forward.rbegin(), forward.rend());
  shuffled = forward;
  std::uint32_t seed = 12345;
  for (std::size_t i = shuffled.size() - 1; i > 0; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(shuffled[i], shuffled[(seed >> 8) % (i + 1)]);
  }
  auto t = openOrDie(p);
  for (const auto* order : {&forward, &backward, &shuffled, &forward}) {
    for (std::uint32_t r : *order) {
      ASSERT_TRUE(t->go(r).ok());
      // The fields out of their order too, and one read twice.
      for (int f : {2, 0, 1, 0}) {
        std::string got;
        ASSERT_TRUE(t->readMemo(names[f], &got).ok());
        ASSERT_EQ(got, text(r, f)) << "record " << r << " field " << names[f];
      }
    }
  }
  // A memo replaced in the middle of a walk reads back new, its neighbours old.
  ASSERT_TRUE(t->go(700).ok());
  ASSERT_TRUE(t->replace("b", std::string("changed")).ok());
  for (std::uint32_t r = 699; r <= 701; ++r) {
    ASSERT_TRUE(t->go(r).ok());
    EXPECT_EQ(t->getMemo("b"), r == 700 ? std::string("changed") : text(r, 1)) << r;
    EXPECT_EQ(t->getMemo("c"), text(r, 2)) << r;
  }
}
