// Internal: dBASE memo files (.dbt), read only.
//
// dBASE III (tables with version byte 0x83), 512-byte blocks:
//   OFFSET SIZE DESCRIPTION
//        0    4 Next free block (little-endian)
//      512      Memos: the text from the first byte of its block up to the
//               0x1A that ends it, over as many blocks as it needs
//
// dBASE IV (version bytes 0x8B, 0xCB):
//        0    4 Next free block (little-endian)
//       16    1 Version
//       20    2 Block size (little-endian; 512 when 0)
//   A memo at block b starts at byte b * block size:
//        0    4 FF FF 08 00
//        4    4 Length including these 8 bytes (little-endian)
//        8      The text
//
// Memo fields of such tables hold the block number as ten ASCII digits.
#pragma once

#include <cstdint>
#include <string>

#include "file.h"
#include "xbase/status.h"

namespace xbase {

class DbtFile {
 public:
  // `dbase4`: the dBASE IV layout, otherwise dBASE III.
  Status open(const std::string& path, bool dbase4);
  const std::string& path() const { return f_.path(); }
  // Block 0 is the empty memo; damage is MemoDamaged with the offset.
  Status read(std::uint32_t block, std::string* out) const;

 private:
  File f_;
  bool dbase4_ = false;
  std::uint32_t bs_ = 512;
  std::uint64_t size_ = 0;
};

// Whether a table of this version byte keeps its memos in a .dbt.
inline bool dbaseMemoVersion(std::uint8_t v) { return v == 0x83 || v == 0x8B || v == 0xCB; }

}  // namespace xbase
