#include "xbase/codepage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "sys.h"

namespace xbase {

namespace {

// Code-page marks as Visual FoxPro and dBASE write them, and the name of
// each page's converter (as iconv names it; sys.h); "MAZOVIA" is a table of our own.
struct Mark {
  std::uint8_t mark;
  const char* name;   // shown
  const char* iconv;  // converter
};
constexpr Mark kMarks[] = {
    {0x01, "cp437", "CP437"},      {0x02, "cp850", "CP850"},      {0x03, "cp1252", "CP1252"},
    {0x04, "mac-roman", "MACINTOSH"},
    {0x08, "cp865", "CP865"},      {0x09, "cp437", "CP437"},      {0x0A, "cp850", "CP850"},
    {0x0B, "cp437", "CP437"},      {0x0D, "cp437", "CP437"},      {0x0E, "cp850", "CP850"},
    {0x0F, "cp437", "CP437"},      {0x10, "cp850", "CP850"},      {0x11, "cp437", "CP437"},
    {0x12, "cp850", "CP850"},      {0x13, "cp932", "CP932"},      {0x14, "cp850", "CP850"},
    {0x15, "cp437", "CP437"},      {0x16, "cp850", "CP850"},      {0x17, "cp865", "CP865"},
    {0x18, "cp437", "CP437"},      {0x19, "cp437", "CP437"},      {0x1A, "cp850", "CP850"},
    {0x1B, "cp437", "CP437"},      {0x1C, "cp863", "CP863"},      {0x1D, "cp850", "CP850"},
    {0x1F, "cp852", "CP852"},      {0x22, "cp852", "CP852"},      {0x23, "cp852", "CP852"},
    {0x24, "cp860", "CP860"},      {0x25, "cp850", "CP850"},      {0x26, "cp866", "CP866"},
    {0x37, "cp850", "CP850"},      {0x40, "cp852", "CP852"},      {0x4D, "cp936", "CP936"},
    {0x4E, "cp949", "CP949"},      {0x4F, "cp950", "CP950"},      {0x50, "cp874", "CP874"},
    {0x57, "cp1252", "CP1252"},    {0x58, "cp1252", "CP1252"},    {0x59, "cp1252", "CP1252"},
    {0x64, "cp852", "CP852"},      {0x65, "cp866", "CP866"},      {0x66, "cp865", "CP865"},
    {0x67, "cp861", "CP861"},      {0x69, "mazovia", "MAZOVIA"},  {0x6A, "cp737", "CP737"},
    {0x6B, "cp857", "CP857"},      {0x78, "cp950", "CP950"},      {0x79, "cp949", "CP949"},
    {0x7A, "cp936", "CP936"},      {0x7B, "cp932", "CP932"},      {0x7C, "cp874", "CP874"},
    {0x7D, "cp1255", "CP1255"},    {0x7E, "cp1256", "CP1256"},    {0x96, "mac-cyrillic", "MAC-CYRILLIC"},
    {0x97, "mac-centraleurope", "MAC-CENTRALEUROPE"},
    {0xC8, "cp1250", "CP1250"},    {0xC9, "cp1251", "CP1251"},    {0xCA, "cp1254", "CP1254"},
    {0xCB, "cp1253", "CP1253"},    {0xCC, "cp1257", "CP1257"},
};

const Mark* findMark(std::uint8_t mark) {
  for (const Mark& m : kMarks)
    if (m.mark == mark) return &m;
  return nullptr;
}

const char* converterOf(std::uint8_t mark) {
  const Mark* m = findMark(mark);
  return m && !isWindows1252(mark) ? m->iconv : "CP1252";
}

void appendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t utf8Length(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// One converter per page and direction, opened when first needed.
class Converters {
 public:
  sys::Converter* get(const char* to, const char* from) {
    const auto key = std::make_pair(std::string(to), std::string(from));
    auto it = open_.find(key);
    if (it == open_.end()) it = open_.emplace(key, sys::openConverter(to, from)).first;
    if (it->second != nullptr) sys::convert(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }
  ~Converters() {
    for (auto& [key, cd] : open_)
      if (cd != nullptr) sys::closeConverter(cd);
  }

 private:
  std::map<std::pair<std::string, std::string>, sys::Converter*> open_;
};

sys::Converter* converter(const char* to, const char* from) {
  thread_local Converters all;
  return all.get(to, from);
}

// Mazovia (Polish MS-DOS): code page 437 with the Polish letters in 18 of
// its places.
const std::array<char32_t, 256>& mazovia() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    sys::Converter* cd = converter("UTF-32LE", "CP437");
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[4] = {};
      char* ip = &in;
      char* op = out;
      std::size_t il = 1, ol = 4;
      t[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
      if (cd != nullptr && sys::convert(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1))
        t[static_cast<std::size_t>(b)] = static_cast<char32_t>(static_cast<unsigned char>(out[0]) |
                                                               static_cast<unsigned char>(out[1]) << 8 |
                                                               static_cast<unsigned char>(out[2]) << 16);
    }
    const std::pair<int, char32_t> polish[] = {
        {0x86, 0x0105}, {0x8D, 0x0107}, {0x8F, 0x0104}, {0x90, 0x0118}, {0x91, 0x0119}, {0x92, 0x0142},
        {0x95, 0x0106}, {0x98, 0x015A}, {0x9C, 0x0141}, {0x9E, 0x015B}, {0xA0, 0x0179}, {0xA1, 0x017B},
        {0xA2, 0x00F3}, {0xA3, 0x00D3}, {0xA4, 0x0144}, {0xA5, 0x0143}, {0xA6, 0x017A}, {0xA7, 0x017C}};
    for (auto [b, c] : polish) t[static_cast<std::size_t>(b)] = c;
    return t;
  }();
  return table;
}

bool singleByte(const char* conv) {
  const std::string c = conv;
  return c != "CP932" && c != "CP936" && c != "CP949" && c != "CP950";
}

// The UTF-8 character at `p` as a code point (U+FFFD when it is no UTF-8).
char32_t decodeUtf8(std::string_view s, std::size_t i, std::size_t* len) {
  const auto lead = static_cast<unsigned char>(s[i]);
  *len = std::min(utf8Length(lead), s.size() - i);
  if (lead < 0x80) return lead;
  char32_t c = lead & (0x3F >> (*len - 1));
  for (std::size_t k = 1; k < *len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return *len == 1 ? 0xFFFD : c;
}

}  // namespace

std::string codePageName(std::uint8_t mark) {
  const Mark* m = findMark(mark);
  return m ? m->name : "";
}

bool isWindows1252(std::uint8_t mark) {
  return mark == 0x00 || mark == 0x03 || mark == 0x57 || mark == 0x58 || mark == 0x59 || !findMark(mark);
}

std::string decodeText(std::uint8_t mark, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* conv = converterOf(mark);
  if (std::string(conv) == "MAZOVIA") {
    for (unsigned char b : bytes) appendUtf8(&out, mazovia()[b]);
    return out;
  }
  sys::Converter* cd = converter("UTF-8", conv);
  if (cd == nullptr) {
    for (unsigned char b : bytes) appendUtf8(&out, b);  // no converter here: as Latin-1
    return out;
  }
  const bool single = singleByte(conv);
  std::size_t i = 0;
  char buf[1024];
  while (i < bytes.size()) {
    char* ip = const_cast<char*>(bytes.data() + i);
    std::size_t il = bytes.size() - i;
    char* op = buf;
    std::size_t ol = sizeof buf;
    const std::size_t r = sys::convert(cd, &ip, &il, &op, &ol);
    out.append(buf, static_cast<std::size_t>(op - buf));
    i = bytes.size() - il;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A byte the page does not assign (or a cut double-byte character).
    appendUtf8(&out, single ? static_cast<char32_t>(static_cast<unsigned char>(bytes[i])) : 0xFFFD);
    ++i;
    sys::convert(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

bool encodeText(std::uint8_t mark, std::string_view utf8, std::string* out, std::string* unstorable) {
  out->clear();
  if (unstorable) unstorable->clear();
  bool ok = true;
  auto refuse = [&](std::string_view ch) {
    ok = false;
    if (unstorable && unstorable->find(ch) == std::string::npos) unstorable->append(ch);
  };
  const char* conv = converterOf(mark);
  const bool maz = std::string(conv) == "MAZOVIA";
  sys::Converter* cd = maz ? nullptr : converter(conv, "UTF-8");
  const bool single = maz || singleByte(conv);
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len = 1;
    const char32_t c = decodeUtf8(utf8, i, &len);
    const std::string_view ch = utf8.substr(i, len);
    i += len;
    if (c < 0x80) {
      *out += static_cast<char>(c);
      continue;
    }
    // Bytes 0x80-0x9F read as control characters where a page leaves them
    // unassigned: they go back as those bytes.
    if (single && c < 0xA0 && !maz) {
      if (decodeText(mark, std::string(1, static_cast<char>(c))) == std::string(ch)) {
        *out += static_cast<char>(c);
        continue;
      }
    }
    if (maz) {
      int found = -1;
      for (int b = 0x80; b < 256 && found < 0; ++b)
        if (mazovia()[static_cast<std::size_t>(b)] == c) found = b;
      if (found < 0) refuse(ch);
      else *out += static_cast<char>(found);
      continue;
    }
    if (c == 0xFFFD || cd == nullptr) {
      refuse(ch);
      continue;
    }
    char* ip = const_cast<char*>(ch.data());
    std::size_t il = ch.size();
    char buf[8];
    char* op = buf;
    std::size_t ol = sizeof buf;
    sys::convert(cd, nullptr, nullptr, nullptr, nullptr);
    if (sys::convert(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) {
      refuse(ch);
      continue;
    }
    out->append(buf, static_cast<std::size_t>(op - buf));
  }
  return ok;
}

}  // namespace xbase
