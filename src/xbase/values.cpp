// Date, DateTime and Currency helpers. Dates are Julian day numbers as the
// DBF T type stores them (day 2451545 is 2000-01-01).
#include <cmath>
#include <cstdio>

#include "xbase/table.h"

namespace xbase {

Date Date::fromYmd(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return {};
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int maxd = mdays[m - 1] + ((m == 2 && leap) ? 1 : 0);
  if (d > maxd) return {};
  // Gregorian calendar to Julian day number (Fliegel & Van Flandern).
  int a = (14 - m) / 12;
  // Years are counted from March, which puts the leap day last. For 2000-01-01, a = 1, yy = 6799
  // and mm = 10, giving day 2451545.
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  int jdn = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
  return Date{jdn};
}

void Date::toYmd(int* y, int* m, int* d) const {
  if (julian <= 0) {
    *y = *m = *d = 0;
    return;
  }
  // Undoes fromYmd with 146097 days to 400 years and 1461 to 4. Day 2451545 gives b = 67, dd = 99,
  // e = 306 and mm = 10, which is 2000-01-01 again.
  long long a = julian + 32044;
  long long b = (4 * a + 3) / 146097;
  long long c = a - 146097 * b / 4;
  long long dd = (4 * c + 3) / 1461;
  long long e = c - 1461 * dd / 4;
  long long mm = (5 * e + 2) / 153;
  *d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
  *m = static_cast<int>(mm + 3 - 12 * (mm / 10));
  *y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

std::string Date::dtos() const {
  if (empty()) return std::string(8, ' ');
  int y, m, d;
  toYmd(&y, &m, &d);
  if (y < 0 || y > 9999) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

Date Date::fromDtos(std::string_view s) {
  // Only the first 8 characters are read, so "20000101120000" gives 2000-01-01. A blank or a sign
  // among them gives an empty date.
  if (s.size() < 8) return {};
  int v[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  std::size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < widths[k]; ++i, ++pos) {
      char c = s[pos];
      if (c < '0' || c > '9') return {};
      v[k] = v[k] * 10 + (c - '0');
    }
  }
  return fromYmd(v[0], v[1], v[2]);
}

std::string DateTime::ttoc1() const {
  if (empty()) return std::string(14, ' ');
  int y, m, d;
  Date{julian}.toYmd(&y, &m, &d);
  int secs = millis / 1000;
  char buf[32];
  // Parts of a second are dropped: 3661999 ms prints as 010101. A full 24 hours wraps to 000000
  // without moving the date.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", y, m, d, (secs / 3600) % 24,
                (secs / 60) % 60, secs % 60);
  return buf;
}

Currency Currency::fromDouble(double v) {
  if (!std::isfinite(v)) return {};
  double scaled = std::round(v * 10000.0);
  // Amounts are held in ten-thousandths, so 1.23456 becomes 12346. The limits sit just inside the
  // 64-bit range, since casting a double beyond it is undefined.
  if (scaled >= 9.2e18) return Currency{INT64_MAX};
  if (scaled <= -9.2e18) return Currency{INT64_MIN};
  return Currency{static_cast<std::int64_t>(scaled)};
}

}  // namespace xbase
