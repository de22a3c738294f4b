// Tables and indexes as other xBase programs leave them: built here, then
// changed byte by byte into what those programs write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cdx.h"
#include "layout.h"
#include "check.h"
#include "file.h"
#include "peerprocess.h"
#include "testdir.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbase_test;

namespace {

// Builds or copies small xBase files in a temporary directory, changes their bytes to match what
// other programs write, and checks that the table store still reads, orders and updates them. The
// helpers at the top decode integers and tree pages straight from the file image, so the
// expectations do not rest on the store's own reader. A test usually opens a Table, compares a
// walk in tag order with the expected record numbers, and then runs the separate checker through
// findings(). Tables are closed before findings() reads the files. Where a Perl or Python reader
// is installed, it must agree too.
std::uint32_t le32(const std::string& d, std::size_t o) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[o]) |
                                    static_cast<unsigned char>(d[o + 1]) << 8 |
                                    static_cast<unsigned char>(d[o + 2]) << 16 |
                                    static_cast<unsigned char>(d[o + 3]) << 24);
}
// The casts to unsigned char stop a byte of 0x80 or more from being sign-extended into the high
// bits. Bytes 2C 01 give 0x012C, which is 300. Both bytes must lie inside the string, as no range
// is checked.
std::uint16_t le16(const std::string& d, std::size_t o) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[o]) |
                                    static_cast<unsigned char>(d[o + 1]) << 8);
}
// Child pointers in interior index nodes are stored high byte first, unlike the header fields read
// with le32(). Bytes 00 00 06 00 give 1536 here, while le32() would give 393216.
std::uint32_t be32(const std::string& d, std::size_t o) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[o]) << 24 |
                                    static_cast<unsigned char>(d[o + 1]) << 16 |
                                    static_cast<unsigned char>(d[o + 2]) << 8 |
                                    static_cast<unsigned char>(d[o + 3]));
}

// The pages of one tree in a CDX image, breadth first from `header`'s root.
struct Tree {
  // Both lists hold byte offsets into the image, and a leaf is entered in both. So nodes being
  // longer than leaves proves that the tree has at least one interior node.
  std::vector<std::uint32_t> nodes, leaves;  // leaves left to right
};
// Takes pages from the front of a queue and puts children at its back in entry order. With all
// leaves at one depth, that yields them left to right. The image must hold a proper tree, because
// a child pointing back to an earlier page would keep the loop running.
Tree treeOf(const std::string& img, std::uint32_t header) {
  Tree t;
  // The key length stands in the tag header and not in the nodes, and the stride of the interior
  // entries depends on it.
  const std::size_t kl = le16(img, header + cdxfmt::kKeyLength);
  std::deque<std::uint32_t> todo{le32(img, header + cdxfmt::kRoot)};
  while (!todo.empty()) {
    std::uint32_t n = todo.front();
    todo.pop_front();
    t.nodes.push_back(n);
    // Tests the leaf bit by mask, so further bits set in the same byte do not change how the page
    // is taken.
    if (img[n + cdxfmt::kAttributes] & cdxfmt::kAttrLeaf) {
      t.leaves.push_back(n);
      continue;
    }
    // An interior entry is the key, four more bytes, then the child's offset in four bytes. For a
    // 10-byte key the entries are 18 bytes apart and the child stands at byte 14 of each.
    for (std::size_t i = 0; i < le16(img, n + cdxfmt::kKeyCount); ++i)
      todo.push_back(be32(img, n + cdxfmt::kInteriorEntries + i * (kl + 8) + kl + 4));
  }
  return t;
}

// Offset of the first tag header (the directory's first entry).
std::uint32_t firstTagHeader(const std::string& img) {
  // The file begins with the directory's own header, so its root is found at the plain kRoot
  // offset. That root must be a leaf for the next step to read a packed entry from it.
  std::uint32_t dir = le32(img, cdxfmt::kRoot);
  // In the directory, an entry's record number is the offset of a tag's header. The mask removes
  // the other counts packed into the same bits.
  return le32(img, dir + cdxfmt::kLeafEntries) & le32(img, dir + cdxfmt::kRecnoMask);
}

// 400 records "K0001".. in record order under the tag NAME: several leaves
// under interior nodes.
std::string makeNames(const TempDir& dir) {
  const std::string p = dir.file("names.dbf");
  EXPECT_TRUE(Table::create(p, {{"NAME", FieldType::Character, 10}}, {{"NAME", "NAME", "", false}}).ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  // The zero padding makes key order equal record order: K0002 sorts before K0010, while K2 would
  // sort after K10. The tests rely on this when they expect range(1, 400).
  for (int i = 1; i <= 400; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%04d", i);
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("NAME", std::string(b)).ok());
  }
  EXPECT_TRUE(t->flush().ok());
  return p;
}

// Collects record numbers in the table's current order and leaves the outcome in err. A failing
// step ends the walk with the records gathered so far, so a caller has to look at err as well to
// tell a short list from a complete one.
std::vector<std::uint32_t> walk(Table& t, bool forward, Status* err) {
  std::vector<std::uint32_t> out;
  *err = forward ? t.goTop() : t.goBottom();
  // Going forward ends at eof and going backward at bof. An empty table gives an empty list, since
  // the condition is tested before the first record is taken.
  while (err->ok() && !(forward ? t.eof() : t.bof())) {
    out.push_back(t.recno());
    *err = t.skip(forward ? 1 : -1);
  }
  return out;
}

// Both ends are included, so range(1, 400) has 400 numbers; a greater than b gives an empty list.
std::vector<std::uint32_t> range(std::uint32_t a, std::uint32_t b) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = a; i <= b; ++i) v.push_back(i);
  return v;
}
std::vector<std::uint32_t> reversed(std::vector<std::uint32_t> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// An empty result means that the check ran and found nothing. If the check itself fails, its
// message comes first, so a test expecting "" fails in that case too.
std::string findings(const std::string& dbf) {
  dbfcheck::Report r;
  Status s = dbfcheck::check(dbf, &r);
  std::string all = s.ok() ? "" : s.message() + "\n";
  for (const auto& f : r.findings) all += f + "\n";
  return all;
}

// What python3-dbfread reads of a table, one record a line, fields joined by
// commas ("" when the reader is missing or fails).
std::string dbfreadRows(const std::string& dbf) {
  const std::string cmd = "/usr/bin/python3 -c \"import dbfread,sys\n"
                          "for r in dbfread.DBF(sys.argv[1], load=True): print(','.join(str(v).strip() for v in r.values()))\" " +
                          dbf + " 2>/dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The record numbers of a character tag in the order Debian's
// libdbd-xbase-perl walks it (its leaf chain); empty when it is missing.
std::vector<std::uint32_t> perlWalk(const std::string& cdx, const std::string& tag) {
  // A missing module gives the same empty list as a walk that found nothing, so the callers probe
  // for the module themselves before they compare.
  if (std::system("perl -MXBase::Index -e1 >/dev/null 2>&1") != 0) return {};
  // The single quotes around the script keep the shell from expanding $ix, $k and $v. The path and
  // the tag name are pasted in unescaped and so must not contain quotes.
  const std::string cmd = "perl -MXBase::Index -e 'my $ix = XBase::Index->new(\"" + cdx + "\", \"tag\" => \"" +
                          tag + "\", \"type\" => \"char\") or die; $ix->prepare_select; "
                          "while (my ($k, $v) = $ix->fetch) { print \"$v\\n\" }'";
  std::vector<std::uint32_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  unsigned r = 0;
  while (std::fscanf(p, "%u", &r) == 1) out.push_back(r);
  pclose(p);
  return out;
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
  if (std::system("perl -MXBase::Index -e1 >/dev/null 2>&1") == 0) {
    EXPECT_EQ(perlWalk(cdx, "NAME"), range(1, 400)) << "the other engine walks it";
  }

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
  if (std::system("perl -MXBase::Index -e1 >/dev/null 2>&1") == 0) {
    EXPECT_EQ(perlWalk(cdx, "NAME"), range(1, 400)) << "the other engine walks the whole chain";
  }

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

// ---- Nullable fields ----------------------------------------------------------

const std::string kFixtures = std::string(LUMIVEL_FIXTURES_DIR) + "/foreign/";

// nulls.dbf (written by python3-dbf): NAME C(10) and QTY N(5) nullable.
//   1 Pear 3   2 null 7   3 Apple null   4 Fig 1   5 null null   6 Banana 7
std::string copyFixture(const TempDir& dir, const std::string& base, const std::vector<std::string>& exts) {
  // The extensions include their dot. The returned path is that of the .dbf whatever was copied,
  // so the list has to contain ".dbf" for the result to exist.
  for (const std::string& e : exts) copyWritable(kFixtures + base + e, dir.file(base + e));
  return dir.file(base + ".dbf");
}

// Offset of the header of tag `name` in a CDX image (0 when absent).
std::uint32_t tagHeader(const std::string& img, const std::string& name) {
  std::uint32_t dirRoot = le32(img, cdxfmt::kRoot);
  // The directory is one leaf of 10-byte names: find the tag by its key.
  const int cnt = le16(img, dirRoot + cdxfmt::kKeyCount);
  const int bpe = static_cast<unsigned char>(img[dirRoot + cdxfmt::kEntryBytes]);
  const std::uint32_t mask = le32(img, dirRoot + cdxfmt::kRecnoMask);
  for (int i = 0; i < cnt; ++i) {
    std::uint32_t header = le32(img, dirRoot + cdxfmt::kLeafEntries + static_cast<std::size_t>(i * bpe)) & mask;
    if (std::string(img.data() + header + cdxfmt::kPool) == name) return header;
  }
  return 0;
}
std::uint16_t tagKeyLength(const std::string& cdx, const std::string& name) {
  const std::string img = readFile(cdx);
  return le16(img, tagHeader(img, name) + cdxfmt::kKeyLength);
}
int tagOptions(const std::string& cdx, const std::string& name) {
  const std::string img = readFile(cdx);
  return static_cast<unsigned char>(img[tagHeader(img, name) + cdxfmt::kOptions]);
}
void setTagOptions(const std::string& cdx, const std::string& name, int options) {
  std::string img = readFile(cdx);
  img[tagHeader(img, name) + cdxfmt::kOptions] = static_cast<char>(options);
  writeFile(cdx, img);
}

// Every key of tag `name` in order, raw.
std::vector<std::string> rawKeys(const std::string& dbf, const std::string& cdx, const std::string& name) {
  dbfcheck::RawHeader h;
  EXPECT_TRUE(dbfcheck::readHeader(dbf, &h).ok());
  std::unique_ptr<CompoundIndex> ix;
  std::vector<std::string> keys;
  EXPECT_TRUE(CompoundIndex::open(cdx, dbfcheck::layoutOf(h, ""), OpenMode::ReadOnly, &ix).ok());
  if (!ix) return keys;
  auto c = ix->cursor(ix->tagIndex(name));
  for (Status st = c->first(); st.ok() && c->valid(); st = c->next()) keys.push_back(c->key());
  return keys;
}

TEST(ForeignNulls, KeysOfNullableFieldsCarryTheNullByte) {
  TempDir dir;
  const std::string dbf = copyFixture(dir, "nulls", {".dbf", ".fpt"});
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    ASSERT_TRUE(t->addTag({"NAME", "NAME", "", false}).ok());
    ASSERT_TRUE(t->addTag({"QTY", "QTY", "", false}).ok());
    ASSERT_TRUE(t->addTag({"AMOUNT", "AMOUNT", "", false}).ok());
  }
  const std::string cdx = dir.file("nulls.cdx");
  EXPECT_EQ(tagKeyLength(cdx, "NAME"), 11);
  EXPECT_EQ(tagKeyLength(cdx, "QTY"), 9);
  EXPECT_EQ(tagKeyLength(cdx, "AMOUNT"), 8) << "a field that cannot be null has no null byte";
  EXPECT_EQ(tagOptions(cdx, "NAME"), 0x62) << "compact, compound, keys with the null byte";
  EXPECT_EQ(tagOptions(cdx, "AMOUNT"), 0x60);

  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dbf, OpenMode::ReadOnly, &t).ok());
  ASSERT_TRUE(t->setOrder("NAME").ok());
  Status s;
  EXPECT_EQ(walk(*t, true, &s), (std::vector<std::uint32_t>{2, 5, 3, 6, 4, 1}));  // nulls first
  ASSERT_TRUE(t->setOrder("QTY").ok());
  EXPECT_EQ(walk(*t, true, &s), (std::vector<std::uint32_t>{3, 5, 4, 1, 2, 6}));

  struct Seek { const char* tag; Value key; bool found; std::uint32_t recno; };
  for (const Seek& c : {Seek{"NAME", std::string("Pear"), true, 1}, Seek{"NAME", std::string("Ban"), true, 6},
                        Seek{"NAME", std::string("Kiwi"), false, 0}, Seek{"QTY", 7.0, true, 2},
                        Seek{"QTY", 1.0, true, 4}, Seek{"QTY", 0.0, false, 0}}) {
    ASSERT_TRUE(t->setOrder(c.tag).ok());
    EXPECT_EQ(t->seek(c.key), c.found) << c.tag;
    if (c.found) {
      EXPECT_EQ(t->recno(), c.recno) << c.tag;
    }
  }
  ASSERT_TRUE(t->go(2).ok());
  EXPECT_TRUE(t->isNull("NAME"));
  EXPECT_EQ(std::get<std::string>(t->get("NAME")), std::string(10, ' '));
  EXPECT_FALSE(t->isNull("QTY"));
  t.reset();
  EXPECT_EQ(findings(dbf), "");

  // The raw keys: a null is all zero bytes (as FoxPro writes it), 0x80
  // comes before a value.
  const std::vector<std::string> keys = rawKeys(dbf, cdx, "NAME");
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0], std::string(11, '\0'));
  EXPECT_EQ(keys[2], "\x80" "Apple     ");
}

