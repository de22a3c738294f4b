// Test helper: a full disk for the writes of this process.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace lumivel::testing {

// Files grow to at most `bytes` while this lives: a write beyond fails as on
// a full disk.
struct FileSizeLimit {
  rlimit old{};
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit l = old;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

}  // namespace lumivel::testing
