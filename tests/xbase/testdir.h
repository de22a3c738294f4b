// A fresh folder per test, removed afterwards, and helpers to look at files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace xbase_test {

class TempDir {
 public:
  TempDir() {
    // create_directory fails on a name that exists: a new one is tried.
    std::random_device rd;
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      auto p = std::filesystem::temp_directory_path(ec) / ("xbase-test-" + std::to_string(rd()));
      if (std::filesystem::create_directory(p, ec)) path_ = p.generic_string();
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A copy the test may change: checked-in fixtures can be read-only.
inline void copyWritable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to);
  std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// FNV-1a over the whole file: enough to see that not one byte changed.
inline std::uint64_t fileHash(const std::string& p) {
  std::string d = readFile(p);
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : d) h = (h ^ c) * 1099511628211ull;
  return h ^ d.size();
}

}  // namespace xbase_test
