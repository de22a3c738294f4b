// Helpers for tests that run a second process on the same files.
//
// On Windows there is no fork: the peer runs on a thread of its own that
// opens the files again. Win32 byte-range locks belong to the handle, not to
// the process (as Linux's open-file-description locks belong to the
// descriptor), so a peer thread's opens contend for the locks exactly as
// another program's would; what is shared is only the process's memory,
// which the store keeps per open. A peer that is killed or dies must be a
// real process: those tests use peerprocess.h, on both systems.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#ifdef _WIN32
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

namespace xbase_test {

using ::pid_t;  // mingw-w64 has one: a peer's number here

struct Peers {
  std::mutex mu;
  std::map<int, std::pair<std::thread, std::shared_ptr<int>>> running;
  int next = 1;
  static Peers& get() {
    static Peers p;
    return p;
  }
};

// Runs `body` on a peer thread; its return value is the exit code.
inline pid_t spawn(const std::function<int()>& body) {
  auto rc = std::make_shared<int>(100);
  Peers& p = Peers::get();
  std::lock_guard<std::mutex> g(p.mu);
  const int id = p.next++;
  p.running.emplace(id, std::make_pair(std::thread([body, rc] {
    try {
      *rc = body();
    } catch (...) {
      *rc = 1;
    }
  }), rc));
  return id;
}

// The peer's exit code, or 100 when it did not end normally.
inline int waitFor(pid_t pid) {
  Peers& p = Peers::get();
  std::thread t;
  std::shared_ptr<int> rc;
  {
    std::lock_guard<std::mutex> g(p.mu);
    auto it = p.running.find(pid);
    if (it == p.running.end()) return 100;
    t = std::move(it->second.first);
    rc = it->second.second;
    p.running.erase(it);
  }
  t.join();
  return *rc;
}

// One-byte messages between the peers, so each step happens in order.
struct Pipe {
  std::mutex mu;
  std::condition_variable cv;
  int pending = 0;
  void send() {
    std::lock_guard<std::mutex> g(mu);
    ++pending;
    cv.notify_all();
  }
  // False after 20 s, so a failing peer shows as a failure, not a hang.
  bool wait() {
    std::unique_lock<std::mutex> g(mu);
    if (!cv.wait_for(g, std::chrono::seconds(20), [this] { return pending > 0; })) return false;
    --pending;
    return true;
  }
};

}  // namespace xbase_test

#else
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xbase_test {

using ::pid_t;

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
#endif
