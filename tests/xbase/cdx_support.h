// Raw records for index tests: a record layout built by hand or read from a
// DBF header, records as byte strings, and the walker the index builds from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdx.h"
#include "layout.h"
#include "testdir.h"

namespace xbase_test {

struct RawTable {
  xbase::RecordLayout layout;
  std::vector<std::string> records;  // record n is records[n - 1]

  void addField(const std::string& name, xbase::FieldType type, int len, int dec = 0) {
    xbase::FieldDef f;
    f.name = name;
    f.type = type;
    f.length = static_cast<std::uint8_t>(len);
    f.decimals = static_cast<std::uint8_t>(dec);
    layout.offsets.push_back(layout.recordLength);
    layout.fields.push_back(f);
    layout.recordLength = static_cast<std::uint16_t>(layout.recordLength + len);
  }

  std::string blank() const { return std::string(layout.recordLength, ' '); }

  int field(const std::string& name) const {
    for (std::size_t i = 0; i < layout.fields.size(); ++i)
      if (layout.fields[i].name == name) return static_cast<int>(i);
    return -1;
  }

  // Writes the raw bytes of field `name` into `rec`.
  void put(std::string* rec, const std::string& name, const std::string& bytes) const {
    int i = field(name);
    std::size_t off = layout.offsets[static_cast<std::size_t>(i)];
    std::size_t len = layout.fields[static_cast<std::size_t>(i)].length;
    std::string b = bytes;
    b.resize(len, ' ');
    rec->replace(off, len, b);
  }
  void putNumber(std::string* rec, const std::string& name, double v) const {
    const auto& f = layout.fields[static_cast<std::size_t>(field(name))];
    std::string buf(std::snprintf(nullptr, 0, "%*.*f", f.length, f.decimals, v) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), "%*.*f", f.length, f.decimals, v);
    buf.pop_back();
    put(rec, name, buf);
  }
  void putLE(std::string* rec, const std::string& name, std::uint64_t v, int n) const {
    std::string b(static_cast<std::size_t>(n), '\0');
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    put(rec, name, b);
  }

  const std::uint8_t* raw(std::uint32_t recno) const {
    return reinterpret_cast<const std::uint8_t*>(records[recno - 1].data());
  }

  xbase::RecordWalker walker() const {
    return [this](const std::function<xbase::Status(std::uint32_t, const std::uint8_t*)>& fn) {
      for (std::size_t i = 0; i < records.size(); ++i) {
        xbase::Status s = fn(static_cast<std::uint32_t>(i + 1),
                             reinterpret_cast<const std::uint8_t*>(records[i].data()));
        if (!s.ok()) return s;
      }
      return xbase::Status::OK();
    };
  }
};

// Reads the field list and the records of a DBF (enough for index tests).
inline bool loadDbf(const std::string& path, RawTable* t) {
  std::string d = readFile(path);
  if (d.size() < 32) return false;
  auto u16 = [&](std::size_t o) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[o]) |
                                      static_cast<unsigned char>(d[o + 1]) << 8);
  };
  std::uint32_t count = u16(4) | u16(6) << 16;
  std::uint32_t first = u16(8), reclen = u16(10);
  for (std::size_t o = 32; o + 32 <= d.size() && d[o] != 0x0D; o += 32) {
    xbase::FieldDef f;
    f.name = std::string(d.data() + o, strnlen(d.data() + o, 11));
    f.type = static_cast<xbase::FieldType>(d[o + 11]);
    f.length = static_cast<std::uint8_t>(d[o + 16]);
    f.decimals = static_cast<std::uint8_t>(d[o + 17]);
    f.flags = static_cast<std::uint8_t>(d[o + 18]);
    t->layout.fields.push_back(f);
    t->layout.offsets.push_back(u16(o + 12) | u16(o + 14) << 16);
  }
  t->layout.recordLength = static_cast<std::uint16_t>(reclen);
  bool placed = false;
  for (auto o : t->layout.offsets) placed = placed || o != 0;
  if (!placed) {  // older writers leave the offsets out: they follow each other
    std::uint32_t at = 1;
    for (std::size_t i = 0; i < t->layout.fields.size(); ++i) {
      t->layout.offsets[i] = at;
      at += t->layout.fields[i].length;
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t o = first + static_cast<std::size_t>(i) * reclen;
    if (o + reclen > d.size()) return false;
    t->records.push_back(d.substr(o, reclen));
  }
  return true;
}

// Every (recno) of a tag in index order, walking a cursor forward.
inline std::vector<std::uint32_t> tagOrder(xbase::CompoundIndex& ix, int tag,
                                           std::vector<std::string>* keys = nullptr) {
  std::vector<std::uint32_t> out;
  auto c = ix.cursor(tag);
  for (xbase::Status s = c->first(); s.ok() && c->valid(); s = c->next()) {
    out.push_back(c->recno());
    if (keys) keys->push_back(c->key());
  }
  return out;
}

}  // namespace xbase_test
