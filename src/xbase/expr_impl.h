// Internal: the expression as the index uses it (key() and test() over raw
// records); kept as a name of its own for the index code.
#pragma once

#include "expr.h"

namespace xbase {

using CompiledExpression = Expression;

}  // namespace xbase
