// The parts of the file layer that need no call to the system: the same on
// POSIX (file.cpp) and Windows (file_win.cpp).
#include <chrono>
#include <thread>

#include "file.h"
#include "file_counters.h"
#include "sys.h"

namespace xbase {

namespace counts {
std::atomic<std::uint64_t> calls{0}, syncs{0}, refusals{0}, changes{0};
}  // namespace counts

std::uint64_t fileCalls() { return counts::calls.load(std::memory_order_relaxed); }
std::uint64_t fileSyncs() { return counts::syncs.load(std::memory_order_relaxed); }
std::uint64_t lockRefusals() { return counts::refusals.load(std::memory_order_relaxed); }
std::uint64_t fileChanges() { return counts::changes.load(std::memory_order_relaxed); }

// readSome stops early only at the end of the file, so a short count means the file ends at offset
// + got, which the error reports: 32 bytes asked at 100 of a 110-byte file give 110.
Status File::readAt(std::uint64_t offset, void* buf, std::size_t n) const {
  std::size_t got = 0;
  Status s = readSome(offset, buf, n, &got);
  if (!s.ok()) return s;
  if (got != n)
    return Status(Err::Corrupted, "File is shorter than its header says", path_,
                  static_cast<std::int64_t>(offset + got));
  return Status::OK();
}

Status File::lock(std::uint64_t offset, std::uint64_t length, bool exclusive, double retrySeconds) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(retrySeconds);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    Status s = tryLock(offset, length, exclusive);
    // Only a conflict with another holder can pass with time; other failures go back at once.
    if (s.ok() || !s.is(Err::RecordLocked)) return s;
    // Checked after the attempt, so retrySeconds of 0 still tries once.
    if (clock::now() >= deadline) return s;
    std::this_thread::sleep_for(pause);
    // Doubles from 1 ms while below 50, so it settles at 64 ms; the last sleep may overrun the
    // deadline by that much.
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

Status replaceFileAtomically(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp" + std::to_string(sys::processId());
  File f;
  Status s = f.open(tmp, File::Access::CreateNew);
  if (!s.ok()) return s;
  s = f.writeAt(0, data.data(), data.size());
  // The data must be on disk before the rename, or a crash could leave the new name over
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

std::string partFileBeside(const std::string& path) {
#ifdef _WIN32
  const std::size_t cut = path.find_last_of("/\\");
#else
  const std::size_t cut = path.find_last_of('/');
#endif
  // With no separator the name starts at 0; "data/a.dbf" cuts at 4 and gives "data/.a.dbf.part"
  // plus the process id.
  const std::size_t name = cut == std::string::npos ? 0 : cut + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".part" + std::to_string(sys::processId());
}

}  // namespace xbase
