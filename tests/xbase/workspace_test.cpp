// Work areas, selections into private results, and navigation in tag order.
#include <gtest/gtest.h>

#include <filesystem>

#include "testdir.h"
#include "xbase/cursor.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;
namespace fs = std::filesystem;

namespace {

// category C(10), value Y, id N(6), notes M; ids 1..n, categories cycling.
std::string makeObjects(const TempDir& dir, int n, const std::vector<TagDef>& tags = {}) {
  std::string p = dir.file("object.dbf");
  EXPECT_TRUE(Table::create(p,
                            {{"ID", FieldType::Numeric, 6},
                             {"CATEGORY", FieldType::Character, 10},
                             {"VALUE", FieldType::Currency},
                             {"NOTES", FieldType::Memo}},
                            tags)
                  .ok());
  std::unique_ptr<Table> t;
  // The table is open exclusively while it is filled, so no record locks are taken here. It is a
  // local, so returning closes it and the caller can open the file in either mode.
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  const char* cats[] = {"Coins", "coins", "Vases", "", "Medals"};
  for (int i = 1; i <= n; ++i) {
    EXPECT_TRUE(t->appendBlank().ok());
    // Multiplying by 7 scatters the ids so that tag order differs from record order: with n = 12,
    // record 1 gets 8 and record 2 gets 3. Each id comes up once only while n is not a multiple of
    // 7; with n = 7 every record would get 1.
    EXPECT_TRUE(t->replace("id", double((i * 7) % n + 1)).ok());
    // Record 1 starts at index 1, "coins", and record 5 gets "Coins". The two differ only in case,
    // which matters for a tag on UPPER(CATEGORY).
    EXPECT_TRUE(t->replace("category", std::string(cats[i % 5])).ok());
    EXPECT_TRUE(t->replace("value", Currency::fromDouble(i * 10.5)).ok());
    EXPECT_TRUE(t->replace("notes", "note " + std::to_string(i)).ok());
  }
  return p;
}

std::vector<int> ids(Table& t) {
  std::vector<int> out;
  // Walks in whatever order the table has set and leaves it at the end of file. A failing step
  // also ends the loop, so an error shows up as a list that is too short.
  for (Status s = t.goTop(); s.ok() && !t.eof(); s = t.skip()) out.push_back(int(t.getNumber("id")));
  return out;
}

}  // namespace

TEST(Workspace, AliasesSelectAndClose) {
  TempDir dir;
  std::string p = makeObjects(dir, 3);
  Workspace ws;
  ASSERT_TRUE(ws.use(p, OpenMode::Shared).ok());
  EXPECT_EQ(ws.currentAlias(), "OBJECT");
  ASSERT_TRUE(ws.use(p, OpenMode::Shared, "second").ok());
  EXPECT_EQ(ws.currentAlias(), "SECOND");
  EXPECT_EQ(ws.aliases(), (std::vector<std::string>{"OBJECT", "SECOND"}));
  ASSERT_TRUE(ws.select("object").ok());
  ASSERT_NE(ws.current(), nullptr);
  EXPECT_EQ(ws.current(), ws.area("OBJECT"));
  EXPECT_EQ(ws.select("nosuch").code(), Err::AliasNotFound);
  EXPECT_EQ(ws.currentAlias(), "OBJECT");
  // Re-using an alias closes what it held first.
  EXPECT_EQ(ws.use(p, OpenMode::Exclusive, "object").code(), Err::FileInUse);  // "second" still has it
  // The failed open does not bring the old table back, so the alias is left empty.
  EXPECT_FALSE(ws.used("object"));
  ws.close("second");
  // With "second" closed nothing else holds the file, so exclusive use succeeds now.
  ASSERT_TRUE(ws.use(p, OpenMode::Exclusive, "object").ok());
  EXPECT_TRUE(ws.used("Object"));
  ws.closeAll();
  EXPECT_EQ(ws.current(), nullptr);
  EXPECT_TRUE(ws.aliases().empty());
}

