/*
 * Wraps Linux file calls so that each failure comes back as a Status, and adds whole-file helpers
 * for finding, renaming, removing and replacing files. A File owns one descriptor: open() must
 * succeed before reads, writes or locks, and close() or the destructor gives it up. Errors pass
 * through ioError(), which sorts errno values into the kinds callers test for. Operations that
 * change files first pass faultPoint(), whose process-wide atomics let a test kill the process or
 * imitate a full disk at a chosen step. replaceFileAtomically() strings the pieces together:
 * write, sync, close, rename.
 */
#include "file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace xbase {
namespace fs = std::filesystem;

namespace {
// Quota and file-size limits count as a full disk, since a write hits them the same way. Must get
// errno as saved right after the failing call. An offset of -1 stands for a failure tied to no
// position in the file.
Status ioError(const std::string& path, const char* what, int err, std::int64_t offset = -1) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) return Status(Err::DiskFull, "Not enough disk space", path, offset);
  if (err == EACCES || err == EPERM || err == EROFS)
    return Status(Err::AccessDenied, "File access is denied", path, offset);
  if (err == ENOENT) return Status(Err::FileNotFound, "File does not exist", path, offset);
  return Status(Err::IOError, std::string(what) + ": " + std::strerror(err), path, offset);
}

// Relaxed order is enough: only the total matters, and no other data is published through it.
std::atomic<std::uint64_t> g_calls{0};
void counted() { g_calls.fetch_add(1, std::memory_order_relaxed); }

std::atomic<std::uint64_t> g_passed{0};
std::atomic<std::uint64_t> g_faultAt{0};  // 0: no fault armed
std::atomic<bool> g_diskFull{false};
faults::Kind g_kind = faults::Kind::Kill;

// Returns true when this change must fail as a full disk (and, for a write,
// how much of it gets through first).
bool faultPoint() {
  // Pre-increment makes points count from 1, so arm(3, ...) lets two changes through and strikes
  // on the third. Once g_diskFull is set it stays set until arm() or disarm(), so later points
  // report a full disk too.
  const std::uint64_t n = ++g_passed;
  const std::uint64_t at = g_faultAt.load(std::memory_order_relaxed);
  if (at != 0 && n >= at) {
    if (g_kind == faults::Kind::Kill) ::kill(::getpid(), SIGKILL);
    g_diskFull = true;
  }
  return g_diskFull.load(std::memory_order_relaxed);
}

// A write past the file-size limit (ulimit -f) must fail with EFBIG and take
// the full-disk path, not end the process with SIGXFSZ: checked each time a
// file is opened for writing, so a handler the program installed stays.
void ignoreFileSizeSignal() {
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}
}  // namespace

std::uint64_t fileCalls() { return g_calls.load(std::memory_order_relaxed); }

namespace faults {
// n 0 arms nothing: the count starts again, for a run that counts its points.
void arm(std::uint64_t n, Kind kind) {
  g_kind = kind;
  g_diskFull = false;
  g_passed = 0;
  // Set last: with the new threshold in place before g_passed is back at 0, a leftover count could
  // trip the fault at once.
  g_faultAt = n;
}
void disarm() {
  g_faultAt = 0;
  g_diskFull = false;
}
std::uint64_t passed() { return g_passed.load(); }
}  // namespace faults

File::~File() { close(); }
// The source's descriptor becomes -1, or both destructors would close the same number, which may
// by then belong to another file.
File::File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Status File::open(const std::string& path, Access access) {
  close();
  int flags = O_CLOEXEC;
  if (access != Access::Read) ignoreFileSizeSignal();
  // Comes before the real open, whose O_TRUNC would already have emptied an existing file.
  if (access == Access::CreateNew && faultPoint()) return ioError(path, "Cannot create file", ENOSPC);
  switch (access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    case Access::CreateNew: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  counted();
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return ioError(path, "Cannot open file", errno);
  struct stat st {};
  // Opening a folder read-only succeeds on Linux, so it has to be caught here rather than by the
  // open itself.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status(Err::NotATable, "Not a table (a folder)", path);
  }
  fd_ = fd;
  path_ = path;
  return Status::OK();
}

// Harmless to call twice, as fd_ is -1 after the first; open(), move assignment and the destructor
// rely on that.
void File::close() {
  if (fd_ >= 0) {
    counted();
    ::close(fd_);
  }
  fd_ = -1;
}

