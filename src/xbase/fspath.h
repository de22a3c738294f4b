// Internal: the store's paths are UTF-8 strings on every system.
// std::filesystem takes and gives a narrow string in the system's own
// encoding, which on Windows is the ANSI code page, not UTF-8: a name
// outside it would reach the system as another name. Every path the store
// hands to std::filesystem goes through fsPath(), and every one it takes
// back through pathText(). On Linux both are the bytes as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace xbase {

inline std::filesystem::path fsPath(std::string_view utf8) {
#ifdef _WIN32
  // Bytes that are no UTF-8 (a name read from an old file) are taken in
  // the system's code page rather than thrown at.
  try {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::exception&) {
    return std::filesystem::path(std::string(utf8));
  }
#else
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

inline std::string pathText(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace xbase
