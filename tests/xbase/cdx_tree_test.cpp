// Our own compound indexes: bulk builds, incremental maintenance with splits,
// key moves, seeks, structure changes and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "cdx_support.h"
#include "keys.h"

using namespace xbase;
using namespace xbase_test;

namespace {

// A table with one field of most kinds and deterministic random contents.
RawTable makeTable(int n, unsigned seed, int nameWidth = 24) {
  RawTable t;
  t.addField("NAME", FieldType::Character, nameWidth);
  t.addField("CAT", FieldType::Character, 8);
  t.addField("AMOUNT", FieldType::Numeric, 10, 2);
  t.addField("QTY", FieldType::Integer, 4);
  t.addField("PRICE", FieldType::Currency, 8);
  t.addField("BORN", FieldType::Date, 8);
  t.addField("STAMP", FieldType::DateTime, 8);
  t.addField("FLAG", FieldType::Logical, 1);
  std::mt19937 rng(seed);
  const char* cats[] = {"Coins", "coins", "", "Stamps", "Art", "Books"};
  for (int i = 0; i < n; ++i) {
    std::string r = t.blank();
    std::string name;
    int len = static_cast<int>(rng() % static_cast<unsigned>(nameWidth));
    for (int j = 0; j < len; ++j) name += static_cast<char>('a' + rng() % 4);  // many shared prefixes
    t.put(&r, "NAME", name);
    t.put(&r, "CAT", cats[rng() % 6]);
    t.putNumber(&r, "AMOUNT", (static_cast<int>(rng() % 200001) - 100000) / 100.0);
    t.putLE(&r, "QTY", static_cast<std::uint32_t>(static_cast<std::int32_t>(rng() % 2001) - 1000), 4);
    t.putLE(&r, "PRICE", static_cast<std::uint64_t>(static_cast<std::int64_t>(rng() % 100000) - 50000), 8);
    if (rng() % 10) t.put(&r, "BORN", keys::dtos(2415021 + static_cast<std::int32_t>(rng() % 40000)));
    t.putLE(&r, "STAMP", (2451545 + rng() % 1000) | (static_cast<std::uint64_t>(rng() % 86400000) << 32), 8);
    t.put(&r, "FLAG", rng() % 2 ? "T" : "F");
    if (rng() % 7 == 0) r[0] = '*';  // deleted records keep their keys
    t.records.push_back(r);
  }
  return t;
}

const std::vector<TagDef> kTags = {
    {"NAME", "NAME", "", false},       {"UNAME", "UPPER(NAME)", "", false},
    {"CATNAME", "CAT+NAME", "", false}, {"AMOUNT", "AMOUNT", "", false},
    {"QTY", "QTY", "", false},         {"PRICE", "PRICE", "", false},
    {"BORN", "BORN", "", false},       {"STAMP", "STAMP", "", false},
    {"FLAG", "FLAG", "", false},       {"DNAME", "DTOS(BORN)+STR(QTY,6)", "", false},
};

// What a tag must hold: every record's (key, recno), sorted.
std::vector<std::pair<std::string, std::uint32_t>> expectedEntries(CompoundIndex& ix, int tag,
                                                                   const RawTable& t) {
  std::vector<std::pair<std::string, std::uint32_t>> v;
  for (std::uint32_t r = 1; r <= t.records.size(); ++r) v.emplace_back(ix.keyOf(tag, t.raw(r)), r);
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::pair<std::string, std::uint32_t>> actualEntries(CompoundIndex& ix, int tag) {
  std::vector<std::string> keys;
  std::vector<std::uint32_t> recs = tagOrder(ix, tag, &keys);
  std::vector<std::pair<std::string, std::uint32_t>> v;
  for (std::size_t i = 0; i < recs.size(); ++i) v.emplace_back(keys[i], recs[i]);
  return v;
}

void expectClean(CompoundIndex& ix, const RawTable& t) {
  std::vector<std::string> findings;
  Status s = ix.verify(t.walker(), &findings);
  EXPECT_TRUE(s.ok()) << s.message();
  for (const auto& f : findings) ADD_FAILURE() << f;
}

TEST(CdxBuild, BulkBuildAndShuffledInsertsGiveTheSameOrder) {
  TempDir dir;
  RawTable t = makeTable(3000, 1);
  std::unique_ptr<CompoundIndex> bulk, incr;
  Status s = CompoundIndex::create(dir.file("bulk.cdx"), t.layout, kTags, t.walker(), &bulk);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_TRUE(CompoundIndex::create(dir.file("incr.cdx"), t.layout, kTags, nullptr, &incr).ok());
  std::vector<std::uint32_t> order(t.records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i + 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (std::uint32_t r : order) {
    s = incr->insert(r, t.raw(r));
    ASSERT_TRUE(s.ok()) << s.message();
  }
  ASSERT_EQ(bulk->tags().size(), kTags.size());
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    int tag = static_cast<int>(i);
    EXPECT_EQ(bulk->tags()[i].name, kTags[i].name);
    auto want = expectedEntries(*bulk, tag, t);
    EXPECT_EQ(actualEntries(*bulk, tag), want) << kTags[i].name;
    EXPECT_EQ(actualEntries(*incr, tag), want) << kTags[i].name;
  }
  EXPECT_EQ(bulk->keyLength(bulk->tagIndex("catname")), 32);
  EXPECT_EQ(bulk->keyLength(bulk->tagIndex("QTY")), 4);
  EXPECT_EQ(bulk->keyType(bulk->tagIndex("STAMP")), FieldType::DateTime);
  expectClean(*bulk, t);
  expectClean(*incr, t);

  // Reopened from disk, both read the same.
  bulk.reset();
  ASSERT_TRUE(CompoundIndex::open(dir.file("bulk.cdx"), t.layout, OpenMode::Exclusive, &bulk).ok());
  for (std::size_t i = 0; i < kTags.size(); ++i)
    EXPECT_EQ(actualEntries(*bulk, static_cast<int>(i)), actualEntries(*incr, static_cast<int>(i)));
}

TEST(CdxBuild, LongKeysInRandomOrderSplitLeavesAndInteriorNodes) {
  // 158-byte keys, the longest we create, leave room for three entries per
  // interior node: a deep tree.
  TempDir dir;
  RawTable t;
  t.addField("TEXT", FieldType::Character, 158);
  std::mt19937 rng(3);
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::create(dir.file("long.cdx"), t.layout, {{"TEXT", "TEXT", "", false}},
                                    nullptr, &ix).ok());
  for (int i = 0; i < 4000; ++i) {
    std::string r = t.blank();
    std::string text;
    int len = 120 + static_cast<int>(rng() % 38);
    for (int j = 0; j < len; ++j) text += static_cast<char>('A' + rng() % 3);
    if (i % 5 == 0 && i > 0) text = t.records[rng() % t.records.size()].substr(1, 158);  // duplicates
    t.put(&r, "TEXT", text);
    t.records.push_back(r);
    auto n = static_cast<std::uint32_t>(t.records.size());
    Status s = ix->insert(n, t.raw(n));
    ASSERT_TRUE(s.ok()) << s.message() << " at record " << n;
  }
  EXPECT_EQ(actualEntries(*ix, 0), expectedEntries(*ix, 0, t));
  expectClean(*ix, t);

  // Equal keys stay in record order, also when inserted backwards.
  std::unique_ptr<CompoundIndex> same;
  RawTable u;
  u.addField("K", FieldType::Character, 4);
  for (int i = 0; i < 2000; ++i) {
    std::string r = u.blank();
    u.put(&r, "K", i % 2 ? "same" : "diff");
    u.records.push_back(r);
  }
  ASSERT_TRUE(CompoundIndex::create(dir.file("same.cdx"), u.layout, {{"K", "K", "", false}}, nullptr, &same).ok());
  for (std::uint32_t r = 2000; r >= 1; --r) ASSERT_TRUE(same->insert(r, u.raw(r)).ok());
  EXPECT_EQ(actualEntries(*same, 0), expectedEntries(*same, 0, u));
  expectClean(*same, u);
}

// Enough long keys that a tag's keys are sorted in several chunks and merged
// (a unique tag's first record of each key must win across chunks), and a
// tree of several interior levels is written page by page.
TEST(CdxBuild, TagsLargerThanOneSortChunkComeOutWhole) {
  TempDir dir;
  RawTable t = makeTable(60000, 12, 150);
  const std::vector<TagDef> tags = {{"NAME", "NAME", "", false},
                                    {"UNAME", "UPPER(CAT)+NAME", "", true},
                                    {"LIVE", "CAT+NAME", "!DELETED()", false}};
  std::unique_ptr<CompoundIndex> ix;
  Status s = CompoundIndex::create(dir.file("big.cdx"), t.layout, {tags[0]}, t.walker(), &ix);
  ASSERT_TRUE(s.ok()) << s.message();
  for (std::size_t i = 1; i < tags.size(); ++i) {
    s = ix->addTag(tags[i], t.walker());
    ASSERT_TRUE(s.ok()) << s.message();
  }
  EXPECT_EQ(actualEntries(*ix, 0), expectedEntries(*ix, 0, t));
  expectClean(*ix, t);
  std::vector<std::string> keys;
  std::vector<std::uint32_t> recs = tagOrder(*ix, 1, &keys);
  std::map<std::string, std::uint32_t> first;
  for (std::uint32_t r = 1; r <= t.records.size(); ++r) first.emplace(ix->keyOf(1, t.raw(r)), r);
  ASSERT_EQ(recs.size(), first.size());
  ASSERT_LT(recs.size(), t.records.size());
  for (std::size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(recs[i], first[keys[i]]) << keys[i];

  for (std::uint32_t r = 1; r <= t.records.size(); r += 2) t.put(&t.records[r - 1], "NAME", "z" + std::to_string(r));
  ASSERT_TRUE(ix->rebuild(t.walker()).ok());
  expectClean(*ix, t);
  EXPECT_EQ(actualEntries(*ix, 2).size(), static_cast<std::size_t>(std::count_if(
      t.records.begin(), t.records.end(), [](const std::string& r) { return r[0] != '*'; })));
}

TEST(CdxMaintain, UpdatesMoveKeysAndEmptiedPagesAreReused) {
  TempDir dir;
  RawTable t = makeTable(2500, 2);
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::create(dir.file("u.cdx"), t.layout, kTags, t.walker(), &ix).ok());
  std::mt19937 rng(5);
  for (int i = 0; i < 1500; ++i) {
    std::uint32_t r = 1 + rng() % static_cast<std::uint32_t>(t.records.size());
    std::string old = t.records[r - 1];
    std::string& rec = t.records[r - 1];
    t.put(&rec, "NAME", "moved " + std::to_string(rng() % 300));
    t.putNumber(&rec, "AMOUNT", static_cast<double>(rng() % 1000));
    if (i % 3 == 0) t.put(&rec, "BORN", "");
    Status s = ix->update(r, reinterpret_cast<const std::uint8_t*>(old.data()), t.raw(r));
    ASSERT_TRUE(s.ok()) << s.message();
  }
  for (std::size_t i = 0; i < kTags.size(); ++i)
    EXPECT_EQ(actualEntries(*ix, static_cast<int>(i)), expectedEntries(*ix, static_cast<int>(i), t))
        << kTags[i].name;
  expectClean(*ix, t);

  // Moving the keys of a whole run of records to the far end empties the
  // leaves that held them; those pages are reused before the file grows.
  RawTable s;
  s.addField("K", FieldType::Character, 40);
  for (int i = 0; i < 3000; ++i) {
    std::string r = s.blank();
    s.put(&r, "K", "k" + std::to_string(100000 + i));
    s.records.push_back(r);
  }
  std::unique_ptr<CompoundIndex> one;
  ASSERT_TRUE(CompoundIndex::create(dir.file("s.cdx"), s.layout, {{"K", "K", "", false}}, s.walker(), &one).ok());
  for (std::uint32_t r = 1; r <= 1500; ++r) {
    std::string old = s.records[r - 1];
    s.put(&s.records[r - 1], "K", "z" + std::to_string(100000 + r));
    ASSERT_TRUE(one->update(r, reinterpret_cast<const std::uint8_t*>(old.data()), s.raw(r)).ok());
  }
  expectClean(*one, s);
  auto sizeAfterMoves = std::filesystem::file_size(dir.file("s.cdx"));
  for (std::uint32_t r = 1; r <= 1500; ++r) {
    std::string old = s.records[r - 1];
    s.put(&s.records[r - 1], "K", "a" + std::to_string(100000 + r));
    ASSERT_TRUE(one->update(r, reinterpret_cast<const std::uint8_t*>(old.data()), s.raw(r)).ok());
  }
  expectClean(*one, s);
  EXPECT_EQ(actualEntries(*one, 0), expectedEntries(*one, 0, s));
  EXPECT_LE(std::filesystem::file_size(dir.file("s.cdx")), sizeAfterMoves + 4 * 512);
}

// A bulk build leaves room in its leaves, so keys added here and there
// afterwards do not split them; keys that keep arriving at the same place
// (new records after the others with their key, rising numbers) fill the
// leaves they go to instead of leaving a trail of half-empty ones.
TEST(CdxMaintain, AddedKeysFillLeavesInsteadOfSplittingThem) {
  TempDir dir;
  auto keyTable = [](int n) {
    RawTable t;
    t.addField("K", FieldType::Character, 12);
    t.addField("RUN", FieldType::Character, 6);
    for (int i = 0; i < n; ++i) {
      std::string r = t.blank();
      t.put(&r, "K", "k" + std::to_string(100000 + 2 * i));
      t.put(&r, "RUN", i % 2 ? "odd" : "even");
      t.records.push_back(r);
    }
    return t;
  };
  const std::vector<TagDef> tags = {{"K", "K", "", false}, {"RUN", "RUN", "", false}};
  RawTable t = keyTable(4000);
  std::unique_ptr<CompoundIndex> bulk;
  ASSERT_TRUE(CompoundIndex::create(dir.file("bulk.cdx"), t.layout, {tags[0]}, t.walker(), &bulk).ok());
  const auto built = std::filesystem::file_size(dir.file("bulk.cdx"));
  // One new key between every 40th pair of old ones: about one per leaf.
  for (int i = 0; i < 4000; i += 40) {
    std::string r = t.blank();
    t.put(&r, "K", "k" + std::to_string(100000 + 2 * i + 1));
    t.put(&r, "RUN", "between");
    t.records.push_back(r);
    ASSERT_TRUE(bulk->insert(static_cast<std::uint32_t>(t.records.size()), t.raw(static_cast<std::uint32_t>(t.records.size()))).ok());
  }
  EXPECT_EQ(std::filesystem::file_size(dir.file("bulk.cdx")), built);
  expectClean(*bulk, t);

  // The same 4,000 records added one by one, in record order: K rises,
  // and each RUN key goes after the others of its run.
  RawTable u = keyTable(4000);
  std::unique_ptr<CompoundIndex> incr, ref;
  ASSERT_TRUE(CompoundIndex::create(dir.file("incr.cdx"), u.layout, tags, nullptr, &incr).ok());
  for (std::uint32_t r = 1; r <= u.records.size(); ++r) ASSERT_TRUE(incr->insert(r, u.raw(r)).ok());
  for (int tag = 0; tag < 2; ++tag) EXPECT_EQ(actualEntries(*incr, tag), expectedEntries(*incr, tag, u));
  expectClean(*incr, u);
  ASSERT_TRUE(CompoundIndex::create(dir.file("ref.cdx"), u.layout, tags, u.walker(), &ref).ok());
  EXPECT_LE(std::filesystem::file_size(dir.file("incr.cdx")), std::filesystem::file_size(dir.file("ref.cdx")) * 6 / 5);
}

TEST(CdxMaintain, CursorFollowsChangesMadeWhileWalking) {
  TempDir dir;
  RawTable t = makeTable(500, 4);
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::create(dir.file("c.cdx"), t.layout, kTags, t.walker(), &ix).ok());
  int tag = ix->tagIndex("NAME");
  auto c = ix->cursor(tag);
  ASSERT_TRUE(c->first().ok());
  std::uint32_t firstRec = c->recno();
  ASSERT_TRUE(c->next().ok());
  std::uint32_t second = c->recno();
  // Move the current record's key to the end: next() continues after the old place.
  std::string old = t.records[second - 1];
  t.put(&t.records[second - 1], "NAME", "zzzz");
  ASSERT_TRUE(ix->update(second, reinterpret_cast<const std::uint8_t*>(old.data()), t.raw(second)).ok());
  auto want = expectedEntries(*ix, tag, t);
  ASSERT_TRUE(c->next().ok());
  EXPECT_EQ(c->recno(), want[1].second);
  ASSERT_TRUE(c->prev().ok());
  EXPECT_EQ(c->recno(), firstRec);
  ASSERT_TRUE(c->prev().ok());
  EXPECT_FALSE(c->valid());
  EXPECT_FALSE(c->next().ok());  // past the end stays there until repositioned
  ASSERT_TRUE(c->last().ok());
  EXPECT_EQ(c->recno(), second);
  EXPECT_EQ(c->key().substr(0, 4), "zzzz");
}