TEST(ForeignNulls, NullsStayNullWhenTheRecordIsRewrittenAndValuesMoveInOrder) {
  TempDir dir;
  const std::string dbf = copyFixture(dir, "nulls", {".dbf", ".fpt"});
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    ASSERT_TRUE(t->addTag({"NAME", "NAME", "", false}).ok());
    ASSERT_TRUE(t->go(5).ok());
    // Changing an unrelated field rewrites the record, and the null marks of NAME and QTY must
    // survive that.
    ASSERT_TRUE(t->replace("AMOUNT", 9.0).ok());
    ASSERT_TRUE(t->replace("NAME", std::string()).ok());  // the empty it shows: still null
    ASSERT_TRUE(t->go(2).ok());
    // A real value ends the null, so record 2 leaves the front of the tag and goes between Fig and
    // Pear. The changes reach the file when the block closes the table, without a call to flush().
    ASSERT_TRUE(t->replace("NAME", std::string("Kiwi")).ok());
  }
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dbf, OpenMode::ReadOnly, &t).ok());
  ASSERT_TRUE(t->go(5).ok());
  EXPECT_TRUE(t->isNull("NAME"));
  EXPECT_TRUE(t->isNull("QTY"));
  EXPECT_EQ(t->getNumber("AMOUNT"), 9.0);
  ASSERT_TRUE(t->go(2).ok());
  EXPECT_FALSE(t->isNull("NAME"));
  ASSERT_TRUE(t->setOrder("NAME").ok());
  Status s;
  EXPECT_EQ(walk(*t, true, &s), (std::vector<std::uint32_t>{5, 3, 6, 4, 2, 1}));
  EXPECT_TRUE(t->seek(std::string("Kiwi")));
  EXPECT_EQ(t->recno(), 2u);
  t.reset();
  EXPECT_EQ(findings(dbf), "");

  // The other engine reads the same nulls.
  if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-dbf is not installed";
  const std::string script = dir.file("read.py");
  writeFile(script, "import dbf, sys\nt = dbf.Table(sys.argv[1]); t.open()\n"
                    "print(','.join('N' if r.name is None or r.name is dbf.Null else r.name.strip() for r in t))\n");
  FILE* p = popen(("/usr/bin/python3 " + script + " " + dbf).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  std::size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  // The script lists records in record order, not tag order, and prints N for a null: record 2 now
  // shows Kiwi and record 5 is still null.
  EXPECT_EQ(std::string(buf, n), "Pear,Kiwi,Apple,Fig,N,Banana\n");
}

// Null keys come in two forms (cdx.h): all zero bytes, as FoxPro writes
// them and as tags made here now are, and 0x00 before the key of the empty
// value, as this store wrote them before (nulls_earlier.cdx, tags NAME and
// QTY over nulls.dbf, written so). Each tag keeps its form through edits,
// pack and reindex, and verify finds every key where it belongs.
TEST(ForeignNulls, EditsPackAndReindexKeepTheNullKeyFormOfTheTag) {
  for (const bool zeroForm : {true, false}) {
    SCOPED_TRACE(zeroForm ? "zero bytes" : "earlier form");
    TempDir dir;
    const std::string dbf = copyFixture(dir, "nulls", {".dbf", ".fpt"});
    const std::string cdx = dir.file("nulls.cdx");
    if (zeroForm) {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_TRUE(t->addTag({"NAME", "NAME", "", false}).ok());
      ASSERT_TRUE(t->addTag({"QTY", "QTY", "", false}).ok());
    } else {
      copyWritable(kFixtures + "nulls_earlier.cdx", cdx);
      writeFile(dbf, readFile(dbf).replace(28, 1, 1, static_cast<char>(readFile(dbf)[28] | 0x01)));
    }
    const std::string nullName = zeroForm ? std::string(11, '\0') : std::string(1, '\0') + std::string(10, ' ');
    const std::string nullQty = zeroForm ? std::string(9, '\0') : std::string("\0\x80", 2) + std::string(7, '\0');
    const int nameOptions = tagOptions(cdx, "NAME");
    EXPECT_EQ(findings(dbf), "");
    EXPECT_EQ(rawKeys(dbf, cdx, "NAME").front(), nullName);
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_TRUE(t->go(5).ok());  // null name and quantity
      ASSERT_TRUE(t->replace("NAME", std::string("Kiwi")).ok());
      ASSERT_TRUE(t->replace("QTY", 2.0).ok());
      ASSERT_TRUE(t->go(6).ok());
      ASSERT_TRUE(t->markDeleted().ok());
    }
    EXPECT_EQ(findings(dbf), "") << "no key is left behind for the null that went";
    std::vector<std::string> keys = rawKeys(dbf, cdx, "NAME");
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[0], nullName);
    EXPECT_EQ(keys[1], "\x80" "Apple     ");
    const std::vector<std::uint32_t> perl = perlWalk(cdx, "NAME");
    if (!perl.empty()) {
      EXPECT_EQ(perl, (std::vector<std::uint32_t>{2, 3, 6, 4, 5, 1}));
    }
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_TRUE(t->pack().ok());
      ASSERT_TRUE(t->reindex().ok());
    }
    EXPECT_EQ(findings(dbf), "");
    EXPECT_EQ(rawKeys(dbf, cdx, "NAME"), (std::vector<std::string>{nullName, "\x80" "Apple     ",
                                                                    "\x80" "Fig       ", "\x80" "Kiwi      ",
                                                                    "\x80" "Pear      "}));
    EXPECT_EQ(rawKeys(dbf, cdx, "QTY").front(), nullQty) << "record 3: quantity null";
    EXPECT_EQ(tagOptions(cdx, "NAME"), nameOptions);
  }
}

