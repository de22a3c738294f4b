// Internal: the few facilities of the operating system the table store needs
// besides files (file.h): process identity, private folders, local time,
// memory of its own, flushing a path. sys_posix.cpp and sys_win.cpp hold the
// only calls to the system outside the file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "xbase/status.h"

namespace xbase::sys {

// The program's arguments (argv[0] included) as UTF-8, the store's spelling
// of file names. On Windows argv is in the ANSI code page, so the arguments
// are taken from the wide command line instead.
std::vector<std::string> arguments(int argc, char** argv);

// This process's identifier, as written into the names of temporary files
// and writer marks.
long processId();

// Whether no process `pid` runs on this machine any more (false for our own,
// and when the system cannot tell).
bool processGone(long pid);

// Makes a new folder only this user can read, named `prefix` plus a unique
// ending, under the system's temporary folder ($TMPDIR, /tmp; on Windows
// %TEMP%). Returns its path, or "" when none could be made.
std::string makePrivateFolder(const std::string& prefix);

// `t` broken down in local time.
std::tm localTime(std::time_t t);

// `bytes` of zeroed memory straight from the system, taken as it is touched
// and given back whole by unmapMemory; nullptr when none is to be had.
void* mapMemory(std::size_t bytes);
void unmapMemory(void* p, std::size_t bytes);

// Makes what was written to the file or folder at `path` durable (a folder:
// the names in it; a no-op where the system keeps those durable itself).
Status syncPath(const std::string& path);

// Character set conversion with iconv's contract: sets named as iconv names
// them ("CP1251", "CP936", "MACINTOSH", "UTF-8", "UTF-32LE"); convert moves
// the pointers and counts on and returns (size_t)-1 with errno EILSEQ (a
// character it cannot convert, at *in), EINVAL (a character cut short at
// the end) or E2BIG (no room left); all null resets the state. POSIX: iconv;
// Windows: the system's code pages.
struct Converter;
Converter* openConverter(const char* to, const char* from);  // nullptr: not offered
std::size_t convert(Converter* c, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);
void closeConverter(Converter* c);

}  // namespace xbase::sys