TEST(CdxMaintain, ForClauseAndUniqueTags) {
  TempDir dir;
  RawTable t = makeTable(800, 6);
  std::vector<TagDef> tags = {{"LIVE", "CAT", "!DELETED()", false},
                              {"CATS", "UPPER(CAT)", "", true}};
  std::unique_ptr<CompoundIndex> ix;
  Status s = CompoundIndex::create(dir.file("f.cdx"), t.layout, tags, t.walker(), &ix);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(ix->tags()[0].forExpr, "!DELETED()");
  EXPECT_TRUE(ix->tags()[1].unique);
  std::size_t live = 0;
  for (const auto& r : t.records) live += r[0] != '*';
  EXPECT_EQ(tagOrder(*ix, 0).size(), live);
  std::vector<std::string> keys;
  std::vector<std::uint32_t> recs = tagOrder(*ix, 1, &keys);
  ASSERT_EQ(recs.size(), 5u);  // "COINS" twice over becomes one
  for (std::size_t i = 0; i < recs.size(); ++i) {
    // Each key is held by the first record that has it.
    std::uint32_t first = 0;
    for (std::uint32_t r = 1; r <= t.records.size() && !first; ++r)
      if (ix->keyOf(1, t.raw(r)) == keys[i]) first = r;
    EXPECT_EQ(recs[i], first);
  }
  expectClean(*ix, t);
  // Deleting a record takes it out of the FOR tag.
  std::uint32_t r = 1;
  while (t.records[r - 1][0] == '*') ++r;
  std::string old = t.records[r - 1];
  t.records[r - 1][0] = '*';
  ASSERT_TRUE(ix->update(r, reinterpret_cast<const std::uint8_t*>(old.data()), t.raw(r)).ok());
  EXPECT_EQ(tagOrder(*ix, 0).size(), live - 1);
  expectClean(*ix, t);
}

