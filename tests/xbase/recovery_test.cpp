// Edits that fail or are cut short never damage what was saved, and the next
// open puts right what an interrupted change left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "file.h"
#include "journal.h"
#include "testdir.h"
#include "twoprocess.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::fileHash;
using xbase_test::readFile;
using xbase_test::TempDir;
using xbase_test::writeFile;
namespace fs = std::filesystem;

namespace {

const std::string kOldNotes(100, 'o');  // two 64-byte blocks

// Record 1: id 1, name "old", notes kOldNotes; tagged on name.
std::string makeTable(const TempDir& dir) {
  std::string p = dir.file("t.dbf");
  EXPECT_TRUE(Table::create(p, {{"ID", FieldType::Numeric, 6}, {"NAME", FieldType::Character, 20},
                                {"NOTES", FieldType::Memo}},
                            {{"NAME", "NAME"}})
                  .ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  EXPECT_TRUE(t->appendBlank().ok());
  EXPECT_TRUE(t->replace("id", 1.0).ok());
  EXPECT_TRUE(t->replace("name", std::string("old")).ok());
  EXPECT_TRUE(t->replace("notes", kOldNotes).ok());
  return p;
}

std::unique_ptr<Table> openOrDie(const std::string& p, OpenMode m = OpenMode::Exclusive) {
  std::unique_ptr<Table> t;
  Status s = Table::open(p, m, &t);
  EXPECT_TRUE(s.ok()) << s.toString();
  return t;
}

}  // namespace

// A change the caller dropped, or one that failed in part, leaves the saved
// record as it was: no field, and no memo text, of the change reaches it.
TEST(Edits, DroppedOrHalfFailedChangeLeavesTheSavedRecord) {
  struct Case {
    const char* what;
    OpenMode mode;
    bool discard;    // the caller drops the change
    bool diskFull;   // the memo's replace fails for want of space
    bool mismatch;   // a replace fails with a wrong value type
  };
  const Case cases[] = {
      {"discarded, exclusive", OpenMode::Exclusive, true, false, false},
      {"discarded, shared", OpenMode::Shared, true, false, false},
      {"wrong type, closed without commit", OpenMode::Exclusive, false, false, true},
      {"disk full on the memo, closed without commit", OpenMode::Shared, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string p = makeTable(dir);
    {
      auto t = openOrDie(p, c.mode);
      ASSERT_TRUE(t->go(1).ok());
      if (c.mode == OpenMode::Shared) ASSERT_TRUE(t->lockRecord(1).ok());
      ASSERT_TRUE(t->replace("name", std::string("new")).ok());
      if (c.diskFull) faults::arm(1, faults::Kind::DiskFull);
      // Shorter than the old text: it would fit the blocks the record points at.
      Status memo = t->replace("notes", std::string(20, 'n'));
      faults::disarm();
      EXPECT_EQ(memo.ok(), !c.diskFull) << memo.toString();
      if (c.mismatch) EXPECT_FALSE(t->replace("id", std::string("x")).ok());
      if (c.discard) {
        t->discard();
        EXPECT_EQ(t->trimmed("name"), "old");
        EXPECT_EQ(t->getMemo("notes"), kOldNotes);
      }
    }
    auto t = openOrDie(p, OpenMode::ReadOnly);
    ASSERT_TRUE(t->go(1).ok());
    EXPECT_EQ(t->trimmed("name"), "old");
    EXPECT_EQ(t->getMemo("notes"), kOldNotes);
    ASSERT_TRUE(t->setOrder("name").ok());
    EXPECT_TRUE(t->seek(Value(std::string("old"))));
  }
}

TEST(Edits, DiscardedAppendStaysABlankRecordWithItsKey) {
  TempDir dir;
  const std::string p = makeTable(dir);
  {
    auto t = openOrDie(p);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("name", std::string("gone")).ok());
    ASSERT_TRUE(t->replace("notes", std::string("gone too")).ok());
    t->discard();
    EXPECT_EQ(t->trimmed("name"), "");
  }
  auto t = openOrDie(p, OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 2u);
  ASSERT_TRUE(t->go(2).ok());
  EXPECT_EQ(t->trimmed("name"), "");
  EXPECT_EQ(t->getMemo("notes"), "");
  ASSERT_TRUE(t->setOrder("name").ok());
  ASSERT_TRUE(t->goTop().ok());
  EXPECT_EQ(t->recno(), 2u);  // the blank key sorts first
  ASSERT_TRUE(t->go(1).ok());
  EXPECT_EQ(t->getMemo("notes"), kOldNotes);
}

// A replacement journal may only swap the table's own files for their ".new"
// versions beside it: anything else is damage, and nothing is touched.
TEST(Journal, NamingAnyOtherFileIsRefusedAndNothingIsTouched) {
  TempDir dir, elsewhere;
  const std::string p = makeTable(dir);
  const std::string victim = dir.file("labels.dbf"), a = dir.file("a.txt"), far = elsewhere.file("t.dbf");
  const std::string journals[] = {
      "\t" + victim + "\n",                              // remove another table
      a + "\t" + dir.file("b.txt") + "\n",               // rename any file
      far + ".new\t" + far + "\n",                       // the table's name in another folder
      dir.file("x.new") + "\t" + p + "\n",               // a new file that is not the table's
      dir.file("t.dbf.new") + "\t" + p + "\tmore\n",     // garbled
  };
  for (const std::string& j : journals) {
    SCOPED_TRACE(j);
    writeFile(victim, "keep me");
    writeFile(a, "and me");
    writeFile(far, "me too");
    writeFile(far + ".new", "not mine");
    writeFile(dir.file("x.new"), "nor me");
    writeFile(journalPathFor(p), j);
    const std::uint64_t before = fileHash(p);
    for (OpenMode m : {OpenMode::Exclusive, OpenMode::Shared}) {
      std::unique_ptr<Table> t;
      Status s = Table::open(p, m, &t);
      EXPECT_TRUE(s.is(Err::Corrupted)) << s.toString();
    }
    {
      auto t = openOrDie(p, OpenMode::ReadOnly);
      ASSERT_TRUE(t);
      EXPECT_TRUE(t->interruptedChange());
      EXPECT_EQ(t->trimmed("name"), "old");
    }
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_EQ(readFile(a), "and me");
    EXPECT_FALSE(fs::exists(dir.file("b.txt")));
    EXPECT_EQ(readFile(far), "me too");
    EXPECT_EQ(readFile(journalPathFor(p)), j);
    EXPECT_EQ(fileHash(p), before);
  }
}

TEST(Journal, ReadOnlyOpenLeavesAnInterruptedRewriteToTheNextWriter) {
  TempDir dir, other;
  const std::string p = makeTable(dir);
  // The new version of the table: the same record renamed.
  const std::string q = makeTable(other);
  {
    auto t = openOrDie(q);
    ASSERT_TRUE(t->replace("name", std::string("rewritten")).ok());
    ASSERT_TRUE(t->pack().ok());
  }
  for (const char* ext : {".dbf", ".fpt", ".cdx"})
    fs::copy_file(other.file(std::string("t") + ext), dir.file(std::string("t") + ext + ".new"));
  ASSERT_TRUE(writeJournal(journalPathFor(p), {{p + ".new", p},
                                               {dir.file("t.fpt.new"), dir.file("t.fpt")},
                                               {dir.file("t.cdx.new"), dir.file("t.cdx")}})
                  .ok());
  const std::uint64_t before = fileHash(p);
  {
    auto t = openOrDie(p, OpenMode::ReadOnly);
    EXPECT_TRUE(t->interruptedChange());
  }
  EXPECT_EQ(fileHash(p), before);
  EXPECT_TRUE(fs::exists(journalPathFor(p)));
  auto t = openOrDie(p, OpenMode::Shared);
  EXPECT_FALSE(t->interruptedChange());
  EXPECT_NE(t->repairNote(), "");
  EXPECT_FALSE(fs::exists(journalPathFor(p)));
  EXPECT_EQ(t->trimmed("name"), "rewritten");
}

// Past the file-size limit a write fails as a full disk does, instead of the
// process being killed by SIGXFSZ.
TEST(Edits, FileSizeLimitIsAFullDiskNotAKill) {
  TempDir dir;
  const std::string p = makeTable(dir);
  pid_t child = xbase_test::spawn([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit lim{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
    std::unique_ptr<Table> t;
    if (!Table::open(p, OpenMode::Exclusive, &t).ok()) return 3;
    Status s;
    for (int i = 0; i < 2000 && s.ok(); ++i) {
      s = t->appendBlank();
      if (s.ok()) s = t->replace("notes", std::string(200, 'x'));
      if (s.ok()) s = t->flush();
    }
    return s.is(Err::DiskFull) ? 0 : 4;
  });
  EXPECT_EQ(xbase_test::waitFor(child), 0);
}