TEST(Select, PredicateAndOrderIntoPrivateResultRemovedOnClose) {
  TempDir dir;
  std::string p = makeObjects(dir, 20);
  std::unique_ptr<Table> src;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &src).ok());
  ASSERT_TRUE(src->lockRecord(4).ok());
  ASSERT_TRUE(src->go(4).ok());
  ASSERT_TRUE(src->markDeleted().ok());  // deleted records never match
  ASSERT_TRUE(src->go(9).ok());

  std::unique_ptr<Table> res;
  ASSERT_TRUE(selectInto(*src, [](const Table& t) { return t.getNumber("value") > 30; }, "CATEGORY+STR(ID,6)", &res)
                  .ok());
  EXPECT_EQ(src->recno(), 9u);  // the source pointer is back
  ASSERT_TRUE(res);
  std::string where = res->path();
  EXPECT_NE(fs::path(where).parent_path(), fs::path(p).parent_path());
#ifndef _WIN32  // Windows keeps it private through the access list of the user's temporary folder
  EXPECT_EQ(fs::status(fs::path(where).parent_path()).permissions() & fs::perms::others_all, fs::perms::none);
#endif
  // Records 3..20 except 4 have value > 30.
  EXPECT_EQ(res->recordCount(), 17u);
  std::string prev;
  for (Status s = res->goTop(); s.ok() && !res->eof(); s = res->skip()) {
    std::string key = res->getString("category") + std::to_string(int(res->getNumber("id")) + 1000000);
    EXPECT_LE(prev, key);
    prev = key;
    EXPECT_GT(res->getNumber("value"), 30);
    // Memos came along: value i*10.5 belongs to "note i".
    int i = int(res->getNumber("value") / 10.5 + 0.5);
    EXPECT_EQ(res->getMemo("notes"), "note " + std::to_string(i));
    EXPECT_NE(i, 4);
  }
  // The result is ours alone and goes away with it.
  std::unique_ptr<Table> other;
  EXPECT_EQ(Table::open(where, OpenMode::Shared, &other).code(), Err::FileInUse);
  Workspace ws;
  ws.adopt("results", std::move(res));
  EXPECT_TRUE(fs::exists(where));
  ws.close("results");
  EXPECT_FALSE(fs::exists(where));
  EXPECT_FALSE(fs::exists(fs::path(where).parent_path()));

  EXPECT_EQ(selectInto(*src, nullptr, "NOSUCHFIELD", &res).code(), Err::FieldNotFound);
  EXPECT_EQ(src->recno(), 9u);
}

TEST(Select, ChosenRecordsInKeyOrderWithTheSourceLeftWhereItWas) {
  TempDir dir;
  std::string p = makeObjects(dir, 10, {{"ID", "ID"}});
  std::unique_ptr<Table> src, res;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &src).ok());
  ASSERT_TRUE(src->go(8).ok());
  ASSERT_TRUE(src->markDeleted().ok());  // deleted after it was found: left out
  ASSERT_TRUE(src->setOrder("ID").ok());
  ASSERT_TRUE(src->go(3).ok());
  ASSERT_TRUE(src->replace("notes", std::string("changed, not written yet")).ok());
  // Record 99 is past the end (a pack took it): left out as well.
  ASSERT_TRUE(selectRecords(*src, {2, 3, 5, 8, 99}, "ID", &res).ok());
  EXPECT_EQ(src->recno(), 3u);
  EXPECT_EQ(src->order(), "ID");
  ASSERT_TRUE(res);
  // makeObjects gives record i the id (7i mod 10) + 1: 5, 2, 6 for 2, 3, 5.
  EXPECT_EQ(ids(*res), (std::vector<int>{2, 5, 6}));
  ASSERT_TRUE(res->goTop().ok());
  EXPECT_EQ(res->getMemo("notes"), "changed, not written yet");  // what the source showed
  ASSERT_TRUE(res->skip().ok());
  EXPECT_EQ(res->getMemo("notes"), "note 2");
  EXPECT_EQ(selectRecords(*src, {1}, "NOSUCHFIELD", &res).code(), Err::FieldNotFound);
  EXPECT_FALSE(res);
}