// Option bits of FoxPro's tags: 0x04 marks a candidate (primary) key, 0x02
// keys with the null byte. Pack and reindex keep every bit; a candidate
// key refuses a value another record has, deleted ones included.
TEST(ForeignIndex, OptionBitsSurviveRebuildsAndACandidateKeyRefusesADuplicate) {
  TempDir dir;
  const std::string dbf = copyFixture(dir, "nulls", {".dbf", ".fpt"});
  const std::string cdx = dir.file("nulls.cdx");
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    ASSERT_TRUE(t->addTag({"AMOUNT", "AMOUNT", "", false}).ok());
    ASSERT_TRUE(t->addTag({"NAME", "NAME", "", false}).ok());
  }
  setTagOptions(cdx, "AMOUNT", 0x64);
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    ASSERT_TRUE(t->go(4).ok());
    ASSERT_TRUE(t->markDeleted().ok());  // amount 4.0
    ASSERT_TRUE(t->go(2).ok());
    for (double taken : {1.5, 4.0}) {
      Status s = t->replace("AMOUNT", taken);
      EXPECT_TRUE(s.is(Err::UniqueViolated)) << taken << ": " << s.message();
      EXPECT_EQ(s.message(), "Uniqueness of index AMOUNT is violated");
      EXPECT_EQ(t->getNumber("AMOUNT"), 2.25) << "the refused value is not kept";
    }
    EXPECT_TRUE(t->replace("AMOUNT", 2.25).ok()) << "its own value is no duplicate";
    EXPECT_TRUE(t->replace("AMOUNT", 7.5).ok());
    ASSERT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("AMOUNT", 3.0).is(Err::UniqueViolated)) << "record 3 has it";
    EXPECT_TRUE(t->replace("AMOUNT", 8.0).ok());
    ASSERT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("AMOUNT", 8.0).is(Err::UniqueViolated)) << "the record appended before has it";
  }
  EXPECT_EQ(findings(dbf), "");
  for (const char* op : {"pack", "reindex"}) {
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_TRUE((std::string(op) == "pack" ? t->pack() : t->reindex()).ok());
    }
    EXPECT_EQ(tagOptions(cdx, "AMOUNT"), 0x64) << op;
    EXPECT_EQ(tagOptions(cdx, "NAME"), 0x62) << op;
    EXPECT_EQ(findings(dbf), "") << op;
  }
}

// Two writers in Shared mode give one candidate key at once: both pass the
// check when they give it, the second commit is refused and writes nothing
// (table, memo file and index stay byte for byte), its change is kept for
// the caller to mend, or dropped with the lock. Two blank records under a
// candidate key are refused the same way, and an appended record refused
// at its commit stays the blank record it was, with its blank keys.
TEST(ForeignIndex, ACandidateKeyTakenByAnotherWriterRefusesTheCommitAndWritesNothing) {
  TempDir dir;
  const std::string dbf = dir.file("people.dbf"), fpt = dir.file("people.fpt"), cdx = dir.file("people.cdx");
  ASSERT_TRUE(Table::create(dbf, {{"NAME", FieldType::Character, 10}, {"NOTES", FieldType::Memo, 4}}).ok());
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    for (const char* name : {"Ada", "Bob"}) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("NAME", std::string(name)).ok());
    }
    ASSERT_TRUE(t->addTag({"NAME", "NAME", "", false}).ok());
  }
  setTagOptions(cdx, "NAME", 0x64);
  auto files = [&] { return readFile(dbf) + "|" + readFile(fpt) + "|" + readFile(cdx); };
  auto onFile = [&](std::uint32_t n) {
    std::unique_ptr<Table> r;
    EXPECT_TRUE(Table::open(dbf, OpenMode::Shared, &r).ok());
    return r && r->go(n).ok() ? r->trimmed("NAME") : std::string("?");
  };
  std::unique_ptr<Table> a, b;
  ASSERT_TRUE(Table::open(dbf, OpenMode::Shared, &a).ok());
  ASSERT_TRUE(Table::open(dbf, OpenMode::Shared, &b).ok());

  // A change of a record already there.
  ASSERT_TRUE(a->go(1).ok() && a->lockRecord(1).ok());
  ASSERT_TRUE(b->go(2).ok() && b->lockRecord(2).ok());
  ASSERT_TRUE(a->replace("NAME", std::string("Cy")).ok());
  ASSERT_TRUE(b->replace("NAME", std::string("Cy")).ok()) << "nobody has it yet";
  ASSERT_TRUE(b->replace("NOTES", std::string(300, 'n')).ok());
  ASSERT_TRUE(a->unlockRecord(1).ok());
  std::string before = files();
  Status s = b->unlockRecord(2);
  EXPECT_TRUE(s.is(Err::UniqueViolated)) << s.message();
  EXPECT_EQ(s.message(), "Uniqueness of index NAME is violated");
  EXPECT_TRUE(files() == before) << "the refused commit wrote nothing";
  EXPECT_TRUE(b->isLocked(2)) << "the lock stays with the change";
  EXPECT_EQ(b->trimmed("NAME"), "Cy");
  EXPECT_EQ(onFile(2), "Bob");
  ASSERT_TRUE(b->replace("NAME", std::string("Dee")).ok());
  ASSERT_TRUE(b->unlockRecord(2).ok());
  EXPECT_EQ(onFile(2), "Dee");
  EXPECT_EQ(findings(dbf), "");

  // Appends: the first blank key is taken by the first append at once.
  ASSERT_TRUE(a->appendBlank().ok());
  EXPECT_EQ(a->recno(), 3u);
  before = files();
  s = b->appendBlank();
  EXPECT_TRUE(s.is(Err::UniqueViolated)) << s.message();
  EXPECT_TRUE(files() == before) << "the refused append wrote nothing";
  EXPECT_EQ(b->recordCount(), 3u);
  ASSERT_TRUE(a->replace("NAME", std::string("Eve")).ok());
  ASSERT_TRUE(a->unlockRecord(3).ok());
  ASSERT_TRUE(b->appendBlank().ok()) << "no blank key left";
  EXPECT_EQ(b->recno(), 4u);
  EXPECT_TRUE(b->replace("NAME", std::string("Eve")).is(Err::UniqueViolated)) << "record 3 has it";
  ASSERT_TRUE(b->replace("NAME", std::string("Fay")).ok());
  ASSERT_TRUE(b->unlockRecord(4).ok());
  // Two appended records given one key before either commits.
  ASSERT_TRUE(a->appendBlank().ok());
  ASSERT_TRUE(b->lockRecord(4).ok() && b->go(4).ok());
  for (const char* name : {"Gus", "Hal", "Ida"}) ASSERT_TRUE(a->replace("NAME", std::string(name)).ok());
  ASSERT_TRUE(b->replace("NAME", std::string("Ida")).ok());
  ASSERT_TRUE(b->unlockRecord(4).ok());
  before = files();
  s = a->unlockAll();
  EXPECT_TRUE(s.is(Err::UniqueViolated)) << s.message();
  EXPECT_TRUE(files() == before) << "the refused commit of the appended record wrote nothing";
  EXPECT_FALSE(a->isLocked(5)) << "dropped with the lock";
  EXPECT_EQ(onFile(5), "");
  a.reset();
  b.reset();
  EXPECT_EQ(findings(dbf), "");
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
  EXPECT_EQ(t->repairNote(), "");
  ASSERT_TRUE(t->setOrder("NAME").ok());
  std::string order;
  for (Status w = t->goTop(); w.ok() && !t->eof(); w = t->skip(1)) order += std::to_string(t->recno()) + t->trimmed("NAME") + ";";
  EXPECT_EQ(order, "5;1Cy;2Dee;3Eve;4Ida;") << "one key a record";
}

// ---- Autoincrement fields -------------------------------------------------------

// A table as Visual FoxPro writes one with an autoincrement field (version
// 0x31): EMPID I with flags 0x0C, next value 10 and step `step` in its
// descriptor (bytes 19-22 and 23), then NAME C(10).
std::string makeAutoIncrement(const TempDir& dir, int step) {
  const std::string p = dir.file("employees.dbf");
  EXPECT_TRUE(Table::create(p, {{"EMPID", FieldType::Integer, 4}, {"NAME", FieldType::Character, 10}}).ok());
  std::string h = readFile(p);
  h[0] = 0x31;
  h[32 + 18] = 0x0C;
  for (int i = 0; i < 4; ++i) h[32 + 19 + static_cast<std::size_t>(i)] = static_cast<char>(i == 0 ? 10 : 0);
  h[32 + 23] = static_cast<char>(step);
  writeFile(p, h);
  return p;
}

