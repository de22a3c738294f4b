#include "xbase/status.h"

namespace xbase {

const std::string& Status::none() {
  static const std::string empty;
  return empty;
}

std::string Status::toString() const {
  if (ok()) return "OK";
  std::string s = message();
  const std::string& f = file();
  const std::int64_t at = offset();
  if (!f.empty() || at >= 0) {
    s += " (";
    if (!f.empty()) s += f;
    if (at >= 0) {
      if (!f.empty()) s += ", ";
      s += "offset " + std::to_string(at);
    }
    s += ")";
  }
  s += " [error " + std::to_string(number()) + "]";
  return s;
}

}  // namespace xbase
