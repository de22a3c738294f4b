// Internal: the byte forms of index keys and the small calendar helpers the
// key expressions need. Kept apart from the record code so that the index
// does not depend on how the table formats its values.
#pragma once

#include <cstdint>
#include <string>

#include "xbase/codepage.h"
#include "xbase/table.h"

namespace xbase::keys {

// The 8-byte key of a number: big-endian IEEE double, sign bit flipped for
// values >= 0 (-0 counts as +0), every bit inverted for negative values, so
// that comparing the bytes compares the numbers.
void putDouble(double v, char out[8]);
std::string doubleKey(double v);
double keyDouble(const std::string& key);  // inverse of doubleKey (8 bytes)

// The 4-byte key of an integer: big-endian with the sign bit flipped.
std::string int32Key(std::int32_t v);

// Julian day numbers (the xBase day count: 2000-01-01 is 2451545).
std::int32_t julianFromYmd(int y, int m, int d);
void ymdFromJulian(std::int32_t jd, int* y, int* m, int* d);
std::string dtos(std::int32_t jd);        // "YYYYMMDD", 8 blanks for 0
std::int32_t julianFromDtos(const char* s);  // 8 chars; 0 on blanks or nonsense

// Numbers of a value for numeric keys and arithmetic: doubles, integers,
// currency (the amount), dates (the Julian day), date-times (day + fraction).
double numberOf(const Value& v);

}  // namespace xbase::keys