TEST(CdxSeek, HitsMissesAndPrefixes) {
  TempDir dir;
  RawTable t;
  t.addField("NAME", FieldType::Character, 12);
  t.addField("N", FieldType::Numeric, 6);
  const char* names[] = {"apple", "apricot", "banana", "apple", "cherry", "applesauce", "b"};
  for (int i = 0; i < 7; ++i) {
    std::string r = t.blank();
    t.put(&r, "NAME", names[i]);
    t.putNumber(&r, "N", i * 10);
    t.records.push_back(r);
  }
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::create(dir.file("s.cdx"), t.layout,
                                    {{"NAME", "NAME", "", false}, {"N", "N", "", false}},
                                    t.walker(), &ix).ok());
  auto c = ix->cursor(0);
  struct Row {
    const char* seek;
    bool exact;
    std::uint32_t recno;  // 0: past the end
  };
  const Row rows[] = {
      {"apple", true, 1},     {"appl", true, 1},  {"applesauce", true, 6}, {"apples", true, 6},
      {"apple ", true, 1},    {"apr", true, 2},   {"ap", true, 1},         {"aq", false, 7},
      {"b", true, 7},         {"ba", true, 3},    {"bz", false, 5},        {"cherry", true, 5},
      {"cherryx", false, 0},  {"d", false, 0},    {"", true, 1},           {"A", false, 1},
  };
  for (const Row& r : rows) {
    bool exact = !r.exact;
    ASSERT_TRUE(c->seek(ix->seekKey(0, std::string(r.seek)), &exact).ok());
    EXPECT_EQ(exact, r.exact) << r.seek;
    EXPECT_EQ(c->valid(), r.recno != 0) << r.seek;
    if (r.recno) {
      EXPECT_EQ(c->recno(), r.recno) << r.seek;
    }
  }
  c = ix->cursor(1);
  bool exact;
  ASSERT_TRUE(c->seek(ix->seekKey(1, 30.0), &exact).ok());
  EXPECT_TRUE(exact);
  EXPECT_EQ(c->recno(), 4u);
  ASSERT_TRUE(c->seek(ix->seekKey(1, 31.0), &exact).ok());
  EXPECT_FALSE(exact);
  EXPECT_EQ(c->recno(), 5u);
  ASSERT_TRUE(c->seek(ix->seekKey(1, -5.0), &exact).ok());
  EXPECT_FALSE(exact);
  EXPECT_EQ(c->recno(), 1u);
}