Status File::readSome(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) const {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  // pread may return fewer bytes than asked, so the loop goes on until n bytes are in or a read of
  // 0 marks the end of the file. That end is no error here; readAt() turns it into one.
  while (done < n) {
    counted();
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return ioError(path_, "Error reading file", errno, static_cast<std::int64_t>(offset));
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  *got = done;
  return Status::OK();
}

Status File::readAt(std::uint64_t offset, void* buf, std::size_t n) const {
  std::size_t got = 0;
  Status s = readSome(offset, buf, n, &got);
  if (!s.ok()) return s;
  if (got != n)
    return Status(Err::Corrupted, "File is shorter than its header says", path_,
                  static_cast<std::int64_t>(offset + got));
  return Status::OK();
}

Status File::writeAt(std::uint64_t offset, const void* buf, std::size_t n) {
  std::size_t done = 0;
  auto* p = static_cast<const char*>(buf);
  std::size_t allowed = n;
  if (faultPoint()) {
    // A full disk still takes bytes over ones the file has; of the bytes
    // that would extend the file, half get through.
    struct stat st {};
    const std::uint64_t end = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (offset + n > end) {
      const std::uint64_t inside = end > offset ? end - offset : 0;
      // With a file of 100 bytes, a write of 60 at offset 80 has 20 inside and 40 beyond the end,
      // so 20 + 40 / 2 = 40 bytes go out before ENOSPC is reported. A write wholly inside the file
      // keeps allowed at n and succeeds.
      allowed = static_cast<std::size_t>(inside + (n - inside) / 2);
    }
  }
  while (done < n) {
    if (done >= allowed) return ioError(path_, "Error writing file", ENOSPC, static_cast<std::int64_t>(offset));
    counted();
    ssize_t r = ::pwrite(fd_, p + done, allowed - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return ioError(path_, "Error writing file", errno, static_cast<std::int64_t>(offset));
    }
    done += static_cast<std::size_t>(r);
  }
  return Status::OK();
}

Status File::size(std::uint64_t* out) const {
  struct stat st {};
  counted();
  if (::fstat(fd_, &st) != 0) return ioError(path_, "Cannot read file size", errno);
  *out = static_cast<std::uint64_t>(st.st_size);
  return Status::OK();
}

Status File::truncate(std::uint64_t size) {
  faultPoint();  // shrinking works on a full disk
  counted();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return ioError(path_, "Cannot truncate", errno);
  return Status::OK();
}

Status File::sync() {
  if (faultPoint()) return ioError(path_, "Cannot flush file", ENOSPC);
  counted();
  // fdatasync also stores a changed file size, which is needed to read the data back, but may skip
  // timestamps.
  if (::fdatasync(fd_) != 0) return ioError(path_, "Cannot flush file", errno);
  return Status::OK();
}

Status File::tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  // The zeroing matters: OFD lock commands require l_pid to be 0. A length of 0 would reach to the
  // end of the file, however far it grows.
  struct flock fl {};
  fl.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  // A read-only descriptor cannot take a write lock; fall back to a read lock,
  // which still conflicts with every writer.
  counted();
  if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return Status::OK();
  int err = errno;
  // Both codes mean a conflicting lock. They are handled before ioError(), which would report
  // EACCES as denied access, and lock() retries only on RecordLocked.
  if (err == EAGAIN || err == EACCES)
    return Status(Err::RecordLocked, "Record is in use by another user", path_,
                  static_cast<std::int64_t>(offset));
  // Recurses once at most, since the second call is not exclusive.
  if (err == EBADF && exclusive) return tryLock(offset, length, false);
  return ioError(path_, "Cannot lock", err, static_cast<std::int64_t>(offset));
}

// Tries at least once, even with retrySeconds 0, and gives up at once on errors other than a
// conflict. Pauses double from 1 ms to 64 ms (32 is still below 50, so it doubles once more) and
// then stay there; the last one can overrun the deadline by its length.
Status File::lock(std::uint64_t offset, std::uint64_t length, bool exclusive, double retrySeconds) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(retrySeconds);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    Status s = tryLock(offset, length, exclusive);
    if (s.ok() || !s.is(Err::RecordLocked)) return s;
    if (clock::now() >= deadline) return s;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

Status File::unlock(std::uint64_t offset, std::uint64_t length) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  counted();
  if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) return ioError(path_, "Cannot unlock", errno);
  return Status::OK();
}

// An exact match wins without a folder scan. Otherwise the first entry equal in lower case is
// taken, in whatever order the folder lists them, so names differing only in case have no fixed
// winner. An unreadable folder gives back the path as passed.
std::string resolveCaseInsensitive(const std::string& path) {
  std::error_code ec;
  fs::path p(path);
  if (fs::exists(p, ec)) return path;
  fs::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  std::string want = p.filename().string();
  for (auto& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string low = name;
    for (auto& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Built from the original parent, not from dir, so a bare name does not come back with "./" in
    // front.
    if (low == want) return (p.parent_path() / name).string();
  }
  return path;
}

Status removeFile(const std::string& path) {
  // The result is ignored because removing needs no space, which lets replaceFileAtomically()
  // clear its temporary file after a full disk; a Kill still strikes here.
  faultPoint();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ioError(path, "Cannot remove file", errno);
  return Status::OK();
}

Status renameQuietly(const std::string& from, const std::string& to) {
  faultPoint();
  if (::rename(from.c_str(), to.c_str()) != 0) return ioError(to, "Cannot rename file", errno);
  return Status::OK();
}

Status renameInto(const std::string& from, const std::string& to) {
  faultPoint();
  if (::rename(from.c_str(), to.c_str()) != 0) return ioError(to, "Cannot replace file", errno);
  fs::path dir = fs::path(to).parent_path();
  if (dir.empty()) dir = ".";
  // The rename is an entry in the folder, so the folder itself has to be synced for the new name
  // to outlast a power loss.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::OK();
}

Status replaceFileAtomically(const std::string& path, const std::string& data) {
  // Same folder as the target, because rename cannot cross file systems; the process id keeps two
  // processes from sharing a temporary file.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  File f;
  Status s = f.open(tmp, File::Access::CreateNew);
  if (!s.ok()) return s;
  s = f.writeAt(0, data.data(), data.size());
  // The data must be on disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  if (s.ok()) s = f.sync();
  f.close();
  if (!s.ok()) {
    (void)removeFile(tmp);  // the failure that matters is s
    return s;
  }
  s = renameInto(tmp, path);
  if (!s.ok()) (void)removeFile(tmp);
  return s;
}

}  // namespace xbase