// The next value is taken and advanced in the descriptor under the append
// lock in either mode, so two writers never give one value twice; the field
// itself cannot be replaced.
TEST(ForeignAutoIncrement, AppendsTakeTheNextValueAndAdvanceIt) {
  for (const OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    TempDir dir;
    const std::string dbf = makeAutoIncrement(dir, mode == OpenMode::Shared ? 1 : 5);
    const std::int32_t step = mode == OpenMode::Shared ? 1 : 5;
    {
      std::unique_ptr<Table> a, b;
      ASSERT_TRUE(Table::open(dbf, mode, &a).ok());
      if (mode == OpenMode::Shared) {
        ASSERT_TRUE(Table::open(dbf, mode, &b).ok());
      }
      for (int i = 0; i < 4; ++i) {
        Table& t = (b && i % 2) ? *b : *a;
        ASSERT_TRUE(t.appendBlank().ok());
        EXPECT_EQ(std::get<std::int32_t>(t.get("EMPID")), 10 + i * step) << i;
        Status r = t.replace("EMPID", std::int32_t{99});
        EXPECT_TRUE(r.is(Err::ReadOnly)) << r.message();
        EXPECT_EQ(r.message(), "Field EMPID is read-only: its values are given by the table");
        ASSERT_TRUE(t.replace("NAME", std::string("n") + std::to_string(i)).ok());
        if (mode == OpenMode::Shared) {
          ASSERT_TRUE(t.unlockAll().ok());
        }
      }
    }
    {
      std::unique_ptr<Table> t;  // a pack keeps the descriptors as they are
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_TRUE(t->pack().ok());
    }
    const std::string h = readFile(dbf);
    EXPECT_EQ(le32(h, 32 + 19), static_cast<std::uint32_t>(10 + 4 * step)) << "the next value on file";
    EXPECT_EQ(static_cast<unsigned char>(h[32 + 18]), 0x0C) << "the field keeps its flags";
    EXPECT_EQ(static_cast<unsigned char>(h[32 + 23]), step);
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::ReadOnly, &t).ok());
    for (std::uint32_t r = 1; r <= 4; ++r) {
      ASSERT_TRUE(t->go(r).ok());
      EXPECT_EQ(std::get<std::int32_t>(t->get("EMPID")), static_cast<std::int32_t>(10 + (r - 1) * step));
      EXPECT_EQ(t->trimmed("NAME"), "n" + std::to_string(r - 1));
    }
    t.reset();
    EXPECT_EQ(findings(dbf), "");
    if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) continue;
    EXPECT_EQ(dbfreadRows(dbf), mode == OpenMode::Shared ? "10,n0\n11,n1\n12,n2\n13,n3\n"
                                                           : "10,n0\n15,n1\n20,n2\n25,n3\n");
  }
}

// An appended blank record is held to a candidate key like a replaced
// value: a second blank key is refused, and the refused record leaves no
// record, no key and no autoincrement value taken behind. A candidate key
// over the autoincrement field never refuses an append.
TEST(ForeignAutoIncrement, ACandidateKeyRefusesASecondBlankRecord) {
  for (const OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    TempDir dir;
    const std::string dbf = makeAutoIncrement(dir, 1), cdx = dir.file("employees.cdx");
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_TRUE(t->addTag({"NAME", "NAME", "", false}).ok());
      ASSERT_TRUE(t->addTag({"EMPID", "EMPID", "", false}).ok());
    }
    setTagOptions(cdx, "NAME", 0x64);
    setTagOptions(cdx, "EMPID", 0x64);
    const std::string before = readFile(dbf);
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, mode, &t).ok());
      ASSERT_TRUE(t->appendBlank().ok()) << "the first blank key is no duplicate";
      for (int again = 0; again < 2; ++again) {
        Status s = t->appendBlank();
        EXPECT_TRUE(s.is(Err::UniqueViolated)) << s.message();
        EXPECT_EQ(s.message(), "Uniqueness of index NAME is violated");
        EXPECT_EQ(t->recordCount(), 1u);
        EXPECT_EQ(t->recno(), 1u) << "still on the record appended before";
      }
      ASSERT_TRUE(t->replace("NAME", std::string("Ada")).ok());
      ASSERT_TRUE(t->appendBlank().ok()) << "no blank key left";
      EXPECT_EQ(std::get<std::int32_t>(t->get("EMPID")), 11) << "the refused records took no value";
      ASSERT_TRUE(t->flush().ok());
    }
    EXPECT_EQ(findings(dbf), "");
    EXPECT_EQ(readFile(dbf).size(), before.size() + 2 * 15) << "two records of 15 bytes, nothing more";
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::ReadOnly, &t).ok());
    ASSERT_TRUE(t->setOrder("NAME").ok());
    std::string order;
    for (Status s = t->goTop(); s.ok() && !t->eof(); s = t->skip(1))
      order += std::to_string(t->recno()) + t->trimmed("NAME") + ";";
    EXPECT_EQ(order, "2;1Ada;") << "one key a record";
  }
}

// The peers of the kill tests note each save once it is acknowledged.
void acknowledge(const std::string& log, int i) {
  FILE* f = std::fopen(log.c_str(), "a");
  std::fprintf(f, "%d\n", i);
  std::fclose(f);
}
// How many saves were acknowledged (the last one noted, plus one).
int acknowledgedIn(const std::string& log) {
  int acknowledged = 0;
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    int i;
    while (std::fscanf(f, "%d", &i) == 1) acknowledged = i + 1;
    std::fclose(f);
  }
  return acknowledged;
}
// The distinct EMPID values of the table's records.
std::set<std::int32_t> empids(Table& t) {
  std::set<std::int32_t> ids;
  for (std::uint32_t r = 1; r <= t.recordCount(); ++r)
    if (t.go(r).ok()) ids.insert(std::get<std::int32_t>(t.get("EMPID")));
  return ids;
}
// Runs `peer` (arguments TABLE LOG K and `more`) in a process of its own,
// killed at its K-th write: whether it ran to its end, and (*acknowledged)
// the saves it noted in LOG.
bool runKilledAt(std::uint64_t k, const std::string& dbf, const std::string& log, int* acknowledged,
                 const PeerRole& peer, const Args& more = {}) {
  Args args{dbf, log, std::to_string(k)};
  args.insert(args.end(), more.begin(), more.end());
  const int rc = waitPeer(peer.fork(args));
  EXPECT_TRUE(rc == 0 || rc == kKilled) << rc;
  *acknowledged = acknowledgedIn(log);
  return rc == 0;
}

// The kill tests' peers: TABLE LOG K ..., killed at the K-th change of a file.
void armKillAt(const std::string& k) { faults::arm(std::strtoull(k.c_str(), nullptr, 10), faults::Kind::Kill); }

// Three appends in MODE, each saved and then noted.
const PeerRole kAppender("appender", [](const Args& a) {
  if (a.size() != 4) return 64;
  const std::string &dbf = a[0], &log = a[1];
  const OpenMode mode = static_cast<OpenMode>(std::atoi(a[3].c_str()));
  armKillAt(a[2]);
  std::unique_ptr<Table> t;
  if (!Table::open(dbf, mode, &t).ok()) return 10;
  for (int i = 0; i < 3; ++i) {
    if (!t->appendBlank().ok() || !t->replace("NAME", std::string("n") + std::to_string(i)).ok()) return 11;
    if (!(mode == OpenMode::Shared ? t->unlockAll() : t->sync()).ok()) return 12;
    acknowledge(log, i);
  }
  return 0;
});

// Shared appends under a candidate key, every second one followed by a
// change of the first record, each noted once saved.
const PeerRole kCandidateWriter("candidate-writer", [](const Args& a) {
  if (a.size() != 3) return 64;
  const std::string &dbf = a[0], &log = a[1];
  armKillAt(a[2]);
  std::unique_ptr<Table> t;
  if (!Table::open(dbf, OpenMode::Shared, &t).ok()) return 10;
  for (int i = 0; i < 4; ++i) {
    if (!t->appendBlank().ok()) return 11;
    for (const char* name : {"x", "y"})
      if (!t->replace("NAME", name + std::to_string(i)).ok()) return 12;
    if (!t->unlockAll().ok()) return 13;
    if (i % 2 == 1) {  // and a change of the first record
      if (!t->go(1).ok() || !t->lockRecord(1).ok() || !t->replace("NAME", "z" + std::to_string(i)).ok() ||
          !t->unlockAll().ok())
        return 14;
    }
    acknowledge(log, i);
  }
  return 0;
});

// Two appends in Shared mode, then the process is killed.
const PeerRole kKilledAfterAppends("killed-after-appends", [](const Args& a) {
  std::unique_ptr<Table> t;
  if (a.size() != 1 || !Table::open(a[0], OpenMode::Shared, &t).ok()) return 10;
  for (int i = 0; i < 2; ++i)
    if (!t->appendBlank().ok() || !t->unlockAll().ok()) return 11;
  dieNow();
});

// A writer killed at any of its writes while appending: after the repair
// of the next open, the values on file are distinct and below the next
// value, every acknowledged record is there, and the next append gives a
// value nobody has.
TEST(ForeignAutoIncrement, AKillAtAnyWriteNeverGivesAValueTwice) {
  for (const OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    bool finished = false;
    for (std::uint64_t k = 1; k < 200 && !finished; ++k) {
      SCOPED_TRACE(k);
      TempDir dir;
      const std::string dbf = makeAutoIncrement(dir, 1);
      const std::string log = dir.file("acknowledged");
      int acknowledged = 0;
      finished = runKilledAt(k, dbf, log, &acknowledged, kAppender, {std::to_string(int(mode))});
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_GE(t->recordCount(), static_cast<std::uint32_t>(acknowledged));
      const std::set<std::int32_t> ids = empids(*t);
      EXPECT_EQ(ids.size(), t->recordCount()) << "no value twice";
      ASSERT_TRUE(t->appendBlank().ok());
      const std::int32_t next = std::get<std::int32_t>(t->get("EMPID"));
      EXPECT_TRUE(ids.empty() || next > *ids.rbegin()) << next;
    }
    EXPECT_TRUE(finished) << "the loop ran to its end within the sweep";
  }
}

