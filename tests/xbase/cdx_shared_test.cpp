// One index file changed by several processes at once (Shared mode): the
// CDX lock keeps every change whole, and readers never see a broken tree.
#include <gtest/gtest.h>

#include <random>

#include "cdx_support.h"
#include "twoprocess.h"

using namespace xbase;
using namespace xbase_test;

namespace {

RawTable layoutOnly() {
  RawTable t;
  t.addField("NAME", FieldType::Character, 40);
  t.addField("N", FieldType::Numeric, 10);
  return t;
}

// Record `recno` as every process builds it, so that all agree on the contents.
std::string recordFor(const RawTable& t, std::uint32_t recno, int version) {
  std::string r = t.blank();
  std::mt19937 rng(recno * 7919u + static_cast<unsigned>(version));
  std::string name;
  for (int i = 0, n = 5 + static_cast<int>(rng() % 30); i < n; ++i)
    name += static_cast<char>('a' + rng() % 6);
  t.put(&r, "NAME", name);
  t.putNumber(&r, "N", static_cast<double>(rng() % 100000));
  return r;
}

const std::vector<TagDef> kTags = {{"NAME", "NAME", "", false},
                                   {"UNAME", "UPPER(NAME)+STR(N,10)", "", false},
                                   {"N", "N", "", false}};

// Child: inserts every `stride`-th record starting at `first`, and rewrites
// some of its own records. Returns the exit code.
int writer(const std::string& path, std::uint32_t first, std::uint32_t stride, std::uint32_t count) {
  RawTable t = layoutOnly();
  std::unique_ptr<CompoundIndex> ix;
  Status s = CompoundIndex::open(path, t.layout, OpenMode::Shared, &ix);
  if (!s.ok()) return 2;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t r = first + i * stride;
    std::string rec = recordFor(t, r, 0);
    s = ix->insert(r, reinterpret_cast<const std::uint8_t*>(rec.data()));
    if (!s.ok()) {
      std::fprintf(stderr, "insert %u: %s\n", r, s.message().c_str());
      return 3;
    }
    if (i % 4 == 3) {  // rewrite an earlier record of ours: its keys move
      std::uint32_t o = first + (i / 2) * stride;
      std::string before = recordFor(t, o, 0), after = recordFor(t, o, 1);
      s = ix->update(o, reinterpret_cast<const std::uint8_t*>(before.data()),
                     reinterpret_cast<const std::uint8_t*>(after.data()));
      if (!s.ok()) {
        std::fprintf(stderr, "update %u: %s\n", o, s.message().c_str());
        return 3;
      }
    }
  }
  return 0;
}

// Child: walks the tags again and again while the writers work.
int reader(const std::string& path, int rounds) {
  RawTable t = layoutOnly();
  std::unique_ptr<CompoundIndex> ix;
  if (!CompoundIndex::open(path, t.layout, OpenMode::Shared, &ix).ok()) return 2;
  for (int round = 0; round < rounds; ++round) {
    for (int tag = 0; tag < 3; ++tag) {
      auto c = ix->cursor(tag);
      std::string lastKey;
      std::uint32_t lastRec = 0;
      bool any = false;
      Status s;
      for (s = c->first(); s.ok() && c->valid(); s = c->next()) {
        if (any && (c->key() < lastKey || (c->key() == lastKey && c->recno() <= lastRec))) {
          std::fprintf(stderr, "order broken in tag %d\n", tag);
          return 4;
        }
        any = true;
        lastKey = c->key();
        lastRec = c->recno();
      }
      if (!s.ok()) {
        std::fprintf(stderr, "walk: %s\n", s.message().c_str());
        return 5;
      }
    }
  }
  return 0;
}

TEST(CdxShared, TwoWritersAndAReaderNeverBreakTheIndex) {
  TempDir dir;
  const std::string path = dir.file("shared.cdx");
  RawTable t = layoutOnly();
  {
    std::unique_ptr<CompoundIndex> ix;
    ASSERT_TRUE(CompoundIndex::create(path, t.layout, kTags, nullptr, &ix).ok());
  }
  const std::uint32_t perWriter = 1500;
  std::vector<xbase_test::pid_t> kids;
  kids.push_back(xbase_test::spawn([&] { return writer(path, 1, 2, perWriter); }));
  kids.push_back(xbase_test::spawn([&] { return writer(path, 2, 2, perWriter); }));
  kids.push_back(xbase_test::spawn([&] { return reader(path, 15); }));
  for (xbase_test::pid_t pid : kids) EXPECT_EQ(xbase_test::waitFor(pid), 0) << "peer " << pid;
  // Record j of a writer was rewritten when the writer's step 2j+1 came round.
  for (std::uint32_t r = 1; r <= 2 * perWriter; ++r) {
    std::uint32_t j = (r - 1) / 2;
    t.records.push_back(recordFor(t, r, j % 2 == 1 && 2 * j + 1 < perWriter ? 1 : 0));
  }
  std::unique_ptr<CompoundIndex> ix;
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &ix).ok());
  std::vector<std::string> findings;
  Status s = ix->verify(t.walker(), &findings);
  EXPECT_TRUE(s.ok()) << s.message();
  for (const auto& f : findings) ADD_FAILURE() << f;
  EXPECT_EQ(tagOrder(*ix, 0).size(), 2 * perWriter);
}