TEST(CdxStructure, AddDeleteAndRebuildRewriteTheFile) {
  TempDir dir;
  RawTable t = makeTable(600, 8);
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::create(dir.file("a.cdx"), t.layout,
                                    {{"NAME", "NAME", "", false}, {"QTY", "QTY", "", false}},
                                    t.walker(), &ix).ok());
  auto nameOrder = tagOrder(*ix, 0);
  Status s = ix->addTag({"catname", "CAT+NAME", "", false}, t.walker());
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(ix->tags().size(), 3u);
  EXPECT_EQ(ix->tags()[2].name, "CATNAME");
  EXPECT_EQ(tagOrder(*ix, 0), nameOrder);
  EXPECT_EQ(actualEntries(*ix, 2), expectedEntries(*ix, 2, t));
  EXPECT_TRUE(ix->addTag({"Name", "CAT", "", false}, t.walker()).is(Err::TagExists));
  EXPECT_TRUE(ix->addTag({"BAD", "NOSUCH", "", false}, t.walker()).is(Err::FieldNotFound));
  EXPECT_TRUE(ix->addTag({"BAD NAME", "CAT", "", false}, t.walker()).is(Err::InvalidArgument));

  ASSERT_TRUE(ix->deleteTag("qty").ok());
  ASSERT_EQ(ix->tags().size(), 2u);
  EXPECT_EQ(ix->tagIndex("QTY"), -1);
  EXPECT_EQ(tagOrder(*ix, ix->tagIndex("NAME")), nameOrder);
  EXPECT_TRUE(ix->deleteTag("qty").is(Err::TagNotFound));
  expectClean(*ix, t);

  // Records changed behind the index's back: verify sees it, rebuild mends it.
  for (std::uint32_t r = 1; r <= 50; ++r) t.put(&t.records[r - 1], "NAME", "changed");
  std::vector<std::string> findings;
  EXPECT_TRUE(ix->verify(t.walker(), &findings).is(Err::IndexDamaged));
  EXPECT_FALSE(findings.empty());
  ASSERT_TRUE(ix->rebuild(t.walker()).ok());
  expectClean(*ix, t);

  // Another handle on the file sees the rewritten file on open.
  std::unique_ptr<CompoundIndex> again;
  ASSERT_TRUE(CompoundIndex::open(dir.file("a.cdx"), t.layout, OpenMode::ReadOnly, &again).ok());
  EXPECT_EQ(again->tags().size(), 2u);
  EXPECT_TRUE(again->insert(1, t.raw(1)).is(Err::ReadOnly));
  // Keys longer than a tag may hold are refused up front.
  RawTable wide;
  wide.addField("A", FieldType::Character, 100);
  wide.addField("B", FieldType::Character, 59);
  std::unique_ptr<CompoundIndex> w;
  EXPECT_TRUE(CompoundIndex::create(dir.file("w.cdx"), wide.layout, {{"AB", "A+B", "", false}},
                                    wide.walker(), &w).is(Err::InvalidArgument));
}

