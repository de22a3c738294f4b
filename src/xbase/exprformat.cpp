// The number and date rules of STR(), ROUND(), TRANSFORM(), DTOC(), CTOD()
// and TTOC(), kept in one place for expressions and their callers.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "numtext.h"
#include "xbase/expression.h"

namespace xbase {

namespace {

// v * 10^decimals rounded, halves away from zero. A value such as 2.675 is
// held as 2.67499999...; the nudge of a few units in the last place makes it
// round as it is written, which is what users of these functions expect.
// The nudge only decides whether a fraction counts as a half: added to a
// large value it would change the whole part (from 2^52 up a double has no
// fraction left, and well before that a few units in the last place exceed
// one), so it is capped and never added.
double roundScaled(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double x = v * scale;
  if (!std::isfinite(x)) return x;
  const double a = std::fabs(x);
  if (a >= 0x1p52) return x;
  const double nudge = std::min(a * 4 * DBL_EPSILON, 0.25);
  const double whole = std::floor(a);
  return std::copysign(a - whole >= 0.5 - nudge ? whole + 1 : whole, x);
}

std::string fixed(double v, int decimals) {
  // Rounded once here; the formatting then has nothing left to round.
  const double r = roundScaled(v, decimals) / std::pow(10.0, decimals);
  return numtext::fixed(r == 0 ? 0.0 : r, decimals);
}

}  // namespace

double roundNumber(double v, int decimals) {
  decimals = std::clamp(decimals, -18, 18);
  if (!std::isfinite(v)) return v;
  const double r = decimals >= 0 ? roundScaled(v, decimals) / std::pow(10.0, decimals)
                                 : std::round(v / std::pow(10.0, -decimals)) * std::pow(10.0, -decimals);
  return r == 0 ? 0.0 : r;
}

std::string strNumber(double v, int length, int decimals) {
  length = std::clamp(length, 1, 255);
  decimals = std::clamp(decimals, 0, 18);
  if (!std::isfinite(v)) return std::string(static_cast<std::size_t>(length), '*');
  // The decimals that fit: "123.5" for STR(123.456, 5, 2). Each try rounds
  // the original value, never an already rounded one.
  for (int d = std::min(decimals, std::max(length - 2, 0)); d >= 0; --d) {
    std::string s = fixed(v, d);
    if (static_cast<int>(s.size()) <= length)
      return std::string(static_cast<std::size_t>(length) - s.size(), ' ') + s;
  }
  return std::string(static_cast<std::size_t>(length), '*');
}

std::string transformNumber(double v, std::string_view picture) {
  // Digit places before and after the decimal point.
  const std::size_t point = picture.find('.');
  int before = 0, after = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (c == '9' || c == '#') (point == std::string_view::npos || i < point ? before : after)++;
  }
  const std::string stars(picture.size(), '*');
  if (!std::isfinite(v)) return stars;
  std::string digits = fixed(std::fabs(v), after);
  const bool negative = v < 0 && roundScaled(std::fabs(v), after) != 0;
  std::string whole = digits.substr(0, digits.find('.'));
  std::string frac = after > 0 ? digits.substr(digits.find('.') + 1) : std::string();
  if (whole == "0" && before == 0) whole.clear();
  if (static_cast<int>(whole.size()) + (negative ? 1 : 0) > before) return stars;

  std::string out(picture);
  // Whole part, right to left; separators only between digits.
  int wi = static_cast<int>(whole.size()) - 1;
  const std::size_t endWhole = point == std::string_view::npos ? picture.size() : point;
  bool signPlaced = !negative;
  for (std::size_t k = endWhole; k-- > 0;) {
    const char c = picture[k];
    if (c == '9' || c == '#') {
      if (wi >= 0) {
        out[k] = whole[static_cast<std::size_t>(wi--)];
      } else if (!signPlaced) {
        out[k] = '-';
        signPlaced = true;
      } else {
        out[k] = ' ';
      }
    } else if (c == ',') {
      out[k] = wi >= 0 ? ',' : ' ';
    }
  }
  if (!signPlaced) return stars;
  if (point != std::string_view::npos) {
    std::size_t fi = 0;
    for (std::size_t k = point + 1; k < picture.size(); ++k)
      if ((picture[k] == '9' || picture[k] == '#') && fi < frac.size()) out[k] = frac[fi++];
  }
  return out;
}

std::string formatDate(Date d, const DateStyle& style) {
  const int yearWidth = style.century ? 4 : 2;
  if (d.empty()) {
    std::string blank(static_cast<std::size_t>(6 + yearWidth), ' ');
    const int a = style.order == DateStyle::YMD ? yearWidth : 2;
    blank[static_cast<std::size_t>(a)] = style.separator;
    blank[static_cast<std::size_t>(a + 3)] = style.separator;
    return blank;
  }
  int y, m, dd;
  d.toYmd(&y, &m, &dd);
  if (!style.century) y %= 100;
  char buf[32];
  const char s = style.separator;
  switch (style.order) {
    case DateStyle::MDY:
      std::snprintf(buf, sizeof buf, "%02d%c%02d%c%0*d", m, s, dd, s, yearWidth, y);
      break;
    case DateStyle::DMY:
      std::snprintf(buf, sizeof buf, "%02d%c%02d%c%0*d", dd, s, m, s, yearWidth, y);
      break;
    case DateStyle::YMD:
      std::snprintf(buf, sizeof buf, "%0*d%c%02d%c%02d", yearWidth, y, s, m, s, dd);
      break;
  }
  return buf;
}

Date parseDate(std::string_view text, const DateStyle& style) {
  // Three runs of digits, any separator between them.
  int part[3] = {0, 0, 0};
  int len[3] = {0, 0, 0};
  int k = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; k < 3; ++k) {
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && len[k] < 4) {
      part[k] = part[k] * 10 + (text[i] - '0');
      ++len[k];
      ++i;
    }
    if (len[k] == 0) return {};
    if (k < 2) {
      if (i >= text.size() || std::isdigit(static_cast<unsigned char>(text[i]))) return {};
      ++i;
    }
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return {};
  int y, m, d;
  int yLen;
  switch (style.order) {
    case DateStyle::MDY: m = part[0]; d = part[1]; y = part[2]; yLen = len[2]; break;
    case DateStyle::DMY: d = part[0]; m = part[1]; y = part[2]; yLen = len[2]; break;
    default: y = part[0]; m = part[1]; d = part[2]; yLen = len[0]; break;
  }
  if (yLen <= 2) y += 1900;  // two-digit years are of the 1900s, as without SET CENTURY TO
  return Date::fromYmd(y, m, d);
}

std::string formatDateTime(DateTime t, const DateStyle& style) {
  if (t.empty()) return formatDate(Date{}, style) + (style.hours24 ? "         " : "            ");
  const int secs = std::clamp(t.millis / 1000, 0, 86399);
  int h = secs / 3600;
  char buf[32];
  if (style.hours24) {
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", h, secs / 60 % 60, secs % 60);
  } else {
    const bool pm = h >= 12;
    h %= 12;
    if (h == 0) h = 12;
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d %s", h, secs / 60 % 60, secs % 60, pm ? "PM" : "AM");
  }
  return formatDate(Date{t.julian}, style) + buf;
}

}  // namespace xbase
