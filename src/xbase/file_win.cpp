// The file layer on Windows: the same File as file.cpp's, over the wide
// Win32 calls. Byte-range locks are LockFileEx locks at the same offsets as
// on POSIX (they are the ones other xBase programs on Windows take), held by
// the handle, as Linux's open-file-description locks are held by the
// descriptor. Where Win32 locks behave otherwise than POSIX ones, this layer
// keeps the POSIX behaviour the store relies on:
//  1. A handle's own locks never conflict with its new ones, as on POSIX:
//     a lock over ranges it holds already takes only the gaps between them
//     (a table lock over our own record locks keeps them), and a shared
//     lock made exclusive is released and taken again (not atomic, unlike
//     POSIX: a conflicting holder may come in between, which the caller
//     then hears as RecordLocked). An exclusive lock made shared (a Shared
//     open that had the table to itself for a repair) turns shared, as on
//     POSIX, without a gap: the shared lock is taken over it (one handle's
//     locks may overlap so) and the first unlock of a range locked both
//     ways releases the exclusive lock, as Win32 documents and Wine does.
//  2. Unlocking a range releases every lock of this handle inside it; a lock
//     only partly inside is released and its parts outside taken again.
//  3. Win32 locks are mandatory: a read or write of bytes another handle has
//     locked fails (ERROR_LOCK_VIOLATION). The store locks bytes past the
//     data (0x7FFFFFFE downwards) except the memo file's byte 0, which other
//     writers hold only while they allocate blocks: such a read or write is
//     retried for a while, then reported as RecordLocked.
//  4. Windows does not rename a file over one that is open (on a network
//     share never; on a local disk only with POSIX semantics, which Wine
//     does not offer). The store renames new files over ones it holds and
//     then opens them again, as POSIX allows; here a rename first closes
//     this process's handles on the target. (A removal leaves them: the
//     file goes when the last is closed, as on POSIX.) Such a File is then closed (isOpen() false), as
//     on POSIX it would go on reading the old file nobody can name any more.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "file.h"
#include "file_counters.h"
#include "xbase/files.h"
#include "sys.h"
#include "winpath.h"

namespace xbase {
namespace fs = std::filesystem;

namespace {
constexpr double kLockedIoRetrySeconds = 10.0;

Status ioError(const std::string& path, const char* what, DWORD err, std::int64_t offset = -1) {
  switch (err) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return Status(Err::DiskFull, "Not enough disk space", path, offset);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
      return Status(Err::AccessDenied, "File access is denied", path, offset);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Status(Err::FileNotFound, "File does not exist", path, offset);
    case ERROR_LOCK_VIOLATION:
      return Status(Err::RecordLocked, "Record is in use by another user", path, offset);
    default:
      return Status(Err::IOError, std::string(what) + ": system error " + std::to_string(err), path, offset);
  }
}

void counted() { counts::call(); }

std::atomic<std::uint64_t> g_passed{0};
std::atomic<std::uint64_t> g_faultAt{0};  // 0: no fault armed
std::atomic<bool> g_diskFull{false};
faults::Kind g_kind = faults::Kind::Kill;
std::atomic<unsigned> g_reboots{0};

// Returns true when this change must fail as a full disk. Kill (and
// PowerCut, which this layer does not simulate: the writes are not held
// back) end the process at once, as SIGKILL does on POSIX.
bool faultPoint() {
  const std::uint64_t n = ++g_passed;
  const std::uint64_t at = g_faultAt.load(std::memory_order_relaxed);
  if (at != 0 && n >= at) {
    if (g_kind != faults::Kind::DiskFull) ::TerminateProcess(::GetCurrentProcess(), 9);
    g_diskFull = true;
  }
  return g_diskFull.load(std::memory_order_relaxed);
}

HANDLE h(void* p) { return static_cast<HANDLE>(p); }

// The Files of this process that are open, by the full path of their file
// in lower case (point 4).
std::mutex g_openMu;
std::multimap<std::wstring, File*> g_open;

std::wstring fileKey(const std::string& path) {
  const std::wstring w = widePath(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n > full.size()) {
    full.resize(n);
    n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  }
  full.resize(n == 0 ? 0 : n);
  if (full.empty()) full = w;
  for (auto& c : full) c = c == L'/' ? L'\\' : static_cast<wchar_t>(::towlower(c));
  return full;
}

void registerOpen(const std::string& path, File* f) {
  std::lock_guard<std::mutex> g(g_openMu);
  g_open.emplace(fileKey(path), f);
}

void unregisterOpen(File* f) {
  std::lock_guard<std::mutex> g(g_openMu);
  for (auto it = g_open.begin(); it != g_open.end(); ++it) {
    if (it->second == f) {
      g_open.erase(it);
      return;
    }
  }
}

// After a rename, the Files open on `from` are open on `to`.
void renameRegistrations(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(g_openMu);
  auto range = g_open.equal_range(fileKey(from));
  std::vector<File*> moved;
  for (auto it = range.first; it != range.second; ++it) moved.push_back(it->second);
  g_open.erase(range.first, range.second);
  const std::wstring key = fileKey(to);
  for (File* f : moved) g_open.emplace(key, f);
}

void moveRegistration(File* from, File* to) {
  std::lock_guard<std::mutex> g(g_openMu);
  for (auto& e : g_open)
    if (e.second == from) e.second = to;
}
}  // namespace

