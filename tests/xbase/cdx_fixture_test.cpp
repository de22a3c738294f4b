// Indexes written by another xBase engine: every tag read in the order that
// engine reports, seeks, and our own maintenance on top of its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cdx_support.h"
#include "expr.h"
#include "keys.h"

using namespace xbase;
using namespace xbase_test;

namespace {

const std::string kDir = std::string(LUMIVEL_FIXTURES_DIR) + "/outside-engine/";

struct Expected {
  std::vector<std::string> tagOrder;  // tag names as listed
  std::map<std::string, std::string> expr;
  std::map<std::string, std::vector<std::uint32_t>> order;
};

Expected readExpected(const std::string& base) {
  Expected e;
  std::ifstream in(kDir + base + ".expected.txt");
  std::string line, current;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word == "tag") {
      std::string key;
      ls >> current >> key;
      std::string rest;
      std::getline(ls, rest);
      e.tagOrder.push_back(current);
      e.expr[current] = rest.substr(rest.find_first_not_of(' '));
    } else if (word == "order") {
      std::uint32_t r;
      while (ls >> r) e.order[current].push_back(r);
    }
  }
  return e;
}

class OutsideFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(OutsideFixture, EveryTagReadsInTheOtherEnginesOrder) {
  const std::string base = GetParam();
  RawTable t;
  ASSERT_TRUE(loadDbf(kDir + base + ".dbf", &t));
  Expected want = readExpected(base);
  ASSERT_FALSE(want.tagOrder.empty());

  std::unique_ptr<CompoundIndex> ix;
  Status s = CompoundIndex::open(kDir + base + ".cdx", t.layout, OpenMode::ReadOnly, &ix);
  ASSERT_TRUE(s.ok()) << s.message();

  std::vector<std::string> names;
  for (const TagDef& d : ix->tags()) names.push_back(d.name);
  EXPECT_EQ(names, want.tagOrder);
  for (const TagDef& d : ix->tags()) EXPECT_EQ(d.expression, want.expr[d.name]) << d.name;

  for (const std::string& name : want.tagOrder) {
    int tag = ix->tagIndex(name);
    ASSERT_GE(tag, 0) << name;
    EXPECT_EQ(tagOrder(*ix, tag), want.order[name]) << "tag " << name;
    // Backwards gives the same list reversed.
    std::vector<std::uint32_t> back;
    auto c = ix->cursor(tag);
    for (Status st = c->last(); st.ok() && c->valid(); st = c->prev()) back.push_back(c->recno());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want.order[name]) << "tag " << name << " backwards";
  }

  // Our key encoding agrees with the other engine's for every record and tag
  // (character, N, Y, 8-byte I, D, T, L and concatenations).
  std::vector<std::string> findings;
  s = ix->verify(t.walker(), &findings);
  EXPECT_TRUE(s.ok()) << s.message();
  for (const auto& f : findings) ADD_FAILURE() << f;
}