// Shared appends and changes under a candidate key, killed at each of their
// writes (the blank record's keys go in at the append, the change's at its
// commit under the index lock): the next open leaves records and keys
// agreeing, every acknowledged record is there, and no key twice.
TEST(ForeignIndex, AKillAtAnyWriteOfSharedChangesUnderACandidateKeyLeavesTheIndexWhole) {
  bool finished = false;
  for (std::uint64_t k = 1; k < 300 && !finished; ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    const std::string dbf = makeAutoIncrement(dir, 1), cdx = dir.file("employees.cdx");
    const std::string log = dir.file("acknowledged");
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_TRUE(t->addTag({"EMPID", "EMPID", "", false}).ok());
      ASSERT_TRUE(t->addTag({"NAME", "NAME", "", false}).ok());
    }
    setTagOptions(cdx, "EMPID", 0x64);
    int acknowledged = 0;
    finished = runKilledAt(k, dbf, log, &acknowledged, kCandidateWriter);
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
      ASSERT_GE(t->recordCount(), static_cast<std::uint32_t>(acknowledged));
      EXPECT_EQ(empids(*t).size(), t->recordCount()) << "no key twice";
      for (std::uint32_t r = 2; static_cast<int>(r) <= acknowledged; ++r) {
        ASSERT_TRUE(t->go(r).ok());
        EXPECT_EQ(t->trimmed("NAME"), "y" + std::to_string(r - 1));
      }
      if (acknowledged >= 2) {
        ASSERT_TRUE(t->go(1).ok());
        EXPECT_EQ(t->trimmed("NAME").front(), 'z');
      }
    }
    EXPECT_EQ(findings(dbf), "");
  }
  EXPECT_TRUE(finished) << "the loop ran to its end within the sweep";
}

// After a power cut that kept the appended records and their count but not
// the advanced next value, the open moves it past the values on file.
TEST(ForeignAutoIncrement, APowerCutThatLostTheNextValueNeverGivesItTwice) {
  TempDir dir;
  const std::string dbf = makeAutoIncrement(dir, 1);
  ASSERT_EQ(waitPeer(kKilledAfterAppends.fork({dbf})), kKilled);
  std::string h = readFile(dbf);
  ASSERT_EQ(le32(h, 32 + 19), 12u);
  h[32 + 19] = 10;  // the disk kept the old next value
  writeFile(dbf, h);
  faults::simulateReboot();
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
  EXPECT_NE(t->repairNote().find("next value of field EMPID"), std::string::npos) << t->repairNote();
  ASSERT_TRUE(t->appendBlank().ok());
  EXPECT_EQ(std::get<std::int32_t>(t->get("EMPID")), 12);
}

// ---- Code pages -----------------------------------------------------------------

// Text of a code page into UTF-8 and back; what a page cannot hold is
// refused and named.
TEST(ForeignCodePages, TextCrossesIntoTheCodePageOrIsRefused) {
  struct Case { std::uint8_t mark; std::string bytes; std::string utf8; };
  const Case cases[] = {
      {0xC9, "\xE0\xEC\xE1 \xB3", "амб і"}, {0x7A, "\xD6\xD0\xCE\xC4x", "中文x"},
      {0x02, "caf\x82", "café"},           {0x69, "\x86\x8D\x92\x9C", "ąćłŁ"},
      {0x7C, "\xA1", "ก"},                 {0x03, "\x80\x81", "€\xC2\x81"},
      {0x00, "\xE9", "é"},                 {0xF0, "\xE9", "é"},  // no mark, unknown mark: as ours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mark));
    EXPECT_EQ(decodeText(c.mark, c.bytes), c.utf8);
    std::string back;
    EXPECT_TRUE(encodeText(c.mark, c.utf8, &back));
    EXPECT_EQ(back, c.bytes);
  }
  struct Refusal { std::uint8_t mark; std::string utf8; std::string refused; };
  for (const Refusal& r : {Refusal{0x02, "5 € and 6 €", "€"}, Refusal{0xC9, "Київ 中文", "中文"},
                           Refusal{0x69, "ąΩ€", "€"}, Refusal{0x03, "ок", "ок"}}) {
    std::string out, refused;
    EXPECT_FALSE(encodeText(r.mark, r.utf8, &out, &refused)) << r.utf8;
    EXPECT_EQ(refused, r.refused);
  }
  EXPECT_EQ(codePageName(0xC9), "cp1251");
  EXPECT_EQ(codePageName(0xF0), "");
}

// ---- Missing companion files --------------------------------------------------

// Three records with a memo each (the second empty) under the tag NAME.
std::string makeWithMemoAndTag(const TempDir& dir) {
  const std::string p = dir.file("parts.dbf");
  EXPECT_TRUE(Table::create(p, {{"NAME", FieldType::Character, 10}, {"NOTES", FieldType::Memo, 4}},
                            {{"NAME", "NAME", "", false}}).ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::open(p, OpenMode::Exclusive, &t).ok());
  for (const char* n : {"Cog", "Axle", "Bolt"}) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->replace("NAME", std::string(n)).ok());
    if (std::string(n) != "Axle") {
      EXPECT_TRUE(t->replace("NOTES", std::string("about ") + n).ok());
    }
  }
  return p;
}

TEST(ForeignMissing, WithoutItsIndexOrMemoFileATableOpensReadOnlyWithAWarning) {
  struct Case {
    const char* gone;
    const char* warning;
  };
  for (const Case& c : {Case{"parts.cdx", "Structural index file parts.cdx is missing"},
                        Case{"parts.fpt", "Memo file parts.fpt is missing"}}) {
    SCOPED_TRACE(c.gone);
    TempDir dir;
    const std::string dbf = makeWithMemoAndTag(dir);
    std::filesystem::remove(dir.file(c.gone));
    // Taken after the companion file is gone but before the first open, so that the comparison at
    // the end covers all three open modes and the refused replace().
    const std::uint64_t before = fileHash(dbf);
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared, OpenMode::ReadOnly}) {
      std::unique_ptr<Table> t;
      Status s = Table::open(dbf, mode, &t);
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(t->mode(), OpenMode::ReadOnly);
      ASSERT_EQ(t->warnings().size(), 1u);
      // rfind() with position 0 looks at the start of the string alone, so this asks whether the
      // warning begins with the expected text.
      EXPECT_EQ(t->warnings()[0].rfind(c.warning, 0), 0u) << t->warnings()[0];
      EXPECT_EQ(t->recordCount(), 3u);
      ASSERT_TRUE(t->go(3).ok());
      EXPECT_EQ(t->trimmed("NAME"), "Bolt");
      EXPECT_TRUE(t->replace("NAME", std::string("Nut")).is(Err::ReadOnly));
      std::string memo;
      const bool noIndex = std::string(c.gone) == "parts.cdx";
      if (noIndex) {
        EXPECT_TRUE(t->readMemo("NOTES", &memo).ok());
        EXPECT_EQ(memo, "about Bolt");
        s = t->setOrder("NAME");
        EXPECT_TRUE(s.is(Err::TagNotFound));
        EXPECT_NE(s.message().find("unavailable"), std::string::npos) << s.message();
        EXPECT_TRUE(t->tags().empty());
      } else {
        s = t->readMemo("NOTES", &memo);
        EXPECT_TRUE(s.is(Err::MemoDamaged)) << "a memo that cannot be read is not shown as empty text";
        EXPECT_NE(s.message().find("unavailable"), std::string::npos) << s.message();
        ASSERT_TRUE(t->setOrder("NAME").ok());
        Status w;
        // Axle, Bolt, Cog: a lost memo file leaves the index usable.
        EXPECT_EQ(walk(*t, true, &w), (std::vector<std::uint32_t>{2, 3, 1}));
      }
    }
    EXPECT_EQ(fileHash(dbf), before);
    EXPECT_NE(findings(dbf).find("missing"), std::string::npos);
  }
}

// ---- Other formats ------------------------------------------------------------

