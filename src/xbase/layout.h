// Internal: where each field sits in a DBF record, shared by the record
// code, the key expressions and the index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/table.h"

namespace xbase {

struct RecordLayout {
  std::vector<FieldDef> fields;
  std::vector<std::uint32_t> offsets;  // byte offset of each field in the record (0 = deletion flag)
  std::uint16_t recordLength = 1;      // including the deletion flag
  std::string memoPath;                // "" when the table has no memo file

  int find(std::string_view name) const;  // without case; -1 when absent
};

// Decodes field `i` of a raw record (recordLength bytes, flag byte first).
// Memo fields decode to their block number as int32 (the text lives in the FPT).
Value decodeField(const RecordLayout& layout, int i, const std::uint8_t* record);

}  // namespace xbase
