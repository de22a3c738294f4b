/*
 * Answers the table store's needs from Linux and POSIX: processes, private folders, anonymous
 * memory, iconv, and file work that goes below reads and writes. Most functions wrap one system
 * call and turn its failure into a null, an empty string or a Status. The two mapping pairs and
 * the converter hand out resources that the caller gives back through the matching function. The
 * copy and writeback helpers take File objects and use only their descriptors and paths.
 */
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "sys.h"

namespace xbase::sys {

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

long processId() { return static_cast<long>(::getpid()); }

bool processGone(long pid) {
  if (pid <= 0 || pid == processId()) return false;
  // Signal 0 delivers nothing and only tests for the process. EPERM means it exists under another
  // user, so ESRCH alone counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string makePrivateFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp makes the folder readable by us alone.
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

std::tm localTime(std::time_t t) {
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

void* mapMemory(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmapMemory(void* p, std::size_t bytes) {
  if (p) ::munmap(p, bytes);
}

Status syncPath(const std::string& path) {
  struct stat st {};
  // When stat fails this stays false, and the open below reports the reason.
  const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return Status(Err::FileNotFound, "File does not exist", path);
    if (err == EACCES || err == EPERM) return Status(Err::AccessDenied, "File access is denied", path);
    return Status(Err::IOError, std::string("Cannot open file: ") + std::strerror(err), path);
  }
  Status s;
  // For a file, fdatasync writes the data and a changed size but may skip the timestamps.
  if ((folder ? ::fsync(fd) : ::fdatasync(fd)) != 0) {
    const int err = errno;
    s = err == ENOSPC || err == EDQUOT ? Status(Err::DiskFull, "Not enough disk space", path)
                                        : Status(Err::IOError, std::string("Cannot flush file: ") + std::strerror(err), path);
  }
  ::close(fd);
  return s;
}

struct Converter {
  iconv_t cd;
};

Converter* openConverter(const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  return cd == reinterpret_cast<iconv_t>(-1) ? nullptr : new Converter{cd};
}

std::size_t convert(Converter* c, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
  return ::iconv(c->cd, in, inLeft, out, outLeft);
}

void closeConverter(Converter* c) {
  if (!c) return;
  ::iconv_close(c->cd);
  delete c;
}

}  // namespace xbase::sys

namespace xbase {

// OK does not mean all was copied: the caller must look at *n and copy what is left by other
// means, from the advanced offsets.
Status copyInKernel(const File& in, File& out, std::uint64_t* inAt, std::uint64_t* outAt, std::uint64_t* n) {
  while (*n > 0) {
    // The call moves these copies, not the descriptors' own positions. If 4 of 10 bytes get
    // copied, both offsets grow by 4 and the next round asks for 6.
    auto io = static_cast<off_t>(*inAt), oo = static_cast<off_t>(*outAt);
    const ssize_t r = ::copy_file_range(in.fd(), &io, out.fd(), &oo, static_cast<std::size_t>(*n), 0);
    if (r > 0) {
      *inAt += static_cast<std::uint64_t>(r);
      *outAt += static_cast<std::uint64_t>(r);
      *n -= static_cast<std::uint64_t>(r);
      continue;
    }
    if (r == 0) return Status(Err::IOError, "File changed while it was copied", in.path());
    const int err = errno;
    if (err == EINTR) continue;
    // The kernel or file system cannot do this copy: *n stays above zero.
    if (err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF) return Status::OK();
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) return Status(Err::DiskFull, "Not enough disk space", out.path());
    if (err == EACCES || err == EPERM || err == EROFS) return Status(Err::AccessDenied, "File access is denied", out.path());
    return Status(Err::IOError, std::string("Error writing file: ") + std::strerror(err), out.path());
  }
  return Status::OK();
}

// The kernel maps the whole page holding the byte. The file must not be empty when it is touched,
// or SIGBUS follows.
volatile char* mapFirstByte(const File& f) {
  void* m = ::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd(), 0);
  return m == MAP_FAILED ? nullptr : static_cast<volatile char*>(m);
}

void unmapFirstByte(volatile char* p) {
  if (p) ::munmap(const_cast<char*>(p), 1);
}

// A length of 0 means up to the end of the file. This starts the writing without making anything
// durable; a sync is still needed.
void startWriteback(const File& f) { (void)::sync_file_range(f.fd(), 0, 0, SYNC_FILE_RANGE_WRITE); }

}  // namespace xbase
