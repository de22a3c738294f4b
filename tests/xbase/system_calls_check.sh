#!/usr/bin/env bash
# The program reaches the operating system through its platform layers
# alone: the table store's file layer (src/xbase: file.cpp and sys_posix.cpp
# on POSIX, file_win.cpp, sys_win.cpp and winpath.h on Windows) and the
# system files of src/platform (*_posix.cpp and their *_win.cpp twins).
# Any other file of src/ or tools/ that includes a system header or calls
# the system directly is named with the line, and the check fails.
#   system_calls_check.sh ROOT [FOLDER...]   (default folders: src tools)
set -uo pipefail
root="${1:?source folder}"
shift
folders=("$@")
[[ ${#folders[@]} -eq 0 ]] && folders=(src tools)
cd "$root" || exit 2
layer='^src/xbase/(file|file_win|sys_posix|sys_win)\.cpp$|^src/xbase/winpath\.h$|^src/platform/[a-z0-9_]+_(posix|win)\.cpp$'
headers='#include <(unistd|fcntl|poll|signal|spawn|dirent|windows|io|pwd|grp|dlfcn|termios|semaphore|pthread)\.h>|#include <sys/'
# Names that are members or words elsewhere count only as ::name( ...
qualified='open|close|read|write|stat|access|link|rename|remove|truncate|sync|kill|raise|signal|pipe|dup|exit'
# ... these count however they are written.
posix='pread|pwrite|fsync|fdatasync|syncfs|ftruncate|fcntl|flock|lockf|mmap|munmap|msync|madvise|unlink|unlinkat|getpid|getppid|fork|vfork|execv|execvp|execl|waitpid|mkdtemp|mkstemp|lstat|fstat|fchmod|fchown|pipe2|dup2|sigaction|sigprocmask|setrlimit|getrlimit|copy_file_range|sendfile|posix_fadvise|posix_fallocate|sync_file_range|ioctl|statvfs|fstatvfs|realpath|geteuid|getuid|usleep|nanosleep'
calls="(^|[^A-Za-z0-9_])::($qualified|$posix)\(|(^|[^A-Za-z0-9_.>:])($posix)\(|std::(rename|system)\("
found=0
while IFS= read -r f; do
  [[ "$f" =~ $layer ]] && continue
  while IFS= read -r hit; do
    line="${hit%%:*}"
    call=$(sed -n "${line}p" "$f" | grep -oE "$headers|$calls" | head -1 | sed -E 's/^[^A-Za-z#:]//')
    echo "$f:$line: $call"
    found=1
  done < <(grep -nE "$headers|$calls" "$f")
done < <(find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) | sort)
if [[ $found -ne 0 ]]; then
  echo "^ these call the system outside the platform layers (src/xbase's file layer, src/platform/*_posix.cpp and *_win.cpp):"
  echo "  go through xbase/files.h, xbase/tablecopy.h, src/platform or Qt instead"
fi
exit $found