// ---- Damaged files ----------------------------------------------------------

class CdxDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    t = makeTable(1500, 9);
    std::unique_ptr<CompoundIndex> ix;
    ASSERT_TRUE(CompoundIndex::create(dir.file("d.cdx"), t.layout, {{"NAME", "NAME", "", false}},
                                      t.walker(), &ix).ok());
    ix.reset();
    image = readFile(dir.file("d.cdx"));
    // Find the tag's header and root from the file itself.
    tagHeader = 0;
    root = le32(image, cdxfmt::kRoot);  // directory root leaf
    // The directory leaf's first entry: 3-byte entries, record number in the low bits.
    std::uint32_t mask = le32(image, root + cdxfmt::kRecnoMask);
    tagHeader = le32(image, root + cdxfmt::kLeafEntries) & mask;
    root = le32(image, tagHeader + cdxfmt::kRoot);
  }
  static std::uint32_t le32(const std::string& d, std::size_t o) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[o]) |
                                      static_cast<unsigned char>(d[o + 1]) << 8 |
                                      static_cast<unsigned char>(d[o + 2]) << 16 |
                                      static_cast<unsigned char>(d[o + 3]) << 24);
  }
  static void put32(std::string* d, std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*d)[o + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  }
  static void putBE32(std::string* d, std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*d)[o + 3 - static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  }
  // Walks everything a user of the index can walk; returns the first failure.
  Status walkAll(const std::string& file) {
    writeFile(dir.file("x.cdx"), file);
    std::unique_ptr<CompoundIndex> ix;
    Status s = CompoundIndex::open(dir.file("x.cdx"), t.layout, OpenMode::Exclusive, &ix);
    if (!s.ok()) return s;
    auto c = ix->cursor(0);
    std::size_t steps = 0;
    for (s = c->first(); s.ok() && c->valid() && steps < 100000; s = c->next()) ++steps;
    EXPECT_LT(steps, 100000u) << "endless walk";
    if (!s.ok()) return s;
    for (s = c->last(); s.ok() && c->valid() && steps < 200000; s = c->prev()) ++steps;
    if (!s.ok()) return s;
    bool exact;
    s = c->seek("m", &exact);
    if (!s.ok()) return s;
    s = ix->insert(1, t.raw(1));
    if (!s.ok()) return s;
    std::vector<std::string> findings;
    s = ix->verify(t.walker(), &findings);
    if (!s.ok()) {
      EXPECT_FALSE(findings.empty());
    }
    return s;
  }

  TempDir dir;
  RawTable t;
  std::string image;
  std::uint32_t tagHeader = 0, root = 0;
};

