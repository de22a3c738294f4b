// Copying a table with one field set in every record: the records, memos
// and every tag of the copy, checked by the store's own index check and by
// another xBase reader of the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "check.h"
#include "testdir.h"
#include "xbase/files.h"
#include "xbase/table.h"
#include "xbase/tablecopy.h"

using namespace xbase;
using namespace xbase_test;

namespace {

const std::string kIndexDump = std::string(LUMIVEL_SOURCE_DIR) + "/tests/xbase/interop/cdx_dump.pl";

std::unique_ptr<Table> openTable(const std::string& p, OpenMode mode = OpenMode::Exclusive) {
  std::unique_ptr<Table> t;
  Status s = Table::open(p, mode, &t);
  EXPECT_TRUE(s.ok()) << s.toString();
  return t;
}

// tag -> record numbers in the order another reader walks the tag, and the
// keys it saw (hex, trailing filler left out).
struct Listing {
  std::map<std::string, std::vector<std::uint32_t>> recnos;
  std::map<std::string, std::set<std::string>> keys;
};

Listing perlListing(const std::string& cdx) {
  Listing l;
  FILE* p = ::popen(("perl '" + kIndexDump + "' '" + cdx + "' 2>&1").c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (!p) return l;
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  std::istringstream in(out);
  std::string line, tag;
  while (std::getline(in, line)) {
    if (line.rfind("tag ", 0) == 0) {
      tag = line.substr(4);
      continue;
    }
    const std::size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    l.keys[tag].insert(line.substr(0, sp));
    l.recnos[tag].push_back(static_cast<std::uint32_t>(std::stoul(line.substr(sp + 1))));
  }
  return l;
}

std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

constexpr int kRecords = 3000;

// ID, APP (the field the copy sets), CAT and a memo; tags on the field
// alone (one of them unique), on an expression of it and another field,
// with a FOR clause that reads it, and one that does not name it at all.
void makeSource(const std::string& dbf) {
  ASSERT_TRUE(Table::create(dbf,
                            {{"id", FieldType::Numeric, 6}, {"app", FieldType::Character, 12},
                             {"cat", FieldType::Character, 10}, {"note", FieldType::Memo}},
                            {{"app", "app", "", false},
                             {"uapp", "UPPER(app)", "", true},
                             {"appcat", "UPPER(app)+cat", "", false},
                             {"xonly", "id", "app = \"X\"", false},
                             {"cat", "cat", "", false}})
                  .ok());
  auto t = openTable(dbf);
  for (int i = 1; i <= kRecords; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("id", double(i)).ok());
    // Many different app values, a few of them "X".
    ASSERT_TRUE(t->replace("app", Value(i % 50 == 0 ? std::string("X") : "app" + std::to_string(i * 7919 % 1000))).ok());
    ASSERT_TRUE(t->replace("cat", Value("c" + std::to_string(i % 9))).ok());
    if (i % 3 == 0) {
      ASSERT_TRUE(t->replace("note", Value("note of " + std::to_string(i))).ok());
    }
    if (i % 11 == 0) {
      ASSERT_TRUE(t->markDeleted().ok());
    }
  }
  ASSERT_TRUE(t->flush().ok());
}

}  // namespace

// "X" makes the FOR tag take in every record (its tree grows past its old
// pages); "NEW" leaves it empty and the field's own tag shrinks to one key.
class TableCopyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TableCopyTest, EveryRecordGetsTheValueAndTheTagsMatchTheRecords) {
  const std::string value = GetParam();
  TempDir dir;
  const std::string src = dir.file("object.dbf"), dst = dir.file("copy.dbf");
  makeSource(src);
  const std::string srcBytes = readFile(src) + readFile(dir.file("object.fpt")) + readFile(dir.file("object.cdx"));

  CopyOptions withWriteback;
  withWriteback.startWriteback = true;
  Status s = copyTableSettingField(src, dst, "APP", Value(value), withWriteback);
  ASSERT_TRUE(s.ok()) << s.toString();
  EXPECT_EQ(readFile(src) + readFile(dir.file("object.fpt")) + readFile(dir.file("object.cdx")), srcBytes);
  EXPECT_TRUE(syncFiles({dst, dir.file("copy.fpt"), dir.file("copy.cdx"), dir.path()}).ok());

