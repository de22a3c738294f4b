#include "file.h"
#include "file_counters.h"
#include "xbase/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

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

void counted() { counts::call(); }

std::atomic<std::uint64_t> g_passed{0};
std::atomic<std::uint64_t> g_faultAt{0};  // 0: no fault armed
std::atomic<bool> g_diskFull{false};
faults::Kind g_kind = faults::Kind::Kill;
// Armed: what the disk keeps is the test's to say (a kill keeps the page
// cache, a power cut is simulated), so syncs do not wait for the disk.
std::atomic<bool> g_armed{false};

// ---- Power-cut simulation (faults::armPowerCut) ----------------------------
// Per file (by inode, so that renames keep it): the bytes a sync made
// durable, and the changes since, in the order they were made.
struct Unsynced {
  std::uint64_t seq;
  bool truncation;
  std::uint64_t offset;  // truncation: the new size
  std::string bytes;
};
struct Tracked {
  std::string path;
  std::string durable;
  std::vector<Unsynced> pending;
};
using Inode = std::pair<dev_t, ino_t>;
std::mutex g_trackMu;
std::map<Inode, Tracked> g_tracked;
bool g_tracking = false;
std::uint64_t g_seq = 0;
faults::Cut g_cut = faults::Cut::DropAll;
std::uint32_t g_seed = 0;
std::atomic<unsigned> g_reboots{0};

std::string wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool inodeOf(const std::string& path, Inode* out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  *out = {st.st_dev, st.st_ino};
  return true;
}

// The file at `path` (opened or about to be) is followed from here, with
// what it holds now taken as durable.
Tracked* track(const Inode& key, const std::string& path) {
  auto it = g_tracked.find(key);
  if (it == g_tracked.end()) it = g_tracked.emplace(key, Tracked{path, wholeFile(path), {}}).first;
  return &it->second;
}

void trackChange(int fd, bool truncation, std::uint64_t offset, const void* bytes, std::size_t n) {
  std::lock_guard<std::mutex> g(g_trackMu);
  if (!g_tracking) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  auto it = g_tracked.find({st.st_dev, st.st_ino});
  if (it == g_tracked.end()) return;
  it->second.pending.push_back(
      {++g_seq, truncation, offset, truncation ? std::string() : std::string(static_cast<const char*>(bytes), n)});
}

// Whether the file is followed (and now durable in the simulation).
bool trackSync(int fd) {
  std::lock_guard<std::mutex> g(g_trackMu);
  if (!g_tracking) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  auto it = g_tracked.find({st.st_dev, st.st_ino});
  if (it == g_tracked.end()) return false;
  it->second.durable = wholeFile(it->second.path);
  it->second.pending.clear();
  return true;
}

void apply(std::string* content, const Unsynced& u, std::uint64_t from, std::uint64_t to) {
  if (u.truncation) {
    content->resize(static_cast<std::size_t>(u.offset));
    return;
  }
  if (content->size() < to) content->resize(static_cast<std::size_t>(to), '\0');
  std::memcpy(content->data() + from, u.bytes.data() + (from - u.offset), static_cast<std::size_t>(to - from));
}

// Puts every followed file back to what the disk could hold after a power
// cut now (see faults::Cut).
void cutPower() {
  std::lock_guard<std::mutex> g(g_trackMu);
  std::mt19937 rng(g_seed);
  std::uint64_t lastWrite = 0;
  for (auto& [key, t] : g_tracked)
    for (const Unsynced& u : t.pending)
      if (!u.truncation) lastWrite = std::max(lastWrite, u.seq);
  for (auto& [key, t] : g_tracked) {
    std::string content = t.durable;
    for (const Unsynced& u : t.pending) {
      const std::uint64_t end = u.offset + u.bytes.size();
      if (g_cut == faults::Cut::DropAll) break;
      if (g_cut == faults::Cut::Subset) {
        if (rng() % 2) apply(&content, u, u.offset, end);
        continue;
      }
      if (u.seq != lastWrite) {
        apply(&content, u, u.offset, end);
        continue;
      }
      // Torn: each 512-byte sector of the write got through or did not.
      for (std::uint64_t from = u.offset; from < end;) {
        const std::uint64_t to = std::min(end, (from / 512 + 1) * 512);
        if (rng() % 2) apply(&content, u, from, to);
        from = to;
      }
    }
    const int fd = ::open(t.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) continue;
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t r = ::write(fd, content.data() + done, content.size() - done);
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    ::close(fd);
  }
}