// The records stay where they are: only their order is worked out, read
// through a cursor, which shows the source's change not written yet.
TEST(Select, OrderRecordsThroughACursorLeavesTheSourceAlone) {
  TempDir dir;
  std::string p = makeObjects(dir, 10, {{"ID", "ID"}});
  std::unique_ptr<Table> src;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &src).ok());
  std::unique_ptr<Cursor> at;
  ASSERT_TRUE(src->openCursor(&at).ok());
  ASSERT_TRUE(src->go(8).ok());
  ASSERT_TRUE(src->markDeleted().ok());  // deleted after it was found: left out
  ASSERT_TRUE(src->setOrder("ID").ok());
  ASSERT_TRUE(src->go(3).ok());
  ASSERT_TRUE(src->replace("id", 9.0).ok());  // 2 -> 9, not written yet
  std::vector<std::uint32_t> ordered;
  // Ids 5, 9 (pending), 6 for records 2, 3, 5; 99 is past the end.
  ASSERT_TRUE(orderRecords(*at, {2, 3, 5, 8, 99}, "ID", &ordered).ok());
  EXPECT_EQ(ordered, (std::vector<std::uint32_t>{2, 5, 3}));
  EXPECT_EQ(src->recno(), 3u);
  EXPECT_EQ(src->order(), "ID");
  EXPECT_EQ(src->getNumber("id"), 9.0);
  // Equal keys keep the order given ("coins" for 6 and 1, after "Medals"
  // and "Vases"); no key keeps it all.
  ASSERT_TRUE(orderRecords(*at, {6, 1, 2, 4, 8}, "CATEGORY", &ordered).ok());
  EXPECT_EQ(ordered, (std::vector<std::uint32_t>{4, 2, 6, 1}));
  ASSERT_TRUE(orderRecords(*at, {6, 1, 2, 4, 8}, "", &ordered).ok());
  EXPECT_EQ(ordered, (std::vector<std::uint32_t>{6, 1, 2, 4}));
  EXPECT_EQ(orderRecords(*at, {1}, "NOSUCHFIELD", &ordered).code(), Err::FieldNotFound);
  EXPECT_TRUE(ordered.empty());
}

TEST(Select, EmptyResultWithEveryRecordOrder) {
  TempDir dir;
  std::string p = makeObjects(dir, 5);
  std::unique_ptr<Table> src, res;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &src).ok());
  ASSERT_TRUE(selectInto(*src, [](const Table&) { return false; }, "", &res).ok());
  EXPECT_EQ(res->recordCount(), 0u);
  EXPECT_TRUE(res->eof());
  // A null predicate takes every record, and an empty order expression keeps the order of the
  // source.
  ASSERT_TRUE(selectInto(*src, nullptr, "", &res).ok());
  EXPECT_EQ(ids(*res), ids(*src));
}