TEST(CdxShared, AHandleSeesChangesMadeThroughAnother) {
  TempDir dir;
  const std::string path = dir.file("two.cdx");
  RawTable t = layoutOnly();
  for (std::uint32_t r = 1; r <= 400; ++r) t.records.push_back(recordFor(t, r, 0));
  {
    std::unique_ptr<CompoundIndex> ix;
    ASSERT_TRUE(CompoundIndex::create(path, t.layout, kTags, t.walker(), &ix).ok());
  }
  std::unique_ptr<CompoundIndex> a, b;
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &a).ok());
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &b).ok());
  auto cb = b->cursor(0);
  ASSERT_TRUE(cb->first().ok());
  const std::string startKey = cb->key();
  const std::uint32_t startRec = cb->recno();
  // Grow the tree through `a` until the root has split several times over.
  for (std::uint32_t r = 401; r <= 3000; ++r) {
    t.records.push_back(recordFor(t, r, 0));
    ASSERT_TRUE(a->insert(r, t.raw(r)).ok());
  }
  // `b` walks on from where it was and sees every key after that place.
  std::size_t seen = 1, want = 0;
  for (Status s = cb->next(); s.ok() && cb->valid(); s = cb->next()) ++seen;
  for (std::uint32_t r = 1; r <= 3000; ++r) {
    std::string k = b->keyOf(0, t.raw(r));
    want += k > startKey || (k == startKey && r >= startRec);
  }
  EXPECT_GT(want, 2900u);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(tagOrder(*b, 2).size(), 3000u);
  // An update through `b` is seen by a cursor of `a`.
  std::string old = t.records[9];
  t.put(&t.records[9], "NAME", "zzzzzz");
  ASSERT_TRUE(b->update(10, reinterpret_cast<const std::uint8_t*>(old.data()), t.raw(10)).ok());
  auto ca = a->cursor(0);
  ASSERT_TRUE(ca->last().ok());
  EXPECT_EQ(ca->recno(), 10u);
  std::vector<std::string> findings;
  EXPECT_TRUE(a->verify(t.walker(), &findings).ok());
  for (const auto& f : findings) ADD_FAILURE() << f;
  // Structure changes are refused while shared.
  EXPECT_TRUE(a->rebuild(t.walker()).is(Err::FileInUse));
}

// Bytes 4..11 of the file header: free-list head and change counter (BE).
std::uint32_t changeCounter(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::uint8_t b[4] = {};
  if (f) {
    std::fseek(f, static_cast<long>(cdxfmt::kChangeCounter), SEEK_SET);
    if (std::fread(b, 1, 4, f) != 4) std::memset(b, 0, 4);
    std::fclose(f);
  }
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

TEST(CdxShared, NodesKeptBetweenCallsGoWhenAnotherHandleChangesTheFile) {
  TempDir dir;
  const std::string path = dir.file("counter.cdx");
  RawTable t = layoutOnly();
  for (std::uint32_t r = 1; r <= 2000; ++r) t.records.push_back(recordFor(t, r, 0));
  {
    std::unique_ptr<CompoundIndex> ix;
    ASSERT_TRUE(CompoundIndex::create(path, t.layout, kTags, t.walker(), &ix).ok());
  }
  std::unique_ptr<CompoundIndex> a, b;
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &a).ok());
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &b).ok());
  const std::uint32_t before = changeCounter(path);

  // `b` reads the paths it will look at again, so they are kept.
  auto cb = b->cursor(2);
  bool exact = false;
  for (double n : {0.0, 50000.0, 99999.0}) ASSERT_TRUE(cb->seek(b->seekKey(2, Value(n)), &exact).ok());
  EXPECT_EQ(changeCounter(path), before) << "reading changes nothing";

  // `a` puts new keys into those same leaves (and splits some of them), and
  // takes one away; the counter on file moves with each change.
  std::uint32_t last = before;
  for (std::uint32_t r = 2001; r <= 2400; ++r) {
    std::string rec = t.blank();
    t.putNumber(&rec, "N", static_cast<double>((r - 2001) % 4 == 0 ? 0 : r % 2 ? 50000 : 99999));
    t.put(&rec, "NAME", "new");
    t.records.push_back(rec);
    ASSERT_TRUE(a->insert(r, t.raw(r)).ok());
    const std::uint32_t now = changeCounter(path);
    ASSERT_NE(now, last) << "record " << r;
    last = now;
  }
  ASSERT_TRUE(a->erase(1, t.raw(1)).ok());
  EXPECT_NE(changeCounter(path), last);

  // `b` sees all of it: every new key where it sought before, record 1 gone.
  struct Case { double n; std::uint32_t added; };
  for (Case c : {Case{0.0, 100}, Case{50000.0, 100}, Case{99999.0, 200}}) {
    ASSERT_TRUE(cb->seek(b->seekKey(2, Value(c.n)), &exact).ok());
    ASSERT_TRUE(cb->valid());
    std::uint32_t found = 0;
    for (Status s; s.ok() && cb->valid() && cb->key() == b->seekKey(2, Value(c.n)); s = cb->next())
      found += cb->recno() > 2000;
    EXPECT_EQ(found, c.added) << c.n;
  }
  EXPECT_EQ(tagOrder(*b, 0).size(), 2399u);
  EXPECT_EQ(tagOrder(*b, 2).size(), 2399u);
}

