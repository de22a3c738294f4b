// Numbers to and from text as tables, keys and expressions spell them:
// always with a full stop for the decimals, whatever the process's C locale
// says (a program that takes the user's locale would otherwise read "12.25"
// as 12 and write "12,25" where another xBase engine expects "12.25").
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace xbase::numtext {

// The number at the start of `t` as strtod() reads it in the C locale:
// leading blanks and a sign allowed, ".5" as 0.5, the longest numeral that
// fits, 0 when there is none; a value too large is HUGE_VAL, one too small 0.
inline double parse(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || !((t.front() >= '0' && t.front() <= '9') || t.front() == '.' || t.front() == 'i' ||
                     t.front() == 'I' || t.front() == 'n' || t.front() == 'N'))
    return 0;
  std::string withZero;
  if (t.front() == '.') {
    withZero.reserve(t.size() + 1);
    withZero.push_back('0');
    withZero.append(t);
    t = withZero;
  }
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the exponent's sign tells which.
    const std::string_view used(t.data(), static_cast<std::size_t>(r.ptr - t.data()));
    const auto e = used.find_first_of("eE");
    v = e != std::string_view::npos && e + 1 < used.size() && used[e + 1] == '-' ? 0.0 : HUGE_VAL;
  } else if (r.ec != std::errc()) {
    v = 0;
  }
  return negative ? -v : v;
}

// `v` with exactly `decimals` decimals ("%.*f" in the C locale).
inline std::string fixed(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return std::string();
  return std::string(buf, r.ptr);
}

}  // namespace xbase::numtext