TEST_F(CdxDamage, GarbageAndLoopsGiveIndexDamagedNeverAHang) {
  ASSERT_GT(root, tagHeader);
  ASSERT_FALSE(image[root + cdxfmt::kAttributes] & cdxfmt::kAttrLeaf) << "the test wants a tree with interior nodes";
  // The first leaf, down the first children (24-byte keys, then record number and child).
  const std::size_t firstChildAt = cdxfmt::kInteriorEntries + 24 + 4;
  auto childOf = [&](std::uint32_t node) {
    const std::size_t at = node + firstChildAt;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(image[at]) << 24 |
                                      static_cast<unsigned char>(image[at + 1]) << 16 |
                                      static_cast<unsigned char>(image[at + 2]) << 8 |
                                      static_cast<unsigned char>(image[at + 3]));
  };
  std::uint32_t firstChild = childOf(root);
  while (!(image[firstChild + cdxfmt::kAttributes] & cdxfmt::kAttrLeaf)) firstChild = childOf(firstChild);
  ASSERT_EQ(firstChild % 512, 0u);
  struct Damage {
    const char* what;
    std::function<void(std::string*)> apply;
  };
  std::mt19937 rng(11);
  const std::vector<Damage> damages = {
      {"root page of random bytes",
       [&](std::string* d) { for (int i = 0; i < 512; ++i) (*d)[root + i] = static_cast<char>(rng()); }},
      {"leaf of random bytes",
       [&](std::string* d) { for (int i = 0; i < 512; ++i) (*d)[firstChild + i] = static_cast<char>(rng()); }},
      {"leaf entry count too large", [&](std::string* d) { (*d)[firstChild + cdxfmt::kKeyCount] = '\x7f'; }},
      {"leaf key bits wider than the entry", [&](std::string* d) { (*d)[firstChild + cdxfmt::kRecnoBits] = 30; }},
      {"root pointing past the end", [&](std::string* d) { put32(d, tagHeader + cdxfmt::kRoot, 0x7fff0000); }},
      {"root pointing into a header", [&](std::string* d) { put32(d, tagHeader + cdxfmt::kRoot, 0x200); }},
      {"root not on a page boundary", [&](std::string* d) { put32(d, tagHeader + cdxfmt::kRoot, root + 7); }},
      {"child pointing back at the root", [&](std::string* d) { putBE32(d, root + firstChildAt, root); }},
      {"leaf whose right sibling is itself", [&](std::string* d) { put32(d, firstChild + cdxfmt::kRightSibling, firstChild); }},
      {"leaf whose right sibling is the root", [&](std::string* d) { put32(d, firstChild + cdxfmt::kRightSibling, root); }},
      {"file cut short", [&](std::string* d) { d->resize(root + 100); }},
  };
  for (const Damage& dmg : damages) {
    std::string bad = image;
    dmg.apply(&bad);
    Status s = walkAll(bad);
    EXPECT_TRUE(s.is(Err::IndexDamaged)) << dmg.what << ": " << s.message();
    EXPECT_FALSE(s.message().empty()) << dmg.what;
  }
  // A damaged node is named by its offset.
  std::string bad = image;
  bad[firstChild + cdxfmt::kKeyCount] = '\x7f';
  writeFile(dir.file("y.cdx"), bad);
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::open(dir.file("y.cdx"), t.layout, OpenMode::ReadOnly, &ix).ok());
  auto c = ix->cursor(0);
  Status s = c->first();
  EXPECT_TRUE(s.is(Err::IndexDamaged));
  EXPECT_EQ(s.offset(), firstChild);
  EXPECT_EQ(s.file(), dir.file("y.cdx"));
}

