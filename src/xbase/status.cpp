#include "xbase/status.h"

namespace xbase {

std::string Status::toString() const {
  if (ok()) return "OK";
  std::string s = message_;
  if (!file_.empty() || offset_ >= 0) {
    s += " (";
    if (!file_.empty()) s += file_;
    if (offset_ >= 0) {
      if (!file_.empty()) s += ", ";
      s += "offset " + std::to_string(offset_);
    }
    s += ")";
  }
  s += " [error " + std::to_string(number()) + "]";
  return s;
}

}  // namespace xbase
