// dbftool run as a program over fixtures from another engine, tables written
// here, and files damaged on purpose.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "xbase/table.h"
#include "../status_check.h"

namespace fs = std::filesystem;
using xbase::FieldType;
using xbase::Table;
using xbase::Value;

namespace {

struct Result {
  int rc = -1;
  std::string out;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result run(const std::string& program, const std::vector<std::string>& args) {
  std::string cmd = quote(program);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>&1";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

Result dbftool(const std::vector<std::string>& args) { return run(DBFTOOL_PATH, args); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void spit(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}
void poke32le(std::string* s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t peek32le(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Where field `name` starts in a record.
std::size_t notesAt(const dbfcheck::RawHeader& h, const char* name) {
  std::size_t at = 1;
  for (const auto& f : h.fields) {
    if (f.name == name) return at;
    at += f.length;
  }
  return 0;
}

class DbftoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dbftool_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Copies a read-only fixture table into the temporary folder.
  std::string fixture(const std::string& name) {
    fs::path src = fs::path(LUMIVEL_FIXTURES_DIR) / "outside-engine";
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
      fs::copy_file(src / (name + ext), dir_ / (name + ext), fs::copy_options::overwrite_existing);
      fs::permissions(dir_ / (name + ext), fs::perms::owner_write, fs::perm_options::add);
    }
    return (dir_ / (name + ".dbf")).string();
  }

  // A table of our own: every field type, memos, deleted records, tags.
  std::string ownTable(const std::string& name = "own", int records = 60) {
    std::string path = (dir_ / (name + ".dbf")).string();
    std::vector<xbase::FieldDef> fields = {
        {"NAME", FieldType::Character, 10, 0, 0}, {"AMOUNT", FieldType::Numeric, 10, 2, 0},
        {"PRICE", FieldType::Currency, 8, 4, 0},  {"QTY", FieldType::Integer, 4, 0, 0},
        {"FLAG", FieldType::Logical, 1, 0, 0},    {"BORN", FieldType::Date, 8, 0, 0},
        {"NOTES", FieldType::Memo, 4, 0, 0},      {"MORE", FieldType::Memo, 4, 0, 0}};
    std::vector<xbase::TagDef> tags = {{"NAME", "NAME", "", false},
                                       {"UNAME", "UPPER(NAME)", "", false},
                                       {"AMOUNT", "AMOUNT", "", false},
                                       {"DSN", "DTOS(BORN)+NAME", "", false}};
    EXPECT_TRUE(Table::create(path, fields, tags).ok());
    std::unique_ptr<Table> t;
    xbase::Status s = Table::open(path, xbase::OpenMode::Exclusive, &t);
    EXPECT_TRUE(s.ok()) << s.toString();
    if (!t) return path;
    for (int i = 1; i <= records; ++i) {
      EXPECT_TRUE(t->appendBlank().ok());
      MUST(t->replace("NAME", Value(std::string(i % 7 ? "name" : "Name") + std::to_string(i * 37 % 101))));
      MUST(t->replace("AMOUNT", Value((i - 30) * 12.25)));
      MUST(t->replace("PRICE", Value(xbase::Currency{i * 12345})));
      MUST(t->replace("QTY", Value(std::int32_t(i * 3))));
      MUST(t->replace("FLAG", Value(i % 2 == 0)));
      if (i % 5) MUST(t->replace("BORN", Value(xbase::Date::fromYmd(1950 + i, 1 + i % 12, 1 + i % 28))));
      if (i % 3) MUST(t->replace("NOTES", Value(std::string(static_cast<std::size_t>(i * 11), 'x') + "\r\nend")));
      if (i % 4 == 0) MUST(t->replace("MORE", Value(std::string("more, \"quoted\" text ") + std::to_string(i))));
      if (i % 9 == 0) MUST(t->markDeleted());
    }
    EXPECT_TRUE(t->flush().ok());
    return path;
  }

  fs::path dir_;
};

TEST_F(DbftoolTest, VerifyPassesOnOutsideEngineFixtures) {
  for (const char* name : {"types", "objects"}) {
    Result r = dbftool({"verify", fixture(name)});
    EXPECT_EQ(r.rc, 0) << name << ":\n" << r.out;
    EXPECT_NE(r.out.find(": ok"), std::string::npos) << r.out;
  }
}

TEST_F(DbftoolTest, VerifyPassesOnOurTablesAndAfterPackAndReindex) {
  std::string path = ownTable();
  Result r = dbftool({"verify", path});
  EXPECT_EQ(r.rc, 0) << r.out;

  r = dbftool({"pack", path});
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("removed 6 deleted records, 54 remain"), std::string::npos) << r.out;
  r = dbftool({"verify", path});
  EXPECT_EQ(r.rc, 0) << r.out;

  r = dbftool({"reindex", path});
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("rebuilt 4 tags over 54 records"), std::string::npos) << r.out;
  r = dbftool({"verify", path});
  EXPECT_EQ(r.rc, 0) << r.out;

  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(path, xbase::OpenMode::ReadOnly, &t).ok());
  EXPECT_EQ(t->recordCount(), 54u);
}

// An index whose header is lost, or that is gone, is built anew from the
// table alone: with the tags still readable in the damaged file, or with
// those named on the command line. The table and memo file stay as they
// were, and what cannot be done is said, with nothing changed.
TEST_F(DbftoolTest, ReindexBuildsALostIndexFromTheTableAlone) {
  const std::string path = ownTable();
  const fs::path cdx = dir_ / "own.cdx", fpt = dir_ / "own.fpt";
  const std::string dbfBefore = slurp(path), fptBefore = slurp(fpt), cdxWhole = slurp(cdx);
  std::vector<xbase::TagDef> tagsBefore;
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(path, xbase::OpenMode::ReadOnly, &t).ok());
    tagsBefore = t->tags();
  }
  auto tagsNow = [&] {
    std::unique_ptr<Table> t;
    xbase::Status s = Table::open(path, xbase::OpenMode::Exclusive, &t);
    EXPECT_TRUE(s.ok()) << s.toString();
    std::vector<std::string> out;
    if (t) {
      EXPECT_EQ(t->mode(), xbase::OpenMode::Exclusive);
      for (const auto& tag : t->tags()) out.push_back(tag.name + "=" + tag.expression);
    }
    return out;
  };
  auto expectUntouchedTable = [&] {
    EXPECT_EQ(slurp(path), dbfBefore);
    EXPECT_EQ(slurp(fpt), fptBefore);
  };

  // The file header zeroed: the tags come from the directory and tag headers.
  std::string damaged = cdxWhole;
  std::fill(damaged.begin(), damaged.begin() + 512, '\0');
  spit(cdx, damaged);
  std::unique_ptr<Table> refused;
  ASSERT_TRUE(Table::open(path, xbase::OpenMode::Exclusive, &refused).is(xbase::Err::IndexDamaged));
  Result r = dbftool({"reindex", path});
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("tags read from the damaged index"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("built a new index with 4 tags"), std::string::npos) << r.out;
  std::vector<std::string> want;
  for (const auto& tag : tagsBefore) want.push_back(tag.name + "=" + tag.expression);
  EXPECT_EQ(tagsNow(), want);
  r = dbftool({"verify", path});
  EXPECT_EQ(r.rc, 0) << r.out;
  expectUntouchedTable();

  // Header and directory lost: nothing tells the tags' names, so they must
  // be named; a name whose expression the table cannot make changes nothing.
  damaged = cdxWhole;
  std::fill(damaged.begin(), damaged.begin() + 1536, '\0');
  spit(cdx, damaged);
  r = dbftool({"reindex", path});
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_NE(r.out.find("--tag NAME=EXPR"), std::string::npos) << r.out;
  r = dbftool({"reindex", path, "--tag", "NAME=NAME", "--tag", "BAD=NOSUCHFIELD"});
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_NE(r.out.find("NOSUCHFIELD"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(cdx), damaged);
  expectUntouchedTable();

  // The index gone altogether: the table opens read-only until it is built
  // again with the named tags.
  fs::remove(cdx);
  r = dbftool({"reindex", path});
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_NE(r.out.find("missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--tag NAME=EXPR"), std::string::npos) << r.out;
  r = dbftool({"reindex", path, "--tag", "NAME=NAME", "--tag", "UNAME=UPPER(NAME)"});
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("2 tags (NAME, UNAME) over 60 records"), std::string::npos) << r.out;
  EXPECT_EQ(tagsNow(), (std::vector<std::string>{"NAME=NAME", "UNAME=UPPER(NAME)"}));
  r = dbftool({"verify", path});
  EXPECT_EQ(r.rc, 0) << r.out;
  expectUntouchedTable();
}

