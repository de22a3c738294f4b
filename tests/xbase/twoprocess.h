// Helpers for tests that run a second process on the same files.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace xbase_test {

// Runs `body` in a child process; its return value is the exit code.
inline pid_t spawn(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = body();
    } catch (...) {
    }
    ::_exit(rc);
  }
  return pid;
}

// The child's exit code, or 100 when it did not exit normally.
inline int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// One-byte messages between the processes, so each step happens in order.
struct Pipe {
  int fd[2];
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void send() { EXPECT_EQ(::write(fd[1], "x", 1), 1); }
  // False after 20 s, so a failing peer shows as a failure, not a hang.
  bool wait() {
    pollfd p{fd[0], POLLIN, 0};
    char c;
    return ::poll(&p, 1, 20000) == 1 && ::read(fd[0], &c, 1) == 1;
  }
};

}  // namespace xbase_test