// Returns true when this change must fail as a full disk (and, for a write,
// how much of it gets through first).
bool faultPoint() {
  const std::uint64_t n = ++g_passed;
  const std::uint64_t at = g_faultAt.load(std::memory_order_relaxed);
  if (at != 0 && n >= at) {
    if (g_kind == faults::Kind::PowerCut) cutPower();
    if (g_kind != faults::Kind::DiskFull) ::kill(::getpid(), SIGKILL);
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


namespace faults {
// n 0 arms nothing: the count starts again, for a run that counts its points.
void arm(std::uint64_t n, Kind kind) {
  g_kind = kind;
  g_diskFull = false;
  g_passed = 0;
  g_faultAt = n;
  g_armed = true;
  std::lock_guard<std::mutex> g(g_trackMu);
  g_tracking = kind == Kind::PowerCut;
  g_tracked.clear();
}
void armPowerCut(std::uint64_t n, Cut cut, std::uint32_t seed) {
  g_cut = cut;
  g_seed = seed;
  arm(n, Kind::PowerCut);
}
void disarm() {
  g_faultAt = 0;
  g_diskFull = false;
  g_armed = false;
  std::lock_guard<std::mutex> g(g_trackMu);
  g_tracking = false;
  g_tracked.clear();
}
std::uint64_t passed() { return g_passed.load(); }
void simulateReboot() { ++g_reboots; }
}  // namespace faults

std::string bootId() {
  static const std::string id = [] {
    std::string b = wholeFile("/proc/sys/kernel/random/boot_id");
    while (!b.empty() && (b.back() == '\n' || b.back() == ' ')) b.pop_back();
    return b.empty() ? std::string("unknown") : b;
  }();
  const unsigned r = g_reboots.load();
  return r == 0 ? id : id + "+" + std::to_string(r);
}

File::~File() { close(); }
File::File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)), unsynced_(o.unsynced_) {
  o.fd_ = -1;
  o.unsynced_ = false;
}
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    unsynced_ = o.unsynced_;
    o.fd_ = -1;
    o.unsynced_ = false;
  }
  return *this;
}

Status File::open(const std::string& path, Access access) {
  close();
  int flags = O_CLOEXEC;
  if (access != Access::Read) ignoreFileSizeSignal();
  if (access == Access::CreateNew && faultPoint()) return ioError(path, "Cannot create file", ENOSPC);
  switch (access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    case Access::CreateNew: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  counted();
  {
    // A power-cut test follows every file that may be written.
    std::lock_guard<std::mutex> g(g_trackMu);
    Inode before;
    if (g_tracking && access != Access::Read && inodeOf(path, &before)) {
      Tracked* t = track(before, path);
      if (access == Access::CreateNew) t->pending.push_back({++g_seq, true, 0, {}});
    }
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return ioError(path, "Cannot open file", errno);
  if (access == Access::CreateNew) {
    std::lock_guard<std::mutex> g(g_trackMu);
    Inode made;
    if (g_tracking && inodeOf(path, &made) && !g_tracked.count(made)) g_tracked.emplace(made, Tracked{path, {}, {}});
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status(Err::NotATable, "Not a table (a folder)", path);
  }
  fd_ = fd;
  path_ = path;
  return Status::OK();
}

void File::close() {
  if (fd_ >= 0) {
    counted();
    ::close(fd_);
  }
  fd_ = -1;
  unsynced_ = false;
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

Status File::writeAt(std::uint64_t offset, const void* buf, std::size_t n) {
  counts::change();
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
      allowed = static_cast<std::size_t>(inside + (n - inside) / 2);
    }
  }
  unsynced_ = true;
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
  trackChange(fd_, false, offset, buf, n);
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
  counts::change();
  faultPoint();  // shrinking works on a full disk
  counted();
  unsynced_ = true;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return ioError(path_, "Cannot truncate", errno);
  trackChange(fd_, true, size, nullptr, 0);
  return Status::OK();
}

Status File::sync() {
  if (faultPoint()) return ioError(path_, "Cannot flush file", ENOSPC);
  counted();
  counts::sync();
  // Under a power-cut test what is durable is the simulation's to say.
  if (!trackSync(fd_) && !g_armed && ::fdatasync(fd_) != 0) return ioError(path_, "Cannot flush file", errno);
  unsynced_ = false;
  return Status::OK();
}

Status File::tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  counts::change();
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
  if (err == EAGAIN || err == EACCES) {
    counts::refusal();
    return Status(Err::RecordLocked, "Record is in use by another user", path_,
                  static_cast<std::int64_t>(offset));
  }
  if (err == EBADF && exclusive) return tryLock(offset, length, false);
  return ioError(path_, "Cannot lock", err, static_cast<std::int64_t>(offset));
}

