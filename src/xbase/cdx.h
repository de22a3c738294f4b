// Internal: the structural compound index (.cdx) of one table.
//
// Index file layout: pages of 512 bytes, node pointers are byte offsets in
// the file, little-endian unless marked BE.
//
// File header and tag header, 1,024 bytes (the file header's tree is the tag
// directory: 10-byte tag names whose "record numbers" are the offsets of the
// tag headers):
//   OFFSET SIZE DESCRIPTION
//        0    4 Root node
//        4    4 Free list: -1 or 0 when none (file header: head of the chain
//               of freed pages)
//        8    4 Change counter (file header only, BE)
//       12    2 Key length
//       14    1 Options: 0x01 unique, 0x02 keys carry the null byte,
//               0x04 candidate (no two records share a key), 0x08 FOR
//               clause, 0x20 compact, 0x40 compound, 0x80 structural; bits
//               we do not act on are kept through every rebuild
//       15    1 Signature (1)
//       16    4 Header and page size, as some engines record them (reserved)
//      502    2 Order: 0 ascending
//      504    2 FOR expression: position in the pool
//      506    2 FOR expression: length with its NUL
//      508    2 Key expression: position in the pool
//      510    2 Key expression: length with its NUL
//      512  512 Expression pool (key expression, then FOR expression)
//
// Node, 512 bytes:
//        0    2 Attributes: 0x01 root, 0x02 leaf (0 = interior); other bits
//               are written by some engines and mean nothing to the tree
//        2    2 Number of keys
//        4    4 Left sibling (-1 when none)
//        8    4 Right sibling (-1 when none)
//   Interior node:
//       12      Entries: key bytes, record number (BE), child offset (BE)
//   Leaf node:
//       12    2 Free bytes
//       14    4 Record-number mask
//       18    1 Duplicate-count mask
//       19    1 Trailing-count mask
//       20    1 Bits for the record number
//       21    1 Bits for the duplicate count
//       22    1 Bits for the trailing count
//       23    1 Bytes per entry
//       24      Entries (record number, duplicate count, trailing count,
//               bit-packed); key remainders packed from the end of the page
//
// Keys on nullable fields carry one extra leading byte: 0x80 before a value,
// 0x00 for null. The key of a null has two forms in the files about: all
// zero bytes (what FoxPro's own engine writes, and so every index it keeps)
// and 0x00 followed by the key of the empty value (what earlier versions of
// this store wrote). Both sort before every value. A tag keeps the form it
// has: the first key of its first leaf tells (nulls sort first); a tag
// without nulls, and every new tag, takes the zero form. Taking a null key
// out looks for both forms, so a tag that holds both gets clean.
//
// Locks (Shared mode): the byte at 0x7FFFFFFE, exclusive while the file is
// changed, shared while it is read.
//
// Keys are kept for every record, deleted ones included (as FoxPro does);
// the Table skips deleted records while navigating. In Shared mode every
// change takes the CDX lock byte (0x7FFFFFFE) and every read takes it shared.
// Nodes and tag roots read under that lock (and the pages read along with a
// node, the seven after it) are used only under it, and are kept for the
// next hold while the file header's free-list head and change counter
// (bytes 4..11) are unchanged when it is taken again. The first
// change under each write-lock hold increments the counter (before any node
// is written), so other engines that share the file drop their nodes too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file.h"
#include "layout.h"
#include "xbase/status.h"
#include "xbase/table.h"

namespace xbase {

namespace cdxfmt {
constexpr std::uint32_t kPage = 512;
constexpr std::uint32_t kHeaderSize = 1024;
constexpr std::uint64_t kLockByte = 0x7FFFFFFE;
constexpr std::uint32_t kNone = 0xFFFFFFFF;
// Header
constexpr std::size_t kRoot = 0, kFreeList = 4, kChangeCounter = 8, kKeyLength = 12, kOptions = 14,
                      kSignature = 15, kHeaderSizes = 16, kOrder = 502, kForPos = 504,
                      kForLen = 506, kExprPos = 508, kExprLen = 510, kPool = 512;
constexpr std::uint8_t kOptUnique = 0x01, kOptNullable = 0x02, kOptCandidate = 0x04, kOptFor = 0x08, kOptCompact = 0x20, kOptCompound = 0x40,
                       kOptStructural = 0x80;
// Node
constexpr std::size_t kAttributes = 0, kKeyCount = 2, kLeftSibling = 4, kRightSibling = 8,
                      kInteriorEntries = 12;
constexpr std::uint16_t kAttrRoot = 0x01, kAttrLeaf = 0x02;
// Leaf
constexpr std::size_t kFreeBytes = 12, kRecnoMask = 14, kDupMask = 18, kTrailMask = 19,
                      kRecnoBits = 20, kDupBits = 21, kTrailBits = 22, kEntryBytes = 23,
                      kLeafEntries = 24;
// Leading byte of a key on a nullable field.
constexpr char kNullKey = 0x00, kValueKey = static_cast<char>(0x80);
}  // namespace cdxfmt

// Calls back for each physical record 1..n with its raw bytes, in order, to
// (re)build tags. Returning a failed Status stops the walk.
using RecordWalker = std::function<Status(
    const std::function<Status(std::uint32_t recno, const std::uint8_t* record)>&)>;

class CompoundIndex {
 public:
  // Creates an index file with the given tags over the records the walker
  // yields. A tag that `keepFrom` has too (same name and expressions) keeps
  // its option bits and its form of keys (a rebuild of that index).
  static Status create(const std::string& cdxPath, const RecordLayout& layout,
                       const std::vector<TagDef>& tags, const RecordWalker& records,
                       std::unique_ptr<CompoundIndex>* out, const CompoundIndex* keepFrom = nullptr);
  // Opens an existing index. Accepts files written by other engines.
  static Status open(const std::string& cdxPath, const RecordLayout& layout, OpenMode mode,
                     std::unique_ptr<CompoundIndex>* out);
  ~CompoundIndex();