// Index files of another program keep a table read-only until reindex
// builds a structural index: from the named tags, or, for a table that has
// one, from its own tags. The other files are set aside, and said so.
TEST_F(DbftoolTest, ReindexSetsOtherProgramsIndexFilesAside) {
  const std::string path = ownTable("stock", 12);
  const fs::path cdx = dir_ / "stock.cdx";
  std::string ntx(1024, '\0');
  ntx[0] = 6;
  ntx.replace(22, 4, "NAME");
  auto writable = [&] {
    std::unique_ptr<Table> t;
    EXPECT_TRUE(Table::open(path, xbase::OpenMode::Exclusive, &t).ok());
    return t && t->mode() == xbase::OpenMode::Exclusive;
  };

  // With its own index: the tags stay as they are, rebuilt.
  spit(dir_ / "STOCK.IDX", "idx");
  ASSERT_FALSE(writable());
  Result r = dbftool({"reindex", path});
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("set aside the index file of another program, which is not kept up to date here, as "
                       "STOCK.IDX.old"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rebuilt 4 tags over 12 records"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(dir_ / "STOCK.IDX.old"), "idx");
  EXPECT_TRUE(writable());

  // Without one, the tags must be named; until then nothing moves.
  fs::remove(cdx);
  std::string header = slurp(path);
  header[28] = static_cast<char>(header[28] & ~0x01);  // no structural index
  spit(path, header);
  spit(dir_ / "byname.ntx", ntx);
  r = dbftool({"reindex", path});
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_NE(r.out.find("index files of another program (byname.ntx) and no structural index"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("--tag NAME=EXPR"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(dir_ / "byname.ntx"), ntx);
  r = dbftool({"reindex", path, "--tag", "NAME=NAME"});
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("built a new index with 1 tag (NAME) over 12 records"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("as byname.ntx.old"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "byname.ntx"));
  EXPECT_EQ(slurp(dir_ / "byname.ntx.old"), ntx);
  EXPECT_TRUE(writable());
  r = dbftool({"verify", path});
  EXPECT_EQ(r.rc, 0) << r.out;
}

// Each case damages a freshly written table one way; verify must name it.
TEST_F(DbftoolTest, VerifyFindsDamage) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& dbf, const dbfcheck::RawHeader& h);
    const char* expect;
  };
  const Case cases[] = {
      {"memo pointer past the end",
       [](const fs::path& dbf, const dbfcheck::RawHeader& h) {
         std::string s = slurp(dbf);
         poke32le(&s, h.headerLength + 1 * h.recordLength + notesAt(h, "NOTES"), 0x00FFFFFF);
         spit(dbf, s);
       },
       "record 2 field NOTES: memo block 16777215 is past the end"},
      {"memo pointer inside the memo header",
       [](const fs::path& dbf, const dbfcheck::RawHeader& h) {
         std::string s = slurp(dbf);
         poke32le(&s, h.headerLength + notesAt(h, "NOTES"), 3);
         spit(dbf, s);
       },
       "record 1 field NOTES: memo block 3 lies inside the memo header"},
      {"memo block header length too large",
       [](const fs::path& dbf, const dbfcheck::RawHeader& h) {
         std::string s = slurp(dbf);
         std::uint32_t block = peek32le(s, h.headerLength + notesAt(h, "NOTES"));
         fs::path fptPath = fs::path(dbf).replace_extension(".fpt");
         std::string fpt = slurp(fptPath);
         std::size_t blockSize = (static_cast<unsigned char>(fpt[6]) << 8) | static_cast<unsigned char>(fpt[7]);
         std::size_t at = block * blockSize + 4;
         for (int i = 0; i < 4; ++i) fpt[at + i] = "\x7F\xFF\xFF\xF0"[i];
         spit(fptPath, fpt);
       },
       "record 1 field NOTES: memo at block"},
      {"two records sharing a memo",
       [](const fs::path& dbf, const dbfcheck::RawHeader& h) {
         std::string s = slurp(dbf);
         std::size_t first = h.headerLength + notesAt(h, "NOTES");
         poke32le(&s, first + h.recordLength, peek32le(s, first));
         spit(dbf, s);
       },
       "use the same memo blocks"},
      {"next free memo block far past the end",
       [](const fs::path& dbf, const dbfcheck::RawHeader&) {
         fs::path fptPath = fs::path(dbf).replace_extension(".fpt");
         std::string fpt = slurp(fptPath);
         for (int i = 0; i < 4; ++i) fpt[i] = "\x08\xD7\xD7\xD7"[i];
         spit(fptPath, fpt);
       },
       "memo: next free block 148363223 is past the end of the file"},
      {"truncated file",
       [](const fs::path& dbf, const dbfcheck::RawHeader& h) {
         fs::resize_file(dbf, h.headerLength + 20 * h.recordLength + h.recordLength / 2);
       },
       "room for 20 whole records: the file is truncated"},
      {"record count larger than the file",
       [](const fs::path& dbf, const dbfcheck::RawHeader& h) {
         std::string s = slurp(dbf);
         poke32le(&s, 4, h.recordCount + 50);
         spit(dbf, s);
       },
       "header says 110 records"},
      {"record length not the fields' total",
       [](const fs::path& dbf, const dbfcheck::RawHeader& h) {
         std::string s = slurp(dbf);
         s[10] = static_cast<char>((h.recordLength + 3) & 0xFF);
         s[11] = static_cast<char>((h.recordLength + 3) >> 8);
         spit(dbf, s);
       },
       "differs from the fields' total"},
      {"structural index missing",
       [](const fs::path& dbf, const dbfcheck::RawHeader&) {
         fs::remove(fs::path(dbf).replace_extension(".cdx"));
       },
       "its .cdx file is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = ownTable("damaged");
    Result before = dbftool({"verify", path});
    ASSERT_EQ(before.rc, 0) << before.out;
    dbfcheck::RawHeader h;
    ASSERT_TRUE(dbfcheck::readHeader(path, &h).ok());
    ASSERT_EQ(h.recordCount, 60u);
    c.damage(path, h);
    Result r = dbftool({"verify", path});
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("problem"), std::string::npos) << r.out;
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::remove(dir_ / (std::string("damaged") + ext));
  }
}

