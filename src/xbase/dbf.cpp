#include "dbf.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>

namespace xbase {

namespace {
bool knownVersion(std::uint8_t v) {
  switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32:
    case 0x43: case 0x63: case 0x83: case 0x8B: case 0x8E: case 0xCB: case 0xF5: case 0xFB:
      return true;
    default:
      return false;
  }
}

std::uint8_t fixedLength(FieldType t) {
  switch (t) {
    case FieldType::Currency: return 8;
    case FieldType::Integer: return 4;
    case FieldType::Logical: return 1;
    case FieldType::Date: return 8;
    case FieldType::DateTime: return 8;
    case FieldType::Memo: return 4;
    default: return 0;
  }
}

Status mismatch(const FieldDef& f) {
  return Status(Err::InvalidArgument, "Data type mismatch for field " + f.name);
}

// Writes `v` right-aligned into width w with d decimals; false when it cannot fit.
bool formatNumber(double v, int w, int d, char* out) {
  if (!std::isfinite(v)) return false;
  for (int dec = d; dec >= 0; --dec) {
    double scale = std::pow(10.0, dec);
    double r = std::round(v * scale) / scale;
    if (r == 0) r = 0;  // no "-0.00"
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, dec);
    if (res.ec != std::errc()) return false;
    int len = static_cast<int>(res.ptr - buf);
    if (len <= w) {
      std::memset(out, ' ', static_cast<std::size_t>(w - len));
      std::memcpy(out + (w - len), buf, static_cast<std::size_t>(len));
      return true;
    }
    // Only give up decimals, never integer digits.
  }
  return false;
}
}  // namespace

