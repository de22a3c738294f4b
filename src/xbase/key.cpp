#include <cmath>
#include <cstring>

#include "expr.h"
#include "keys.h"
#include "numtext.h"

namespace xbase {
namespace keys {

void putDouble(double v, char out[8]) {
  if (v == 0.0) v = 0.0;  // -0 sorts as +0
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  if (bits & 0x8000000000000000ULL)
    bits = ~bits;
  else
    bits |= 0x8000000000000000ULL;
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
}

std::string doubleKey(double v) {
  char b[8];
  putDouble(v, b);
  return std::string(b, 8);
}

double keyDouble(const std::string& key) {
  if (key.size() < 8) return 0;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(key[i]);
  if (bits & 0x8000000000000000ULL)
    bits &= ~0x8000000000000000ULL;
  else
    bits = ~bits;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

std::string int32Key(std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v) ^ 0x80000000U;
  char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
               static_cast<char>(u)};
  return std::string(b, 4);
}

std::int32_t julianFromYmd(int y, int m, int d) {
  // Gregorian calendar to Julian day number (Fliegel & Van Flandern).
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void ymdFromJulian(std::int32_t jd, int* y, int* m, int* d) {
  std::int64_t a = static_cast<std::int64_t>(jd) + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t dd = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * dd / 4;
  std::int64_t mm = (5 * e + 2) / 153;
  *d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
  *m = static_cast<int>(mm + 3 - 12 * (mm / 10));
  *y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

std::string dtos(std::int32_t jd) {
  if (jd <= 0) return std::string(8, ' ');
  int y, m, d;
  ymdFromJulian(jd, &y, &m, &d);
  if (y < 0 || y > 9999) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return std::string(buf, 8);
}

std::int32_t julianFromDtos(const char* s) {
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v[i] = s[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5];
  int d = v[6] * 10 + v[7];
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  return julianFromYmd(y, m, d);
}

unsigned char upper1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

unsigned char lower1252(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

double numberOf(const Value& v) {
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::int32_t>(&v)) return *p;
  if (auto p = std::get_if<Currency>(&v)) return static_cast<double>(p->scaled) / 10000.0;
  if (auto p = std::get_if<Date>(&v)) return p->julian;
  if (auto p = std::get_if<DateTime>(&v)) {
    if (p->julian == 0) return 0;
    return p->julian + p->millis / 86400000.0;
  }
  if (auto p = std::get_if<bool>(&v)) return *p ? 1 : 0;
  if (auto p = std::get_if<std::string>(&v)) return numtext::parse(*p);
  return 0;
}

}  // namespace keys

std::string encodeKey(const Value& v, FieldType type, int keyLength) {
  switch (type) {
    case FieldType::Character:
    case FieldType::Memo: {
      std::string s;
      if (auto p = std::get_if<std::string>(&v)) s = *p;
      if (keyLength >= 0) s.resize(static_cast<std::size_t>(keyLength), ' ');
      return s;
    }
    case FieldType::Logical: {
      bool b = false;
      if (auto p = std::get_if<bool>(&v)) b = *p;
      return std::string(1, b ? 'T' : 'F');
    }
    case FieldType::Integer:
      if (keyLength == 4) {
        std::int32_t i = 0;
        if (auto p = std::get_if<std::int32_t>(&v))
          i = *p;
        else
          i = static_cast<std::int32_t>(std::llround(keys::numberOf(v)));
        return keys::int32Key(i);
      }
      return keys::doubleKey(keys::numberOf(v));
    default:
      return keys::doubleKey(keys::numberOf(v));
  }
}

}  // namespace xbase