  {
    auto a = openTable(src, OpenMode::ReadOnly);
    auto b = openTable(dst, OpenMode::ReadOnly);
    ASSERT_EQ(b->recordCount(), a->recordCount());
    for (std::uint32_t r = 1; r <= a->recordCount(); ++r) {
      ASSERT_TRUE(a->go(r).ok());
      ASSERT_TRUE(b->go(r).ok());
      ASSERT_EQ(b->trimmed("app"), value) << "record " << r;
      ASSERT_EQ(b->deleted(), a->deleted()) << "record " << r;
      ASSERT_EQ(b->getNumber("id"), a->getNumber("id")) << "record " << r;
      ASSERT_EQ(b->getString("cat"), a->getString("cat")) << "record " << r;
      ASSERT_EQ(b->getMemo("note"), a->getMemo("note")) << "record " << r;
    }
    // Navigation by the tag finds every live record under the value.
    ASSERT_TRUE(b->setOrder("app").ok());
    ASSERT_TRUE(b->seek(Value(value)));
    std::uint32_t seen = 0;
    while (!b->eof()) {
      ASSERT_EQ(b->trimmed("app"), value);
      ++seen;
      ASSERT_TRUE(b->skip().ok());
    }
    EXPECT_EQ(seen, a->liveCount());
  }

  // The store's check: every tag ordered and holding exactly the keys of the records.
  dbfcheck::Report report;
  ASSERT_TRUE(dbfcheck::check(dst, &report).ok());
  std::string found;
  for (const std::string& f : report.findings) found += f + "\n";
  EXPECT_TRUE(report.findings.empty()) << found;

  // Another reader walks the rebuilt tags in record order under one key.
  if (std::system("perl -MXBase::Index -e 1 2>/dev/null") == 0) {
    const Listing l = perlListing(dir.file("copy.cdx"));
    std::vector<std::uint32_t> all;
    for (std::uint32_t r = 1; r <= kRecords; ++r) all.push_back(r);
    EXPECT_EQ(l.recnos.at("APP"), all);
    EXPECT_EQ(l.keys.at("APP"), std::set<std::string>{hex(value)});
    const auto xonly = l.recnos.find("XONLY");
    EXPECT_EQ(xonly == l.recnos.end() ? 0u : xonly->second.size(), value == "X" ? std::size_t(kRecords) : 0u);
    EXPECT_EQ(l.recnos.at("CAT").size(), std::size_t(kRecords));
    EXPECT_EQ(l.recnos.at("UAPP"), std::vector<std::uint32_t>{1});  // a unique tag keeps the first record
  }

  // The copy takes changes like any table: pages handed back to the free
  // list are taken again and the index still matches.
  {
    auto t = openTable(dst);
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("id", double(kRecords + i)).ok());
      ASSERT_TRUE(t->replace("app", Value("app" + std::to_string(i))).ok());
    }
    ASSERT_TRUE(t->flush().ok());
  }
  dbfcheck::Report after;
  ASSERT_TRUE(dbfcheck::check(dst, &after).ok());
  EXPECT_TRUE(after.findings.empty()) << (after.findings.empty() ? "" : after.findings.front());
}

INSTANTIATE_TEST_SUITE_P(Values, TableCopyTest, ::testing::Values("X", "NEW"));

TEST(TableCopy, RefusesWhatItCannotSetAndLeavesTheSourceAlone) {
  TempDir dir;
  const std::string src = dir.file("object.dbf");
  makeSource(src);
  const std::string before = readFile(src);
  struct Case {
    const char* field;
    Value value;
    Err err;
  } cases[] = {
      {"nosuch", Value(std::string("A")), Err::FieldNotFound},
      {"note", Value(std::string("A")), Err::InvalidArgument},  // a memo has no fixed width
      {"app", Value(true), Err::InvalidArgument},  // a logical value for a character field
  };
  for (const Case& c : cases) {
    const Status s = copyTableSettingField(src, dir.file("copy.dbf"), c.field, c.value);
    EXPECT_TRUE(s.is(c.err)) << c.field << ": " << s.toString();
  }
  EXPECT_EQ(readFile(src), before);
  EXPECT_TRUE(copyTableSettingField(dir.file("missing.dbf"), dir.file("copy.dbf"), "app", Value(std::string("A")))
                  .is(Err::FileNotFound));
}