// Many pointers to one memo: every pair is named in record order, each memo
// by its own record and field, and the list stops at 20 with a count.
TEST_F(DbftoolTest, VerifyNamesEverySharedMemoInRecordOrder) {
  std::string path = ownTable("shared");
  dbfcheck::RawHeader h;
  ASSERT_TRUE(dbfcheck::readHeader(path, &h).ok());
  std::string s = slurp(path);
  auto at = [&](int recno, const char* field) {
    return h.headerLength + (recno - 1) * h.recordLength + notesAt(h, field);
  };
  std::uint32_t block = peek32le(s, at(1, "NOTES"));
  ASSERT_NE(block, 0u);
  std::vector<std::string> users = {"record 1 field NOTES"};
  for (int recno = 2; recno <= 25; ++recno) {
    poke32le(&s, at(recno, "NOTES"), block);
    users.push_back("record " + std::to_string(recno) + " field NOTES");
    if (recno == 3) {
      poke32le(&s, at(recno, "MORE"), block);
      users.push_back("record 3 field MORE");
    }
  }
  spit(path, s);

  Result r = dbftool({"verify", path});
  EXPECT_EQ(r.rc, 1) << r.out;
  std::size_t pos = 0;
  for (std::size_t i = 1; i <= 20; ++i) {
    std::string want = "memo: " + users[i - 1] + " and " + users[i] +
                       " use the same memo blocks (from block " + std::to_string(block) + ")";
    std::size_t found = r.out.find(want, pos);
    ASSERT_NE(found, std::string::npos) << want << "\n" << r.out;
    pos = found + want.size();
  }
  EXPECT_NE(r.out.find("... and 5 more shared memo blocks", pos), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(users[21] + " and", 0), std::string::npos) << r.out;
}

