// Internal: expressions as index tags and selections use them, and the byte
// form of their keys.
#pragma once

#include <string>

#include "layout.h"
#include "xbase/expression.h"

namespace xbase {

// The index key bytes for a value, as FoxPro compact indexes store them:
// character keys padded with blanks to `keyLength`; N/F/Y as the sign-flipped
// big-endian double; D the Julian day as such a double; T day+fraction; L one
// byte 'T'/'F'; I as 4 bytes big-endian with the sign bit flipped (or, when
// keyLength is 8, as the double, which is what some other engines write).
std::string encodeKey(const Value& v, FieldType type, int keyLength);

}  // namespace xbase
