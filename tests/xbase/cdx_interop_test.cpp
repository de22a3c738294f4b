// Indexes we write, read back by another xBase reader (Perl's XBase::Index
// from libdbd-xbase-perl): every tag, every key, in our order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "cdx_support.h"
#include "keys.h"

using namespace xbase;
using namespace xbase_test;

namespace {

const std::string kScript = std::string(LUMIVEL_SOURCE_DIR) + "/tests/xbase/interop/cdx_dump.pl";

bool runCommand(const std::string& cmd, std::string* out) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  return ::pclose(p) == 0;
}

std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// tag name -> (key, recno) in the order the other reader walks them.
using Listing = std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>>;

Listing perlListing(const std::string& cdx) {
  std::string out;
  EXPECT_TRUE(runCommand("perl '" + kScript + "' '" + cdx + "' 2>&1", &out)) << out;
  Listing l;
  std::istringstream in(out);
  std::string line, tag;
  while (std::getline(in, line)) {
    if (line.rfind("tag ", 0) == 0) {
      tag = line.substr(4);
      l[tag];
      continue;
    }
    // "<hex> <recno>"; the hex is empty for a key that is all filler.
    std::size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    l[tag].emplace_back(unhex(line.substr(0, sp)),
                        static_cast<std::uint32_t>(std::stoul(line.substr(sp + 1))));
  }
  return l;
}

TEST(CdxInterop, PerlXBaseIndexReadsEveryTagWeWriteInOurOrder) {
  if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "libdbd-xbase-perl is not installed";
  TempDir dir;
  RawTable t;
  t.addField("NAME", FieldType::Character, 30);
  t.addField("CAT", FieldType::Character, 12);
  t.addField("AMOUNT", FieldType::Numeric, 10, 2);
  t.addField("QTY", FieldType::Integer, 4);
  t.addField("BORN", FieldType::Date, 8);
  t.addField("FLAG", FieldType::Logical, 1);
  std::mt19937 rng(21);
  for (int i = 0; i < 3000; ++i) {
    std::string r = t.blank();
    std::string name = "n";
    for (int j = static_cast<int>(rng() % 25); j > 0; --j) name += static_cast<char>('a' + rng() % 5);
    t.put(&r, "NAME", i % 13 ? name : "");
    t.put(&r, "CAT", i % 3 ? "Coins" : "coins");
    t.putNumber(&r, "AMOUNT", (static_cast<int>(rng() % 20000) - 10000) / 100.0);
    t.putLE(&r, "QTY", static_cast<std::uint32_t>(static_cast<std::int32_t>(rng() % 200) - 100), 4);
    if (i % 9) t.put(&r, "BORN", keys::dtos(2440000 + static_cast<std::int32_t>(rng() % 20000)));
    t.put(&r, "FLAG", i % 2 ? "T" : "F");
    if (i % 11 == 0) r[0] = '*';
    t.records.push_back(r);
  }
  std::vector<TagDef> tags = {{"NAME", "NAME", "", false},       {"UNAME", "UPPER(NAME)", "", false},
                              {"CATNAME", "CAT+NAME", "", false}, {"AMOUNT", "AMOUNT", "", false},
                              {"QTY", "QTY", "", false},         {"BORN", "BORN", "", false},
                              {"FLAG", "FLAG", "", false},       {"DNAME", "DTOS(BORN)+NAME", "", false}};
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::create(dir.file("t.cdx"), t.layout, tags, t.walker(), &ix).ok());
  // Half of the tree grown by inserts and moves rather than the bulk build.
  for (std::uint32_t r = 1; r <= 1500; ++r) {
    std::string old = t.records[r - 1];
    t.put(&t.records[r - 1], "NAME", "moved" + std::to_string(rng() % 500));
    ASSERT_TRUE(ix->update(r, reinterpret_cast<const std::uint8_t*>(old.data()), t.raw(r)).ok());
  }
  for (int i = 0; i < 1500; ++i) {
    t.records.push_back(t.records[rng() % t.records.size()]);
    auto n = static_cast<std::uint32_t>(t.records.size());
    ASSERT_TRUE(ix->insert(n, t.raw(n)).ok());
  }

  Listing theirs = perlListing(dir.file("t.cdx"));
  ASSERT_EQ(theirs.size(), tags.size());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const int tag = static_cast<int>(i);
    const char fill = ix->keyType(tag) == FieldType::Character ? ' ' : '\0';
    std::vector<std::string> ourKeys;
    std::vector<std::uint32_t> ourRecs = tagOrder(*ix, tag, &ourKeys);
    ASSERT_EQ(ourRecs.size(), t.records.size()) << tags[i].name;
    const auto& list = theirs[tags[i].name];
    ASSERT_EQ(list.size(), ourRecs.size()) << tags[i].name;
    for (std::size_t j = 0; j < list.size(); ++j) {
      std::string k = list[j].first;
      k.resize(static_cast<std::size_t>(ix->keyLength(tag)), fill);
      ASSERT_EQ(k, ourKeys[j]) << tags[i].name << " entry " << j;
      ASSERT_EQ(list[j].second, ourRecs[j]) << tags[i].name << " entry " << j;
    }
  }
}