void headerDate(std::uint8_t out[3]) {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  out[0] = static_cast<std::uint8_t>(tm.tm_year % 100);
  out[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
  out[2] = static_cast<std::uint8_t>(tm.tm_mday);
}

Status readDbfHeader(const File& f, DbfHeader* out) {
  std::uint64_t size = 0;
  Status s = f.size(&size);
  if (!s.ok()) return s;
  if (size < 32)
    return Status(Err::NotATable, "Not a table: the file is shorter than a table header", f.path(),
                  static_cast<std::int64_t>(size));
  std::uint8_t h[32];
  s = f.readAt(0, h, 32);
  if (!s.ok()) return s;
  if (!knownVersion(h[0]))
    return Status(Err::NotATable, "Not a table: unknown version byte", f.path(), 0);
  DbfHeader hd;
  hd.version = h[0];
  hd.recordCount = rd32le(h + 4);
  hd.headerLength = rd16le(h + 8);
  std::uint16_t recLen = rd16le(h + 10);
  hd.flags = h[28];
  hd.codePage = h[29];
  if (hd.headerLength < 33 || hd.headerLength > size)
    return Status(Err::NotATable, "Not a table: the header length is inconsistent", f.path(), 8);
  if (recLen < 2) return Status(Err::NotATable, "Not a table: the record length is invalid", f.path(), 10);
  std::vector<std::uint8_t> buf(hd.headerLength);
  s = f.readAt(0, buf.data(), buf.size());
  if (!s.ok()) return s;

  RecordLayout& L = hd.layout;
  std::uint32_t pos = 32, offset = 1;
  bool terminated = false;
  std::set<std::string> names;
  while (pos < hd.headerLength) {
    if (buf[pos] == 0x0D) {
      terminated = true;
      break;
    }
    if (pos + 32 > hd.headerLength) break;
    const std::uint8_t* d = buf.data() + pos;
    FieldDef fd;
    std::size_t nlen = 0;
    while (nlen < 11 && d[nlen] != 0) ++nlen;
    fd.name.assign(reinterpret_cast<const char*>(d), nlen);
    while (!fd.name.empty() && fd.name.back() == ' ') fd.name.pop_back();
    for (auto& c : fd.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fd.type = static_cast<FieldType>(d[11]);
    fd.length = d[16];
    fd.decimals = d[17];
    fd.flags = d[18];
    std::uint32_t width = fd.length;
    // Clipper-style wide character fields keep the high byte in "decimals".
    if (fd.type == FieldType::Character && hd.version != 0x30 && hd.version != 0x31 &&
        hd.version != 0x32 && fd.decimals)
      width = fd.length + 256u * fd.decimals;
    if (fd.name.empty() || width == 0 || d[11] < 0x20)
      return Status(Err::NotATable, "Not a table: a field descriptor is damaged", f.path(), pos);
    if (!names.insert(fd.name).second)
      return Status(Err::NotATable, "Not a table: field " + fd.name + " appears twice", f.path(), pos);
    if (width > 255) {
      // We keep lengths in one byte; such files are outside what we write.
      return Status(Err::NotATable, "Not a table: field " + fd.name + " is wider than 255 bytes",
                    f.path(), pos + 16);
    }
    L.fields.push_back(fd);
    L.offsets.push_back(offset);
    offset += width;
    pos += 32;
  }
  if (!terminated)
    return Status(Err::NotATable, "Not a table: the field list has no terminator", f.path(), pos);
  if (L.fields.empty()) return Status(Err::NotATable, "Not a table: no fields", f.path(), 32);
  if (offset != recLen)
    return Status(Err::NotATable, "Not a table: the record length does not match the fields",
                  f.path(), 10);
  L.recordLength = recLen;
  L.mapNullFlags();
  std::uint64_t need = std::uint64_t(hd.headerLength) + std::uint64_t(hd.recordCount) * recLen;
  // A shared appender may have written a record and its count between our
  // look at the size and our read of the header: the size is taken again.
  if (need > size) {
    s = f.size(&size);
    if (!s.ok()) return s;
  }
  if (need > size)
    return Status(Err::Corrupted,
                  "Table is damaged: the header counts " + std::to_string(hd.recordCount) +
                      " records but the file holds only " +
                      std::to_string((size - hd.headerLength) / recLen),
                  f.path(), 4);
  *out = std::move(hd);
  return Status::OK();
}

std::string buildDbfHeader(const RecordLayout& layout, std::uint32_t recordCount, std::uint8_t flags,
                           std::uint8_t codePage) {
  const std::size_t n = layout.fields.size();
  const std::size_t hl = 32 + 32 * n + 1 + kBacklinkSize;
  std::string out(hl, '\0');
  auto* h = reinterpret_cast<std::uint8_t*>(out.data());
  h[0] = kDbfVersion;
  headerDate(h + 1);
  wr32le(h + 4, recordCount);
  wr16le(h + 8, static_cast<std::uint16_t>(hl));
  wr16le(h + 10, layout.recordLength);
  h[28] = flags;
  h[29] = codePage;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* d = h + 32 + 32 * i;
    const FieldDef& f = layout.fields[i];
    std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), 10));
    d[11] = static_cast<std::uint8_t>(f.type);
    wr32le(d + 12, layout.offsets[i]);
    d[16] = f.length;
    d[17] = f.decimals;
    d[18] = f.flags;
  }
  h[32 + 32 * n] = 0x0D;
  return out;
}