// Swapping the first and last key of a one-leaf tag puts it out of order.
TEST_F(DbftoolTest, VerifyFindsOutOfOrderTag) {
  std::string path = (dir_ / "order.dbf").string();
  ASSERT_TRUE(Table::create(path, {{"CODE", FieldType::Character, 10, 0, 0}},
                            {{"CODE", "CODE", "", false}})
                  .ok());
  const std::vector<std::string> codes = {"AQWERTYUIO", "HQWERTYUIO", "MQWERTYUIO", "ZQWERTYUIO"};
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(path, xbase::OpenMode::Exclusive, &t).ok());
    for (const auto& c : codes) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("CODE", Value(c)).ok());
    }
  }
  ASSERT_EQ(dbftool({"verify", path}).rc, 0);

  fs::path cdx = dir_ / "order.cdx";
  std::string s = slurp(cdx);
  std::size_t a = s.find(codes.front()), z = s.find(codes.back());
  ASSERT_NE(a, std::string::npos) << "first key not stored whole in the leaf";
  ASSERT_NE(z, std::string::npos) << "last key not stored whole in the leaf";
  ASSERT_EQ(s.find(codes.front(), a + 1), std::string::npos);
  ASSERT_EQ(s.find(codes.back(), z + 1), std::string::npos);
  s.replace(a, 10, codes.back());
  s.replace(z, 10, codes.front());
  spit(cdx, s);

  Result r = dbftool({"verify", path});
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_NE(r.out.find("index: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CODE"), std::string::npos) << r.out;
}