// A copy onto another file system falls back from the kernel's copy to
// reads and writes.
TEST(TableCopy, CopyFileAcrossFileSystems) {
  TempDir dir;
  std::string data(3 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  writeFile(dir.file("a.bin"), data);
  ASSERT_TRUE(copyFile(dir.file("a.bin"), dir.file("b.bin")).ok());
  EXPECT_EQ(readFile(dir.file("b.bin")), data);
  EXPECT_TRUE(copyFile(dir.file("none.bin"), dir.file("d.bin")).is(Err::FileNotFound));
#ifdef _WIN32
  GTEST_SKIP() << "Windows copies by reads and writes always: there is no second file system to try";
#else
  char shm[] = "/dev/shm/tablecopy-XXXXXX";
  if (::mkdtemp(shm) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string other = std::string(shm) + "/c.bin";
  const Status s = copyFile(dir.file("a.bin"), other);
  EXPECT_TRUE(s.ok()) << s.toString();
  EXPECT_EQ(readFile(other), data);
  std::remove(other.c_str());
  ::rmdir(shm);
#endif
}

// The bulk build of a tag keeps a long run of equal keys as record numbers
// only; keys that break the run (a different key early, late, or past the
// sort's memory) must all still come out in order.
TEST(TagBuild, RunsOfEqualKeysThenOthers) {
  struct Case {
    const char* name;
    int equal, others;
  } cases[] = {{"all equal", 5000, 0}, {"one other first", 0, 1}, {"equal then others", 3000, 2000},
               {"past the sort's memory", 70000, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string dbf = dir.file("t.dbf");
    ASSERT_TRUE(Table::create(dbf, {{"k", FieldType::Character, 8}, {"n", FieldType::Numeric, 7}}).ok());
    auto t = openTable(dbf);
    const int total = c.equal + c.others;
    for (int i = 1; i <= total; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      // The others count down, so they sort before and among the run.
      ASSERT_TRUE(t->replace("k", Value(i <= c.equal ? std::string("SAME") : "K" + std::to_string(total - i))).ok());
      ASSERT_TRUE(t->replace("n", double(i)).ok());
    }
    ASSERT_TRUE(t->addTag({"k", "k", "", false}).ok());
    ASSERT_TRUE(t->setOrder("k").ok());
    ASSERT_TRUE(t->goTop().ok());
    std::string last;
    std::uint32_t lastRec = 0, seen = 0;
    while (!t->eof()) {
      const std::string k = t->getString("k");
      ASSERT_TRUE(k > last || (k == last && t->recno() > lastRec)) << "at record " << t->recno();
      last = k;
      lastRec = t->recno();
      ++seen;
      ASSERT_TRUE(t->skip().ok());
    }
    EXPECT_EQ(seen, std::uint32_t(total));
    t.reset();
    dbfcheck::Report report;
    ASSERT_TRUE(dbfcheck::check(dbf, &report).ok());
    EXPECT_TRUE(report.findings.empty()) << (report.findings.empty() ? "" : report.findings.front());
  }
}

// ---- The program's own files (xbase/files.h) ---------------------------------

namespace {
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

// A copy replaces its target only once it is whole; each failure leaves
// the target as it was, no temporary file behind, says which step failed
// and quotes the system's own reason.
TEST(OwnFiles, CopyFileOverReplacesWholeOrNotAtAll) {
  TempDir dir;
  std::string data(3 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  writeFile(dir.file("a.bin"), data);
  writeFile(dir.file("b.bin"), "old");
  ASSERT_TRUE(copyFileOver(dir.file("a.bin"), dir.file("b.bin")).ok());
  EXPECT_EQ(readFile(dir.file("b.bin")), data);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_TRUE(copyFileOver(dir.file("a.bin"), dir.file("empty.bin")).ok());  // a new target
  writeFile(dir.file("zero.bin"), "");
  ASSERT_TRUE(copyFileOver(dir.file("zero.bin"), dir.file("b.bin")).ok());
  EXPECT_EQ(readFile(dir.file("b.bin")), "");

  struct Case {
    const char* name;
    std::string from, to;
    CopyStep step;
    Err code;
  } cases[] = {
      {"no source", dir.file("none.bin"), dir.file("a.bin"), CopyStep::ReadSource, Err::FileNotFound},
      {"no target folder", dir.file("a.bin"), dir.file("gone/a.bin"), CopyStep::WriteCopy, Err::FileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyStep step = CopyStep::Copy;
    const Status s = copyFileOver(c.from, c.to, &step);
    EXPECT_TRUE(s.is(c.code)) << s.toString();
    EXPECT_EQ(step, c.step);
#ifdef _WIN32
    EXPECT_FALSE(s.message().empty());
#else
    EXPECT_EQ(s.message(), std::strerror(ENOENT));
#endif
    EXPECT_EQ(readFile(dir.file("a.bin")), data);
  }
}

// A disk that fills up during the copy (a file-size limit stands in).
TEST(OwnFiles, CopyFileOverOntoAFullDiskLeavesTheTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "no file-size limit to stand in for a full disk on Windows";
#else
  TempDir dir;
  writeFile(dir.file("a.bin"), std::string(3 << 20, 'a'));
  writeFile(dir.file("b.bin"), "old");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1 << 20;
  ::setrlimit(RLIMIT_FSIZE, &small);
  CopyStep step = CopyStep::ReadSource;
  const Status s = copyFileOver(dir.file("a.bin"), dir.file("b.bin"), &step);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(s.is(Err::DiskFull)) << s.toString();
  EXPECT_EQ(s.message(), std::strerror(EFBIG));
  EXPECT_EQ(step, CopyStep::Copy);
  EXPECT_EQ(readFile(dir.file("b.bin")), "old");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.bin", "b.bin"}));
#endif
}

TEST(OwnFiles, RenameFileReplacesAndSaysWhy) {
  TempDir dir;
  writeFile(dir.file("a"), "new");
  writeFile(dir.file("b"), "old");
  ASSERT_TRUE(renameFile(dir.file("a"), dir.file("b")).ok());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"b"});
  EXPECT_EQ(readFile(dir.file("b")), "new");
  const Status s = renameFile(dir.file("a"), dir.file("c"));
  EXPECT_TRUE(s.is(Err::FileNotFound)) << s.toString();
  EXPECT_FALSE(s.message().empty());
}

TEST(OwnFiles, IsWritableAsTheSystemSays) {
  TempDir dir;
  writeFile(dir.file("b"), "old");
  EXPECT_TRUE(isWritable(dir.file("b")));
  EXPECT_FALSE(isWritable(dir.file("c")));
  std::filesystem::permissions(dir.file("b"), std::filesystem::perms::owner_read);
#ifndef _WIN32
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
#endif
  EXPECT_FALSE(isWritable(dir.file("b")));
}

// One mark at a time on a file, in this process as in another; the file
// stays readable while marked (Windows locks are mandatory).
TEST(OwnFiles, FileMarkIsHeldByOneAtATime) {
  TempDir dir;
  const std::string path = dir.file("mark");
  FileMark first, second;
  EXPECT_TRUE(first.take(path, false).is(Err::FileNotFound));
  EXPECT_FALSE(first.held());
  ASSERT_TRUE(first.take(path, true).ok());
  EXPECT_TRUE(first.held());
  const Status refused = second.take(path, false);
  EXPECT_TRUE(refused.is(Err::RecordLocked)) << refused.toString();
  EXPECT_FALSE(second.held());
  writeFile(dir.file("journal"), "serial 1\n");
  ASSERT_TRUE(first.take(dir.file("journal"), false).ok());  // takes the other, lets the first go
  EXPECT_EQ(readFile(dir.file("journal")), "serial 1\n");
  ASSERT_TRUE(second.take(path, false).ok());
  EXPECT_TRUE(second.take(dir.file("journal"), false).is(Err::RecordLocked));
  first.release();
  EXPECT_TRUE(second.take(dir.file("journal"), false).ok());
}

// File names reach the store as UTF-8 on both systems: a folder and tables
// whose names are not ASCII (nor all in the Windows code page) are made,
// written, reopened, copied and renamed under exactly those names.
TEST(OwnFiles, NamesOutsideAsciiAreTheNamesOnTheDisk) {
  TempDir dir;
  const std::u8string folderName = u8"Sammlung M\u00fcller \u20ac \u0141\u00f3d\u017a";
  const std::filesystem::path folder = std::filesystem::path(dir.path()) / std::filesystem::path(folderName);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string base = dir.path() + "/" + std::string(folderName.begin(), folderName.end()) + "/";
  const std::string dbf = base + "m\u00fcnzen \u0142\u00f3d\u017a.dbf";
  const Status made = Table::create(dbf, {{"NAME", FieldType::Character, 20}, {"NOTE", FieldType::Memo}});
  ASSERT_TRUE(made.ok()) << made.toString();
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("NAME", std::string("Taler")).ok());
    ASSERT_TRUE(t->replace("NOTE", std::string("1780, Wien")).ok());
    ASSERT_TRUE(t->flush().ok());
  }
  ASSERT_TRUE(copyFileOver(dbf, base + "kopie \u20ac.dbf").ok());
  ASSERT_TRUE(renameFile(base + "m\u00fcnzen \u0142\u00f3d\u017a.fpt", base + "kopie \u20ac.fpt").ok());
  ASSERT_TRUE(copyFileOver(base + "kopie \u20ac.fpt", base + "m\u00fcnzen \u0142\u00f3d\u017a.fpt").ok());
  std::set<std::string> names;  // as UTF-8 bytes (gtest prints no u8string)
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::u8string n = e.path().filename().u8string();
    names.insert(std::string(n.begin(), n.end()));
  }
  EXPECT_EQ(names, (std::set<std::string>{"m\u00fcnzen \u0142\u00f3d\u017a.dbf", "m\u00fcnzen \u0142\u00f3d\u017a.fpt",
                                           "kopie \u20ac.dbf", "kopie \u20ac.fpt"}));
  for (const std::string& name : {dbf, base + "kopie \u20ac.dbf"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(name, OpenMode::ReadOnly, &t).ok());
    ASSERT_TRUE(t->goTop().ok());
    EXPECT_EQ(t->trimmed("NAME"), "Taler");
    std::string note;
    ASSERT_TRUE(t->readMemo("NOTE", &note).ok());
    EXPECT_EQ(note, "1780, Wien");
  }
}