TEST_F(CdxDamage, RandomlyBrokenFilesFailCleanly) {
  // Whatever a few flipped bytes do to the tree, using it ends in OK or in
  // IndexDamaged: no crash, no endless walk, no other kind of error.
  std::mt19937 rng(12);
  for (int round = 0; round < 300; ++round) {
    std::string bad = image;
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
      std::size_t at = tagHeader + rng() % (bad.size() - tagHeader);
      if (at < tagHeader + 16) at += 16;  // keep root, free list, key length and options sane so the tag opens
      bad[at] = static_cast<char>(rng());
    }
    Status s = walkAll(bad);
    EXPECT_TRUE(s.ok() || s.is(Err::IndexDamaged)) << "round " << round << ": " << s.message();
  }
}

TEST_F(CdxDamage, AFreeListPointingAtLiveNodesIsNotFollowed) {
  for (std::uint32_t target : {root, tagHeader, root + 100, 0x7ffffe00u}) {
    std::string bad = image;
    put32(&bad, cdxfmt::kFreeList, target);
    writeFile(dir.file("f.cdx"), bad);
    std::unique_ptr<CompoundIndex> ix;
    ASSERT_TRUE(CompoundIndex::open(dir.file("f.cdx"), t.layout, OpenMode::Exclusive, &ix).ok());
    RawTable more = t;
    for (std::uint32_t r = 1; r <= 1500; ++r) {
      more.records.push_back(t.records[r - 1]);
      auto n = static_cast<std::uint32_t>(more.records.size());
      ASSERT_TRUE(ix->insert(n, more.raw(n)).ok());
    }
    std::vector<std::string> findings;
    EXPECT_TRUE(ix->verify(more.walker(), &findings).ok()) << "free list at " << target;
    for (const auto& f : findings) ADD_FAILURE() << f;
  }
}

