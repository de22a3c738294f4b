// Internal: the structural compound index (.cdx) of one table.
//
// Keys are kept for every record, deleted ones included (as FoxPro does);
// the Table skips deleted records while navigating. In Shared mode every
// change takes the CDX lock byte (0x7FFFFFFE) and every read takes it shared.
// Nodes and tag roots read under that lock are kept until it is released
// (nobody else can change the file meanwhile) and never after: each call
// starts from the file again, since other processes may have changed it.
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

// Calls back for each physical record 1..n with its raw bytes, in order, to
// (re)build tags. Returning a failed Status stops the walk.
using RecordWalker = std::function<Status(
    const std::function<Status(std::uint32_t recno, const std::uint8_t* record)>&)>;

class CompoundIndex {
 public:
  // Creates an index file with the given tags over the records the walker yields.
  static Status create(const std::string& cdxPath, const RecordLayout& layout,
                       const std::vector<TagDef>& tags, const RecordWalker& records,
                       std::unique_ptr<CompoundIndex>* out);
  // Opens an existing index. Accepts files written by other engines.
  static Status open(const std::string& cdxPath, const RecordLayout& layout, OpenMode mode,
                     std::unique_ptr<CompoundIndex>* out);
  ~CompoundIndex();

  const std::string& path() const;
  std::vector<TagDef> tags() const;
  int tagIndex(std::string_view name) const;  // without case; -1 when absent
  int keyLength(int tag) const;
  FieldType keyType(int tag) const;

  // Maintenance. Only the nodes on a key's path are touched.
  Status insert(std::uint32_t recno, const std::uint8_t* record);
  Status update(std::uint32_t recno, const std::uint8_t* oldRecord, const std::uint8_t* newRecord);
  // Takes out the keys of `record` as record recno; keys not there are no error.
  Status erase(std::uint32_t recno, const std::uint8_t* record);

  // Structure changes (exclusive use); the file is rewritten through a
  // temporary file and a rename.
  Status addTag(const TagDef& tag, const RecordWalker& records);
  Status deleteTag(std::string_view name);
  Status rebuild(const RecordWalker& records);

  // Consistency check for `dbftool verify`: every tag ordered, keys match
  // the records, every record present once. Each finding is appended; the
  // result is IndexDamaged (with the first finding) when there are any.
  Status verify(const RecordWalker& records, std::vector<std::string>* findings);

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

  struct Impl;

 private:
  explicit CompoundIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xbase