Status normaliseFields(std::vector<FieldDef>* fields) {
  if (fields->empty()) return Status(Err::InvalidArgument, "A table needs at least one field");
  if (fields->size() > 255) return Status(Err::InvalidArgument, "Too many fields (at most 255)");
  std::set<std::string> names;
  std::size_t total = 1;
  for (FieldDef& f : *fields) {
    for (auto& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (f.name.empty() || f.name.size() > 10)
      return Status(Err::InvalidArgument, "Invalid field name \"" + f.name + "\" (1 to 10 characters)");
    unsigned char c0 = static_cast<unsigned char>(f.name[0]);
    if (!(std::isalpha(c0) || c0 == '_'))
      return Status(Err::InvalidArgument, "Invalid field name \"" + f.name + "\"");
    for (char ch : f.name) {
      unsigned char u = static_cast<unsigned char>(ch);
      if (!(std::isalnum(u) || u == '_'))
        return Status(Err::InvalidArgument, "Invalid field name \"" + f.name + "\"");
    }
    if (!names.insert(f.name).second)
      return Status(Err::FieldExists, "Field " + f.name + " appears twice");
    switch (f.type) {
      case FieldType::Character:
        if (f.length < 1 || f.length > 254)
          return Status(Err::InvalidArgument, "Field " + f.name + ": width must be 1 to 254");
        f.decimals = 0;
        break;
      case FieldType::Numeric:
      case FieldType::Float:
        if (f.length < 1 || f.length > 20)
          return Status(Err::InvalidArgument, "Field " + f.name + ": width must be 1 to 20");
        if (f.decimals > 0 && f.decimals + 2 > f.length)
          return Status(Err::InvalidArgument, "Field " + f.name + ": too many decimals for the width");
        break;
      case FieldType::Currency:
        f.length = 8;
        f.decimals = 4;
        break;
      case FieldType::Integer:
      case FieldType::Logical:
      case FieldType::Date:
      case FieldType::DateTime:
      case FieldType::Memo:
        f.length = fixedLength(f.type);
        f.decimals = 0;
        break;
      default:
        return Status(Err::InvalidArgument, "Field " + f.name + ": unsupported type");
    }
    total += f.length;
  }
  if (total > 65500) return Status(Err::InvalidArgument, "Record is too long");
  return Status::OK();
}

RecordLayout layoutFor(const std::vector<FieldDef>& fields) {
  RecordLayout L;
  L.fields = fields;
  std::uint32_t off = 1;
  for (const FieldDef& f : fields) {
    L.offsets.push_back(off);
    off += f.length;
  }
  L.recordLength = static_cast<std::uint16_t>(off);
  L.mapNullFlags();
  return L;
}

std::vector<std::uint8_t> blankRecord(const RecordLayout& layout) {
  std::vector<std::uint8_t> r(layout.recordLength, ' ');
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    switch (static_cast<char>(layout.fields[i].type)) {
      // Binary fields are zero bytes in a blank record; text fields blanks.
      case 'Y': case 'I': case 'T': case 'B': case 'M': case 'G': case 'W': case 'Q': case '0':
        if (layout.fields[i].length == 4 || static_cast<char>(layout.fields[i].type) != 'M')
          std::memset(r.data() + layout.offsets[i], 0, layout.fields[i].length);
        break;
      default:
        break;
    }
  }
  return r;
}

