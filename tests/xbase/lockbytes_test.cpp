// The lock bytes other xBase engines look at: the ones documented for
// FoxPro-family tables, and held where another process can see them.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "cdx.h"
#include "table_impl.h"
#include "testdir.h"

using namespace xbase;
using namespace xbase_test;

namespace {

// Whether another open file description (Windows: another handle) would be
// refused a write lock on [start, start + len) of `path`.
bool lockedByOthers(const std::string& path, std::uint64_t start, std::uint64_t len) {
#ifdef _WIN32
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(start & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(start >> 32);
  const DWORD lo = static_cast<DWORD>(len & 0xFFFFFFFFu), hi = static_cast<DWORD>(len >> 32);
  const bool got = ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, lo, hi, &o);
  if (got) ::UnlockFileEx(h, 0, lo, hi, &o);
  ::CloseHandle(h);
  return !got;
#else
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return locked;
#endif
}

TEST(LockBytes, AreTheDocumentedOnes) {
  EXPECT_EQ(kHeaderLockByte, 0x7FFFFFFEull);
  EXPECT_EQ(kOpenModeByte, 0x7FFFFFFFull);
  EXPECT_EQ(recordLockByte(1), 0x7FFFFFFDull);
  EXPECT_EQ(recordLockByte(1000), 0x7FFFFFFEull - 1000);
  EXPECT_EQ(cdxfmt::kLockByte, 0x7FFFFFFEull);

  TempDir dir;
  const std::string p = dir.file("locks.dbf");
  ASSERT_TRUE(Table::create(p, {{"NAME", FieldType::Character, 10}}, {{"NAME", "NAME", "", false}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::open(p, OpenMode::Shared, &t).ok());
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->unlockAll().ok());
  }
  EXPECT_TRUE(lockedByOthers(p, 0x7FFFFFFF, 1)) << "a shared open holds the open-mode byte";
  EXPECT_FALSE(lockedByOthers(p, 0x7FFFFFFE - 3, 1));
  ASSERT_TRUE(t->lockRecord(3).ok());
  EXPECT_TRUE(lockedByOthers(p, 0x7FFFFFFE - 3, 1));
  EXPECT_FALSE(lockedByOthers(p, 0x7FFFFFFE - 2, 1));
  EXPECT_FALSE(lockedByOthers(p, 0x7FFFFFFE, 1)) << "the header lock is only held while appending";
  ASSERT_TRUE(t->unlockAll().ok());
  ASSERT_TRUE(t->lockTable().ok());
  EXPECT_TRUE(lockedByOthers(p, 0x7FFFFFFE - 0x3FFFFFFF, 1));
  EXPECT_TRUE(lockedByOthers(p, 0x7FFFFFFE - 1, 1));
  EXPECT_FALSE(lockedByOthers(p, 0x7FFFFFFE, 1));
  ASSERT_TRUE(t->unlockAll().ok());
  EXPECT_FALSE(lockedByOthers(p, 0x7FFFFFFE - 1, 1));
}

}  // namespace