// A CSV reader just good enough for dump's output: quotes, doubled quotes,
// line breaks inside quoted values.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false, inQuotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        cell += c;
      }
    } else if (c == '"' && cell.empty() && !quoted) {
      inQuotes = quoted = true;
    } else if (c == ',') {
      rows.back().push_back(cell);
      cell.clear();
      quoted = false;
    } else if (c == '\n') {
      rows.back().push_back(cell);
      cell.clear();
      quoted = false;
      rows.emplace_back();
    } else {
      cell += c;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

TEST_F(DbftoolTest, DumpOfTypesFixtureMatchesTheOtherEngine) {
  Result r = dbftool({"dump", fixture("types")});
  ASSERT_EQ(r.rc, 0) << r.out;
  auto rows = parseCsv(r.out);

  std::ifstream in(fs::path(LUMIVEL_FIXTURES_DIR) / "outside-engine" / "types.expected.txt");
  std::vector<char> types;  // per field, as the expected file names them
  std::string line;
  int records = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word == "field") {
      std::string name, type;
      ls >> name >> type;
      types.push_back(type[0]);
      continue;
    }
    if (word != "rec") continue;
    ++records;
    int recno;
    std::string flag;
    ls >> recno >> flag;
    std::vector<std::string> want;
    std::string rest = line.substr(line.find('|') + 1);
    for (std::size_t at; (at = rest.find(" | ")) != std::string::npos; rest.erase(0, at + 3))
      want.push_back(trim(rest.substr(0, at)));
    want.push_back(trim(rest));

    ASSERT_LT(static_cast<std::size_t>(recno), rows.size());
    const auto& got = rows[recno];
    ASSERT_EQ(got.size(), want.size() + 1) << "record " << recno;
    EXPECT_EQ(got[0], flag == "*" ? "T" : "F") << "record " << recno;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (types[i] == 'M') {
        std::size_t colon = want[i].find(':');
        std::size_t len = std::stoul(want[i].substr(0, colon));
        EXPECT_EQ(got[i + 1].size(), len) << "record " << recno << " field " << i;
        EXPECT_EQ(got[i + 1].substr(0, 40), want[i].substr(colon + 1)) << "record " << recno;
      } else {
        EXPECT_EQ(got[i + 1], want[i]) << "record " << recno << " field " << i;
      }
    }
  }
  EXPECT_EQ(records, 40);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0][0], "_DELETED");
  EXPECT_EQ(rows[0][1], "NAME");
  EXPECT_EQ(rows.size(), 41u);
}