Status encodeField(const RecordLayout& layout, int i, const Value& v, std::uint8_t* record) {
  if (i < 0 || static_cast<std::size_t>(i) >= layout.fields.size())
    return Status(Err::FieldNotFound, "Field is not found");
  const FieldDef& f = layout.fields[i];
  std::uint8_t* p = record + layout.offsets[i];
  char* c = reinterpret_cast<char*>(p);
  const std::size_t n = f.length;
  const bool blank = std::holds_alternative<std::monostate>(v);
  // Foreign files may declare binary fields narrower than their type needs.
  std::size_t need = 0;
  switch (static_cast<char>(f.type)) {
    case 'Y': case 'B': case 'D': case 'T': need = 8; break;
    case 'I': need = 4; break;
    case 'L': need = 1; break;
    default: break;
  }
  if (n < need) return Status(Err::InvalidArgument, "Field " + f.name + " is too narrow for its type");
  auto asDouble = [&](double* d) {
    if (auto x = std::get_if<double>(&v)) *d = *x;
    else if (auto x = std::get_if<std::int32_t>(&v)) *d = *x;
    else if (auto x = std::get_if<Currency>(&v)) *d = x->toDouble();
    else return false;
    return true;
  };
  switch (static_cast<char>(f.type)) {
    case 'C': {
      if (blank) {
        std::memset(p, ' ', n);
        return Status::OK();
      }
      auto s = std::get_if<std::string>(&v);
      if (!s) return mismatch(f);
      std::size_t k = std::min(n, s->size());
      std::memcpy(p, s->data(), k);
      std::memset(p + k, ' ', n - k);
      return Status::OK();
    }
    case 'N':
    case 'F': {
      if (blank) {
        std::memset(p, ' ', n);
        return Status::OK();
      }
      double d;
      if (!asDouble(&d)) return mismatch(f);
      char buf[256];
      if (!formatNumber(d, static_cast<int>(n), f.decimals, buf))
        return Status(Err::InvalidArgument, "Numeric overflow in field " + f.name + ": the value does not fit");
      std::memcpy(p, buf, n);
      return Status::OK();
    }
    case 'B': {
      double d = 0;
      if (!blank && !asDouble(&d)) return mismatch(f);
      std::uint64_t u;
      std::memcpy(&u, &d, sizeof u);
      for (int k = 0; k < 8; ++k) p[k] = std::uint8_t(u >> (8 * k));
      return Status::OK();
    }
    case 'Y': {
      Currency cy;
      if (auto x = std::get_if<Currency>(&v)) cy = *x;
      else if (auto x = std::get_if<double>(&v)) cy = Currency::fromDouble(*x);
      else if (auto x = std::get_if<std::int32_t>(&v)) cy = Currency{std::int64_t(*x) * 10000};
      else if (!blank) return mismatch(f);
      auto u = static_cast<std::uint64_t>(cy.scaled);
      for (int k = 0; k < 8; ++k) p[k] = std::uint8_t(u >> (8 * k));
      return Status::OK();
    }
    case 'I': {
      std::int32_t x = 0;
      if (auto a = std::get_if<std::int32_t>(&v)) x = *a;
      else if (auto a = std::get_if<double>(&v)) {
        double r = std::round(*a);
        if (!(r >= -2147483648.0 && r <= 2147483647.0))
          return Status(Err::InvalidArgument, "Numeric overflow in field " + f.name);
        x = static_cast<std::int32_t>(r);
      } else if (!blank) return mismatch(f);
      wr32le(p, static_cast<std::uint32_t>(x));
      return Status::OK();
    }
    case 'L':
      if (blank) c[0] = ' ';
      else if (auto b = std::get_if<bool>(&v)) c[0] = *b ? 'T' : 'F';
      else return mismatch(f);
      return Status::OK();
    case 'D': {
      Date d;
      if (auto x = std::get_if<Date>(&v)) d = *x;
      else if (auto x = std::get_if<DateTime>(&v)) d = Date{x->julian};
      else if (!blank) return mismatch(f);
      std::string s = d.dtos();
      std::memcpy(p, s.data(), 8);
      return Status::OK();
    }
    case 'T': {
      DateTime t;
      if (auto x = std::get_if<DateTime>(&v)) t = *x;
      else if (auto x = std::get_if<Date>(&v)) t = DateTime{x->julian, 0};
      else if (!blank) return mismatch(f);
      if (t.julian <= 0) t = DateTime{};
      if (t.millis < 0 || t.millis >= 86400000) return Status(Err::InvalidArgument, "Invalid time of day");
      wr32le(p, static_cast<std::uint32_t>(t.julian));
      wr32le(p + 4, static_cast<std::uint32_t>(t.millis));
      return Status::OK();
    }
    case 'M':
    case 'G': {
      std::int32_t b = 0;
      if (auto x = std::get_if<std::int32_t>(&v)) b = *x;
      else if (!blank) return mismatch(f);
      if (n == 4) {
        wr32le(p, static_cast<std::uint32_t>(b));
      } else {
        char buf[32];
        std::memset(p, ' ', n);
        if (b) {
          auto r = std::to_chars(buf, buf + sizeof buf, b);
          std::size_t len = static_cast<std::size_t>(r.ptr - buf);
          if (len > n) return Status(Err::InvalidArgument, "Memo block number does not fit");
          std::memcpy(p + n - len, buf, len);
        }
      }
      return Status::OK();
    }
    default:
      if (auto s = std::get_if<std::string>(&v)) {
        std::size_t k = std::min(n, s->size());
        std::memcpy(p, s->data(), k);
        std::memset(p + k, ' ', n - k);
        return Status::OK();
      }
      return Status(Err::InvalidArgument, "Field " + f.name + " has a type this store cannot write");
  }
}

}  // namespace xbase
