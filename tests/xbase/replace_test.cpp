// A crash while a table's files are being replaced leaves the old table or
// the new one, whole: the next open finishes what the journal lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "journal.h"
#include "testdir.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;
namespace fs = std::filesystem;

namespace {

// 12 records with memos; every third deleted. Packed it keeps 8.
void makeTable(const std::string& p) {
  ASSERT_TRUE(Table::create(p, {{"N", FieldType::Integer}, {"NOTES", FieldType::Memo}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (int i = 1; i <= 12; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("n", std::int32_t{i}).ok());
    ASSERT_TRUE(t->replace("notes", std::string(std::size_t(i * 50), char('a' + i))).ok());
    if (i % 3 == 0) {
      ASSERT_TRUE(t->markDeleted().ok());
    }
  }
}

// Every record's memo belongs to its number: nothing mixed old with new.
void expectWhole(const std::string& p, std::uint32_t records) {
  std::unique_ptr<Table> t;
  Status s = Table::open(p, OpenMode::Shared, &t);
  ASSERT_TRUE(s.ok()) << s.toString();
  ASSERT_EQ(t->recordCount(), records);
  for (std::uint32_t r = 1; r <= records; ++r) {
    ASSERT_TRUE(t->go(r).ok());
    int i = std::get<std::int32_t>(t->get("n"));
    std::string memo;
    ASSERT_TRUE(t->readMemo("notes", &memo).ok());
    EXPECT_EQ(memo, std::string(std::size_t(i * 50), char('a' + i))) << "record " << r;
  }
}

}  // namespace

TEST(Replace, InterruptedPackIsFinishedOrIgnored) {
  // stage 0: journal written, nothing renamed; 1: the DBF renamed, not the
  // FPT; 2: new files written but no journal (crash before the commit point).
  for (int stage = 0; stage < 3; ++stage) {
    SCOPED_TRACE(stage);
    TempDir oldDir, newDir;
    std::string oldP = oldDir.file("t.dbf"), newP = newDir.file("t.dbf");
    makeTable(oldP);
    makeTable(newP);
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(newP, OpenMode::Exclusive, &t).ok());
      ASSERT_TRUE(t->pack().ok());
    }
    fs::copy_file(newDir.file("t.dbf"), oldDir.file("t.dbf.new"));
    fs::copy_file(newDir.file("t.fpt"), oldDir.file("t.fpt.new"));
    std::vector<Replacement> steps{{oldDir.file("t.dbf.new"), oldP}, {oldDir.file("t.fpt.new"), oldDir.file("t.fpt")}};
    if (stage < 2) {
      ASSERT_TRUE(writeJournal(journalPathFor(oldP), steps).ok());
    }
    if (stage == 1) fs::rename(oldDir.file("t.dbf.new"), oldP);
    expectWhole(oldP, stage < 2 ? 8 : 12);
    EXPECT_FALSE(fs::exists(journalPathFor(oldP)));
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(oldP, OpenMode::Exclusive, &t).ok());  // clears what a crash left
    EXPECT_FALSE(fs::exists(oldP + ".new"));
    EXPECT_FALSE(fs::exists(oldDir.file("t.fpt.new")));
  }
}
