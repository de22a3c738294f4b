// Edits that fail or are cut short never damage what was saved, and the next
// open puts right what an interrupted change left behind.
//
// The writers that are killed or die are real processes (peerprocess.h).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "check.h"
#include "file.h"
#include "journal.h"
#include "peerprocess.h"
#include "sys.h"
#include "testdir.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::Args;
using xbase_test::kKilled;
using xbase_test::PeerRole;
using xbase_test::waitPeer;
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
      if (c.mode == OpenMode::Shared) {
        ASSERT_TRUE(t->lockRecord(1).ok());
      }
      ASSERT_TRUE(t->replace("name", std::string("new")).ok());
      if (c.diskFull) faults::arm(1, faults::Kind::DiskFull);
      // Shorter than the old text: it would fit the blocks the record points at.
      Status memo = t->replace("notes", std::string(20, 'n'));
      faults::disarm();
      EXPECT_EQ(memo.ok(), !c.diskFull) << memo.toString();
      if (c.mismatch) {
        EXPECT_FALSE(t->replace("id", std::string("x")).ok());
      }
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
  const std::string victim = dir.file("labels.dbf"), a = dir.file("a.txt"), afar = elsewhere.file("t.dbf");
  const std::string journals[] = {
      "\t" + victim + "\n",                              // remove another table
      a + "\t" + dir.file("b.txt") + "\n",               // rename any file
      afar + ".new\t" + afar + "\n",                     // the table's name in another folder
      dir.file("x.new") + "\t" + p + "\n",               // a new file that is not the table's
      dir.file("t.dbf.new") + "\t" + p + "\tmore\n",     // garbled
  };
  for (const std::string& j : journals) {
    SCOPED_TRACE(j);
    writeFile(victim, "keep me");
    writeFile(a, "and me");
    writeFile(afar, "me too");
    writeFile(afar + ".new", "not mine");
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
    EXPECT_EQ(readFile(afar), "me too");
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

namespace {
// The new version of the table in `dir` (record 1 renamed "rewritten"),
// staged beside it as an interrupted pack leaves it: "t.dbf.new" and so on.
void stageRewrite(const TempDir& dir) {
  TempDir other;
  const std::string q = makeTable(other);
  {
    auto t = openOrDie(q);
    ASSERT_TRUE(t->replace("name", std::string("rewritten")).ok());
    ASSERT_TRUE(t->pack().ok());
  }
  for (const char* ext : {".dbf", ".fpt", ".cdx"})
    fs::copy_file(other.file(std::string("t") + ext), dir.file(std::string("t") + ext + ".new"),
                  fs::copy_options::overwrite_existing);
}
}  // namespace

// A journal found at open is checked against the files before any step: a
// rename may only put a whole staged file of the table's own (no link) in
// place, and a removal may only take a file the table no longer uses.
// Anything else is refused, with every file left as it was. The journals
// spell full paths in the table's folder, as older versions wrote them, so
// only what they ask for is refused, not how they name it.
TEST(Journal, StepsThatWouldDamageTheTableAreRefused) {
  struct Case {
    const char* what;
    const char* journal;  // lines "from\tto", names in the table's folder
    std::function<void(const TempDir&)> stage;
    const char* says;
  };
  auto garbage = [](const char* name) {
    return [name](const TempDir& d) { writeFile(d.file(name), std::string(2000, 'g')); };
  };
  const Case cases[] = {
      {"removes the table", "\tt.dbf\n", nullptr, "remove the table"},
      {"removes the memo file a memo table uses", "\tt.fpt\n", nullptr, "still needs"},
      {"removes the index the table flags", "\tt.cdx\n", nullptr, "still needs"},
      {"a garbage table", "t.dbf.new\tt.dbf\n", garbage("t.dbf.new"), "not a whole table"},
      {"a table cut short", "t.dbf.new\tt.dbf\n",
       [](const TempDir& d) {
         stageRewrite(d);
         std::string cut = readFile(d.file("t.dbf.new"));
         cut.resize(cut.size() - 10);
         writeFile(d.file("t.dbf.new"), cut);
       },
       "not a whole table"},
      {"a garbage memo file", "t.fpt.new\tt.fpt\n", garbage("t.fpt.new"), "not a whole memo file"},
      {"a garbage index", "t.cdx.new\tt.cdx\n", garbage("t.cdx.new"), "not a whole index file"},
      {"a memo file that is a symbolic link", "t.dbf.new\tt.dbf\nt.fpt.new\tt.fpt\n",
       [](const TempDir& d) {
         stageRewrite(d);
         fs::rename(d.file("t.fpt.new"), d.file("elsewhere.fpt"));
         fs::create_symlink(d.file("elsewhere.fpt"), d.file("t.fpt.new"));
       },
       "symbolic link"},
      {"a whole new table that drops the memo file it needs", "t.dbf.new\tt.dbf\n\tt.fpt\n", stageRewrite,
       "still needs"},
  };
  // mingw's standard library makes no symbolic links on Windows, and Wine's
  // CreateSymbolicLinkW reports one made without making it.
  const bool symlinks = [] {
    TempDir d;
    writeFile(d.file("target"), "x");
    std::error_code ec;
    fs::create_symlink(d.file("target"), d.file("link"), ec);
    return !ec && fs::is_symlink(fs::symlink_status(d.file("link"), ec));
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!symlinks && std::string(c.says) == "symbolic link") {
      std::printf("no symbolic links can be made here: the case \"%s\" is checked on Linux\n", c.what);
      continue;
    }
    TempDir dir;
    const std::string p = makeTable(dir);
    if (c.stage) c.stage(dir);
    std::string j;
    std::istringstream lines(c.journal);
    for (std::string line; std::getline(lines, line);) {
      const auto tab = line.find('\t');
      const std::string from = line.substr(0, tab), to = line.substr(tab + 1);
      j += (from.empty() ? "" : dir.file(from)) + "\t" + dir.file(to) + "\n";
    }
    writeFile(journalPathFor(p), j);
    std::map<std::string, std::uint64_t> before;
    for (const auto& e : fs::directory_iterator(dir.path())) before[e.path().string()] = fileHash(e.path().string());
    std::unique_ptr<Table> t;
    Status s = Table::open(p, OpenMode::Exclusive, &t);
    EXPECT_TRUE(s.is(Err::Corrupted)) << s.toString();
    EXPECT_NE(s.message().find(c.says), std::string::npos) << s.message();
    EXPECT_NE(s.message().find("Nothing was renamed or removed"), std::string::npos) << s.message();
    std::map<std::string, std::uint64_t> after;
    for (const auto& e : fs::directory_iterator(dir.path())) after[e.path().string()] = fileHash(e.path().string());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("t.fpt"))));
    auto ro = openOrDie(p, OpenMode::ReadOnly);
    if (!ro) continue;
    EXPECT_TRUE(ro->interruptedChange());
    EXPECT_EQ(ro->trimmed("name"), "old");
    EXPECT_EQ(ro->getMemo("notes"), kOldNotes);
  }
}

