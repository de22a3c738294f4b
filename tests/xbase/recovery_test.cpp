// Edits that fail or are cut short never damage what was saved, and the next
// open puts right what an interrupted change left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "check.h"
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

namespace {

// No process has this number (it is past any pid_max), so files named after
// it are a gone process's.
constexpr const char* kGonePid = "999999999";

std::uint32_t fptNextFree(const std::string& fpt) {
  const std::string h = readFile(fpt);
  auto* u = reinterpret_cast<const unsigned char*>(h.data());
  return std::uint32_t(u[0]) << 24 | u[1] << 16 | u[2] << 8 | u[3];
}

// What a writer killed in the middle of a change leaves behind: its mark at
// '1' that nobody holds, an appended record the header does not count, memo
// text past the next-free pointer, and a record whose key the index lacks.
void leaveInterruptedChange(const TempDir& dir, const std::string& p) {
  writeFile(p + ".writer" + kGonePid + "_1", "1");
  std::string dbf = readFile(p);
  const std::size_t hl = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
  const std::size_t rl = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
  ASSERT_EQ(dbf.size(), hl + rl + 1);
  std::memcpy(&dbf[hl + 1 + 6], "raw", 3);  // record 1's name: "raw" + the rest of "old"
  dbf.pop_back();                          // the end mark
  dbf += std::string(rl, ' ') + "\x1a";
  writeFile(p, dbf);
  std::string fpt = readFile(dir.file("t.fpt"));
  ASSERT_EQ(std::uint64_t(fptNextFree(dir.file("t.fpt"))) * 64, fpt.size());
  fpt += std::string("\0\0\0\1\0\0\0\5lost!", 13);
  writeFile(dir.file("t.fpt"), fpt);
}

}  // namespace

TEST(Recovery, NextWritableOpenRepairsWhatAKilledWriterLeft) {
  TempDir dir;
  const std::string p = makeTable(dir);
  leaveInterruptedChange(dir, p);
  const std::string mark = p + ".writer" + kGonePid + "_1";
  const std::uint64_t dbfBefore = fileHash(p), fptBefore = fileHash(dir.file("t.fpt")),
                      cdxBefore = fileHash(dir.file("t.cdx"));
  {
    auto t = openOrDie(p, OpenMode::ReadOnly);
    EXPECT_TRUE(t->interruptedChange());
    EXPECT_EQ(t->repairNote(), "");
  }
  dbfcheck::Report before;
  ASSERT_TRUE(dbfcheck::check(p, &before).ok());
  const auto said = [&](const char* what) {
    return std::any_of(before.findings.begin(), before.findings.end(),
                       [&](const std::string& f) { return f.find(what) != std::string::npos; });
  };
  EXPECT_TRUE(said("a change was cut short"));
  EXPECT_TRUE(said("past its next free block"));
  EXPECT_EQ(fileHash(p), dbfBefore);
  EXPECT_EQ(fileHash(dir.file("t.fpt")), fptBefore);
  EXPECT_EQ(fileHash(dir.file("t.cdx")), cdxBefore);
  ASSERT_TRUE(fs::exists(mark));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto t = openOrDie(p, OpenMode::Shared);
    const std::string note = t->repairNote();
    if (round == 0) {
      EXPECT_NE(note.find("records past the record count were dropped"), std::string::npos) << note;
      EXPECT_NE(note.find("memo file's next free block"), std::string::npos) << note;
      EXPECT_NE(note.find("index was rebuilt"), std::string::npos) << note;
    } else {
      EXPECT_EQ(note, "");  // nothing is left to repair
    }
    EXPECT_FALSE(t->interruptedChange());
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_EQ(t->recordCount(), 1u);
    ASSERT_TRUE(t->setOrder("name").ok());
    EXPECT_TRUE(t->seek(Value(std::string("raw"))));
    EXPECT_EQ(t->getMemo("notes"), round == 0 ? kOldNotes : std::string("after"));
    // A new memo goes past the text the crash left.
    ASSERT_TRUE(t->lockRecord(1).ok());
    ASSERT_TRUE(t->replace("notes", std::string("after")).ok());
    ASSERT_TRUE(t->unlockAll().ok());
  }
  auto t = openOrDie(p, OpenMode::ReadOnly);
  EXPECT_EQ(t->getMemo("notes"), "after");
  EXPECT_NE(readFile(dir.file("t.fpt")).find("lost!"), std::string::npos);
  const std::string dbf = readFile(p);
  const std::size_t hl = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
  const std::size_t rl = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
  EXPECT_EQ(dbf.size(), hl + rl + 1);
  dbfcheck::Report report;
  ASSERT_TRUE(dbfcheck::check(p, &report).ok());
  EXPECT_EQ(report.findings, std::vector<std::string>{});
}

