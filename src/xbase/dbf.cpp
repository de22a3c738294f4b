#include "dbf.h"
#include "sys.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>
#include <algorithm>
#include <cstdio>

namespace xbase {

namespace {
bool knownVersion(std::uint8_t v) {
  switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32:
    case 0x43: case 0x63: case 0x83: case 0x8B: case 0x8E: case 0xCB: case 0xE5: case 0xF5: case 0xFB:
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
  const std::tm tm = sys::localTime(now);
  out[0] = static_cast<std::uint8_t>(tm.tm_year % 100);
  out[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
  out[2] = static_cast<std::uint8_t>(tm.tm_mday);
}

namespace {
bool knownType(std::uint8_t t) { return t && std::strchr("CNFYILDTMGBPVWQ0@+O", t) != nullptr; }

// Products whose tables start with a version byte of their own.
const char* otherFormat(std::uint8_t v) {
  switch (v) {
    case 0x04: return "a dBASE 7 table";
    case 0x8C: return "a dBASE 7 table with memos";
    case 0x02: return "a dBASE II table";
    default: return nullptr;
  }
}

Status notATable(const std::string& why, const std::string& path, std::int64_t at) {
  return Status(Err::NotATable, "Not a table: " + why, path, at);
}
}  // namespace

Status scanDbfHeader(const std::uint8_t* b, std::size_t n, std::uint64_t fileSize, const std::string& path,
                     HeaderScan* out) {
  *out = HeaderScan{};
  if (n < 32)
    return notATable(std::to_string(fileSize) + " bytes is shorter than a table header", path,
                     static_cast<std::int64_t>(fileSize));
  HeaderScan& h = *out;
  h.version = b[0];
  std::memcpy(h.date, b + 1, 3);
  h.recordCount = rd32le(b + 4);
  h.headerLength = rd16le(b + 8);
  h.recordLength = rd16le(b + 10);
  h.flags = b[28];
  h.codePage = b[29];
  auto unsupported = [&]() {
    char v[8];
    std::snprintf(v, sizeof v, "0x%02X", h.version);
    return Status(Err::NotATable,
                  std::string("This is ") + otherFormat(h.version) + " (version byte " + v +
                      "), a format this program does not read",
                  path, 0);
  };
  // dBASE 7 descriptors are 48 bytes long: not read as 32-byte ones.
  if (h.version == 0x04 || h.version == 0x8C) return unsupported();
  if (!knownVersion(h.version)) {
    char v[8];
    std::snprintf(v, sizeof v, "0x%02X", h.version);
    return notATable(std::string("unknown version byte ") + v, path, 0);
  }
  std::set<std::string> names;
  for (std::size_t pos = 32; pos < n; pos += 32) {
    if (b[pos] == 0x0D) {
      h.terminated = true;
      // The backlink follows: the container's path, NUL padded.
      if (pos + 1 < n && pos + 1 < h.headerLength) {
        const std::size_t end = std::min<std::size_t>({n, h.headerLength, pos + 1 + kBacklinkSize});
        const char* bl = reinterpret_cast<const char*>(b + pos + 1);
        h.backlink.assign(bl, strnlen(bl, end - pos - 1));
        while (!h.backlink.empty() && h.backlink.back() == ' ') h.backlink.pop_back();
      }
      break;
    }
    if (pos + 32 > n) break;
    const std::uint8_t* d = b + pos;
    HeaderScan::Field f;
    std::size_t len = 0;
    while (len < 11 && d[len]) ++len;
    f.name.assign(reinterpret_cast<const char*>(d), len);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = static_cast<char>(d[11]);
    f.offset = rd32le(d + 12);
    f.width = d[16];
    f.decimals = d[17];
    f.flags = d[18];
    // Clipper keeps the high byte of a character field's width in
    // "decimals" (character fields have no decimals otherwise).
    if (f.type == 'C' && f.decimals) {
      f.width = static_cast<std::uint16_t>(d[16] + 256u * d[17]);
      f.decimals = 0;
    }
    // Names are text in the table's code page: any byte but control ones.
    const bool named = !f.name.empty() && static_cast<unsigned char>(f.name[0]) > 0x20 &&
                       std::all_of(f.name.begin(), f.name.end(), [](char c) {
                         const auto u = static_cast<unsigned char>(c);
                         return u >= 0x20 && u != 0x7F;
                       });
    if (!named || !knownType(d[11]) || f.width == 0) {
      // A dBASE II header reads as nonsense here: name it if it is one.
      if (h.version == 0x02) return unsupported();
      return notATable("field descriptor " + std::to_string(h.fields.size() + 1) + " is not valid", path,
                       static_cast<std::int64_t>(pos));
    }
    std::string upper = f.name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!names.insert(upper).second)
      h.warnings.push_back("Field " + upper + " appears twice: field " + std::to_string(h.fields.size() + 1) +
                           " is read by its position only");
    h.fields.push_back(std::move(f));
  }
  // Other readers open a table without fields whose records are the
  // deletion flag alone.
  if (h.fields.empty() && !(h.terminated && h.recordLength == 1)) {
    if (h.version == 0x02) return unsupported();
    return notATable("the header describes no fields", path, 32);
  }
  if (h.fields.empty()) {
    h.readOnly = true;
    h.warnings.push_back("The table has no fields; it is open read-only");
  }
  // Some dBASE-family writers give the record length without the deletion
  // flag. When the fields' total is one more and the file's size says the
  // records are that far apart, other readers take the fields' total: so do
  // we, without writing to such a table.
  std::uint64_t total = 1;
  for (const HeaderScan::Field& f : h.fields) total += f.width;
  if (!h.fields.empty() && total == std::uint64_t(h.recordLength) + 1 && h.recordCount > 0 &&
      fileSize >= h.headerLength) {
    const std::uint64_t body = fileSize - h.headerLength, need = std::uint64_t(h.recordCount) * total;
    if (body == need || body == need + 1) {
      h.warnings.push_back("The header gives the record length as " + std::to_string(h.recordLength) +
                           ", one byte short of its fields' " + std::to_string(total) +
                           "; the file's size confirms " + std::to_string(total) +
                           ": the table is open read-only");
      h.recordLength = static_cast<std::uint16_t>(total);
      h.readOnly = true;
    }
  }
  return Status::OK();
}

Status readDbfHeader(const File& f, DbfHeader* out) {
  std::uint64_t size = 0;
  Status s = f.size(&size);
  if (!s.ok()) return s;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderScanBytes)));
  if (!buf.empty()) {
    s = f.readAt(0, buf.data(), buf.size());
    if (!s.ok()) return s;
  }
  HeaderScan scan;
  s = scanDbfHeader(buf.data(), buf.size(), size, f.path(), &scan);
  if (!s.ok()) return s;
  DbfHeader hd;
  hd.version = scan.version;
  hd.recordCount = scan.recordCount;
  hd.headerLength = scan.headerLength;
  hd.flags = scan.flags;
  hd.codePage = scan.codePage;
  hd.warnings = scan.warnings;
  hd.readOnly = scan.readOnly;
  hd.backlink = scan.backlink;
  const std::uint16_t recLen = scan.recordLength;
  // What the store needs beyond a table at all: the records where the
  // header says, as long as its fields say.
  if (!scan.terminated)
    return Status(Err::NotATable, "Not a table: the field list has no terminator", f.path(),
                  static_cast<std::int64_t>(32 + 32 * scan.fields.size()));
  if (hd.headerLength < 32 + 32 * scan.fields.size() + 1 || hd.headerLength > size)
    return Status(Err::NotATable, "Not a table: the header length is inconsistent", f.path(), 8);
  RecordLayout& L = hd.layout;
  std::uint32_t offset = 1;
  for (const HeaderScan::Field& sf : scan.fields) {
    FieldDef fd;
    fd.name = sf.name;
    for (auto& c : fd.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fd.type = static_cast<FieldType>(sf.type);
    fd.length = sf.width;
    fd.decimals = sf.decimals;
    fd.flags = sf.flags;
    L.fields.push_back(fd);
    L.offsets.push_back(offset);
    offset += sf.width;
  }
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
    // Character fields wider than 255 bytes keep the high byte of the width
    // in the decimals byte, as Clipper writes them.
    d[16] = static_cast<std::uint8_t>(f.length & 0xFF);
    d[17] = f.type == FieldType::Character && f.length > 255 ? static_cast<std::uint8_t>(f.length >> 8)
                                                             : f.decimals;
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
    case 'V':
    case 'Q':
      if (auto s = std::get_if<std::string>(&v); s || blank) {
        const std::size_t k = s ? s->size() : 0;
        if (k > n) return Status(Err::InvalidArgument, "Value too long for field " + f.name);
        // A shorter value keeps its length in the last byte, when the
        // table has the bit that says so; otherwise it is padded.
        const bool var = k < n && layout.varBit.size() > static_cast<std::size_t>(i) && layout.varBit[i] >= 0;
        std::memset(p, var || f.type != static_cast<FieldType>('V') ? 0 : ' ', n);
        if (k) std::memcpy(p, s->data(), k);
        if (var) p[n - 1] = static_cast<std::uint8_t>(k);
        layout.setVarLength(i, record, var);
        return Status::OK();
      }
      return mismatch(f);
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