  const std::string& path() const;
  std::vector<TagDef> tags() const;
  int tagIndex(std::string_view name) const;  // without case; -1 when absent
  // Why a tag's keys cannot be made (its expression names a field the table
  // lacks, a function not known here): such a tag reads in order but cannot
  // be kept up to date. OK for a usable tag.
  Status tagStatus(int tag) const;
  int keyLength(int tag) const;
  FieldType keyType(int tag) const;

  // Maintenance. Only the nodes on a key's path are touched.
  Status insert(std::uint32_t recno, const std::uint8_t* record);
  Status update(std::uint32_t recno, const std::uint8_t* oldRecord, const std::uint8_t* newRecord);
  // Whether a tag is a candidate key (option 0x04): no two records may
  // share one of its keys, deleted records included.
  bool hasCandidateTags() const;
  // UniqueViolated when `newRecord` as record recno would give a candidate
  // tag a key another record has; tags whose key stays that of `oldRecord`
  // (may be null) are not checked.
  Status checkCandidates(std::uint32_t recno, const std::uint8_t* oldRecord, const std::uint8_t* newRecord);
  // Shared mode: holds the index's write lock until letGo(), so that a check
  // of candidate keys and the change it allows are one step to every other
  // writer (the calls made meanwhile nest inside it). Nothing to hold in
  // Exclusive mode; an index open read-only refuses.
  Status holdForChange();
  void letGo();
  // Takes out the keys of `record` as record recno; keys not there are no error.
  Status erase(std::uint32_t recno, const std::uint8_t* record);

  // Waits until what was written to the index file is on the disk.
  Status sync();
  // sync() when the index file was written since its last sync.
  Status syncIfWritten();

  // Structure changes (exclusive use); the file is rewritten through a
  // temporary file and a rename.
  Status addTag(const TagDef& tag, const RecordWalker& records);
  Status deleteTag(std::string_view name);
  Status rebuild(const RecordWalker& records);
  // Builds the trees of the named tags again from `records`, in the file
  // itself: no temporary file, the other tags keep their pages. A new tree
  // takes the old one's pages first (unless anything else in the file uses
  // them), then pages at the end; old pages left over go on the free-page
  // chain. Only for a file no one else can see yet, such as a copy being
  // prepared: a failure part way leaves the index damaged.
  Status rebuildTagsInPlace(const std::vector<std::string>& names, const RecordWalker& records);
  // The same for records 1..count that all give the named tags what
  // `everyRecord` gives them (the tags read only bytes all records share).
  Status rebuildTagsInPlace(const std::vector<std::string>& names, const std::uint8_t* everyRecord,
                            std::uint32_t count);

  // Consistency check for `dbftool verify`: every tag ordered, keys match
  // the records, every record present once. Each finding is appended; the
  // result is IndexDamaged (with the first finding) when there are any.
  Status verify(const RecordWalker& records, std::vector<std::string>* findings);

  // The tag definitions that can still be read from an index file that
  // cannot be opened: through its tag directory, or, when the file header
  // is lost, through a page that reads as the directory's leaf and whose
  // entries lead to whole tag headers. A tag is taken when its key
  // expression (and FOR clause) compiles against `layout`; `notes` says
  // what was passed over. Nothing is written.
  static Status salvageTags(const std::string& cdxPath, const RecordLayout& layout,
                            std::vector<TagDef>* out, std::vector<std::string>* notes);

  // Walking one tag in key order; equal keys in record-number order.
  class Cursor {
   public:
    virtual ~Cursor() = default;
    // first()/last() leave the cursor not valid() on an empty tag; next()
    // and prev() step off either end to not valid(), and fail with
    // EndOfFile when called while not valid(). Damage is IndexDamaged.
    virtual Status first() = 0;
    virtual Status last() = 0;
    virtual Status next() = 0;
    virtual Status prev() = 0;
    // Positions on the first entry >= key (prefix match for character keys);
    // *exact tells whether its key starts with `key`.
    virtual Status seek(const std::string& keyBytes, bool* exact) = 0;
    // Positions on the entry for (key of record, recno), for resuming.
    virtual Status seekRecord(const std::string& keyBytes, std::uint32_t recno) = 0;
    virtual bool valid() const = 0;  // false past either end
    virtual std::uint32_t recno() const = 0;
    virtual const std::string& key() const = 0;
  };
  std::unique_ptr<Cursor> cursor(int tag);

  // Encodes a seek value for `tag` (character values are padded only to their
  // own length, so a shorter text seeks as a prefix).
  std::string seekKey(int tag, const Value& v) const;
  // The key of `record` for `tag`.
  std::string keyOf(int tag, const std::uint8_t* record) const;
  // Whether `record` has a key in `tag` at all (the tag's FOR condition holds).
  bool includes(int tag, const std::uint8_t* record) const;

  struct Impl;

 private:
  explicit CompoundIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xbase
