// Internal: the file layer's counts of system calls, syncs, refused locks
// and changes (fileCalls, fileSyncs, lockRefusals, fileChanges in file.h), kept once in
// file_common.cpp for the POSIX and the Windows layer.
#pragma once

#include <atomic>
#include <cstdint>

namespace xbase::counts {
extern std::atomic<std::uint64_t> calls, syncs, refusals, changes;
inline void call() { calls.fetch_add(1, std::memory_order_relaxed); }
inline void sync() { syncs.fetch_add(1, std::memory_order_relaxed); }
inline void refusal() { refusals.fetch_add(1, std::memory_order_relaxed); }
inline void change() { changes.fetch_add(1, std::memory_order_relaxed); }
}  // namespace xbase::counts