// Closes the handles this process holds on `path` (point 4).
void closeHandlesOn(const std::string& path) {
  std::vector<File*> holders;
  {
    std::lock_guard<std::mutex> g(g_openMu);
    auto range = g_open.equal_range(fileKey(path));
    for (auto it = range.first; it != range.second; ++it) holders.push_back(it->second);
  }
  for (File* f : holders) f->close();
}

namespace {

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Runs `io` again while another handle's lock covers the bytes (point 3).
template <typename Io>
DWORD retryWhileLocked(Io io) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(kLockedIoRetrySeconds);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const DWORD err = io();
    if (err != ERROR_LOCK_VIOLATION || clock::now() >= deadline) return err;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}
}  // namespace


namespace faults {
void arm(std::uint64_t n, Kind kind) {
  g_kind = kind;
  g_diskFull = false;
  g_passed = 0;
  g_faultAt = n;
}
void armPowerCut(std::uint64_t n, Cut, std::uint32_t) { arm(n, Kind::PowerCut); }
void disarm() {
  g_faultAt = 0;
  g_diskFull = false;
}
std::uint64_t passed() { return g_passed.load(); }
void simulateReboot() { ++g_reboots; }
}  // namespace faults

std::string bootId() {
  static const std::string id = [] {
    // Windows 8 and later count boots in the registry; elsewhere (and under
    // Wine) the time the system started, to the minute, stands in.
    DWORD boot = 0, size = sizeof boot;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE,
                       L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters",
                       L"BootId", RRF_RT_REG_DWORD, nullptr, &boot, &size) == ERROR_SUCCESS)
      return "boot" + std::to_string(boot);
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::uint64_t t = (std::uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime) / 10000u;  // ms
    return "started" + std::to_string((t - ::GetTickCount64()) / 60000u);
  }();
  const unsigned r = g_reboots.load();
  return r == 0 ? id : id + "+" + std::to_string(r);
}

File::~File() { close(); }
File::File(File&& o) noexcept : handle_(o.handle_), path_(std::move(o.path_)), locks_(std::move(o.locks_)) {
  if (handle_) moveRegistration(&o, this);
  o.handle_ = nullptr;
}
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    path_ = std::move(o.path_);
    locks_ = std::move(o.locks_);
    if (handle_) moveRegistration(&o, this);
    o.handle_ = nullptr;
  }
  return *this;
}

Status File::open(const std::string& path, Access access) {
  close();
  if (access == Access::CreateNew && faultPoint()) return ioError(path, "Cannot create file", ERROR_DISK_FULL);
  const std::wstring w = widePath(path);
  const DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
    return Status(Err::NotATable, "Not a table (a folder)", path);
  const DWORD want = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD how = access == Access::CreateNew ? CREATE_ALWAYS : OPEN_EXISTING;
  counted();
  // Others may read, write, rename and remove the file while it is open, as
  // on POSIX: sharing is governed by the byte-range locks.
  HANDLE f = ::CreateFileW(w.c_str(), want, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, how,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return ioError(path, "Cannot open file", ::GetLastError());
  handle_ = f;
  path_ = path;
  registerOpen(path, this);
  return Status::OK();
}

void File::close() {
  if (handle_) {
    counted();
    unregisterOpen(this);
    ::CloseHandle(h(handle_));  // its locks go with it
  }
  handle_ = nullptr;
  unsynced_ = false;
  locks_.clear();
}

Status File::readSome(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) const {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    counted();
    DWORD r = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    const DWORD err = retryWhileLocked([&] {
      OVERLAPPED o = at(offset + done);
      return ::ReadFile(h(handle_), p + done, want, &r, &o) ? DWORD(ERROR_SUCCESS) : ::GetLastError();
    });
    if (err == ERROR_HANDLE_EOF) break;
    if (err != ERROR_SUCCESS) return ioError(path_, "Error reading file", err, static_cast<std::int64_t>(offset));
    if (r == 0) break;
    done += r;
  }
  *got = done;
  return Status::OK();
}