// Pages read along with a needed one are as stale as the nodes once
// another handle changes the file: a key taken out through `a` in a leaf
// that `b` read ahead is gone for `b`, and a new one is there.
TEST(CdxShared, PagesReadAheadGoWhenAnotherHandleChangesTheFile) {
  TempDir dir;
  const std::string path = dir.file("ahead.cdx");
  RawTable t = layoutOnly();
  for (std::uint32_t r = 1; r <= 2000; ++r) {
    std::string rec = t.blank();
    t.put(&rec, "NAME", "n");
    t.putNumber(&rec, "N", r * 10.0);
    t.records.push_back(rec);
  }
  {
    std::unique_ptr<CompoundIndex> ix;
    ASSERT_TRUE(CompoundIndex::create(path, t.layout, {{"N", "N", "", false}}, t.walker(), &ix).ok());
  }
  std::unique_ptr<CompoundIndex> a, b;
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &a).ok());
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &b).ok());
  auto cb = b->cursor(0);
  bool exact = false;
  ASSERT_TRUE(cb->seek(b->seekKey(0, Value(10.0)), &exact).ok());  // the first leaf, and those after it
  ASSERT_TRUE(exact);

  ASSERT_TRUE(a->erase(150, t.raw(150)).ok());
  std::string rec = t.blank();
  t.put(&rec, "NAME", "n");
  t.putNumber(&rec, "N", 1505.0);
  t.records.push_back(rec);
  ASSERT_TRUE(a->insert(2001, t.raw(2001)).ok());

  ASSERT_TRUE(cb->seek(b->seekKey(0, Value(1500.0)), &exact).ok());
  EXPECT_FALSE(exact);
  ASSERT_TRUE(cb->valid());
  EXPECT_EQ(cb->recno(), 2001u);
  ASSERT_TRUE(cb->next().ok());
  EXPECT_EQ(cb->recno(), 151u);
}

// More pages change than a handle keeps between calls (a tree of some 8,000
// pages, random records changed in it): what it keeps, drops and keeps again
// must stay what the file holds, while another handle changes the file too.
TEST(CdxShared, KeptPagesStayTrueWhenMoreChangeThanAHandleKeeps) {
  TempDir dir;
  const std::string path = dir.file("churn.cdx");
  RawTable t = layoutOnly();
  for (std::uint32_t r = 1; r <= 60000; ++r) t.records.push_back(recordFor(t, r, 0));
  {
    std::unique_ptr<CompoundIndex> ix;
    ASSERT_TRUE(CompoundIndex::create(path, t.layout, kTags, t.walker(), &ix).ok());
  }
  std::unique_ptr<CompoundIndex> a, b;
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &a).ok());
  ASSERT_TRUE(CompoundIndex::open(path, t.layout, OpenMode::Shared, &b).ok());
  std::vector<int> version(60001, 0);
  std::mt19937 rng(4242);
  auto change = [&](CompoundIndex& ix, std::uint32_t r) {
    const std::string before = t.records[r - 1];
    t.records[r - 1] = recordFor(t, r, ++version[r]);
    return ix.update(r, reinterpret_cast<const std::uint8_t*>(before.data()), t.raw(r));
  };
  for (int i = 0; i < 3000; ++i) {
    const auto r = static_cast<std::uint32_t>(1 + rng() % 60000);
    ASSERT_TRUE(change(*a, r).ok()) << i;
    if (i % 40 == 39) {  // the other handle changes a record now and then
      ASSERT_TRUE(change(*b, static_cast<std::uint32_t>(1 + rng() % 60000)).ok()) << i;
    }
  }
  for (CompoundIndex* ix : {a.get(), b.get()}) {
    std::vector<std::string> findings;
    Status s = ix->verify(t.walker(), &findings);
    EXPECT_TRUE(s.ok()) << s.message();
    for (const auto& f : findings) ADD_FAILURE() << f;
  }
  // What each handle walks through its kept pages is the file's order.
  for (int tag = 0; tag < 3; ++tag) EXPECT_EQ(tagOrder(*a, tag), tagOrder(*b, tag)) << tag;
}

}  // namespace
