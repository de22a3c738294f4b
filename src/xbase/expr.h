// Internal: key and filter expressions over a record, as index tags and
// selections use them: field names, string literals, numbers, + of
// character expressions, UPPER(), LOWER(), ALLTRIM(), LTRIM(), RTRIM()/TRIM(),
// LEFT(), RIGHT(), SUBSTR(), STR(n[,len[,dec]]), DTOS(), TTOC(t,1), VAL(),
// DELETED(). Compiled once per table, evaluated per record.
#pragma once

#include <memory>
#include <string>

#include "layout.h"
#include "xbase/status.h"
#include "xbase/table.h"

namespace xbase {

class Expression {
 public:
  // Compiles `text` against `layout`; unknown fields give FieldNotFound,
  // syntax errors BadExpression (the message names the position).
  static Status compile(const std::string& text, const RecordLayout& layout,
                        std::unique_ptr<Expression>* out);
  virtual ~Expression() = default;

  // The expression's result type: Character, Numeric, Currency, Integer,
  // Logical, Date or DateTime. Its width for Character results.
  virtual FieldType resultType() const = 0;
  virtual int resultWidth() const = 0;

  // Evaluates over a raw record. Memo fields are not allowed in keys.
  virtual Value evaluate(const std::uint8_t* record) const = 0;
};

// The index key bytes for a value, as FoxPro compact indexes store them:
// character keys padded with blanks to `keyLength`; N/F/Y as the sign-flipped
// big-endian double; D the Julian day as such a double; T day+fraction; L one
// byte 'T'/'F'; I as 4 bytes big-endian with the sign bit flipped (or, when
// keyLength is 8, as the double, which is what some other engines write).
std::string encodeKey(const Value& v, FieldType type, int keyLength);

}  // namespace xbase