Status File::writeAt(std::uint64_t offset, const void* buf, std::size_t n) {
  counts::change();
  std::size_t done = 0;
  auto* p = static_cast<const char*>(buf);
  std::size_t allowed = n;
  if (faultPoint()) {
    // As on POSIX: bytes over ones the file has still go; half of those
    // that would extend it get through.
    std::uint64_t end = 0;
    if (!size(&end).ok()) end = 0;
    if (offset + n > end) {
      const std::uint64_t inside = end > offset ? end - offset : 0;
      allowed = static_cast<std::size_t>(inside + (n - inside) / 2);
    }
  }
  unsynced_ = true;
  while (done < n) {
    if (done >= allowed)
      return ioError(path_, "Error writing file", ERROR_DISK_FULL, static_cast<std::int64_t>(offset));
    counted();
    DWORD w = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(allowed - done, 1u << 30));
    const DWORD err = retryWhileLocked([&] {
      OVERLAPPED o = at(offset + done);
      return ::WriteFile(h(handle_), p + done, want, &w, &o) ? DWORD(ERROR_SUCCESS) : ::GetLastError();
    });
    if (err != ERROR_SUCCESS) return ioError(path_, "Error writing file", err, static_cast<std::int64_t>(offset));
    done += w;
  }
  return Status::OK();
}

Status File::size(std::uint64_t* out) const {
  LARGE_INTEGER li{};
  counted();
  if (!::GetFileSizeEx(h(handle_), &li)) return ioError(path_, "Cannot read file size", ::GetLastError());
  *out = static_cast<std::uint64_t>(li.QuadPart);
  return Status::OK();
}

Status File::truncate(std::uint64_t size) {
  counts::change();
  faultPoint();  // shrinking works on a full disk
  counted();
  unsynced_ = true;
  FILE_END_OF_FILE_INFO eof{};
  eof.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(h(handle_), FileEndOfFileInfo, &eof, sizeof eof))
    return ioError(path_, "Cannot truncate", ::GetLastError());
  return Status::OK();
}

Status File::sync() {
  if (faultPoint()) return ioError(path_, "Cannot flush file", ERROR_DISK_FULL);
  counted();
  counts::sync();
  if (!::FlushFileBuffers(h(handle_))) return ioError(path_, "Cannot flush file", ::GetLastError());
  unsynced_ = false;
  return Status::OK();
}

Status File::lockRange(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  OVERLAPPED o = at(offset);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  counted();
  if (::LockFileEx(h(handle_), flags, 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                   static_cast<DWORD>(length >> 32), &o)) {
    locks_.push_back({offset, length, exclusive});
    return Status::OK();
  }
  const DWORD err = ::GetLastError();
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
    counts::refusal();
    return Status(Err::RecordLocked, "Record is in use by another user", path_, static_cast<std::int64_t>(offset));
  }
  return ioError(path_, "Cannot lock", err, static_cast<std::int64_t>(offset));
}

void File::unlockHeld(std::size_t i) {
  OVERLAPPED o = at(locks_[i].offset);
  counted();
  (void)::UnlockFileEx(h(handle_), 0, static_cast<DWORD>(locks_[i].length & 0xFFFFFFFFu),
                       static_cast<DWORD>(locks_[i].length >> 32), &o);
  locks_.erase(locks_.begin() + static_cast<std::ptrdiff_t>(i));
}

