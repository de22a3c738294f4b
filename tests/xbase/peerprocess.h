// Peers as real processes, on Linux and on Windows alike, for tests that
// kill a writer or need one that dies with its locks held.
//
// A test program built with peer_main.cpp as its main (lumivel_gtest's MAIN)
// runs one of its roles instead of its tests when it is started as
// `program --peer ROLE ARGS...`. A role is a function of its arguments
// (strings) that returns the process's exit code:
//
//   const xbase_test::PeerRole kWriter("writer", [](const xbase_test::Args& a) { ... });
//   const int code = xbase_test::waitPeer(kWriter.start({path, "3"}));
//
// start() always starts a new copy of the program. fork() runs the role in a
// forked child where the system has fork (no new program is loaded: the
// crash sweep starts thousands of peers) and starts a copy elsewhere; either
// way the role sees only its arguments, so both systems run the same code.
//
// A peer ends outright (no destructor, no close) through the file layer's
// kill (faults::Kind::Kill), killPeer() or dieNow(); waitPeer() then says
// kKilled. On Windows a kill is TerminateProcess with exit code 9, as the
// file layer's kill uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace xbase_test {

using Args = std::vector<std::string>;
using RoleBody = int (*)(const Args& args);

constexpr int kKilled = -1;      // waitPeer: the peer was killed
constexpr int kNotStarted = -2;  // waitPeer: no peer

inline std::map<std::string, RoleBody>& peerRoles() {
  static std::map<std::string, RoleBody> roles;
  return roles;
}

#ifdef _WIN32
using Peer = HANDLE;
constexpr DWORD kKillExitCode = 9;  // what the file layer's kill exits with

inline std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  std::wstring w(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0)),
                 L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), int(w.size()));
  return w;
}

inline std::string narrow(const wchar_t* w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// One argument as CommandLineToArgvW splits it again: in quotes, with the
// backslashes before a quote (and before the closing one) doubled.
inline std::wstring commandLineArg(const std::wstring& a) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// This program's command line, in UTF-8 (main's argv is in the ANSI code page).
inline Args commandLine() {
  Args out;
  int n = 0;
  if (LPWSTR* w = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 0; i < n; ++i) out.push_back(narrow(w[i]));
    ::LocalFree(w);
  }
  return out;
}

inline Peer startProgram(const std::string& role, const Args& args) {
  std::wstring self(MAX_PATH, L'\0');
  DWORD len = 0;
  while ((len = ::GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()))) >= self.size())
    self.resize(self.size() * 2);
  self.resize(len);
  std::wstring line = commandLineArg(self) + L" --peer " + commandLineArg(widen(role));
  for (const std::string& a : args) line += L" " + commandLineArg(widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Under Wine, on a busy machine, starting a process now and then fails
  // (the error is printed); it is tried again a few times.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) break;
    const DWORD err = ::GetLastError();
    std::fprintf(stderr, "starting peer %s failed (system error %lu), attempt %d\n", role.c_str(),
                 static_cast<unsigned long>(err), attempt);
    if (attempt == 5) return nullptr;
    ::Sleep(200 * attempt);
  }
  ::CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Its exit code, kKilled or kNotStarted.
inline int waitPeer(Peer p) {
  if (!p) return kNotStarted;
  ::WaitForSingleObject(p, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(p, &code);
  ::CloseHandle(p);
  return code == kKillExitCode ? kKilled : static_cast<int>(code);
}

inline void killPeer(Peer p) {
  if (p) ::TerminateProcess(p, kKillExitCode);
}

// The number the system knows the peer by (the one in its writer marks).
inline long peerId(Peer p) { return p ? static_cast<long>(::GetProcessId(p)) : 0; }

// Ends this process at once: no destructor runs, nothing is closed.
[[noreturn]] inline void dieNow() {
  ::TerminateProcess(::GetCurrentProcess(), kKillExitCode);
  std::_Exit(int(kKillExitCode));
}
#else
using Peer = pid_t;

inline Peer startProgram(const std::string& role, const Args& args) {
  std::vector<std::string> all{"/proc/self/exe", "--peer", role};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

inline int waitPeer(Peer pid) {
  int st = 0;
  if (pid <= 0 || ::waitpid(pid, &st, 0) != pid) return kNotStarted;
  return WIFEXITED(st) ? WEXITSTATUS(st) : kKilled;
}

inline void killPeer(Peer pid) {
  if (pid > 0) ::kill(pid, SIGKILL);
}

inline long peerId(Peer pid) { return static_cast<long>(pid); }

[[noreturn]] inline void dieNow() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}
#endif

inline int runRole(RoleBody body, const Args& args) {
  try {
    return body(args);
  } catch (...) {
    return 1;
  }
}

class PeerRole {
 public:
  PeerRole(const char* name, RoleBody body) : name_(name), body_(body) { peerRoles()[name_] = body; }

  // A new copy of this program running the role.
  Peer start(const Args& args) const { return startProgram(name_, args); }

  // The role in a forked child where there is fork, else as start().
  Peer fork(const Args& args) const {
#ifdef _WIN32
    return start(args);
#else
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(runRole(body_, args));
    return pid;
#endif
  }

 private:
  std::string name_;
  RoleBody body_;
};

// main() of a test program with peers: `--peer ROLE ARGS...` runs the role
// (exit code 64 for a role it does not have), anything else the tests.
int peerMain(int argc, char** argv);

}  // namespace xbase_test