Status File::unlock(std::uint64_t offset, std::uint64_t length) {
  counts::change();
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

namespace {
// A power-cut test follows files across renames and forgets removed ones.
void trackRemove(const std::string& path) {
  std::lock_guard<std::mutex> g(g_trackMu);
  Inode key;
  if (g_tracking && inodeOf(path, &key)) g_tracked.erase(key);
}
void trackRename(const std::string& to) {
  std::lock_guard<std::mutex> g(g_trackMu);
  Inode key;
  if (!g_tracking || !inodeOf(to, &key)) return;
  track(key, to)->path = to;
}
}  // namespace

Status removeFile(const std::string& path) {
  faultPoint();
  trackRemove(path);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ioError(path, "Cannot remove file", errno);
  return Status::OK();
}

Status renameQuietly(const std::string& from, const std::string& to) {
  faultPoint();
  trackRemove(to);
  if (::rename(from.c_str(), to.c_str()) != 0) return ioError(to, "Cannot rename file", errno);
  trackRename(to);
  return Status::OK();
}

Status renameInto(const std::string& from, const std::string& to) {
  faultPoint();
  trackRemove(to);
  if (::rename(from.c_str(), to.c_str()) != 0) return ioError(to, "Cannot replace file", errno);
  trackRename(to);
  fs::path dir = fs::path(to).parent_path();
  if (dir.empty()) dir = ".";
  int dfd = g_armed ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::OK();
}

// ---- The program's own files (files.h) -------------------------------------

namespace {
// The store's number for the failure, the system's own words for it.
Status systemFailure(const std::string& path, int err) {
  return Status(ioError(path, "", err).code(), std::strerror(err), path);
}
}  // namespace

Status copyFileOver(const std::string& from, const std::string& to, CopyStep* failedAt) {
  const std::string tmp = partFileBeside(to);
  auto failed = [&](CopyStep step, const std::string& path, int err) {
    if (failedAt) *failedAt = step;
    return systemFailure(path, err);
  };
  ignoreFileSizeSignal();  // a write past a file-size limit fails as a full disk
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failed(CopyStep::ReadSource, from, errno);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    return failed(CopyStep::ReadSource, from, err);
  }
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, (st.st_mode & 0777) | S_IWUSR | S_IRUSR);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return failed(CopyStep::WriteCopy, to, err);
  }
  int err = 0;
  off_t done = 0;
  bool plain = false;  // copy_file_range is not offered between these files
  while (done < st.st_size && err == 0) {
    if (!plain) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(st.st_size - done), 0);
      if (n > 0) {
        done += n;
        continue;
      }
      if (n == 0) break;  // the source got shorter meanwhile
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        plain = true;
        continue;
      }
      err = errno;
      break;
    }
    static thread_local std::vector<char> buf(1 << 20);
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t put = 0; put < n && err == 0;) {
      const ssize_t w = ::write(out, buf.data() + put, std::size_t(n - put));
      if (w < 0) err = errno;
      else put += w;
    }
    done += n;
  }
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  if (err == 0 && done != st.st_size) err = EIO;
  if (err == 0 && ::rename(tmp.c_str(), to.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return failed(CopyStep::Copy, to, err);
  }
  return Status::OK();
}

Status renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return systemFailure(to, errno);
  return Status::OK();
}

bool isWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

Status FileMark::take(const std::string& path, bool create) {
  release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
  if (fd < 0) return systemFailure(path, errno);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;  // from byte 0 to the end, whatever the end
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) return Status(Err::RecordLocked, std::strerror(err), path);
    return systemFailure(path, err);
  }
  handle_ = fd;
  return Status::OK();
}

void FileMark::release() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace xbase
