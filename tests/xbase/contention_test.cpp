// Real processes on one table, on Linux and on Windows alike: the test
// program starts copies of itself (`contention_test --peer ...`), which
//  - append and replace under the table's locks at the same time: nothing is
//    lost and a counter every peer increments comes out exact;
//  - are killed at a write of a save: every save the peer was told had been
//    made is there afterwards, every record is old or new, and the table
//    passes the store's own check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <thread>
#include <chrono>

#include "check.h"
#include "file.h"
#include "peerprocess.h"
#include "testdir.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::Args;
using xbase_test::PeerRole;
using xbase_test::TempDir;

namespace {

std::vector<FieldDef> fields() {
  return {{"WHO", FieldType::Character, 8}, {"SEQ", FieldType::Integer}, {"COUNTER", FieldType::Integer},
          {"NOTES", FieldType::Memo}};
}
const std::vector<TagDef> kTags{{"WHO", "WHO+STR(SEQ,8)", "", false}};

std::string notesFor(const std::string& who, int seq) {
  return who + ":" + std::to_string(seq) + std::string(static_cast<std::size_t>(20 + seq % 300), 'n');
}

std::vector<std::string> findings(const std::string& p) {
  dbfcheck::Report r;
  Status s = dbfcheck::check(p, &r);
  if (!s.ok()) return {s.toString()};
  return r.findings;
}

// contend TABLE WHO N: N appends and N increments of record 1's counter,
// each under its lock and synced.
int contend(const std::string& p, const std::string& who, int n) {
  std::unique_ptr<Table> t;
  if (!Table::open(p, OpenMode::Shared, &t).ok()) return 2;
  for (int i = 1; i <= n; ++i) {
    if (!t->appendBlank().ok()) return 3;
    const std::uint32_t mine = t->recno();
    if (!t->replace("who", who).ok() || !t->replace("seq", std::int32_t{i}).ok()) return 4;
    if (!t->replace("notes", notesFor(who, i)).ok()) return 5;
    if (!t->sync().ok() || !t->unlockRecord(mine).ok()) return 6;
    if (!t->lockRecord(1, 30).ok() || !t->go(1).ok()) return 7;
    const auto c = std::get<std::int32_t>(t->get("counter"));
    if (!t->replace("counter", std::int32_t{c + 1}).ok() || !t->sync().ok()) return 8;
    if (!t->unlockRecord(1).ok()) return 10;
  }
  return 0;
}

// killed TABLE LOG AT: edits and appends, each save made durable, then
// written to LOG ("a SEQ" appended, "r REC SEQ" replaced); the AT-th change
// of a file from the start is the last: the process is killed there.
int killedAtAWrite(const std::string& p, const std::string& log, std::uint64_t at) {
  std::unique_ptr<Table> t;
  if (!Table::open(p, OpenMode::Shared, &t).ok()) return 2;
  std::ofstream acked(log, std::ios::app);
  faults::arm(at, faults::Kind::Kill);
  for (int i = 1; i <= 40; ++i) {
    if (i % 2) {
      if (!t->appendBlank().ok()) return 3;
      const std::uint32_t mine = t->recno();
      if (!t->replace("who", std::string("k")).ok() || !t->replace("seq", std::int32_t{i}).ok()) return 4;
      if (!t->replace("notes", notesFor("k", i)).ok() || !t->sync().ok()) return 5;
      (void)t->unlockRecord(mine);  // the save is made; the unlock is not part of it
      acked << "a " << i << "\n" << std::flush;
    } else {
      const std::uint32_t r = 1 + static_cast<std::uint32_t>(i) % 5;
      if (!t->lockRecord(r, 30).ok() || !t->go(r).ok()) return 6;
      if (!t->replace("seq", std::int32_t{i}).ok() || !t->replace("notes", notesFor("r", i)).ok()) return 7;
      if (!t->sync().ok()) return 8;
      (void)t->unlockRecord(r);
      acked << "r " << r << " " << i << "\n" << std::flush;
    }
  }
  faults::disarm();
  return 0;
}

const PeerRole kContend("contend", [](const Args& a) {
  return a.size() == 3 ? contend(a[0], a[1], std::atoi(a[2].c_str())) : 64;
});
const PeerRole kKilledAtAWrite("killed", [](const Args& a) {
  return a.size() == 3 ? killedAtAWrite(a[0], a[1], std::strtoull(a[2].c_str(), nullptr, 10)) : 64;
});

// opens-new FOLDER N: opens t0.dbf … t<N-1>.dbf shared, each as soon as
// its DBF is there (while its maker may still be putting the memo and index
// in place); whether the open gets in does not matter here.
int opensNew(const std::string& folder, int n) {
  for (int i = 0; i < n; ++i) {
    const std::string p = folder + "/t" + std::to_string(i) + ".dbf";
    for (int spin = 0; spin < 2000000; ++spin) {
      File f;
      if (f.open(p, File::Access::Read).ok()) break;
    }
    std::unique_ptr<Table> t;
    (void)Table::open(p, OpenMode::Shared, &t);
  }
  return 0;
}

const PeerRole kOpensNew("opens-new", [](const Args& a) {
  return a.size() == 2 ? opensNew(a[0], std::atoi(a[1].c_str())) : 64;
});

std::string makeTable(const TempDir& dir, int records) {
  const std::string p = dir.file("shared.dbf");
  EXPECT_TRUE(Table::create(p, fields(), kTags).ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (int i = 1; i <= records; ++i) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("who", std::string("base")).ok());
    EXPECT_TRUE(t->replace("seq", std::int32_t{0}).ok());
    EXPECT_TRUE(t->replace("counter", std::int32_t{0}).ok());
    EXPECT_TRUE(t->replace("notes", notesFor("base", i)).ok());
  }
  return p;
}

}  // namespace