TEST_F(DbftoolTest, DumpKeepsCommasQuotesAndLineBreaksInMemos) {
  std::string path = ownTable("csv", 8);
  Result r = dbftool({"dump", path});
  ASSERT_EQ(r.rc, 0) << r.out;
  auto rows = parseCsv(r.out);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[4][7], std::string(44, 'x') + "\r\nend");
  EXPECT_EQ(rows[4][8], "more, \"quoted\" text 4");
  EXPECT_EQ(rows[8][8], "more, \"quoted\" text 8");
  EXPECT_EQ(rows[3][7], "");  // record 3 has no notes
}

// Tables of other programs in other code pages: dump writes their text as
// UTF-8, read in the code page the header names, as python3-dbfread reads
// it (which has no Mazovia).
TEST_F(DbftoolTest, DumpReadsTextInTheTablesCodePage) {
  struct Case { unsigned char mark; const char* bytes; const char* utf8; const char* info; };
  const Case cases[] = {
      {0xC9, "\xE0\xEC\xE1\xF3\xEB\xE0\xF2\xEE\xF0\xED\xEE", "амбулаторно", "0xC9 (cp1251)"},
      {0x7A, "\xD6\xD0\xCE\xC4", "中文", "0x7A (cp936)"},
      {0x02, "caf\x82", "café", "0x02 (cp850)"},
      {0x69, "\x86\x92\xA4 \x8F", "ąłń Ą", "0x69 (mazovia)"},
      {0x7C, "\xA1\xD2\xC3", "การ", "0x7C (cp874)"},
      {0x03, "\x80 caf\xE9", "€ café", "0x03 (cp1252)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    const std::string path = (dir_ / "page.dbf").string();
    MUST(xbase::Table::create(path, {{"NAME", xbase::FieldType::Character, 12}, {"NOTE", xbase::FieldType::Memo}}));
    {
      std::unique_ptr<xbase::Table> t;
      MUST(xbase::Table::open(path, xbase::OpenMode::Exclusive, &t));
      MUST(t->appendBlank());
      MUST(t->replace("NAME", std::string(c.bytes)));
      MUST(t->replace("NOTE", std::string(c.bytes)));
    }
    std::string d = slurp(path);
    d[29] = static_cast<char>(c.mark);
    spit(path, d);
    Result r = dbftool({"dump", path});
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out, "_DELETED,NAME,NOTE\nF," + std::string(c.utf8) + "," + c.utf8 + "\n");
    Result i = dbftool({"info", path});
    EXPECT_NE(i.out.find(std::string("code page  ") + c.info), std::string::npos) << i.out;
    if (c.mark == 0x69 || !fs::exists("/usr/bin/python3")) continue;
    Result py = run("/usr/bin/python3", {"-c",
                                         "import sys, dbfread\n"
                                         "for r in dbfread.DBF(sys.argv[1]): print(r['NAME'] + ',' + r['NOTE'])\n",
                                         path});
    EXPECT_EQ(py.out, std::string(c.utf8) + "," + c.utf8 + "\n");
  }
}

