#include <windows.h>

#include <cstdlib>
#include <random>

#include "file.h"
#include "sys.h"
#include "winpath.h"

namespace xbase::sys {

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
