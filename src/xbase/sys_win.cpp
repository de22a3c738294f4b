#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "file.h"
#include "sys.h"
#include "winpath.h"

namespace xbase::sys {

std::vector<std::string> arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide || n != argc) {  // cannot tell: what the runtime gave
    if (wide) ::LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(narrowPath(wide[i]));
  ::LocalFree(wide);
  return out;
}

long processId() { return static_cast<long>(::GetCurrentProcessId()); }

bool processGone(long pid) {
  if (pid <= 0 || pid == processId()) return false;
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const bool ended = ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  ::CloseHandle(h);
  return ended;
}

std::string makePrivateFolder(const std::string& prefix) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) return {};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(base, n) + widePath(prefix) + std::to_wstring(rd() % 100000000u);
    // The folder inherits the ACL of the user's own temporary folder, which
    // only that user (and administrators) can read.
    if (::CreateDirectoryW(name.c_str(), nullptr)) return narrowPath(name);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

std::tm localTime(std::time_t t) {
  std::tm out{};
  ::localtime_s(&out, &t);
  return out;
}

void* mapMemory(std::size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmapMemory(void* p, std::size_t) {
  if (p) ::VirtualFree(p, 0, MEM_RELEASE);
}

Status syncPath(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesW(widePath(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Status(Err::FileNotFound, "File does not exist", path);
  // NTFS keeps the names in a folder durable through its own journal.
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Status::OK();
  HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Status(Err::AccessDenied, "File access is denied", path);
  Status s;
  if (!::FlushFileBuffers(h)) s = Status(Err::IOError, "Cannot flush file", path);
  ::CloseHandle(h);
  return s;
}

// A code page by iconv's name of it: CP<n>, the Mac pages, UTF-8; UTF-32LE
// (little-endian code points) is handled apart. 0: not known.
struct Converter {
  UINT to, from;  // 1 stands for UTF-32LE
};

namespace {
constexpr UINT kUtf32 = 1;

UINT pageNamed(const char* name) {
  const std::string n = name;
  if (n == "UTF-8") return CP_UTF8;
  if (n == "UTF-32LE") return kUtf32;
  if (n == "MACINTOSH") return 10000;
  if (n == "MAC-CYRILLIC") return 10007;
  if (n == "MAC-CENTRALEUROPE") return 10029;
  if (n.size() > 2 && n.compare(0, 2, "CP") == 0) {
    const UINT cp = static_cast<UINT>(std::strtoul(n.c_str() + 2, nullptr, 10));
    return ::IsValidCodePage(cp) ? cp : 0;
  }
  return 0;
}

// The length of the character at `p` in page `cp` (0: cut short at the end).
std::size_t charLength(UINT cp, const char* p, std::size_t left) {
  if (cp == CP_UTF8) {
    const auto lead = static_cast<unsigned char>(*p);
    const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return n <= left ? n : 0;
  }
  if (::IsDBCSLeadByteEx(cp, static_cast<BYTE>(*p))) return left >= 2 ? 2 : 0;
  return 1;
}
}  // namespace

Converter* openConverter(const char* to, const char* from) {
  const UINT t = pageNamed(to), f = pageNamed(from);
  if (t == 0 || f == 0 || f == kUtf32) return nullptr;
  return new Converter{t, f};
}

std::size_t convert(Converter* c, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
  if (!in || !*in) return 0;  // no state to reset: one character at a time
  while (*inLeft > 0) {
    const std::size_t n = charLength(c->from, *in, *inLeft);
    if (n == 0) {
      errno = EINVAL;
      return static_cast<std::size_t>(-1);
    }
    wchar_t w[2];
    const int wn = ::MultiByteToWideChar(c->from, MB_ERR_INVALID_CHARS, *in, static_cast<int>(n), w, 2);
    if (wn <= 0) {
      errno = EILSEQ;
      return static_cast<std::size_t>(-1);
    }
    char buf[8];
    std::size_t bn = 0;
    if (c->to == kUtf32) {
      char32_t cp = w[0];
      if (wn == 2) cp = 0x10000 + ((static_cast<char32_t>(w[0]) - 0xD800) << 10) + (static_cast<char32_t>(w[1]) - 0xDC00);
      std::memcpy(buf, &cp, 4);
      bn = 4;
    } else {
      BOOL lost = FALSE;
      const bool utf8 = c->to == CP_UTF8;
      const int k = ::WideCharToMultiByte(c->to, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, w, wn, buf, sizeof buf, nullptr,
                                          utf8 ? nullptr : &lost);
      if (k <= 0 || lost) {
        errno = EILSEQ;
        return static_cast<std::size_t>(-1);
      }
      bn = static_cast<std::size_t>(k);
    }
    if (bn > *outLeft) {
      errno = E2BIG;
      return static_cast<std::size_t>(-1);
    }
    std::memcpy(*out, buf, bn);
    *out += bn;
    *outLeft -= bn;
    *in += n;
    *inLeft -= n;
  }
  return 0;
}

void closeConverter(Converter* c) { delete c; }

}  // namespace xbase::sys

namespace xbase {

// Windows has no copy inside the kernel between two open files: the caller
// copies by reads and writes.
Status copyInKernel(const File&, File&, std::uint64_t*, std::uint64_t*, std::uint64_t*) { return Status::OK(); }

volatile char* mapFirstByte(const File&) { return nullptr; }
void unmapFirstByte(volatile char*) {}

// FlushFileBuffers at the sync does all the work.
void startWriteback(const File&) {}

}  // namespace xbase