// A mark somebody holds is a live writer's: it is left alone, and so is the
// table while others have it open.
TEST(Recovery, LiveWritersAndTheirFilesAreLeftAlone) {
  TempDir dir;
  const std::string p = makeTable(dir);
  const std::string pid = std::to_string(::getpid());
  const std::vector<std::string> gone = {"t.cdx.tmp" + std::string(kGonePid), "T.CDX.new.tmp" + std::string(kGonePid),
                                         "t.dbf.replacing.tmp" + std::string(kGonePid),
                                         "t.cdx.srt" + std::string(kGonePid)};
  const std::vector<std::string> kept = {"t.cdx.tmp" + pid, "other.cdx.tmp" + std::string(kGonePid),
                                         "t.cdx.tmpx1", "t.cdxtmp" + std::string(kGonePid), "t.dbf.writer1"};
  auto live = openOrDie(p, OpenMode::Shared);
  ASSERT_TRUE(live->lockRecord(1).ok());
  ASSERT_TRUE(live->replace("name", std::string("busy")).ok());  // its mark now says '1'
  for (const auto& f : gone) writeFile(dir.file(f), "x");
  for (const auto& f : kept) writeFile(dir.file(f), "x");
  {
    auto reader = openOrDie(p, OpenMode::ReadOnly);
    EXPECT_FALSE(reader->interruptedChange());
  }
  {
    auto other = openOrDie(p, OpenMode::Shared);
    EXPECT_FALSE(other->interruptedChange());
    EXPECT_EQ(other->repairNote(), "");
    for (const auto& f : gone) EXPECT_TRUE(fs::exists(dir.file(f))) << f;  // not alone
  }
  ASSERT_TRUE(live->unlockAll().ok());
  live.reset();
  auto t = openOrDie(p, OpenMode::Exclusive);
  EXPECT_EQ(t->repairNote(), "");
  EXPECT_EQ(t->trimmed("name"), "busy");
  for (const auto& f : gone) EXPECT_FALSE(fs::exists(dir.file(f))) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(dir.file(f))) << f;
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".writer" + pid), std::string::npos) << e.path();
}

// What a writer killed outright (no close, no destructor) leaves in its
// mark: '0' when its last change was complete, so the next open repairs
// nothing, and '1' when it died between an append and the record's commit,
// so the next open that has the table to itself builds the missing keys.
TEST(Recovery, AKilledWritersMarkTellsWhetherItWasInTheMiddleOfAChange) {
  struct Case {
    const char* what;
    std::function<bool(Table&)> work;  // false: a step failed
    char mark;
    const char* repair;
  };
  const std::vector<Case> cases = {
      {"after a change",
       [](Table& t) {
         return t.lockRecord(1).ok() && t.replace("name", std::string("changed")).ok() && t.unlockRecord(1).ok();
       },
       '0', ""},
      {"after an append and a change",
       [](Table& t) {
         return t.appendBlank().ok() && t.replace("name", std::string("added")).ok() && t.unlockAll().ok() &&
                t.go(1).ok() && t.lockRecord(1).ok() && t.replace("name", std::string("changed")).ok() && t.unlockRecord(1).ok();
       },
       '0', ""},
      {"between an append and its commit",
       [](Table& t) { return t.appendBlank().ok() && t.replace("name", std::string("added")).ok(); }, '1',
       "the index was rebuilt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string p = makeTable(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::unique_ptr<Table> t;
      if (!Table::open(p, OpenMode::Shared, &t).ok() || !c.work(*t)) ::_exit(2);
      ::kill(::getpid(), SIGKILL);
      ::_exit(3);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << status;
    std::string markText;
    for (const auto& e : fs::directory_iterator(dir.file("")))
      if (e.path().filename().string().find(".writer" + std::to_string(pid) + "_") != std::string::npos)
        markText = readFile(e.path().string());
    EXPECT_EQ(markText, std::string(1, c.mark));
    auto t = openOrDie(p, OpenMode::Shared);
    EXPECT_EQ(t->repairNote(), c.repair);
    dbfcheck::Report report;
    ASSERT_TRUE(dbfcheck::check(p, &report).ok());
    EXPECT_EQ(report.findings, std::vector<std::string>{});
  }
}