// Journals that are sound are finished, however they spell their files:
// as written now (names only, so the folder may be reached by another
// path), as older versions wrote them (full paths, also through a mount
// path this machine does not have), and with a removal the new table allows.
TEST(Journal, SoundJournalsAreFinishedFromAnyPathToTheFolder) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& folder)> journal;  // written in `folder`
    bool moveFolder;  // the folder is reached by another path afterwards
    bool dropsMemo;   // the new table has no memo field
  };
  const auto steps = [](const std::string& f) {
    return std::vector<Replacement>{{f + "/t.dbf.new", f + "/t.dbf"},
                                    {f + "/t.fpt.new", f + "/t.fpt"},
                                    {f + "/t.cdx.new", f + "/t.cdx"}};
  };
  const auto fullPaths = [](const std::string& f) {
    return f + "/t.dbf.new\t" + f + "/t.dbf\n" + f + "/t.fpt.new\t" + f + "/t.fpt\n" + f + "/t.cdx.new\t" + f +
           "/t.cdx\n";
  };
  const Case cases[] = {
      {"names, folder reached by another path", nullptr, true, false},
      {"full paths in the table's folder", fullPaths, false, false},
      {"full paths through a mount this machine lacks", fullPaths, true, false},
      {"a new table without memos drops the memo file", nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    const std::string first = base.file("share"), second = base.file("mounted-elsewhere");
    fs::create_directory(first);
    std::string p = first + "/t.dbf";
    ASSERT_TRUE(Table::create(p, {{"ID", FieldType::Numeric, 6}, {"NAME", FieldType::Character, 20},
                                  {"NOTES", FieldType::Memo}},
                              {{"NAME", "NAME"}})
                    .ok());
    {
      TempDir other;
      const std::string q = other.file("t.dbf");
      if (c.dropsMemo)
        ASSERT_TRUE(Table::create(q, {{"ID", FieldType::Numeric, 6}, {"NAME", FieldType::Character, 20}},
                                  {{"NAME", "NAME"}})
                        .ok());
      else
        ASSERT_TRUE(Table::create(q, {{"ID", FieldType::Numeric, 6}, {"NAME", FieldType::Character, 20},
                                      {"NOTES", FieldType::Memo}},
                                  {{"NAME", "NAME"}})
                        .ok());
      auto t = openOrDie(q);
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("name", std::string("rewritten")).ok());
      t.reset();
      for (const char* ext : {".dbf", ".fpt", ".cdx"})
        if (fs::exists(other.file(std::string("t") + ext)))
          fs::copy_file(other.file(std::string("t") + ext), first + "/t" + ext + ".new");
    }
    if (c.journal) {
      writeFile(journalPathFor(p), c.journal(first));
    } else {
      std::vector<Replacement> st = steps(first);
      if (c.dropsMemo) st[1].from.clear();
      ASSERT_TRUE(writeJournal(journalPathFor(p), st).ok());
    }
    if (c.moveFolder) {
      fs::rename(first, second);
      p = second + "/t.dbf";
    }
    std::unique_ptr<Table> t;
    Status s = Table::open(p, OpenMode::Exclusive, &t);
    ASSERT_TRUE(s.ok()) << s.toString();
    EXPECT_NE(t->repairNote(), "");
    EXPECT_FALSE(fs::exists(journalPathFor(p)));
    ASSERT_TRUE(t->goTop().ok());
    EXPECT_EQ(t->trimmed("name"), "rewritten");
    EXPECT_EQ(t->hasField("notes"), !c.dropsMemo);
    EXPECT_EQ(fs::exists(fs::path(p).parent_path() / "t.fpt"), !c.dropsMemo);
  }
}

