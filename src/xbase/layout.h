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
  // Visual FoxPro's hidden _NullFlags field (-1 when the table has none)
  // and, per field, its bits there: the null bit of a nullable field and the
  // variable-length bit of a V or Q field (-1 when it has none). Bits are
  // handed out in field order, a V/Q field's length bit before its null bit.
  int nullFlags = -1;
  std::vector<int> nullBit, varBit;
  // A table of a database container: each field's long name as the
  // container (.dbc) has it, "" where it has none. Empty otherwise.
  std::vector<std::string> longNames;

  int find(std::string_view name) const;  // without case; -1 when absent
  // Fills nullFlags, nullBit and varBit from `fields`.
  void mapNullFlags();
  bool isNull(int field, const std::uint8_t* record) const { return flagBit(nullBit, field, record); }
  void setNull(int field, std::uint8_t* record, bool null) const { setFlagBit(nullBit, field, record, null); }
  // For V and Q fields: the used length is in the field's last byte.
  bool varLength(int field, const std::uint8_t* record) const { return flagBit(varBit, field, record); }
  void setVarLength(int field, std::uint8_t* record, bool on) const { setFlagBit(varBit, field, record, on); }

 private:
  bool flagBit(const std::vector<int>& bits, int field, const std::uint8_t* record) const {
    if (nullFlags < 0 || field < 0 || static_cast<std::size_t>(field) >= bits.size() || bits[field] < 0)
      return false;
    const std::uint8_t* p = record + offsets[static_cast<std::size_t>(nullFlags)];
    return (p[bits[field] / 8] >> (bits[field] % 8)) & 1;
  }
  void setFlagBit(const std::vector<int>& bits, int field, std::uint8_t* record, bool on) const;
};

// Fields whose record bytes point into the memo file: M, and Visual
// FoxPro's G (general: an object) and W (blob), FoxPro's P (picture).
inline bool isMemoField(const FieldDef& f) {
  const char t = static_cast<char>(f.type);
  return t == 'M' || t == 'G' || t == 'W' || t == 'P';
}

// Decodes field `i` of a raw record (recordLength bytes, flag byte first).
// Memo fields decode to their block number as int32 (the text lives in the FPT).
Value decodeField(const RecordLayout& layout, int i, const std::uint8_t* record);

// What a null field reads as: the empty value of its type.
inline Value nullValue(const FieldDef& f) {
  if (f.type == FieldType::Character) return std::string(f.length, ' ');
  if (f.type == FieldType{'V'} || f.type == FieldType{'Q'}) return std::string();
  if (isMemoField(f)) return std::string();
  return {};
}

// How Table and Cursor read a decoded value `v` of field `i` of `record`:
// as text (N and F as the file spells them, without the alignment blanks;
// the others formatted from the value), as text without trailing blanks, as
// a number (0 when it is none) and as a logical (false when it is none).
std::string fieldString(const RecordLayout& layout, int i, const Value& v, const std::uint8_t* record);
inline std::string trimTrailing(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
inline double valueNumber(const Value& v) {
  if (auto x = std::get_if<double>(&v)) return *x;
  if (auto x = std::get_if<std::int32_t>(&v)) return *x;
  if (auto x = std::get_if<Currency>(&v)) return x->toDouble();
  return 0;
}
inline bool valueBool(const Value& v) {
  auto b = std::get_if<bool>(&v);
  return b && *b;
}

}  // namespace xbase