TEST_P(OutsideFixture, SeekFindsEveryRecordsKeyAndMissesBetweenKeys) {
  const std::string base = GetParam();
  RawTable t;
  ASSERT_TRUE(loadDbf(kDir + base + ".dbf", &t));
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::open(kDir + base + ".cdx", t.layout, OpenMode::ReadOnly, &ix).ok());
  for (std::size_t tag = 0; tag < ix->tags().size(); ++tag) {
    const int ti = static_cast<int>(tag);
    auto c = ix->cursor(ti);
    for (std::uint32_t r = 1; r <= t.records.size(); ++r) {
      std::string k = ix->keyOf(ti, t.raw(r));
      bool exact = false;
      ASSERT_TRUE(c->seek(k, &exact).ok());
      ASSERT_TRUE(exact) << "tag " << tag << " record " << r;
      EXPECT_EQ(c->key(), k);
      // The first of equal keys: no earlier record with this key comes before.
      EXPECT_LE(c->recno(), r);
      ASSERT_TRUE(c->seekRecord(k, r).ok());
      ASSERT_TRUE(c->valid());
      EXPECT_EQ(c->recno(), r);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OutsideFixture, ::testing::Values("types", "objects"));

TEST(OutsideFixtureSeek, CharacterPrefixNumbersAndMisses) {
  RawTable t;
  ASSERT_TRUE(loadDbf(kDir + "types.dbf", &t));
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::open(kDir + "types.cdx", t.layout, OpenMode::ReadOnly, &ix).ok());
  bool exact = false;

  int uname = ix->tagIndex("uname");
  auto c = ix->cursor(uname);
  ASSERT_TRUE(c->seek(ix->seekKey(uname, std::string("KNAME")), &exact).ok());
  EXPECT_TRUE(exact);
  EXPECT_EQ(c->recno(), 34u);  // "Kname 34" sorts before "Kname 8"
  ASSERT_TRUE(c->next().ok());
  EXPECT_EQ(c->recno(), 8u);
  // A miss lands on the next higher key.
  ASSERT_TRUE(c->seek(ix->seekKey(uname, std::string("KZ")), &exact).ok());
  EXPECT_FALSE(exact);
  ASSERT_TRUE(c->valid());
  EXPECT_EQ(c->key().substr(0, 1), "L");
  // Past the last key: not valid.
  ASSERT_TRUE(c->seek(ix->seekKey(uname, std::string("ZZZ")), &exact).ok());
  EXPECT_FALSE(exact);
  EXPECT_FALSE(c->valid());

  int amount = ix->tagIndex("AMOUNT");
  c = ix->cursor(amount);
  ASSERT_TRUE(c->seek(ix->seekKey(amount, 137.25), &exact).ok());
  EXPECT_TRUE(exact);
  EXPECT_EQ(c->recno(), 21u);
  ASSERT_TRUE(c->seek(ix->seekKey(amount, 137.0), &exact).ok());
  EXPECT_FALSE(exact);
  EXPECT_EQ(c->recno(), 21u);

  int qty = ix->tagIndex("QTY");  // 8-byte keys written for an I field
  EXPECT_EQ(ix->keyLength(qty), 8);
  c = ix->cursor(qty);
  ASSERT_TRUE(c->seek(ix->seekKey(qty, std::int32_t{-4000}), &exact).ok());
  EXPECT_TRUE(exact);
  EXPECT_EQ(c->recno(), 21u);

  int born = ix->tagIndex("BORN");
  c = ix->cursor(born);
  ASSERT_TRUE(c->seek(ix->seekKey(born, Date{keys::julianFromYmd(1992, 9, 21)}), &exact).ok());
  EXPECT_TRUE(exact);
  EXPECT_EQ(c->recno(), 20u);
  ASSERT_TRUE(c->seek(ix->seekKey(born, std::string("19920921")), &exact).ok());
  EXPECT_TRUE(exact);
  EXPECT_EQ(c->recno(), 20u);

  int flag = ix->tagIndex("FLAG");
  c = ix->cursor(flag);
  ASSERT_TRUE(c->seek(ix->seekKey(flag, true), &exact).ok());
  EXPECT_TRUE(exact);
  EXPECT_EQ(c->recno(), 2u);
}

class OutsideFixtureWrite : public ::testing::TestWithParam<const char*> {};