namespace {
const std::vector<TagDef> kRebuiltTags{{"NAME", "NAME"}, {"UNAME", "UPPER(NAME)"}};

// rebuild TABLE N: builds the index from the records, killed at the N-th
// change of a file.
const PeerRole kRebuild("rebuild", [](const Args& a) {
  if (a.size() != 2) return 64;
  faults::arm(std::strtoull(a[1].c_str(), nullptr, 10), faults::Kind::Kill);
  return Table::rebuildIndex(a[0], kRebuiltTags).ok() ? 0 : 2;
});
}  // namespace

// An index that cannot be opened is built anew from the records alone.
// Refused while anyone has the table open; on a full disk or a kill at any
// point of the build the table and memo file are as they were and the old
// index is either still there or wholly replaced; running it again then
// finishes the job.
TEST(RebuildIndex, FromTheRecordsAloneSurvivesAFullDiskAndAKill) {
  TempDir dir;
  const std::string p = makeTable(dir), cdx = dir.file("t.cdx"), fpt = dir.file("t.fpt");
  {
    auto t = openOrDie(p);
    for (int i = 2; i <= 300; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("name", "n" + std::to_string(i * 7919 % 1000)).ok());
    }
  }
  const std::uint64_t dbfBefore = fileHash(p), fptBefore = fileHash(fpt);
  std::string damaged = readFile(cdx);
  std::fill(damaged.begin(), damaged.begin() + 512, '\0');
  const std::vector<TagDef>& tags = kRebuiltTags;
  auto onlyTheTablesFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names == std::vector<std::string>{"t.cdx", "t.dbf", "t.fpt"};
  };
  auto expectBuilt = [&] {
    std::unique_ptr<Table> t;
    Status s = Table::open(p, OpenMode::Exclusive, &t);
    ASSERT_TRUE(s.ok()) << s.toString();
    EXPECT_EQ(t->mode(), OpenMode::Exclusive);
    ASSERT_EQ(t->tags().size(), 2u);
    ASSERT_TRUE(t->setOrder("uname").ok());
    for (int i : {2, 150, 300}) {
      EXPECT_TRUE(t->seek(Value("N" + std::to_string(i * 7919 % 1000)))) << i;
      EXPECT_EQ(t->recno(), std::uint32_t(i));
    }
    ASSERT_TRUE(t->setOrder("name").ok());
    EXPECT_TRUE(t->seek(Value(std::string("old"))));
    t.reset();
    EXPECT_TRUE(onlyTheTablesFiles());
  };

  fs::remove(cdx);
  {
    auto reader = openOrDie(p, OpenMode::ReadOnly);  // no index: read-only
    EXPECT_TRUE(Table::rebuildIndex(p, tags).is(Err::FileInUse));
    EXPECT_FALSE(fs::exists(cdx));
  }
  for (faults::Kind kind : {faults::Kind::DiskFull, faults::Kind::Kill}) {
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(kind == faults::Kind::Kill ? "kill" : "full disk") + " at point " +
                   std::to_string(n));
      writeFile(cdx, damaged);
      int rc = 0;
      if (kind == faults::Kind::DiskFull) {
        faults::arm(n, kind);
        Status s = Table::rebuildIndex(p, tags);
        faults::disarm();
        rc = s.ok() ? 0 : s.is(Err::DiskFull) ? 1 : 2;
        EXPECT_NE(rc, 2) << s.toString();
      } else {
        rc = waitPeer(kRebuild.fork({p, std::to_string(n)}));
        EXPECT_TRUE(rc == 0 || rc == kKilled) << rc;
      }
      EXPECT_EQ(fileHash(p), dbfBefore);
      EXPECT_EQ(fileHash(fpt), fptBefore);
      if (rc == 0) {
        expectBuilt();
        EXPECT_GT(n, 4u);  // the build passed fault points: each was tried
        break;
      }
      if (kind == faults::Kind::DiskFull) {
        EXPECT_EQ(readFile(cdx), damaged);
        EXPECT_TRUE(onlyTheTablesFiles());
      } else if (readFile(cdx) != damaged) {
        std::unique_ptr<Table> t;  // wholly the new index, or its journal to finish
        EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
      }
      ASSERT_TRUE(Table::rebuildIndex(p, tags).ok());
      expectBuilt();
      ASSERT_LT(n, 200u);
    }
  }
  EXPECT_EQ(fileHash(p), dbfBefore);
  EXPECT_EQ(fileHash(fpt), fptBefore);
}

