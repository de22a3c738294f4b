// Reading a table's files as raw bytes, independently of the table store, to
// say what is wrong with them. Used by `dbftool verify` and by the fuzz
// harnesses, so both judge a file the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout.h"
#include "xbase/status.h"

namespace dbfcheck {

// One field descriptor as found in the header.
struct RawField {
  std::string name;
  char type = 0;
  std::uint32_t offset = 0;  // as stored (bytes 12-15); 0 in some older files
  std::uint16_t length = 0;  // bytes in the record (Clipper's wide character fields included)
  std::uint8_t decimals = 0;
  std::uint8_t flags = 0;
};

// The DBF header as found on disk, before any judgement about it.
struct RawHeader {
  std::string path;
  std::uint64_t fileSize = 0;
  std::uint8_t version = 0;
  int year = 0, month = 0, day = 0;  // last update, year in full
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::uint8_t tableFlags = 0;
  std::uint8_t codePage = 0;
  std::vector<RawField> fields;
  bool terminated = false;  // the 0x0D after the descriptors was found
  std::vector<std::string> warnings;  // odd but readable (a field name used twice)
  std::string backlink;               // the database container's path, "" for a free table

  // Whole records present in the file after the header.
  std::uint64_t recordsPresent() const;
  bool isMemoField(int i) const;
};

// Reads the header of `path`. Fails with NotATable when the file cannot be
// a table at all (missing, a folder, empty, unknown version, no sane field
// list), judged as the table store judges it (xbase::scanDbfHeader); damage
// short of that is left to check().
xbase::Status readHeader(const std::string& path, RawHeader* out);

// The layout the table store would use for these fields (offsets as the
// running sum of lengths, which is what 0x30 tables store).
xbase::RecordLayout layoutOf(const RawHeader& h, const std::string& memoPath);

// Companion file next to `dbfPath` with extension `ext` (".fpt", ".cdx"),
// matched without case; "" when there is none.
std::string companion(const std::string& dbfPath, const std::string& ext);

struct Report {
  std::vector<std::string> findings;  // damage: verify fails when any
  std::vector<std::string> notes;     // odd but harmless
};

// Checks the header against the file size, every memo pointer and memo block
// header, every tag of the structural index (CompoundIndex::verify) and that
// the table store opens the table. Never writes. Fails only when `path` is
// not a table at all; everything else goes into the report.
xbase::Status check(const std::string& path, Report* report);

}  // namespace dbfcheck
