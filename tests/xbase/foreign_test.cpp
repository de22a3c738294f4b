// Tables and indexes as other xBase programs leave them: built here, then
// changed byte by byte into what those programs write.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "cdx.h"
#include "check.h"
#include "testdir.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbase_test;

namespace {

std::uint32_t le32(const std::string& d, std::size_t o) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[o]) |
                                    static_cast<unsigned char>(d[o + 1]) << 8 |
                                    static_cast<unsigned char>(d[o + 2]) << 16 |
                                    static_cast<unsigned char>(d[o + 3]) << 24);
}
std::uint16_t le16(const std::string& d, std::size_t o) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[o]) |
                                    static_cast<unsigned char>(d[o + 1]) << 8);
}
std::uint32_t be32(const std::string& d, std::size_t o) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[o]) << 24 |
                                    static_cast<unsigned char>(d[o + 1]) << 16 |
                                    static_cast<unsigned char>(d[o + 2]) << 8 |
                                    static_cast<unsigned char>(d[o + 3]));
}

// The pages of one tree in a CDX image, breadth first from `header`'s root.
struct Tree {
  std::vector<std::uint32_t> nodes, leaves;  // leaves left to right
};
Tree treeOf(const std::string& img, std::uint32_t header) {
  Tree t;
  const std::size_t kl = le16(img, header + cdxfmt::kKeyLength);
  std::deque<std::uint32_t> todo{le32(img, header + cdxfmt::kRoot)};
  while (!todo.empty()) {
    std::uint32_t n = todo.front();
    todo.pop_front();
    t.nodes.push_back(n);
    if (img[n + cdxfmt::kAttributes] & cdxfmt::kAttrLeaf) {
      t.leaves.push_back(n);
      continue;
    }
    for (std::size_t i = 0; i < le16(img, n + cdxfmt::kKeyCount); ++i)
      todo.push_back(be32(img, n + cdxfmt::kInteriorEntries + i * (kl + 8) + kl + 4));
  }
  return t;
}

// Offset of the first tag header (the directory's first entry).
std::uint32_t firstTagHeader(const std::string& img) {
  std::uint32_t dir = le32(img, cdxfmt::kRoot);
  return le32(img, dir + cdxfmt::kLeafEntries) & le32(img, dir + cdxfmt::kRecnoMask);
}

// 400 records "K0001".. in record order under the tag NAME: several leaves
// under interior nodes.
std::string makeNames(const TempDir& dir) {
  const std::string p = dir.file("names.dbf");
  EXPECT_TRUE(Table::create(p, {{"NAME", FieldType::Character, 10}}, {{"NAME", "NAME", "", false}}).ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (int i = 1; i <= 400; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%04d", i);
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("NAME", std::string(b)).ok());
  }
  EXPECT_TRUE(t->flush().ok());
  return p;
}

std::vector<std::uint32_t> walk(Table& t, bool forward, Status* err) {
  std::vector<std::uint32_t> out;
  *err = forward ? t.goTop() : t.goBottom();
  while (err->ok() && !(forward ? t.eof() : t.bof())) {
    out.push_back(t.recno());
    *err = t.skip(forward ? 1 : -1);
  }
  return out;
}

std::vector<std::uint32_t> range(std::uint32_t a, std::uint32_t b) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = a; i <= b; ++i) v.push_back(i);
  return v;
}
std::vector<std::uint32_t> reversed(std::vector<std::uint32_t> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

std::string findings(const std::string& dbf) {
  dbfcheck::Report r;
  Status s = dbfcheck::check(dbf, &r);
  std::string all = s.ok() ? "" : s.message() + "\n";
  for (const auto& f : r.findings) all += f + "\n";
  return all;
}

TEST(ForeignIndex, UnknownAttributeBitsAreNoDamage) {
  TempDir dir;
  const std::string dbf = makeNames(dir), cdx = dir.file("names.cdx");
  std::string img = readFile(cdx);
  const Tree dirTree = treeOf(img, 0), tag = treeOf(img, firstTagHeader(img));
  ASSERT_GT(tag.leaves.size(), 2u);
  ASSERT_LT(tag.leaves.size(), tag.nodes.size()) << "the test wants interior nodes";
  // Some engines set a bit beside root and leaf on every node (a root leaf
  // then reads 7).
  for (const Tree* tr : {&dirTree, &tag})
    for (std::uint32_t n : tr->nodes) img[n + cdxfmt::kAttributes] |= 0x04;
  writeFile(cdx, img);

  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::ReadOnly, &t).ok());
    ASSERT_TRUE(t->setOrder("NAME").ok());
    Status s;
    EXPECT_EQ(walk(*t, true, &s), range(1, 400));
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(t->seek(std::string("K0123")));
    EXPECT_EQ(t->recno(), 123u);
    EXPECT_FALSE(t->seek(std::string("K0123X")));
  }
  EXPECT_EQ(findings(dbf), "");

  // Our changes on such nodes keep the tree sound.
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    ASSERT_TRUE(t->go(10).ok());
    ASSERT_TRUE(t->replace("NAME", std::string("A")).ok());
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("NAME", std::string("K0000")).ok());
    }
    ASSERT_TRUE(t->setOrder("NAME").ok());
    ASSERT_TRUE(t->goTop().ok());
    EXPECT_EQ(t->recno(), 10u);
  }
  EXPECT_EQ(findings(dbf), "");
}

TEST(ForeignIndex, AWalkFollowsTheLeafChainPastKeysOutOfOrder) {
  TempDir dir;
  const std::string dbf = makeNames(dir), cdx = dir.file("names.cdx");
  std::string img = readFile(cdx);
  const Tree tag = treeOf(img, firstTagHeader(img));
  ASSERT_GT(tag.leaves.size(), 2u);
  // The last key of the first leaf made larger than every key after it:
  // its stored bytes are the lowest ones of the key area.
  const std::uint32_t leaf = tag.leaves[0];
  const std::size_t keys = cdxfmt::kLeafEntries +
                           le16(img, leaf + cdxfmt::kKeyCount) * static_cast<unsigned char>(img[leaf + cdxfmt::kEntryBytes]) +
                           le16(img, leaf + cdxfmt::kFreeBytes);
  img[leaf + keys] = 'Z';
  writeFile(cdx, img);

  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::Exclusive}) {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, mode, &t).ok());
    ASSERT_TRUE(t->setOrder("NAME").ok());
    Status s;
    EXPECT_EQ(walk(*t, true, &s), range(1, 400));
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(walk(*t, false, &s), reversed(range(1, 400)));
    EXPECT_TRUE(s.ok()) << s.message();
  }
  EXPECT_NE(findings(dbf).find("out of order"), std::string::npos) << findings(dbf);
}

}  // namespace