// The other engine's file after we added a tag to it (its tags' pages copied
// as they are, ours appended, the directory rewritten): the other reader
// finds every tag, reads the other engine's tags exactly as it read them in
// the original file (it rebuilds some of that engine's shared bytes as NULs,
// so they are compared with its own reading) and ours in our order. After a
// deleteTag every tag is written by us, and reads in our order.
TEST(CdxInterop, PerlXBaseIndexReadsAnotherEnginesFileAfterOurTagChanges) {
  if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "libdbd-xbase-perl is not installed";
  const std::string fixtures = std::string(LUMIVEL_FIXTURES_DIR) + "/outside-engine/";
  TempDir dir;
  RawTable t;
  ASSERT_TRUE(loadDbf(fixtures + "objects.dbf", &t));
  const std::string cdx = dir.file("objects.cdx");
  copyWritable(fixtures + "objects.cdx", cdx);
  const Listing original = perlListing(cdx);
  ASSERT_FALSE(original.empty());
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::open(cdx, t.layout, OpenMode::Exclusive, &ix).ok());
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step ? "after deleteTag" : "after addTag");
    if (step == 0) {
      ASSERT_TRUE(ix->addTag({"APPCAT", "UPPER(APP_ID)+CATEGORY", "", false}, t.walker()).ok());
    } else {
      ASSERT_TRUE(ix->deleteTag("CATEGORY").ok());
    }
    Listing theirs = perlListing(cdx);
    ASSERT_EQ(theirs.size(), original.size() + 1 - static_cast<std::size_t>(step));
    EXPECT_EQ(theirs.count("CATEGORY"), step ? 0u : 1u);
    for (const auto& [name, list] : theirs) {
      if (step == 0 && name != "APPCAT") {
        ASSERT_TRUE(original.count(name)) << name;
        EXPECT_TRUE(list == original.at(name)) << name;
        continue;
      }
      const int tag = ix->tagIndex(name);
      ASSERT_GE(tag, 0) << name;
      const char fill = ix->keyType(tag) == FieldType::Character ? ' ' : '\0';
      std::vector<std::string> ourKeys;
      std::vector<std::uint32_t> ourRecs = tagOrder(*ix, tag, &ourKeys);
      ASSERT_EQ(ourRecs.size(), t.records.size()) << name;
      ASSERT_EQ(list.size(), ourRecs.size()) << name;
      for (std::size_t j = 0; j < list.size(); ++j) {
        std::string k = list[j].first;
        k.resize(static_cast<std::size_t>(ix->keyLength(tag)), fill);
        ASSERT_EQ(k, ourKeys[j]) << name << " entry " << j;
        ASSERT_EQ(list[j].second, ourRecs[j]) << name << " entry " << j;
      }
    }
  }
}

}  // namespace
