#include "layout.h"

#include <charconv>
#include <cstring>

#include "dbf.h"

namespace xbase {

namespace {
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view trimBlanks(const char* p, std::size_t n) {
  std::size_t b = 0, e = n;
  while (b < e && (p[b] == ' ' || p[b] == '\0')) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\0')) --e;
  return std::string_view(p + b, e - b);
}
}  // namespace

int RecordLayout::find(std::string_view name) const {
  // Callers may write "alias.field" or "alias->field"; the part after the
  // last separator names the field.
  auto dot = name.find_last_of(".>");
  if (dot != std::string_view::npos) name = name.substr(dot + 1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (sameName(fields[i].name, name)) return static_cast<int>(i);
  for (std::size_t i = 0; i < longNames.size() && i < fields.size(); ++i)
    if (!longNames[i].empty() && sameName(longNames[i], name)) return static_cast<int>(i);
  return -1;
}

void RecordLayout::mapNullFlags() {
  nullFlags = -1;
  nullBit.assign(fields.size(), -1);
  varBit.assign(fields.size(), -1);
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (static_cast<char>(fields[i].type) == '0' && sameName(fields[i].name, "_NULLFLAGS"))
      nullFlags = static_cast<int>(i);
  if (nullFlags < 0) return;
  const int bits = 8 * fields[static_cast<std::size_t>(nullFlags)].length;
  int next = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (static_cast<int>(i) == nullFlags) continue;
    const char t = static_cast<char>(fields[i].type);
    if ((t == 'V' || t == 'Q') && next < bits) varBit[i] = next++;
    if ((fields[i].flags & 0x02) && next < bits) nullBit[i] = next++;
  }
}

void RecordLayout::setFlagBit(const std::vector<int>& bits, int field, std::uint8_t* record, bool on) const {
  if (nullFlags < 0 || field < 0 || static_cast<std::size_t>(field) >= bits.size() || bits[field] < 0) return;
  std::uint8_t* p = record + offsets[static_cast<std::size_t>(nullFlags)] + bits[field] / 8;
  const auto m = static_cast<std::uint8_t>(1u << (bits[field] % 8));
  *p = on ? static_cast<std::uint8_t>(*p | m) : static_cast<std::uint8_t>(*p & ~m);
}

Value decodeField(const RecordLayout& layout, int i, const std::uint8_t* record) {
  if (i < 0 || static_cast<std::size_t>(i) >= layout.fields.size()) return {};
  const FieldDef& f = layout.fields[i];
  const std::uint8_t* p = record + layout.offsets[i];
  const char* c = reinterpret_cast<const char*>(p);
  const std::size_t n = f.length;
  switch (static_cast<char>(f.type)) {
    case 'C':
      return std::string(c, n);
    case 'V':
    case 'Q':
      // Shorter values keep their length in the field's last byte.
      if (n > 0 && layout.varLength(i, record)) return std::string(c, std::min<std::size_t>(p[n - 1], n - 1));
      return std::string(c, n);
    case 'N':
    case 'F': {
      std::string_view t = trimBlanks(c, n);
      if (t.empty()) return {};
      if (t.front() == '+') t.remove_prefix(1);
      double v = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (r.ec != std::errc() ) {
        // FoxPro writes "." for a leading zero it cannot fit: ".5", "-.5".
        if (t.front() == '.' || (t.size() > 1 && t[0] == '-' && t[1] == '.')) {
          const bool negative = t.front() == '-';
          std::string fixed = negative ? "-0" : "0";
          fixed.append(t.substr(negative ? 1 : 0));
          r = std::from_chars(fixed.data(), fixed.data() + fixed.size(), v);
          if (r.ec != std::errc()) return {};
          return v;
        }
        return {};
      }
      return v;
    }
    case 'Y': {
      if (n < 8) return Currency{};
      std::uint64_t u = 0;
      for (int k = 7; k >= 0; --k) u = (u << 8) | p[k];
      return Currency{static_cast<std::int64_t>(u)};
    }
    case 'I':
      if (n < 4) return std::int32_t{0};
      return static_cast<std::int32_t>(rd32le(p));
    case 'B': {
      if (n < 8) return 0.0;
      std::uint64_t u = 0;
      for (int k = 7; k >= 0; --k) u = (u << 8) | p[k];
      double d;
      std::memcpy(&d, &u, sizeof d);
      return d;
    }
    case 'L':
      switch (c[0]) {
        case 'T': case 't': case 'Y': case 'y': return true;
        case 'F': case 'f': case 'N': case 'n': return false;
        default: return {};
      }
    case 'D':
      return Date::fromDtos(std::string_view(c, n));
    case 'T': {
      if (n < 8) return DateTime{};
      if (std::memcmp(p, "        ", 8) == 0) return DateTime{};
      DateTime t;
      t.julian = static_cast<std::int32_t>(rd32le(p));
      t.millis = static_cast<std::int32_t>(rd32le(p + 4));
      if (t.julian <= 0) return DateTime{};
      return t;
    }
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      if (n == 4) return static_cast<std::int32_t>(rd32le(p));
      {
        // dBase-style memo pointer: ASCII digits.
        std::string_view t = trimBlanks(c, n);
        std::int32_t v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
      }
    default:
      return std::string(c, n);
  }
}

std::string fieldString(const RecordLayout& layout, int i, const Value& v, const std::uint8_t* record) {
  const FieldDef& f = layout.fields[static_cast<std::size_t>(i)];
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (f.type == FieldType::Numeric || f.type == FieldType::Float) {
    const char* p = reinterpret_cast<const char*>(record + layout.offsets[static_cast<std::size_t>(i)]);
    std::string s(p, f.length);
    const auto first = s.find_first_not_of(' ');
    s.erase(0, first == std::string::npos ? s.size() : first);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  char buf[64];
  if (auto x = std::get_if<std::int32_t>(&v)) return std::to_string(*x);
  if (auto x = std::get_if<double>(&v)) {
    auto r = std::to_chars(buf, buf + sizeof buf, *x);
    return std::string(buf, r.ptr);
  }
  if (auto x = std::get_if<Currency>(&v)) {
    auto r = std::to_chars(buf, buf + sizeof buf, x->toDouble(), std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
  }
  if (auto x = std::get_if<bool>(&v)) return *x ? "T" : "F";
  if (auto x = std::get_if<Date>(&v)) return x->dtos();
  if (auto x = std::get_if<DateTime>(&v)) return x->ttoc1();
  return {};
}

}  // namespace xbase