TEST_F(DbftoolTest, DumpReportsADamagedMemoAndGoesOn) {
  std::string path = ownTable("memo", 6);
  dbfcheck::RawHeader h;
  ASSERT_TRUE(dbfcheck::readHeader(path, &h).ok());
  std::string s = slurp(path);
  poke32le(&s, h.headerLength + 1 * h.recordLength + notesAt(h, "NOTES"), 0x00FFFFFF);
  spit(path, s);
  Result r = dbftool({"dump", path});
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_NE(r.out.find("record 2 field NOTES"), std::string::npos) << r.out;
  // Every record is still dumped.
  EXPECT_NE(r.out.find("\nF,name74,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::string(55, 'x')), std::string::npos) << r.out;
}

// Without its .cdx or .fpt a table is still looked into: info and dump warn
// and show what is there, verify names what is missing.
TEST_F(DbftoolTest, MissingIndexOrMemoFileIsAWarningForInfoAndDumpAndAProblemForVerify) {
  struct Case {
    const char* ext;
    const char* warning;
    int dumpRc;  // memos that cannot be read make the dump incomplete
  };
  for (const Case& c : {Case{".cdx", "Structural index file missing.cdx is missing", 0},
                        Case{".fpt", "Memo file missing.fpt is missing", 1}}) {
    SCOPED_TRACE(c.ext);
    std::string path = ownTable("missing", 12);
    fs::remove(fs::path(path).replace_extension(c.ext));
    Result info = dbftool({"info", path});
    EXPECT_EQ(info.rc, 0) << info.out;
    EXPECT_NE(info.out.find("warning    " + std::string(c.warning)), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("records    12"), std::string::npos) << info.out;
    Result dump = dbftool({"dump", path});
    EXPECT_EQ(dump.rc, c.dumpRc) << dump.out;
    EXPECT_NE(dump.out.find(c.warning), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("\nF,name74,"), std::string::npos) << dump.out;
    if (c.dumpRc) {
      EXPECT_EQ(dump.out.find("record 2 field"), std::string::npos) << "said once, not per record\n" << dump.out;
    } else {
      EXPECT_NE(dump.out.find(std::string(22, 'x')), std::string::npos) << dump.out;
    }
    Result verify = dbftool({"verify", path});
    EXPECT_EQ(verify.rc, 1) << verify.out;
    EXPECT_NE(verify.out.find(std::string("its ") + c.ext + " file is missing"), std::string::npos) << verify.out;
    EXPECT_EQ(verify.out.find("refuses to open"), std::string::npos) << verify.out;
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

TEST_F(DbftoolTest, InfoListsTagsWithExpressions) {
  Result r = dbftool({"info", fixture("objects")});
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("records    300"), std::string::npos) << r.out;
  std::size_t tagsAt = r.out.find("tags       7");
  ASSERT_NE(tagsAt, std::string::npos) << r.out;
  const std::map<std::string, std::string> tags = {
      {"ID", "ID"}, {"ID_OWN", "UPPER(ID_OWN)"}, {"CATEGORY", "CATEGORY"}, {"CATSUB", "CATEGORY+SUBCAT"},
      {"SERIALNO", "SERIALNO"}, {"VALUE", "VALUE"}, {"APP_ID", "APP_ID"}};
  for (const auto& [name, expr] : tags) {
    char want[64];
    std::snprintf(want, sizeof want, "  %-10s ", name.c_str());
    std::size_t at = r.out.find(want, tagsAt);
    ASSERT_NE(at, std::string::npos) << name << "\n" << r.out;
    std::string rest = r.out.substr(at + 13, r.out.find('\n', at) - at - 13);
    // The expression as the other engine spelled it, case aside.
    std::string upper;
    for (char c : rest) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper, expr) << name;
  }
  EXPECT_NE(r.out.find("VIDEO"), std::string::npos);
}

// Whatever the command, something that is not a table gets a clear message,
// exit status 1, and is left as it was.
TEST_F(DbftoolTest, NotATable) {
  spit(dir_ / "notes.txt", "Shopping list\nmilk\nbread\n");
  spit(dir_ / "digits.txt", "0123456789 looks like a version byte, but is only text in a file\n");
  spit(dir_ / "empty.dbf", "");
  fs::create_directory(dir_ / "folder.dbf");
  struct Case {
    std::string path, expect;
  };
  const Case cases[] = {{(dir_ / "notes.txt").string(), "Not a table"},
                        {(dir_ / "digits.txt").string(), "Not a table"},
                        {(dir_ / "empty.dbf").string(), "the file is empty"},
                        {(dir_ / "folder.dbf").string(), "folder"},
                        {(dir_ / "missing.dbf").string(), "does not exist"}};
  for (const Case& c : cases) {
    std::string before = fs::is_regular_file(c.path) ? slurp(c.path) : "";
    for (const char* cmd : {"info", "dump", "verify", "reindex", "pack"}) {
      Result r = dbftool({cmd, c.path});
      EXPECT_EQ(r.rc, 1) << cmd << " " << c.path << "\n" << r.out;
      EXPECT_NE(r.out.find(c.expect), std::string::npos) << cmd << " " << c.path << "\n" << r.out;
      EXPECT_NE(r.out.find(c.path), std::string::npos) << r.out;
    }
    if (fs::is_regular_file(c.path)) {
      EXPECT_EQ(slurp(c.path), before) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing.dbf"));
}

TEST_F(DbftoolTest, UsageOnBadArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"verify"}, {"frobnicate", "x.dbf"}, {"dump", "a.dbf", "b.dbf"},
        {"reindex", "a.dbf", "--tag"}, {"reindex", "a.dbf", "--tag", "NOEXPR"}, {"verify", "a.dbf", "--tag", "A=B"}}) {
    Result r = dbftool(args);
    EXPECT_EQ(r.rc, 2) << r.out;
    EXPECT_NE(r.out.find("usage: dbftool COMMAND FILE"), std::string::npos) << r.out;
  }
  Result help = dbftool({"--help"});
  EXPECT_EQ(help.rc, 0);
  EXPECT_NE(help.out.find("verify FILE"), std::string::npos);
}

#ifdef XBASE_BENCH_PATH
TEST_F(DbftoolTest, BenchTableVerifies) {
  fs::path keep = dir_ / "bench";
  Result b = run(XBASE_BENCH_PATH, {"2000", "--keep", keep.string()});
  ASSERT_EQ(b.rc, 0) << b.out;
  b.out.insert(0, "\n");
  for (const char* step : {"append ", "index_total ", "seek_id_1000 ", "scan_memo_silver ",
                           "replace_memo_and_key_1000_shared ", "append_1000_shared_indexed ",
                           "delete_10pct ", "pack ", "peak_rss_mb ", "baseline_memread_scan ",
                           "baseline_file_read "})
    EXPECT_NE(b.out.find(std::string("\n") + step), std::string::npos) << step << "\n" << b.out;
  std::string table = (keep / "objects.dbf").string();
  Result v = dbftool({"verify", table});
  EXPECT_EQ(v.rc, 0) << v.out;
  Result i = dbftool({"info", table});
  EXPECT_NE(i.out.find("tags       7"), std::string::npos) << i.out;
  // 2,000 + 1,000 appended, every tenth of them packed away.
  EXPECT_NE(i.out.find("records    2700"), std::string::npos) << i.out;

  // An outside reader sees the same records and reads every memo.
  if (fs::exists("/usr/bin/python3")) {
    Result py = run("/usr/bin/python3",
                    {"-c",
                     "import sys, dbfread\n"
                     "t = dbfread.DBF(sys.argv[1], load=True)\n"
                     "memo = sum(len(r['DESCRIPTIO'] or '') for r in t.records)\n"
                     "print(len(t.records), len(t.deleted), memo > 0)\n",
                     table});
    EXPECT_EQ(py.rc, 0) << py.out;
    EXPECT_EQ(py.out, "2700 0 True\n");
  }
}
#endif

}  // namespace
