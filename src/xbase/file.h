// Internal: a file opened for positional reads and writes, with byte-range
// locks that belong to the open file description (Linux OFD locks), so that
// closing another descriptor of the same file never drops our locks. On
// Windows (file_win.cpp) the same, over handles and LockFileEx. file.cpp and
// file_win.cpp, with sys_posix.cpp and sys_win.cpp, hold the table store's
// only calls to the operating system.
#pragma once

#include <cstdint>
#include <string>
#ifdef _WIN32
#include <vector>
#endif

#include "xbase/status.h"

namespace xbase {

class File {
 public:
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  enum class Access { Read, ReadWrite, CreateNew /* create or truncate, read-write */ };
  Status open(const std::string& path, Access access);
  void close();
#ifdef _WIN32
  bool isOpen() const { return handle_ != nullptr; }
#else
  bool isOpen() const { return fd_ >= 0; }
#endif
  const std::string& path() const { return path_; }

  // Reads exactly n bytes at offset; a short read is Corrupted (with the offset).
  Status readAt(std::uint64_t offset, void* buf, std::size_t n) const;
  // Reads up to n bytes; *got tells how many.
  Status readSome(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) const;
  // Writes exactly n bytes; ENOSPC is DiskFull.
  Status writeAt(std::uint64_t offset, const void* buf, std::size_t n);
  Status size(std::uint64_t* out) const;
  Status truncate(std::uint64_t size);
  Status sync();
  // Whether this descriptor wrote (or cut) the file since its last sync().
  bool unsynced() const { return unsynced_; }
  // sync() when unsynced().
  Status syncIfWritten() { return unsynced_ ? sync() : Status::OK(); }

  // Byte-range locks. exclusive=false takes a read (shared) lock.
  // tryLock fails at once with RecordLocked when another holder conflicts.
  Status tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive = true);
  // Retries tryLock until retrySeconds have passed.
  Status lock(std::uint64_t offset, std::uint64_t length, bool exclusive, double retrySeconds);
  Status unlock(std::uint64_t offset, std::uint64_t length);

#ifdef _WIN32
 private:
  struct Held {
    std::uint64_t offset, length;
    bool exclusive;
  };
  Status lockRange(std::uint64_t offset, std::uint64_t length, bool exclusive);
  void unlockHeld(std::size_t i);
  void* handle_ = nullptr;  // a HANDLE
  std::string path_;
  bool unsynced_ = false;
  std::vector<Held> locks_;  // the ranges this handle holds
#else
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
  bool unsynced_ = false;
#endif
};

// Copies what it can of `*n` bytes of `in` at `*inAt` to `out` at `*outAt`
// inside the kernel (Linux copy_file_range), moving the offsets and the count
// on; stops, with OK, where the system cannot (another file system, Windows),
// leaving the rest to the caller's reads and writes.
Status copyInKernel(const File& in, File& out, std::uint64_t* inAt, std::uint64_t* outAt, std::uint64_t* n);

// Byte 0 of the file, mapped shared for stores that reach the page cache
// as a write would, without a system call; nullptr where the system offers
// no such mapping (Windows: the caller writes the byte instead).
volatile char* mapFirstByte(const File& f);
void unmapFirstByte(volatile char* p);

// A head start for a sync to come: starts writing the file's changed pages
// to the disk (a hint; a failure shows in the sync).
void startWriteback(const File& f);

// Finds `path` on disk, matching the last component without regard to case.
// Returns the existing spelling, or `path` unchanged when nothing matches.
std::string resolveCaseInsensitive(const std::string& path);

// Writes `data` to a temporary file beside `path`, syncs it and renames it
// over `path`: a crash leaves either the old or the new file, whole.
Status replaceFileAtomically(const std::string& path, const std::string& data);

// The temporary file beside `path` that copyFileOver (xbase/files.h) writes
// first: ".<name>.part<process id>" in the same folder.
std::string partFileBeside(const std::string& path);

// Renames `from` over `to` and syncs the folder.
Status renameInto(const std::string& from, const std::string& to);

// Renames without syncing the folder: for files that only need to survive
// the process, not the machine.
Status renameQuietly(const std::string& from, const std::string& to);

// Removes a file; one that is already gone is no error.
Status removeFile(const std::string& path);

// An identifier of the running boot of the machine (Linux: the kernel's
// boot_id): a writer's mark made under another boot was cut short by a power
// cut or a crash of the machine, not only of its process.
std::string bootId();

// System calls made through File (reads, writes, locks, sizes, syncs, opens
// and closes), process-wide, for benchmarks that count them.
std::uint64_t fileCalls();
// Of those, the syncs (fdatasync), for benchmarks that count them.
std::uint64_t fileSyncs();

// Writes, truncations, lock and unlock calls made through File, process-wide
// (whether they succeed or not). A reader in Shared use that keeps what it
// read for a moment drops it once this moves: a lock taken or let go, or a
// write of ours, may order another process's change before our next read.
std::uint64_t fileChanges();

// Lock attempts refused because another process held the range, process-wide:
// lets a test see that a lock is being waited for.
std::uint64_t lockRefusals();

// Crash, power-cut and full-disk tests. Every call above that changes a
// file (writeAt, truncate, sync, renameInto, removeFile, creating a file)
// passes one fault point. After arm(n, kind) the n-th point from then on
// (1 = the next one) either ends the process with SIGKILL before the change
// happens (Kill), or writes half of its bytes and fails as a full disk, as
// does every write after it (DiskFull). Process-wide; for child processes of
// a test.
//
// PowerCut keeps, for every file written through File, what a sync made
// durable apart from the writes and truncations since (a disk's write-back
// cache). At the n-th point the files are put back to what a power cut
// there could leave on the disk - the `cut`: none of the writes since each
// file's last sync (DropAll), a random choice of them (Subset, seeded), or all
// of them but the last write, of which only some of its 512-byte sectors
// got through (Torn) - and the process ends with SIGKILL. Creating,
// renaming and removing files counts as durable at once (a journalling
// file system keeps those in order). While armed (any kind), syncs do not
// wait for the disk: what it keeps is the test's to say.
namespace faults {
enum class Kind { Kill, DiskFull, PowerCut };
enum class Cut { DropAll, Subset, Torn };
void arm(std::uint64_t n, Kind kind);
void armPowerCut(std::uint64_t n, Cut cut, std::uint32_t seed);
void disarm();
// Fault points passed since the last arm() (or since the start).
std::uint64_t passed();
// From now on bootId() names another boot, as after a restart: for the
// process that opens the files a simulated power cut left.
void simulateReboot();
}  // namespace faults

}  // namespace xbase
