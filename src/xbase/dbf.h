// Internal: the DBF record file of a FoxPro free table.
//
// Table file header (little-endian):
//   OFFSET SIZE DESCRIPTION
//        0    1 Version: 0x30 for the tables we write (0x03, 0x31, 0x83, 0xF5 ... read too)
//        1    3 Date of last update: YY MM DD, YY = year modulo 100
//        4    4 Number of records, deleted ones included
//        8    2 Position of the first record (read, never computed, when opening)
//       10    2 Length of one record, deletion flag included
//       12   16 Reserved, zero
//       28    1 Table flags: 0x01 structural CDX, 0x02 memo file, 0x04 database container
//       29    1 Code page mark (0x03 = Windows ANSI)
//       30    2 Reserved, zero
//       32  32*n Field descriptors, then one 0x0D byte, then 263 backlink bytes
//               (zero for a free table)
//
// Field descriptor:
//        0   11 Name, upper case, NUL padded
//       11    1 Type: C N F Y I L D T M (B G V ... read as raw bytes)
//       12    4 Offset of the field in the record
//       16    1 Length
//       17    1 Decimals
//       18    1 Flags: 0x01 system (hidden), 0x02 nullable, 0x04 binary,
//               0x08 autoincrement (I fields; Visual FoxPro writes 0x0C)
//       19    4 Autoincrement: the next value to give
//       23    1 Autoincrement: the step
//       24    8 Reserved, zero
//
// Records follow the header, each starting with ' ' (live) or '*' (deleted);
// the file ends with one 0x1A byte after the last record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "file.h"
#include "layout.h"
#include "xbase/status.h"
#include "xbase/table.h"

namespace xbase {

constexpr std::uint8_t kDbfVersion = 0x30;
constexpr std::uint8_t kFlagCdx = 0x01;
constexpr std::uint8_t kFlagMemo = 0x02;
constexpr std::uint8_t kEofMark = 0x1A;
constexpr std::size_t kBacklinkSize = 263;
constexpr std::uint8_t kFieldAutoIncrement = 0x08;
// Autoincrement counters in a field descriptor.
constexpr std::size_t kAutoNext = 19, kAutoStep = 23;

struct DbfHeader {
  std::uint8_t version = kDbfVersion;
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint8_t flags = 0;
  std::uint8_t codePage = 0x03;
  RecordLayout layout;
  std::string backlink;               // see HeaderScan
  std::vector<std::string> warnings;  // readable, but odd: see HeaderScan
  bool readOnly = false;              // see HeaderScan
};

// A DBF header as found, judged only on whether the file is a table at all:
// the one check the table store and dbftool share. Lenient where other
// readers are: field names in the table's code page, a name used twice
// (a warning; such fields are read by position), character fields wider
// than 255 bytes as Clipper writes them (high byte of the width in the
// decimals byte). Strict where the file is plainly not a table: an unknown
// version byte, formats of other products named as such, a descriptor
// whose name, type or width is nonsense.
struct HeaderScan {
  struct Field {
    std::string name;  // as stored, trailing blanks dropped
    char type = 0;
    std::uint32_t offset = 0;  // as stored (bytes 12-15); 0 in some older files
    std::uint16_t width = 0;   // bytes in the record
    std::uint8_t decimals = 0;
    std::uint8_t flags = 0;
  };
  std::uint8_t version = 0;
  std::uint8_t date[3] = {};
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0, recordLength = 0;
  std::uint8_t flags = 0, codePage = 0;
  std::vector<Field> fields;
  bool terminated = false;  // the 0x0D after the descriptors was found
  std::string backlink;     // Visual FoxPro: path of the database container, "" for a free table
  std::vector<std::string> warnings;
  // Read as other readers read it, but not to be written (see warnings): a
  // record length the file's size had to mend, a table without fields.
  bool readOnly = false;
};
// `b` holds the first `n` bytes of the file (its descriptors, when it has
// any, end within them); `fileSize` is the size of the whole file.
Status scanDbfHeader(const std::uint8_t* b, std::size_t n, std::uint64_t fileSize,
                     const std::string& path, HeaderScan* out);
// Enough bytes of a file's start to hold any header scanDbfHeader reads.
constexpr std::size_t kHeaderScanBytes = 32 + 32 * 255 + 1 + kBacklinkSize;

// Reads and checks the header of an open DBF. Any inconsistency is NotATable
// or Corrupted with the offset of the offending bytes; nothing is written.
Status readDbfHeader(const File& f, DbfHeader* out);

// The bytes of a header for `layout` (version 0x30, backlink included), with
// today's date.
std::string buildDbfHeader(const RecordLayout& layout, std::uint32_t recordCount, std::uint8_t flags,
                           std::uint8_t codePage = 0x03);
// Today's date as the three header bytes YY MM DD.
void headerDate(std::uint8_t out[3]);

// Checks a field list for create/addField and fills in fixed lengths.
Status normaliseFields(std::vector<FieldDef>* fields);
// Offsets and record length of a field list.
RecordLayout layoutFor(const std::vector<FieldDef>& fields);

// A record with every field blank as FoxPro writes an APPEND BLANK.
std::vector<std::uint8_t> blankRecord(const RecordLayout& layout);
// Encodes `v` into field `i` of `record`. Memo fields take the block number as
// int32. Type mismatches and numeric overflow leave the record unchanged.
Status encodeField(const RecordLayout& layout, int i, const Value& v, std::uint8_t* record);

}  // namespace xbase
