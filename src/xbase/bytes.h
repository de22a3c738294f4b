// Little- and big-endian integers in file bytes, as the table, memo and
// index formats store them (DBF and CDX headers little-endian; FPT blocks,
// CDX keys of numbers and dates big-endian).
#pragma once

#include <cstdint>

namespace xbase {

inline std::uint32_t rd32le(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
inline std::uint16_t rd16le(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline void wr32le(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}
inline void wr16le(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline std::uint32_t rd32be(const std::uint8_t* p) {
  return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
         std::uint32_t(p[0]) << 24;
}
inline void wr32be(std::uint8_t* p, std::uint32_t v) {
  p[3] = std::uint8_t(v);
  p[2] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v >> 16);
  p[0] = std::uint8_t(v >> 24);
}
inline std::uint16_t rd16be(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }


}  // namespace xbase