TEST(Contention, TwoProcessesAppendAndIncrementUnderLocksAndLoseNothing) {
  TempDir dir;
  const std::string p = makeTable(dir, 1);
  const int n = 60;
  const xbase_test::Peer alpha = kContend.start({p, "alpha", std::to_string(n)});
  const xbase_test::Peer beta = kContend.start({p, "beta", std::to_string(n)});
  const std::vector<int> codes{xbase_test::waitPeer(alpha), xbase_test::waitPeer(beta)};
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  ASSERT_EQ(t->recordCount(), static_cast<std::uint32_t>(1 + 2 * n));
  ASSERT_TRUE(t->go(1).ok());
  EXPECT_EQ(std::get<std::int32_t>(t->get("counter")), 2 * n);  // no increment lost to a race
  std::set<std::pair<std::string, int>> seen;
  for (std::uint32_t r = 2; r <= t->recordCount(); ++r) {
    ASSERT_TRUE(t->go(r).ok());
    const std::string who = t->trimmed("who");
    const int seq = std::get<std::int32_t>(t->get("seq"));
    EXPECT_TRUE(seen.insert({who, seq}).second) << who << " " << seq << " twice";
    EXPECT_EQ(t->getMemo("notes"), notesFor(who, seq)) << "record " << r;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(2 * n));
  ASSERT_TRUE(t->setOrder("who").ok());
  for (const std::string who : {"alpha", "beta"}) {
    for (int i = 1; i <= n; i += 13) {
      std::string key = who + std::string(8 - who.size(), ' ');
      const std::string num = std::to_string(i);
      key += std::string(8 - num.size(), ' ') + num;
      EXPECT_TRUE(t->seek(key)) << who << " " << i;
    }
  }
  t.reset();
  EXPECT_EQ(findings(p), std::vector<std::string>{});
}

TEST(Contention, APeerKilledAtAWriteLosesNoSavedChange) {
  const int records = 5;
  int killed = 0;
  for (std::uint64_t at = 1; at <= 400; at += 7) {
    SCOPED_TRACE("killed at change " + std::to_string(at));
    TempDir dir;
    const std::string p = makeTable(dir, records);
    const std::string log = dir.file("acked.log");
    const int code = xbase_test::waitPeer(kKilledAtAWrite.start({p, log, std::to_string(at)}));
    ASSERT_TRUE(code == xbase_test::kKilled || code == 0) << "peer exit " << code;
    if (code == xbase_test::kKilled) ++killed;
    // What the peer was told was saved.
    std::map<std::uint32_t, int> replaced;
    std::set<int> appended;
    std::ifstream in(log);
    std::string kind;
    while (in >> kind) {
      if (kind == "a") {
        int seq = 0;
        in >> seq;
        appended.insert(seq);
      } else {
        std::uint32_t r = 0;
        int seq = 0;
        in >> r >> seq;
        replaced[r] = seq;
      }
    }
    std::unique_ptr<Table> t;
    Status s = Table::open(p, OpenMode::Exclusive, &t);  // repairs what the kill cut short
    ASSERT_TRUE(s.ok()) << s.toString();
    std::set<int> found;
    for (std::uint32_t r = 1; r <= t->recordCount(); ++r) {
      ASSERT_TRUE(t->go(r).ok());
      const std::string who = t->trimmed("who");
      const int seq = std::get<std::int32_t>(t->get("seq"));
      const std::string notes = t->getMemo("notes");
      if (r <= records) {
        // Old or new, never a mix: the number and the memo belong together.
        if (seq == 0) {
          EXPECT_EQ(notes, notesFor("base", static_cast<int>(r))) << "record " << r;
        } else {
          EXPECT_EQ(notes, notesFor("r", seq)) << "record " << r;
        }
        if (replaced.count(r)) {
          EXPECT_GE(seq, replaced[r]) << "record " << r << " lost a saved change";
        }
      } else if (who == "k") {
        EXPECT_EQ(notes, notesFor("k", seq)) << "record " << r;
        found.insert(seq);
      } else {
        EXPECT_EQ(who, "") << "record " << r;  // an append cut short stays blank
      }
    }
    for (int seq : appended) {
      EXPECT_TRUE(found.count(seq)) << "appended record " << seq << " is lost";
    }
    t.reset();
    EXPECT_EQ(findings(p), std::vector<std::string>{});
  }
  EXPECT_GT(killed, 10);  // the points reach into the edits, not only past their end
}

// A table being made is opened by another process the moment its DBF
// appears: that open must neither break the making (it once took the
// journal of the files still to come for an interrupted rewrite and
// finished it, so the maker's next rename failed) nor see half a table.
TEST(Contention, AnOpenWhileATableIsMadeLeavesTheMakingWhole) {
  TempDir dir;
  const int n = 300;
  const xbase_test::Peer opener = kOpensNew.start({dir.path(), std::to_string(n)});
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    const Status s = Table::create(dir.file("t" + std::to_string(i) + ".dbf"), fields(), kTags);
    if (!s.ok() && ++failed <= 3) ADD_FAILURE() << "table " << i << ": " << s.toString();
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 37 * (i % 50)));
  }
  EXPECT_EQ(xbase_test::waitPeer(opener), 0);
  EXPECT_EQ(failed, 0);
  for (int i = 0; i < n; i += 7) {
    const std::string p = dir.file("t" + std::to_string(i) + ".dbf");
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok()) << p;
    EXPECT_TRUE(t->warnings().empty()) << p << ": " << t->warnings()[0];
    EXPECT_EQ(t->tags().size(), kTags.size()) << p;
    t.reset();
    EXPECT_EQ(findings(p), std::vector<std::string>{}) << p;
  }
}