TEST_P(OutsideFixtureWrite, OurInsertsAndUpdatesKeepTheirFileConsistent) {
  const std::string base = GetParam();
  TempDir dir;
  RawTable t;
  ASSERT_TRUE(loadDbf(kDir + base + ".dbf", &t));
  const std::string cdx = dir.file(base + ".cdx");
  copyWritable(kDir + base + ".cdx", cdx);
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::open(cdx, t.layout, OpenMode::Exclusive, &ix).ok());
  // Append copies of the records (equal keys join their run in record order;
  // the other engine's 8-byte integer keys get 8-byte keys from us too) ...
  const std::size_t n = t.records.size();
  for (std::size_t i = 0; i < 3 * n; ++i) {
    t.records.push_back(t.records[(i * 7) % n]);
    auto r = static_cast<std::uint32_t>(t.records.size());
    Status s = ix->insert(r, t.raw(r));
    ASSERT_TRUE(s.ok()) << s.message();
  }
  // ... then give some records the contents of others: every key moves.
  for (std::uint32_t r = 1; r <= n; r += 3) {
    std::string old = t.records[r - 1];
    t.records[r - 1] = t.records[(r * 13) % t.records.size()];
    ASSERT_TRUE(ix->update(r, reinterpret_cast<const std::uint8_t*>(old.data()), t.raw(r)).ok());
  }
  std::vector<std::string> findings;
  Status s = ix->verify(t.walker(), &findings);
  EXPECT_TRUE(s.ok()) << s.message();
  for (const auto& f : findings) ADD_FAILURE() << f;
  // Reopened, the file still reads in order from end to end.
  ix.reset();
  ASSERT_TRUE(CompoundIndex::open(cdx, t.layout, OpenMode::ReadOnly, &ix).ok());
  for (std::size_t tag = 0; tag < ix->tags().size(); ++tag)
    EXPECT_EQ(tagOrder(*ix, static_cast<int>(tag)).size(), t.records.size());
}

// Adding a tag to the other engine's file keeps its tags' pages: they still
// read in that engine's order, with the keys they had; the new tag is
// complete, and the file reopens with all of them.
TEST_P(OutsideFixtureWrite, AddedTagLeavesTheirTagsAsTheyWere) {
  const std::string base = GetParam();
  TempDir dir;
  RawTable t;
  ASSERT_TRUE(loadDbf(kDir + base + ".dbf", &t));
  Expected want = readExpected(base);
  const std::string cdx = dir.file(base + ".cdx");
  copyWritable(kDir + base + ".cdx", cdx);
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::open(cdx, t.layout, OpenMode::Exclusive, &ix).ok());
  std::map<std::string, std::vector<std::string>> keysBefore;
  for (const TagDef& d : ix->tags()) tagOrder(*ix, ix->tagIndex(d.name), &keysBefore[d.name]);

  const std::string expr = base == "types" ? "UPPER(NAME)+STR(QTY,6)" : "UPPER(APP_ID)";
  Status s = ix->addTag({"added", expr, "", false}, t.walker());
  ASSERT_TRUE(s.ok()) << s.message();

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "reopened" : "after addTag");
    ASSERT_EQ(ix->tags().size(), want.tagOrder.size() + 1);
    for (const std::string& name : want.tagOrder) {
      std::vector<std::string> keys;
      EXPECT_EQ(tagOrder(*ix, ix->tagIndex(name), &keys), want.order[name]) << name;
      EXPECT_EQ(keys, keysBefore[name]) << name;
    }
    const int added = ix->tagIndex("ADDED");
    ASSERT_GE(added, 0);
    std::vector<std::pair<std::string, std::uint32_t>> expected;
    for (std::uint32_t r = 1; r <= t.records.size(); ++r) expected.emplace_back(ix->keyOf(added, t.raw(r)), r);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> keys;
    std::vector<std::uint32_t> recs = tagOrder(*ix, added, &keys);
    ASSERT_EQ(recs.size(), expected.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(keys[i], expected[i].first);
      EXPECT_EQ(recs[i], expected[i].second);
    }
    std::vector<std::string> findings;
    s = ix->verify(t.walker(), &findings);
    EXPECT_TRUE(s.ok()) << s.message();
    for (const auto& f : findings) ADD_FAILURE() << f;
    ix.reset();
    ASSERT_TRUE(CompoundIndex::open(cdx, t.layout, OpenMode::ReadOnly, &ix).ok());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OutsideFixtureWrite, ::testing::Values("types", "objects"));

}  // namespace
