#!/usr/bin/env bash
# The table store and dbftool reach the operating system through the file
# layer alone (file.cpp and sys_posix.cpp on POSIX, file_win.cpp and
# sys_win.cpp on Windows): any other file that includes a system header or
# calls the system directly is listed, and the check fails.
set -uo pipefail
root="${1:?source folder}"
cd "$root" || exit 2
layer='^src/xbase/(file|file_win|sys_posix|sys_win)\.cpp$|^src/xbase/winpath\.h$'
headers='#include <(unistd|fcntl|poll|signal|spawn|dirent|windows|io)\.h>|#include <sys/'
calls='(^|[^A-Za-z0-9_])::(open|close|read|write|pread|pwrite|fsync|fdatasync|ftruncate|fcntl|flock|mmap|munmap|unlink|rename|getpid|kill|fork|mkdtemp|stat|lstat|fstat)\('
found=0
while IFS= read -r f; do
  [[ "$f" =~ $layer ]] && continue
  if grep -nE "$headers|$calls" "$f"; then
    echo "^ $f calls the system outside the file layer"
    found=1
  fi
done < <(find src/xbase tools/dbftool -name '*.cpp' -o -name '*.h' | sort)
exit $found