TEST(TagOrder, NavigationAndSeekSkipDeletedRecords) {
  TempDir dir;
  std::string p = makeObjects(dir, 12, {{"ID", "ID"}, {"CATEGORY", "UPPER(CATEGORY)"}});
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  ASSERT_TRUE(t->setOrder("id").ok());
  EXPECT_EQ(t->order(), "ID");
  EXPECT_EQ(ids(*t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_TRUE(t->seek(5.0));
  EXPECT_EQ(t->getNumber("id"), 5);
  ASSERT_TRUE(t->markDeleted().ok());
  EXPECT_FALSE(t->seek(5.0));
  EXPECT_TRUE(t->eof());
  // False only means there was no exact match; the pointer has still moved to a usable record.
  EXPECT_FALSE(t->seek(5.0, true));  // soft seek lands on the next higher key
  EXPECT_EQ(t->getNumber("id"), 6);
  // Going back from 6 passes over the deleted 5 and lands on 4.
  ASSERT_TRUE(t->skip(-1).ok());
  EXPECT_EQ(t->getNumber("id"), 4);
  ASSERT_TRUE(t->goBottom().ok());
  EXPECT_EQ(t->getNumber("id"), 12);
  // Changing a key moves the record in the order.
  ASSERT_TRUE(t->replace("id", 0.0).ok());
  ASSERT_TRUE(t->goTop().ok());
  EXPECT_EQ(t->getNumber("id"), 0);
  // Twelve records less the deleted one; the record whose id went from 12 to 0 is listed once,
  // under its new key.
  EXPECT_EQ(ids(*t).size(), 11u);

  ASSERT_TRUE(t->setOrder("category").ok());
  // The tag holds upper-case keys, so "COI" can land on either "Coins" or "coins"; both are five
  // characters long.
  EXPECT_TRUE(t->seek(std::string("COI")));  // prefix seek
  EXPECT_EQ(t->trimmed("category").size(), 5u);
  EXPECT_EQ(t->setOrder("nosuch").code(), Err::TagNotFound);
  ASSERT_TRUE(t->setOrder("").ok());
  EXPECT_FALSE(t->seek(1.0));
  // seek returns only a bool, so the reason for the failure has to be read from lastError.
  EXPECT_EQ(t->lastError().code(), Err::NoIndexOrder);

  // Tags survive pack and can be added and dropped.
  ASSERT_TRUE(t->pack().ok());
  ASSERT_TRUE(t->addTag({"VALUE", "VALUE"}).ok());
  ASSERT_TRUE(t->setOrder("value").ok());
  // Starts below the smallest value, 10.5, so the first record passes the strict comparison as
  // well.
  double prev = -1;
  int n = 0;
  for (Status s = t->goTop(); s.ok() && !t->eof(); s = t->skip(), ++n) {
    EXPECT_GT(t->getNumber("value"), prev);
    prev = t->getNumber("value");
  }
  EXPECT_EQ(n, 11);
  ASSERT_TRUE(t->deleteTag("value").ok());
  // Dropping the tag in use also clears the order.
  EXPECT_EQ(t->order(), "");
  ASSERT_TRUE(t->deleteTag("id").ok());
  ASSERT_TRUE(t->deleteTag("category").ok());
  EXPECT_TRUE(t->tags().empty());
  // The index file goes away with its last tag.
  EXPECT_FALSE(fs::exists(dir.file("object.cdx")));
  t.reset();
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  ASSERT_TRUE(t->addTag({"ID", "ID"}).ok());  // a new index file
  ASSERT_TRUE(t->reindex().ok());
  t.reset();
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &t).ok());
  ASSERT_TRUE(t->setOrder("ID").ok());
  // The record given id 0 earlier comes first, so the rebuilt tag is really being followed.
  EXPECT_EQ(ids(*t).front(), 0);
}

// Keys of records appended in exclusive use are in the index whenever it is
// used, whether they are added one by one (few) or by a rebuild (many).
TEST(TagOrder, IndexFollowsAppendsBeforeAnyFlush) {
  for (int extra : {3, 2000}) {
    SCOPED_TRACE(extra);
    TempDir dir;
    std::string p = makeObjects(dir, 50, {{"ID", "ID"}});
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
    ASSERT_TRUE(t->setOrder("ID").ok());
    for (int i = 0; i < extra; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("id", double(1000 + i)).ok());
    }
    // Record 51 is the first one appended, with id 1000, which now becomes -2.
    ASSERT_TRUE(t->go(51).ok());  // revisited before its keys are in the index
    ASSERT_TRUE(t->replace("id", -2.0).ok());
    ASSERT_TRUE(t->seek(double(1000 + extra - 1)));
    // The last appended key sits on the last record: with extra = 3, id 1002 is record 53.
    EXPECT_EQ(t->recno(), 50u + extra);
    ASSERT_TRUE(t->replace("id", -1.0).ok());
    ASSERT_TRUE(t->goTop().ok());
    EXPECT_EQ(t->getNumber("id"), -2);
    ASSERT_TRUE(t->skip().ok());
    EXPECT_EQ(t->getNumber("id"), -1);
    // Appends again after the index has been used, so new keys must also reach a tag that was
    // already brought up to date.
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("id", 99999.0).ok());
    ASSERT_TRUE(t->goBottom().ok());
    EXPECT_EQ(t->getNumber("id"), 99999);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("id", 77777.0).ok());
    t.reset();  // closing brings the index up to date
    ASSERT_TRUE(Table::open(p, OpenMode::ReadOnly, &t).ok());
    ASSERT_TRUE(t->setOrder("ID").ok());
    ASSERT_TRUE(t->seek(77777.0));
    // The 50 original records, the extra ones and the two appended last: 55 when extra is 3.
    EXPECT_EQ(ids(*t).size(), 50u + extra + 2);
    // The keys that were replaced by -1 and -2 must be gone, not left beside the new ones.
    EXPECT_FALSE(t->seek(double(1000 + extra - 1)));
    EXPECT_FALSE(t->seek(1000.0));
    EXPECT_TRUE(t->seek(-2.0));
  }
}