TEST(ForeignFormats, DbaseTablesWithDbtMemosAreReadWithTheirMemos) {
  for (const char* base : {"dbase3", "dbase4"}) {
    SCOPED_TRACE(base);
    TempDir dir;
    const std::string dbf = copyFixture(dir, base, {".dbf", ".dbt"});
    std::unique_ptr<Table> t;
    Status s = Table::open(dbf, OpenMode::Shared, &t);
    ASSERT_TRUE(s.ok()) << s.message();
    // Shared was asked for; the table falls back to read-only because these memo files are not
    // written.
    EXPECT_EQ(t->mode(), OpenMode::ReadOnly);
    ASSERT_EQ(t->warnings().size(), 1u);
    EXPECT_NE(t->warnings()[0].find(std::string(base) + ".dbt is read but not written"), std::string::npos)
        << t->warnings()[0];
    ASSERT_EQ(t->recordCount(), 3u);
    std::vector<std::string> names, memos;
    for (std::uint32_t r = 1; r <= 3; ++r) {
      ASSERT_TRUE(t->go(r).ok());
      names.push_back(t->trimmed("NAME"));
      std::string m;
      s = t->readMemo("NOTES", &m);
      EXPECT_TRUE(s.ok()) << s.message();
      memos.push_back(m);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Cog", "Axle", "Bolt"}));
    EXPECT_EQ(memos[0], "first memo");
    EXPECT_EQ(memos[1], "");
    std::string third;
    // The texts come to 30 times 25, or 750, and 60 times 11, or 660 characters. The dBASE III one
    // is thus longer than a 512-byte memo block, and a reader that stops after one block would cut
    // it short.
    for (int i = 0; i < (std::string(base) == "dbase3" ? 30 : 60); ++i)
      third += std::string(base) == "dbase3" ? "third memo, a longer one " : "third memo ";
    EXPECT_EQ(memos[2], third);
    EXPECT_TRUE(t->replace("NAME", std::string("Nut")).is(Err::ReadOnly));
  }
}

// Two tables other readers open: a header whose record length leaves out
// the deletion flag (the file's size shows the records one byte further
// apart), and a table without fields. Both are read, never written; what
// the size does not confirm stays refused.
TEST(ForeignFormats, ARecordLengthOneShortAndATableWithoutFieldsAreRead) {
  TempDir dir;
  const std::string made = dir.file("made.dbf");
  ASSERT_TRUE(Table::create(made, {{"NAME", FieldType::Character, 5}, {"QTY", FieldType::Numeric, 3}}).ok());
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(made, OpenMode::Exclusive, &t).ok());
    for (const char* n : {"ab", "cd", "ef"}) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("NAME", std::string(n)).ok());
      ASSERT_TRUE(t->replace("QTY", static_cast<double>(n[0] - 'a' + 1)).ok());
    }
  }
  std::string bytes = readFile(made);
  ASSERT_EQ(le16(bytes, 10), 9);
  bytes[10] = 8;
  const std::string shortLength = dir.file("short.dbf");
  writeFile(shortLength, bytes);
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(shortLength, OpenMode::Exclusive, &t).ok());
    ASSERT_FALSE(t->warnings().empty());
    EXPECT_EQ(t->warnings()[0], "The header gives the record length as 8, one byte short of its fields' 9; "
                                "the file's size confirms 9: the table is open read-only");
    EXPECT_EQ(t->mode(), OpenMode::ReadOnly);
    EXPECT_EQ(t->recordCount(), 3u);
    ASSERT_TRUE(t->go(3).ok());
    EXPECT_EQ(t->trimmed("NAME"), "ef");
    EXPECT_EQ(t->getNumber("QTY"), 5.0);
  }
  EXPECT_EQ(findings(shortLength), "");
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0) {
    EXPECT_EQ(dbfreadRows(shortLength), "ab,1\ncd,3\nef,5\n");
  }
  // One record fewer on file than the count: the size confirms no stride.
  writeFile(shortLength, bytes.substr(0, bytes.size() - 10));
  std::unique_ptr<Table> refused;
  EXPECT_TRUE(Table::open(shortLength, OpenMode::ReadOnly, &refused).is(Err::NotATable));

  // No fields: the descriptors end at once, each record is its deletion flag.
  std::string none(32, '\0');
  none[0] = 0x30;
  none[4] = 1;
  none[8] = static_cast<char>((32 + 1 + 263) & 0xFF);
  none[9] = static_cast<char>((32 + 1 + 263) >> 8);
  none[10] = 1;
  none += '\x0d' + std::string(263, '\0') + " \x1a";
  const std::string empty = dir.file("nofields.dbf");
  writeFile(empty, none);
  std::unique_ptr<Table> t;
  Status s = Table::open(empty, OpenMode::Exclusive, &t);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(t->fields().empty());
  EXPECT_EQ(t->recordCount(), 1u);
  EXPECT_EQ(t->mode(), OpenMode::ReadOnly);
  EXPECT_TRUE(t->goTop().ok());
  EXPECT_EQ(t->recno(), 1u);
  t.reset();
  EXPECT_EQ(findings(empty), "");
  none[10] = 2;  // a record length no field fills
  writeFile(empty, none);
  EXPECT_TRUE(Table::open(empty, OpenMode::ReadOnly, &t).is(Err::NotATable));
}

// Index files of other programs that we do not keep up to date would go
// stale with the first change: the table opens read-only and says why.
TEST(ForeignFormats, IndexFilesWeDoNotKeepMakeTheTableReadOnly) {
  TempDir dir;
  const std::string dbf = dir.file("parts.dbf");
  ASSERT_TRUE(Table::create(dbf, {{"NAME", FieldType::Character, 10}}).ok());
  auto ntx = [&](const std::string& file, const std::string& key) {
    std::string h(1024, '\0');
    h[0] = 6;
    h.replace(22, key.size(), key);
    writeFile(dir.file(file), h);
  };
  ntx("custno.ntx", "CUSTNO");  // another table's key
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
  EXPECT_EQ(t->mode(), OpenMode::Exclusive);
  EXPECT_TRUE(t->otherIndexFiles().empty());
  EXPECT_FALSE(t->readOnlyForOtherIndexesOnly());
  t.reset();
  ntx("BYNAME.NTX", "UPPER(NAME)");
  writeFile(dir.file("PARTS.MDX"), std::string(2048, '\0'));
  ASSERT_TRUE(Table::open(dbf, OpenMode::Shared, &t).ok());
  EXPECT_EQ(t->mode(), OpenMode::ReadOnly);
  ASSERT_EQ(t->warnings().size(), 1u);
  EXPECT_EQ(t->warnings()[0], "Index files BYNAME.NTX, PARTS.MDX of another program would go stale with any "
                              "change, as they are not kept up to date here: the table is open read-only");
  EXPECT_TRUE(t->appendBlank().is(Err::ReadOnly));
  EXPECT_EQ(t->otherIndexFiles(), (std::vector<std::string>{"BYNAME.NTX", "PARTS.MDX"}));
  EXPECT_TRUE(t->readOnlyForOtherIndexesOnly()) << "a rebuild that sets them aside makes it writable";
  // With its memo file missing as well, setting them aside is not enough.
  t.reset();
  const std::string memo = dir.file("notes.dbf");
  ASSERT_TRUE(Table::create(memo, {{"NOTE", FieldType::Memo, 4}}).ok());
  std::filesystem::remove(dir.file("notes.fpt"));
  writeFile(dir.file("NOTES.IDX"), std::string(1024, '\0'));
  ASSERT_TRUE(Table::open(memo, OpenMode::Exclusive, &t).ok());
  EXPECT_EQ(t->mode(), OpenMode::ReadOnly);
  EXPECT_EQ(t->otherIndexFiles(), std::vector<std::string>{"NOTES.IDX"});
  EXPECT_FALSE(t->readOnlyForOtherIndexesOnly());
}

// With a structural index of its own, the table's tags are rebuilt as they
// are once the other program's files are set aside; while another handle
// has the table open, the files come back and nothing is changed.
TEST(ForeignFormats, ReindexSettingAsideRebuildsTheOwnTagsOrPutsTheFilesBack) {
  TempDir dir;
  const std::string dbf = dir.file("parts.dbf");
  ASSERT_TRUE(Table::create(dbf, {{"NAME", FieldType::Character, 10}}, {{"UNAME", "UPPER(NAME)", "", false}}).ok());
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    for (const char* n : {"bolt", "Nut"}) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("NAME", std::string(n)).ok());
    }
  }
  writeFile(dir.file("PARTS.IDX"), std::string(1024, 'i'));
  std::vector<std::string> aside;
  {
    std::unique_ptr<Table> other;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Shared, &other).ok());
    EXPECT_TRUE(Table::reindexSettingAside(dbf, &aside).is(Err::FileInUse));
    EXPECT_TRUE(aside.empty());
    EXPECT_EQ(readFile(dir.file("PARTS.IDX")), std::string(1024, 'i'));
    EXPECT_FALSE(std::filesystem::exists(dir.file("PARTS.IDX.old")));
  }
  ASSERT_TRUE(Table::reindexSettingAside(dbf, &aside).ok());
  EXPECT_EQ(aside, std::vector<std::string>{"PARTS.IDX.old"});
  EXPECT_EQ(readFile(dir.file("PARTS.IDX.old")), std::string(1024, 'i'));
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
  EXPECT_EQ(t->mode(), OpenMode::Exclusive);
  ASSERT_TRUE(t->setOrder("UNAME").ok());
  EXPECT_TRUE(t->seek(Value(std::string("NUT"))));
  t.reset();
  EXPECT_EQ(findings(dbf), "");
  // Nothing keeps it read-only now: there is nothing to set aside.
  EXPECT_TRUE(Table::reindexSettingAside(dbf, &aside).is(Err::InvalidArgument));
}

// The way out: a structural index built from named tags sets the other
// program's files aside (renamed, never removed), and the table is written
// with its index kept, as other readers still read it.
TEST(ForeignFormats, ARebuiltIndexSetsTheOtherProgramsIndexFilesAside) {
  TempDir dir;
  const std::string dbf = dir.file("parts.dbf");
  ASSERT_TRUE(Table::create(dbf, {{"NAME", FieldType::Character, 10}}).ok());
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    for (const char* n : {"bolt", "Nut"}) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->replace("NAME", std::string(n)).ok());
    }
  }
  std::string ntx(1024, '\0');
  ntx[0] = 6;
  ntx.replace(22, 11, "UPPER(NAME)");
  writeFile(dir.file("BYNAME.NTX"), ntx);
  writeFile(dir.file("parts.mdx"), std::string(2048, 'm'));
  writeFile(dir.file("parts.mdx.old"), "set aside before");
  std::vector<std::string> aside;
  std::uint32_t records = 0;
  ASSERT_TRUE(Table::rebuildIndex(dbf, {{"UNAME", "UPPER(NAME)", "", false}}, &records, &aside).ok());
  EXPECT_EQ(records, 2u);
  EXPECT_EQ(aside, (std::vector<std::string>{"BYNAME.NTX.old", "parts.mdx.old2"}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("BYNAME.NTX")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("parts.mdx")));
  EXPECT_EQ(readFile(dir.file("BYNAME.NTX.old")), ntx);
  EXPECT_EQ(readFile(dir.file("parts.mdx.old2")), std::string(2048, 'm'));
  EXPECT_EQ(readFile(dir.file("parts.mdx.old")), "set aside before");
  for (const OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, mode, &t).ok());
    EXPECT_EQ(t->mode(), mode);
    EXPECT_TRUE(t->warnings().empty()) << t->warnings()[0];
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->replace("NAME", std::string(mode == OpenMode::Shared ? "axle" : "Washer")).ok());
    ASSERT_TRUE(t->flush().ok());
  }
  EXPECT_EQ(findings(dbf), "") << "the new index follows every change";
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::open(dbf, OpenMode::ReadOnly, &t).ok());
    ASSERT_TRUE(t->setOrder("UNAME").ok());
    std::string order;
    for (Status s = t->goTop(); s.ok() && !t->eof(); s = t->skip(1)) order += t->trimmed("NAME") + ";";
    EXPECT_EQ(order, "axle;bolt;Nut;Washer;");
  }
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0) {
    EXPECT_EQ(dbfreadRows(dbf), "bolt\nNut\nWasher\naxle\n");
  }
}