Status File::tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  counts::change();
  const std::uint64_t end = offset + length;
  // Point 1: what this handle already holds in the range (exclusively, or in
  // the mode asked for) stays as it is and only the gaps are locked, so a
  // table lock over our own record locks never lets go of them. A shared
  // lock to be made exclusive is let go and taken again.
  std::vector<Held> converted;
  for (std::size_t i = locks_.size(); i-- > 0;) {
    const Held l = locks_[i];
    const std::uint64_t lend = l.offset + l.length;
    if (lend <= offset || l.offset >= end) continue;
    if (exclusive && !l.exclusive) {
      converted.push_back(l);
      unlockHeld(i);
    } else if (!exclusive && l.exclusive) {
      const std::uint64_t from = std::max(l.offset, offset), to = std::min(lend, end);
      Status s = lockRange(from, to - from, false);
      if (!s.ok()) return s;
      unlockHeld(i);  // the exclusive lock; what lies outside the range stays exclusive
      if (l.offset < offset) (void)lockRange(l.offset, offset - l.offset, true);
      if (lend > end) (void)lockRange(end, lend - end, true);
    }
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;  // [from, to) held already
  for (const Held& l : locks_)
    if (l.offset + l.length > offset && l.offset < end) kept.emplace_back(l.offset, l.offset + l.length);
  std::sort(kept.begin(), kept.end());
  std::vector<Held> taken;
  Status s;
  std::uint64_t at = offset;
  auto take = [&](std::uint64_t from, std::uint64_t to) {
    if (!s.ok() || from >= to) return;
    s = lockRange(from, to - from, exclusive);
    if (s.ok()) taken.push_back({from, to - from, exclusive});
  };
  for (const auto& k : kept) {
    take(at, std::min(k.first, end));
    at = std::max(at, k.second);
  }
  take(at, end);
  if (!s.ok()) {
    for (const Held& t : taken) {
      for (std::size_t i = 0; i < locks_.size(); ++i) {
        if (locks_[i].offset == t.offset && locks_[i].length == t.length) {
          unlockHeld(i);
          break;
        }
      }
    }
  }
  // What was converted outside the range, or everything when the lock was
  // refused, is taken back as it was: a caller whose upgrade failed still
  // holds its shared lock, as on POSIX, so this waits for the writer that
  // came in between to finish.
  auto retake = [&](std::uint64_t from, std::uint64_t len) {
    if (len == 0) return;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(kLockedIoRetrySeconds);
    while (!lockRange(from, len, false).ok() && clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  for (const Held& c : converted) {
    if (s.ok()) {
      if (c.offset < offset) retake(c.offset, offset - c.offset);
      if (c.offset + c.length > end) retake(end, c.offset + c.length - end);
    } else {
      retake(c.offset, c.length);
    }
  }
  return s;
}

Status File::unlock(std::uint64_t offset, std::uint64_t length) {
  counts::change();
  const std::uint64_t end = offset + length;
  std::vector<Held> retake;
  for (std::size_t i = locks_.size(); i-- > 0;) {
    const Held l = locks_[i];
    const std::uint64_t lend = l.offset + l.length;
    if (lend <= offset || l.offset >= end) continue;
    unlockHeld(i);
    if (l.offset < offset) retake.push_back({l.offset, offset - l.offset, l.exclusive});  // point 2
    if (lend > end) retake.push_back({end, lend - end, l.exclusive});
  }
  for (const Held& r : retake) (void)lockRange(r.offset, r.length, r.exclusive);
  return Status::OK();
}

std::string resolveCaseInsensitive(const std::string& path) { return path; }  // the file system ignores case

Status removeFile(const std::string& path) {
  faultPoint();
  counted();
  if (!::DeleteFileW(widePath(path).c_str())) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return ioError(path, "Cannot remove file", err);
  }
  return Status::OK();
}

namespace {
// Renames `from` over `to` even while `to` is open (the store renames a
// table's new files over the ones it has open, and reopens them after), as
// POSIX rename does: FileRenameInfoEx with POSIX semantics (Windows 10 1607
// and later, NTFS) lets the name go to the new file while open handles keep
// the old one, provided they were opened with FILE_SHARE_DELETE, as File
// opens every file. Where the system does not offer it, MoveFileExW, which
// refuses a target that is open.
constexpr int kFileRenameInfoEx = 22;            // FILE_INFO_BY_HANDLE_CLASS
constexpr DWORD kRenameReplaceIfExists = 0x1;    // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kRenamePosixSemantics = 0x2;     // FILE_RENAME_FLAG_POSIX_SEMANTICS

DWORD renameByHandle(const std::wstring& from, const std::wstring& to, bool writeThrough) {
  HANDLE f = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE | (writeThrough ? GENERIC_WRITE : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return ::GetLastError();
  // FILE_RENAME_INFO: the flags (a BOOLEAN in older headers, at the same
  // place), the root folder, the length in bytes of the new name, the name.
  std::vector<std::uint8_t> buf(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  std::memcpy(buf.data(), &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
  DWORD err = ERROR_SUCCESS;
  if (!::SetFileInformationByHandle(f, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), buf.data(),
                                    static_cast<DWORD>(buf.size())))
    err = ::GetLastError();
  else if (writeThrough && !::FlushFileBuffers(f))
    err = ::GetLastError();
  ::CloseHandle(f);
  return err;
}

DWORD moveOverFile(const std::string& from, const std::string& to, bool writeThrough) {
  const std::wstring wf = widePath(from), wt = widePath(to);
  closeHandlesOn(to);
  DWORD err = renameByHandle(wf, wt, writeThrough);
  if (err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ||
      err == ERROR_CALL_NOT_IMPLEMENTED) {
    err = ::MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | (writeThrough ? MOVEFILE_WRITE_THROUGH : 0))
              ? DWORD(ERROR_SUCCESS)
              : ::GetLastError();
  }
  if (err == ERROR_SUCCESS) renameRegistrations(from, to);
  return err;
}

Status moveOver(const std::string& from, const std::string& to, bool writeThrough, const char* what) {
  faultPoint();
  counted();
  const DWORD err = moveOverFile(from, to, writeThrough);
  if (err != ERROR_SUCCESS) return ioError(to, what, err);
  return Status::OK();
}
}  // namespace

Status renameQuietly(const std::string& from, const std::string& to) {
  return moveOver(from, to, false, "Cannot rename file");
}

// Write-through returns once the rename is on the disk: the folder sync of
// POSIX.
Status renameInto(const std::string& from, const std::string& to) {
  return moveOver(from, to, true, "Cannot replace file");
}

// ---- The program's own files (files.h) -------------------------------------

namespace {
// The system's own words for `err`, without the closing full stop.
std::string systemReason(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
  if (text) ::LocalFree(text);
  while (!w.empty() && (std::iswspace(w.back()) || w.back() == L'.')) w.pop_back();
  return w.empty() ? "system error " + std::to_string(err) : narrowPath(w);
}

// The store's number for the failure, the system's own words for it.
Status systemFailure(const std::string& path, DWORD err) {
  return Status(ioError(path, "", err).code(), systemReason(err), path);
}

constexpr std::uint64_t kMarkByte = 0x7FFFFFFE;  // past any data of a mark file
constexpr DWORD kCopyBlock = 1u << 20;
}  // namespace

Status copyFileOver(const std::string& from, const std::string& to, CopyStep* failedAt) {
  const std::string tmp = partFileBeside(to);
  auto failed = [&](CopyStep step, const std::string& path, DWORD err) {
    if (failedAt) *failedAt = step;
    return systemFailure(path, err);
  };
  HANDLE in = ::CreateFileW(widePath(from).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return failed(CopyStep::ReadSource, from, ::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(in, &size)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(in);
    return failed(CopyStep::ReadSource, from, err);
  }
  // The copy is writable whatever the source is, as on POSIX.
  HANDLE out = ::CreateFileW(widePath(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(in);
    return failed(CopyStep::WriteCopy, to, err);
  }
  DWORD err = ERROR_SUCCESS;
  std::uint64_t done = 0;
  const auto total = static_cast<std::uint64_t>(size.QuadPart);
  std::vector<char> buf(kCopyBlock);
  while (done < total && err == ERROR_SUCCESS) {
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(total - done, kCopyBlock));
    DWORD got = 0;
    if (!::ReadFile(in, buf.data(), want, &got, nullptr)) {
      err = ::GetLastError();
      break;
    }
    if (got == 0) break;  // the source got shorter meanwhile
    for (DWORD put = 0; put < got && err == ERROR_SUCCESS;) {
      DWORD w = 0;
      if (!::WriteFile(out, buf.data() + put, got - put, &w, nullptr)) err = ::GetLastError();
      else put += w;
    }
    done += got;
  }
  ::CloseHandle(in);
  if (!::CloseHandle(out) && err == ERROR_SUCCESS) err = ::GetLastError();
  if (err == ERROR_SUCCESS && done != total) err = ERROR_HANDLE_EOF;
  if (err == ERROR_SUCCESS) err = moveOverFile(tmp, to, false);
  if (err != ERROR_SUCCESS) {
    ::DeleteFileW(widePath(tmp).c_str());
    return failed(CopyStep::Copy, to, err);
  }
  return Status::OK();
}

Status renameFile(const std::string& from, const std::string& to) {
  const DWORD err = moveOverFile(from, to, false);
  return err == ERROR_SUCCESS ? Status::OK() : systemFailure(to, err);
}

bool isWritable(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesW(widePath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_READONLY);
}

Status FileMark::take(const std::string& path, bool create) {
  release();
  HANDLE f = ::CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return systemFailure(path, ::GetLastError());
  OVERLAPPED o = at(kMarkByte);
  if (!::LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(f);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return Status(Err::RecordLocked, systemReason(err), path);
    return systemFailure(path, err);
  }
  handle_ = reinterpret_cast<std::intptr_t>(f);
  return Status::OK();
}

void FileMark::release() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // the lock goes with the handle
  handle_ = -1;
}

}  // namespace xbase
