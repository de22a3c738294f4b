// The program's own files beside the tables (backups, staging folders,
// journals, marks): copies, renames and locks through the store's file
// layer, so that they behave alike on every system. A failure's message is
// the system's own reason ("No space left on device"), for texts that quote
// it; its number is the store's (DiskFull, AccessDenied, FileNotFound,
// IOError; RecordLocked for a mark someone holds). Folders and files are
// made durable with syncFiles() (tablecopy.h).
#pragma once

#include <cstdint>
#include <string>

#include "xbase/status.h"

namespace xbase {

// The step of copyFileOver that failed.
enum class CopyStep { ReadSource, WriteCopy, Copy };

// Copies `from` over `to` through a new file beside `to` (".<name>.part"
// and the process id, with the source's permissions and the owner's read
// and write) that is renamed over `to` once it is whole: `to` is the old
// file or the whole copy, never a part. The size the source has when it is
// opened is copied; a source that gets shorter meanwhile is an error. In
// the kernel where the system can. Nothing is synced. On failure the
// temporary file is gone, `to` is as it was and *failedAt (when given) says
// which step failed: opening the source, making the copy, or copying and
// renaming it.
Status copyFileOver(const std::string& from, const std::string& to, CopyStep* failedAt = nullptr);

// Renames `from` to `to`, replacing a file of that name; the folder is not
// synced.
Status renameFile(const std::string& from, const std::string& to);

// Whether this process may write the file at `path` (what the system says,
// not the mode bits: a read-only file system or a read-only file is not).
bool isWritable(const std::string& path);

// An exclusive lock on a file, held until release() or the mark's end: no
// other mark, in this process or another, takes it meanwhile, and a process
// that ends drops its marks. POSIX: an open-file-description lock of the
// whole file; Windows: a LockFileEx lock of a byte past any data (Windows
// locks are mandatory: the file stays readable).
class FileMark {
 public:
  FileMark() = default;
  FileMark(const FileMark&) = delete;
  FileMark& operator=(const FileMark&) = delete;
  ~FileMark() { release(); }

  // Opens `path` (creating it, empty, when `create` and it is not there)
  // and locks it; RecordLocked when another mark holds it.
  Status take(const std::string& path, bool create);
  void release();
  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
};

}  // namespace xbase