TEST(ForeignFormats, WideClipperCharacterFieldsAreReadWhole) {
  TempDir dir;
  const std::string dbf = copyFixture(dir, "clipper", {".dbf"});
  std::unique_ptr<Table> t;
  Status s = Table::open(dbf, OpenMode::ReadOnly, &t);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(t->fields().size(), 2u);
  // 300 does not fit in the one length byte of a field descriptor. Clipper puts the high part in
  // the decimals byte: 1 * 256 + 44.
  EXPECT_EQ(t->fields()[0].length, 300);
  ASSERT_TRUE(t->go(1).ok());
  // The text is 283 characters long, so END would be lost if the length were cut to one byte.
  EXPECT_EQ(t->trimmed("NAME"), std::string(280, 'x') + "END");
  EXPECT_EQ(t->getNumber("QTY"), 5.0);
  t.reset();
  EXPECT_EQ(findings(dbf), "");
}

// The header checks of the table store and of dbftool are one: each case is
// judged the same by both.
TEST(ForeignFormats, OneHeaderCheckForTheStoreAndTheTool) {
  const std::string d3 = readFile(kFixtures + "dbase3.dbf");
  // Overwrites bytes in a copy without changing its size. The size is used below to tell these
  // cases from the dBASE II image.
  auto patched = [&](std::size_t at, const std::string& bytes) {
    std::string d = d3;
    d.replace(at, bytes.size(), bytes);
    return d;
  };
  // A dBASE II header: version, count, date, record length, 16-byte fields.
  std::string d2("\x02\x01\x00\x0c\x18\x07\x0b\x00", 8);
  std::string field("NAME\0\0\0\0\0\0\0C\x0a\x01\x00\x00", 16);
  d2 += field + "\x0d" + std::string(" Cog       ") + "\x1a";
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;  // nullptr: the table opens
    const char* warning;
  };
  // Field descriptors are 32 bytes each after a 32-byte header. So offset 32 is the first field's
  // name, 64 the second's, and 32 + 32 + 11 the second's type byte. The repeated name is given
  // with its length of 5 so that its closing zero is written too and cuts off the longer old name.
  const std::vector<Case> cases = {
      {"dBASE 7", patched(0, "\x04"), "This is a dBASE 7 table (version byte 0x04)", nullptr},
      {"dBASE 7 with memos", patched(0, "\x8c"), "This is a dBASE 7 table with memos (version byte 0x8C)", nullptr},
      {"dBASE II", d2, "This is a dBASE II table (version byte 0x02)", nullptr},
      {"unknown version", patched(0, "\x99"), "Not a table: unknown version byte 0x99", nullptr},
      {"descriptor of nonsense", patched(32 + 32 + 11, "\x01"), "Not a table: field descriptor 2 is not valid", nullptr},
      {"Cyrillic field name", patched(32, "\xc8\xcc\xdf\0"), nullptr, nullptr},
      {"Big5 field name", patched(32, "\xa6\x57\xba\xd9"), nullptr, nullptr},
      {"a name used twice", patched(64, std::string("NAME\0", 5)), nullptr, "Field NAME appears twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string dbf = dir.file("t.dbf");
    writeFile(dbf, c.bytes);
    // The patched dBASE III tables still have a memo field and need their memo file beside them,
    // or the warning about a missing one would get in the way.
    if (c.bytes.size() == d3.size()) copyWritable(kFixtures + "dbase3.dbt", dir.file("t.dbt"));
    std::unique_ptr<Table> t;
    Status opened = Table::open(dbf, OpenMode::ReadOnly, &t);
    dbfcheck::RawHeader h;
    Status read = dbfcheck::readHeader(dbf, &h);
    if (c.refusal) {
      EXPECT_TRUE(opened.is(Err::NotATable)) << opened.message();
      EXPECT_EQ(opened.message().rfind(c.refusal, 0), 0u) << opened.message();
      // The same message from both readers shows that they judge a header alike, down to the
      // wording.
      EXPECT_EQ(read.message(), opened.message());
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened.message();
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_TRUE(t->go(1).ok());
    EXPECT_EQ(std::get<std::string>(t->get(0)).substr(0, 3), "Cog");
    EXPECT_EQ(std::get<std::string>(t->get(1)), "first memo") << "the second field, by position";
    if (c.warning) {
      ASSERT_FALSE(t->warnings().empty());
      EXPECT_EQ(t->warnings()[0].rfind(c.warning, 0), 0u) << t->warnings()[0];
      ASSERT_FALSE(h.warnings.empty());
      EXPECT_EQ(h.warnings[0], t->warnings()[0]);
    }
  }
}

// ---- Visual FoxPro 9 types ----------------------------------------------------

void put32le(std::string* d, std::size_t at, std::uint32_t v) {
  // The lowest byte goes first. The string must already reach to at + 3, since bytes are replaced
  // and not appended.
  for (int i = 0; i < 4; ++i) (*d)[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
// The memo file keeps its numbers high byte first, so the shift runs 24, 16, 8, 0.
void put32be(std::string* d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*d)[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// A table as Visual FoxPro 9 writes one (version 0x32): NAME C(10), VC V(10),
// VB Q(6), BL W, GN G and the hidden _NullFlags holding the two length bits.
//   1: "one", "short" (length byte 5), 01 02 00 03 (length byte 4), blob, object
//   2: "two", "abcdefghij" (full), 6 full bytes, no memos
std::string makeVfp9(const TempDir& dir) {
  struct F { const char* name; char type; int len; std::uint8_t flags; };
  const F fields[] = {{"NAME", 'C', 10, 0}, {"VC", 'V', 10, 0}, {"VB", 'Q', 6, 0},
                      {"BL", 'W', 4, 0x04}, {"GN", 'G', 4, 0x04}, {"_NullFlags", '0', 1, 0x05}};
  // 32 + 6 * 32 + 1 + 263 makes 488 bytes: the fixed part, six descriptors, the end mark and the
  // area that Visual FoxPro reserves for a container's name.
  const std::size_t nf = std::size(fields), headerLength = 32 + 32 * nf + 1 + 263;
  const std::size_t recLen = 1 + 10 + 10 + 6 + 4 + 4 + 1;
  std::string h(headerLength, '\0');
  h[0] = '\x32';
  h[1] = 124; h[2] = 12; h[3] = 24;
  put32le(&h, 4, 2);
  h[8] = static_cast<char>(headerLength & 0xFF); h[9] = static_cast<char>(headerLength >> 8);
  h[10] = static_cast<char>(recLen);
  h[28] = 0x02;  // memo file
  h[29] = 0x03;
  // Starts at 1 because byte 0 of a record is its deletion mark. The fields then begin at 1, 11,
  // 21, 27, 31 and 35, which fills the 36-byte record.
  std::uint32_t off = 1;
  for (std::size_t i = 0; i < nf; ++i) {
    const std::size_t d = 32 + 32 * i;
    h.replace(d, std::strlen(fields[i].name), fields[i].name);
    h[d + 11] = fields[i].type;
    put32le(&h, d + 12, off);
    h[d + 16] = static_cast<char>(fields[i].len);
    h[d + 18] = static_cast<char>(fields[i].flags);
    off += static_cast<std::uint32_t>(fields[i].len);
  }
  h[32 + 32 * nf] = '\x0d';
  // A varchar shorter than its field keeps its length in the field's last byte: "short", four
  // zeros, then 5. The count of 21 covers the deletion mark, NAME and VC.
  std::string r1(" one       short\0\0\0\0\x05", 21), r2 = " two       abcdefghij";
  r1 += std::string("\x01\x02\x00\x03\x00\x04", 6);
  r2 += std::string("\x09\x08\x07\x06\x05\x04", 6);
  std::string b1(4, '\0'), g1(4, '\0');
  // The memo fields hold block numbers: 8 * 64 is offset 512 and 9 * 64 is offset 576, where the
  // two memos are placed below.
  put32le(&b1, 0, 8);
  put32le(&g1, 0, 9);
  r1 += b1 + g1 + "\x03";                    // both length bits set
  r2 += std::string(9, '\0');               // no length bits
  writeFile(dir.file("vfp9.dbf"), h + r1 + r2 + "\x1a");
  // The memo file: 64-byte blocks, a picture-type (binary) memo at block 8,
  // an object at block 9.
  std::string fpt(512 + 128, '\0');
  // The next free block: 10 * 64 is 640, exactly the size of this file.
  put32be(&fpt, 0, 10);
  fpt[7] = 64;
  const std::string blob("\x00\xff" "BLOB", 6), object = "OLEOBJ";
  // Each memo starts with a four-byte type and a four-byte length, so its content begins 8 bytes
  // into the block, at 520 and 584.
  put32be(&fpt, 512, 0);
  put32be(&fpt, 516, static_cast<std::uint32_t>(blob.size()));
  fpt.replace(520, blob.size(), blob);
  put32be(&fpt, 576, 2);
  put32be(&fpt, 580, static_cast<std::uint32_t>(object.size()));
  fpt.replace(584, object.size(), object);
  writeFile(dir.file("vfp9.fpt"), fpt);
  return dir.file("vfp9.dbf");
}

TEST(ForeignTypes, VarcharVarbinaryBlobAndGeneralReadAsTheirContent) {
  TempDir dir;
  const std::string dbf = makeVfp9(dir);
  // An ASSERT that fails in here leaves just the lambda, and the test goes on after the call. The
  // name is a parameter because record 1 is renamed between calls.
  auto check = [&](Table& t, const std::string& firstName) {
    ASSERT_TRUE(t.go(1).ok());
    EXPECT_EQ(t.trimmed("NAME"), firstName);
    EXPECT_EQ(std::get<std::string>(t.get("VC")), "short");
    EXPECT_EQ(std::get<std::string>(t.get("VB")), std::string("\x01\x02\x00\x03", 4));
    std::string m;
    EXPECT_TRUE(t.readMemo("BL", &m).ok());
    EXPECT_EQ(m, std::string("\x00\xff" "BLOB", 6));
    EXPECT_EQ(std::get<std::string>(t.get("GN")), "OLEOBJ");
    ASSERT_TRUE(t.go(2).ok());
    EXPECT_EQ(std::get<std::string>(t.get("VC")), "abcdefghij");
    // All six bytes belong to the value. With its length bit clear, the last byte, 04, is data and
    // not a length.
    EXPECT_EQ(std::get<std::string>(t.get("VB")), "\x09\x08\x07\x06\x05\x04");
    EXPECT_TRUE(t.readMemo("BL", &m).ok());
    EXPECT_EQ(m, "");
  };
  {
    std::unique_ptr<Table> t;
    Status s = Table::open(dbf, OpenMode::Exclusive, &t);
    ASSERT_TRUE(s.ok()) << s.message();
    check(*t, "one");
    // Other fields change; these stay as they were, through a pack too.
    ASSERT_TRUE(t->go(1).ok());
    ASSERT_TRUE(t->replace("NAME", std::string("uno")).ok());
    ASSERT_TRUE(t->flush().ok());
    ASSERT_TRUE(t->pack().ok());
    check(*t, "uno");
  }
  EXPECT_EQ(findings(dbf), "");
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
  check(*t, "uno");
  // A shorter varchar keeps its length; a full one needs none.
  ASSERT_TRUE(t->go(2).ok());
  // The field was full before, so the shorter value has to turn its length bit on and store 2 in
  // the last byte.
  ASSERT_TRUE(t->replace("VC", std::string("hi")).ok());
  EXPECT_EQ(std::get<std::string>(t->get("VC")), "hi");
  ASSERT_TRUE(t->go(1).ok());
  // The opposite change: ten characters fill the field, so the length bit must go off, or the
  // final 9 would be read as a length.
  ASSERT_TRUE(t->replace("VC", std::string("0123456789")).ok());
  EXPECT_EQ(std::get<std::string>(t->get("VC")), "0123456789");
  EXPECT_TRUE(t->replace("VC", std::string("0123456789A")).is(Err::InvalidArgument));
  EXPECT_EQ(std::get<std::string>(t->get("VB")), std::string("\x01\x02\x00\x03", 4)) << "its own bit untouched";
}

// ---- Tables of a database container ---------------------------------------------

// shop.dbc lists the table parts with the long names part_number_long and
// description_text; parts.dbf points at it and its tags use those names.
std::string makeContainerTable(const TempDir& dir) {
  const std::string dbc = dir.file("shop.dbc");
  EXPECT_TRUE(Table::create(dbc, {{"OBJECTID", FieldType::Integer, 4}, {"PARENTID", FieldType::Integer, 4},
                                  {"OBJECTTYPE", FieldType::Character, 10}, {"OBJECTNAME", FieldType::Character, 128},
                                  {"PROPERTY", FieldType::Memo, 4}}).ok());
  {
    std::unique_ptr<Table> t;
    EXPECT_TRUE(Table::open(dbc, OpenMode::Exclusive, &t).ok());
    struct O { std::int32_t id, parent; const char* type; const char* name; };
    // The table "other" with its field "stray" is there so that fields must be matched through
    // PARENTID. Only rows 5 and 6 have parent 4, the table parts, and their order matches the
    // order of its fields.
    for (const O& o : {O{1, 1, "Database", "Database"}, O{2, 1, "Table", "other"}, O{3, 2, "Field", "stray"},
                       O{4, 1, "Table", "parts"}, O{5, 4, "Field", "part_number_long"},
                       O{6, 4, "Field", "description_text"}}) {
      EXPECT_TRUE(t->appendBlank().ok());
      EXPECT_TRUE(t->replace("OBJECTID", o.id).ok());
      EXPECT_TRUE(t->replace("PARENTID", o.parent).ok());
      EXPECT_TRUE(t->replace("OBJECTTYPE", std::string(o.type)).ok());
      EXPECT_TRUE(t->replace("OBJECTNAME", std::string(o.name)).ok());
    }
  }
  std::filesystem::rename(dir.file("shop.fpt"), dir.file("shop.dct"));  // a container's memo file

  const std::string dbf = dir.file("parts.dbf");
  EXPECT_TRUE(Table::create(dbf, {{"PART_NUMBE", FieldType::Character, 10}, {"DESCRIPTIO", FieldType::Character, 20}}).ok());
  {
    std::unique_ptr<Table> t;
    EXPECT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
    // The mixed case matters: by plain bytes P-10 sorts before both lower-case names, and UPPER()
    // in the tag makes the three compare evenly.
    for (const char* n : {"p-30", "P-10", "p-20"}) {
      EXPECT_TRUE(t->appendBlank().ok());
      EXPECT_TRUE(t->replace("PART_NUMBE", std::string(n)).ok());
      EXPECT_TRUE(t->replace("DESCRIPTIO", std::string("part ") + n).ok());
    }
  }
  std::string h = readFile(dbf);
  h[28] = static_cast<char>(h[28] | 0x04);
  // 32 + 2 * 32 + 1 is 97, the first byte after the end mark of the two descriptors. The
  // container's name is written there in place, so the header keeps its length.
  h.replace(32 + 2 * 32 + 1, 8, "shop.dbc");
  writeFile(dbf, h);
  std::unique_ptr<Table> t;
  // Opened again after the patch, because the tag expressions below use long names that come from
  // the container.
  EXPECT_TRUE(Table::open(dbf, OpenMode::Exclusive, &t).ok());
  EXPECT_TRUE(t->addTag({"PNUM", "UPPER(part_number_long)", "", false}).ok());
  EXPECT_TRUE(t->addTag({"DESC", "description_text", "", false}).ok());
  return dbf;
}

TEST(ForeignContainer, TagsUseTheContainersLongFieldNames) {
  TempDir dir;
  const std::string dbf = makeContainerTable(dir);
  {
    std::unique_ptr<Table> t;
    Status s = Table::open(dbf, OpenMode::Exclusive, &t);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(t->mode(), OpenMode::Exclusive);
    EXPECT_TRUE(t->warnings().empty()) << t->warnings()[0];
    EXPECT_EQ(t->fieldIndex("part_number_long"), 0);
    ASSERT_TRUE(t->setOrder("PNUM").ok());
    Status w;
    EXPECT_EQ(walk(*t, true, &w), (std::vector<std::uint32_t>{2, 3, 1}));
    EXPECT_TRUE(t->seek(std::string("P-2")));
    EXPECT_EQ(t->recno(), 3u);
    ASSERT_TRUE(t->replace("part_number_long", std::string("p-00")).ok());
    ASSERT_TRUE(t->goTop().ok());
    EXPECT_EQ(t->recno(), 3u);
    // A pack keeps the table in its container; a new field would need the
    // container changed too, which is refused.
    ASSERT_TRUE(t->pack().ok());
    ASSERT_TRUE(t->setOrder("PNUM").ok());
    EXPECT_TRUE(t->seek(std::string("P-3")));
    EXPECT_EQ(t->recno(), 1u);
    EXPECT_TRUE(t->addField({"QTY", FieldType::Numeric, 5}).is(Err::InvalidArgument));
  }
  EXPECT_EQ(findings(dbf), "");

  // Without the container a long name in a tag is the field its first 10
  // letters name, as the table keeps them.
  std::filesystem::remove(dir.file("shop.dbc"));
  {
    std::unique_ptr<Table> t;
    Status s = Table::open(dbf, OpenMode::Exclusive, &t);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(t->mode(), OpenMode::Exclusive);
    ASSERT_EQ(t->warnings().size(), 1u);
    EXPECT_EQ(t->warnings()[0].rfind("Database container shop.dbc is missing", 0), 0u) << t->warnings()[0];
    ASSERT_TRUE(t->go(2).ok());
    ASSERT_TRUE(t->replace("PART_NUMBE", std::string("p-50")).ok());
    ASSERT_TRUE(t->setOrder("PNUM").ok());
    Status w;
    EXPECT_EQ(walk(*t, true, &w), (std::vector<std::uint32_t>{3, 1, 2}));
  }
  EXPECT_EQ(findings(dbf), "");

  // A name given twice makes the first 10 letters ambiguous: the records
  // stay readable, the tag is named as unusable, and nothing is written.
  std::string h = readFile(dbf);
  h.replace(64, 10, "PART_NUMBE");
  writeFile(dbf, h);
  std::unique_ptr<Table> t;
  Status s = Table::open(dbf, OpenMode::Exclusive, &t);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(t->mode(), OpenMode::ReadOnly);
  std::string all;
  for (const std::string& w : t->warnings()) all += w + "\n";
  EXPECT_NE(all.find("Tag PNUM: Variable 'PART_NUMBER_LONG' is ambiguous: without the database container's long "
                     "names its first 10 letters name fields PART_NUMBE and PART_NUMBE in"),
            std::string::npos) << all;
  EXPECT_NE(all.find("Tag DESC: Variable 'DESCRIPTION_TEXT' is not found"), std::string::npos) << all;
  ASSERT_TRUE(t->go(2).ok());
  EXPECT_EQ(std::get<std::string>(t->get(0)).substr(0, 4), "p-50");
  ASSERT_TRUE(t->setOrder("PNUM").ok()) << "its keys still read in order";
  Status w;
  EXPECT_EQ(walk(*t, true, &w), (std::vector<std::uint32_t>{3, 1, 2}));
  EXPECT_TRUE(t->replace(0, std::string("x")).is(Err::ReadOnly));
  t.reset();
  EXPECT_NE(findings(dbf).find("tag PNUM"), std::string::npos) << findings(dbf);
}

}  // namespace
