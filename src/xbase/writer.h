// Internal: the mark a writer keeps beside a table, and what dead processes
// left there.
//
// "<dbf>.writer<PID>_<N>" (N tells opens in one process apart) is created before the first write of an open that may
// write, and holds an open-file-description lock on its byte 0 for as long as
// that open lasts: whoever finds it unlocked knows its writer is gone. Its
// byte 0 is '1' from before the first write of a change until the table's
// files agree again (records, memos, index keys and header count), '0'
// otherwise (set through a shared mapping of the file once it exists, so
// that a change costs no system call for it; what a dead process stored
// there stays in the page cache). Bytes 8-71 name the boot of the machine it
// was made under; its name is on the disk (the folder synced) before the
// first write of the open, so a power cut or a crash of the machine always
// leaves it (empty, maybe: that counts as another boot). From byte kMarkHeader on it holds the intent: the
// records a durable write is about to put in place, old and new bytes,
// synced before the first of them is written (table.cpp, invariant 12).
// A clean close syncs what the open wrote and removes the mark. The next open
// that has the table to itself and finds a gone writer's mark repairs: at
// '1' what a killed process cut short; made under another boot, what a
// power cut may have left (table.cpp, repairAfterCrash).
#pragma once

#include <string>
#include <vector>

#include "file.h"
#include "xbase/status.h"

namespace xbase {

class WriterMark {
 public:
  WriterMark() = default;
  WriterMark(const WriterMark&) = delete;
  WriterMark& operator=(const WriterMark&) = delete;
  ~WriterMark() { close(); }

  // A change is under way (the mark is created the first time).
  Status begin(const std::string& dbfPath);
  // The files agree again.
  Status end();
  bool busy() const { return busy_; }
  // The mark exists (this open has written).
  bool made() const { return f_.isOpen(); }
  // Writes `intent` at kMarkHeader and waits until it is on the disk. The
  // mark must exist (begin).
  Status recordIntent(const std::string& intent);
  // The intent is carried out and on the disk: it is no longer one (not
  // synced: until this reaches the disk, the repair's rules keep a later
  // change by someone else, see table.cpp).
  Status dropIntent();
  // Removes the mark unless a change is under way: that one is left for the
  // next open to repair.
  void close();

 private:
  Status set(char state);

  File f_;
  volatile char* map_ = nullptr;  // byte 0 of the mark, mapped shared (null: written instead)
  std::string path_;
  bool busy_ = false;
};

constexpr std::size_t kMarkHeader = 128;

struct LeftBehind {
  std::vector<std::string> marks;  // marks of writers that are gone
  bool cutShort = false;           // one of them was in the middle of a change
  bool powerCut = false;           // one of them was made under another boot
  std::vector<std::string> intents;  // what those marks hold from kMarkHeader on
  std::vector<std::string> temps;  // temporary files of processes no longer running
};

// Looks beside the table for what processes that are gone left: their writer
// marks, and temporary files named after the table's own files (`ownFiles`:
// DBF, FPT, CDX) as the table store names them ("<own>.tmp<PID>",
// "<own>.new.tmp<PID>", "<own>.srt<PID>", "<dbf>.replacing.tmp<PID>", a
// mark not yet in place "<dbf>.writer<PID>_<N>~").
// A file a running process may hold is never listed.
LeftBehind findLeftBehind(const std::string& dbfPath, const std::vector<std::string>& ownFiles);

}  // namespace xbase