TEST(CdxDamageSmall, RepeatedEntriesAndForeignKeyLengthsEndCleanly) {
  TempDir dir;
  RawTable t;
  t.addField("K", FieldType::Character, 1);
  t.addField("FLAG", FieldType::Logical, 1);
  for (int i = 0; i < 10; ++i) {
    std::string r = t.blank();
    t.put(&r, "K", "F");
    t.put(&r, "FLAG", i % 2 ? "T" : "F");
    t.records.push_back(r);
  }
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::create(dir.file("r.cdx"), t.layout,
                                    {{"K", "K", "", false}, {"FLAG", "FLAG", "", false}},
                                    t.walker(), &ix).ok());
  ix.reset();
  const std::string image = readFile(dir.file("r.cdx"));
  // The K tag: header after the directory, its single leaf right after the header.
  const std::size_t header = cdxfmt::kHeaderSize + cdxfmt::kPage, leaf = header + cdxfmt::kHeaderSize;
  ASSERT_EQ(image[leaf + cdxfmt::kAttributes], cdxfmt::kAttrRoot | cdxfmt::kAttrLeaf);

  // Entry 1 made a copy of entry 0 (same key, same record): a walk that
  // finds its place by key would go round. It walks the leaf once, showing
  // record 1 twice, as other engines do; verify names the damage.
  std::string bad = image;
  const std::size_t e0 = leaf + cdxfmt::kLeafEntries, e1 = e0 + 3;
  bad[e1] = bad[e0];
  bad[e1 + 1] = bad[e0 + 1];
  bad[e1 + 2] = static_cast<char>((bad[e1 + 2] & 0xC0) | (bad[e0 + 2] & 0x3F));
  writeFile(dir.file("x.cdx"), bad);
  ASSERT_TRUE(CompoundIndex::open(dir.file("x.cdx"), t.layout, OpenMode::ReadOnly, &ix).ok());
  std::vector<std::uint32_t> order = tagOrder(*ix, 0);
  ASSERT_EQ(order.size(), 10u);
  EXPECT_EQ(order[0], 1u);
  EXPECT_EQ(order[1], 1u);
  std::vector<std::string> findings;
  Status s = ix->verify(t.walker(), &findings);
  EXPECT_TRUE(s.is(Err::IndexDamaged)) << s.message();

  // A header whose key length is not the expression's (8 for a logical key).
  bad = image;
  const std::size_t flagHeader = leaf + cdxfmt::kPage;
  ASSERT_EQ(bad[flagHeader + cdxfmt::kKeyLength], 1);
  bad[flagHeader + cdxfmt::kKeyLength] = 8;
  writeFile(dir.file("y.cdx"), bad);
  ASSERT_TRUE(CompoundIndex::open(dir.file("y.cdx"), t.layout, OpenMode::Exclusive, &ix).ok());
  EXPECT_EQ(ix->keyLength(1), 8);
  EXPECT_EQ(ix->keyOf(1, t.raw(1)).size(), 8u);
  findings.clear();
  s = ix->verify(t.walker(), &findings);
  EXPECT_TRUE(s.is(Err::IndexDamaged)) << s.message();
  s = ix->insert(11, t.raw(1));
  EXPECT_TRUE(s.ok() || s.is(Err::IndexDamaged)) << s.message();
}

TEST_F(CdxDamage, NotAnIndexAtAll) {
  for (const std::string& junk : {std::string(), std::string(100, 'x'), std::string(4096, '\xff')}) {
    writeFile(dir.file("j.cdx"), junk);
    std::unique_ptr<CompoundIndex> ix;
    Status s = CompoundIndex::open(dir.file("j.cdx"), t.layout, OpenMode::ReadOnly, &ix);
    EXPECT_TRUE(s.is(Err::IndexDamaged)) << junk.size() << ": " << s.message();
  }
  std::unique_ptr<CompoundIndex> ix;
  EXPECT_FALSE(CompoundIndex::open(dir.file("missing.cdx"), t.layout, OpenMode::ReadOnly, &ix).ok());
}

}  // namespace