#ifndef _WIN32  // a file-size limit and its signal (SIGXFSZ) are POSIX's: Windows has neither
namespace {
// size-limited TABLE: appends under a 64 KB file-size limit, with SIGXFSZ
// as it is by default, until a write fails: 0 when it failed as a full disk.
const PeerRole kSizeLimited("size-limited", [](const Args& a) {
  std::signal(SIGXFSZ, SIG_DFL);
  rlimit lim{64 * 1024, 64 * 1024};
  if (a.size() != 1 || ::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
  std::unique_ptr<Table> t;
  if (!Table::open(a[0], OpenMode::Exclusive, &t).ok()) return 3;
  Status s;
  for (int i = 0; i < 2000 && s.ok(); ++i) {
    s = t->appendBlank();
    if (s.ok()) s = t->replace("notes", std::string(200, 'x'));
    if (s.ok()) s = t->flush();
  }
  return s.is(Err::DiskFull) ? 0 : 4;
});
}  // namespace

// Past the file-size limit a write fails as a full disk does, instead of the
// process being killed by SIGXFSZ.
TEST(Edits, FileSizeLimitIsAFullDiskNotAKill) {
  TempDir dir;
  const std::string p = makeTable(dir);
  EXPECT_EQ(waitPeer(kSizeLimited.fork({p})), 0);
}
#endif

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
  const std::string pid = std::to_string(sys::processId());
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
namespace {
struct MarkCase {
  const char* what;
  bool (*work)(Table&);  // false: a step failed
  char mark;
  const char* repair;
};
const MarkCase kMarkCases[] = {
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

// killed-writer TABLE CASE: the case's work in Shared mode, then killed.
const PeerRole kKilledWriter("killed-writer", [](const Args& a) {
  if (a.size() != 2) return 64;
  std::unique_ptr<Table> t;
  if (!Table::open(a[0], OpenMode::Shared, &t).ok() || !kMarkCases[std::atoi(a[1].c_str())].work(*t)) return 2;
  xbase_test::dieNow();
});
}  // namespace

TEST(Recovery, AKilledWritersMarkTellsWhetherItWasInTheMiddleOfAChange) {
  for (std::size_t i = 0; i < std::size(kMarkCases); ++i) {
    const MarkCase& c = kMarkCases[i];
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string p = makeTable(dir);
    const xbase_test::Peer peer = kKilledWriter.fork({p, std::to_string(i)});
    const long pid = xbase_test::peerId(peer);
    ASSERT_EQ(waitPeer(peer), kKilled);
    std::string markText;
    for (const auto& e : fs::directory_iterator(dir.file("")))
      if (e.path().filename().string().find(".writer" + std::to_string(pid) + "_") != std::string::npos)
        markText = readFile(e.path().string());
    EXPECT_EQ(markText.substr(0, 1), std::string(1, c.mark));
    auto t = openOrDie(p, OpenMode::Shared);
    EXPECT_EQ(t->repairNote(), c.repair);
    dbfcheck::Report report;
    ASSERT_TRUE(dbfcheck::check(p, &report).ok());
    EXPECT_EQ(report.findings, std::vector<std::string>{});
  }
}

// After a power cut (the writer's mark made under another boot) the open
// mends what the disk lost of writes that were never synced: a record whose
// memo blocks did not reach the disk, a count whose appended record did not.
// A mark a power cut left empty counts as one from another boot.
namespace {
// The writers of the power-cut cases, killed after their work.
bool (*const kPowerCutWork[])(Table&) = {
    [](Table& t) {
      return t.go(1).ok() && t.lockRecord(1, 1).ok() && t.replace("notes", std::string(300, 'n')).ok() &&
             t.unlockRecord(1).ok();
    },
    [](Table& t) {
      return t.appendBlank().ok() && t.replace("name", std::string("new")).ok() && t.unlockRecord(2).ok();
    },
};

// power-cut-writer TABLE CASE
const PeerRole kPowerCutWriter("power-cut-writer", [](const Args& a) {
  if (a.size() != 2) return 64;
  std::unique_ptr<Table> t;
  if (!Table::open(a[0], OpenMode::Shared, &t).ok() || !kPowerCutWork[std::atoi(a[1].c_str())](*t)) return 2;
  xbase_test::dieNow();
});
}  // namespace

TEST(Recovery, AfterAPowerCutTheOpenMendsWhatTheDiskLost) {
  struct Case {
    const char* name;
    int work;                                           // kPowerCutWork's, in a writer that is killed then
    std::function<void(const std::string& dbf)> lose;   // what the disk did not keep
    std::string repair;                                 // in the repair note
    std::uint32_t count;
    std::string notes;                                  // of record 1 afterwards
  };
  const std::vector<Case> cases = {
      {"memo blocks lost", 0,
       [](const std::string& p) {
         const std::string fpt = p.substr(0, p.size() - 3) + "fpt";
         fs::resize_file(fpt, 512 + 64 * 2);  // the header and the old text's blocks
       },
       "record 1 pointed past the end of the memo file: its memo is lost", 1, ""},
      {"appended record lost", 1,
       [](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 31); },  // one 31-byte record
       "the record count came down from 2 to the 1 records the file holds", 1, kOldNotes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string p = makeTable(dir);
    ASSERT_EQ(waitPeer(kPowerCutWriter.fork({p, std::to_string(c.work)})), kKilled);
    c.lose(p);
    faults::simulateReboot();
    auto t = openOrDie(p, OpenMode::Shared);
    ASSERT_TRUE(t);
    EXPECT_NE(t->repairNote().find(c.repair), std::string::npos) << t->repairNote();
    EXPECT_NE(t->repairNote().find("the index was rebuilt"), std::string::npos) << t->repairNote();
    EXPECT_EQ(t->recordCount(), c.count);
    std::string notes;
    ASSERT_TRUE(t->go(1).ok());
    EXPECT_TRUE(t->readMemo("notes", &notes).ok());
    EXPECT_EQ(notes, c.notes);
    t.reset();
    dbfcheck::Report report;
    ASSERT_TRUE(dbfcheck::check(p, &report).ok());
    EXPECT_EQ(report.findings, std::vector<std::string>{});
  }
  // An empty mark: the table is repaired as after a power cut.
  TempDir dir;
  const std::string p = makeTable(dir);
  writeFile(p + ".writer999999999_1", "");
  auto t = openOrDie(p);
  ASSERT_TRUE(t);
  EXPECT_NE(t->repairNote().find("the index was rebuilt"), std::string::npos) << t->repairNote();
  EXPECT_FALSE(fs::exists(p + ".writer999999999_1"));
}

// Two writers change a record one after the other, the first over two
// sectors of the file (with an intent), the second putting back, in one
// sector, what the record held before. A power cut then must not take the
// second writer's record for the first one's torn write: the first writer's
// intent was dropped when its save was on the disk.
namespace {
// Changes record 1 of `p` under its lock and syncs it; the table is then
// left as it is, as if the power went: nothing more is written.
bool changeAndLeave(const std::string& p, const char* field, const char* value, const char* field2,
                    const char* value2) {
  std::unique_ptr<Table> t;
  if (!Table::open(p, OpenMode::Shared, &t).ok() || !t->go(1).ok() || !t->lockRecord(1, 1).ok()) return false;
  if (!t->replace(field, std::string(value)).ok()) return false;
  if (field2 && !t->replace(field2, std::string(value2)).ok()) return false;
  if (!t->sync().ok() || !t->unlockRecord(1).ok()) return false;
  t.release();
  return true;
}

// first-writer TABLE SAVED: changes A and B, writes SAVED, then stays with
// the table open until it is killed.
const PeerRole kFirstWriter("first-writer", [](const Args& a) {
  if (a.size() != 2 || !changeAndLeave(a[0], "a", "xxx", "b", "yyy")) return 2;
  writeFile(a[1], "1");
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
});

// second-writer TABLE: puts B back as it was.
const PeerRole kSecondWriter("second-writer", [](const Args& a) {
  return a.size() == 1 && changeAndLeave(a[0], "b", "bbb", nullptr, nullptr) ? 0 : 2;
});
}  // namespace

TEST(Recovery, APowerCutKeepsALaterWritersSaveOverAnEarlierIntent) {
  TempDir dir;
  const std::string p = dir.file("t.dbf");
  // Record 1 runs from byte 392 to 798: A starts in the first sector, B lies
  // in the second.
  ASSERT_TRUE(Table::create(p, {{"ID", FieldType::Numeric, 6}, {"A", FieldType::Character, 200},
                                {"B", FieldType::Character, 200}}, {{"ID", "ID"}})
                  .ok());
  {
    auto t = openOrDie(p);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("id", 1.0).ok() && t->replace("a", std::string("aaa")).ok() &&
                t->replace("b", std::string("bbb")).ok());
  }
  const std::string saved = dir.file("first saved");
  const xbase_test::Peer first = kFirstWriter.fork({p, saved});
  for (int i = 0; i < 500 && !fs::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool firstSaved = fs::exists(saved);
  if (firstSaved) {
    EXPECT_EQ(waitPeer(kSecondWriter.fork({p})), 0);
  }
  xbase_test::killPeer(first);  // still open while the second writer worked
  EXPECT_EQ(waitPeer(first), kKilled);
  ASSERT_TRUE(firstSaved);
  faults::simulateReboot();
  auto t = openOrDie(p, OpenMode::Shared);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->go(1).ok());
  EXPECT_EQ(t->trimmed("a"), "xxx");
  EXPECT_EQ(t->trimmed("b"), "bbb") << t->repairNote();
}
