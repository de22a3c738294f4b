#include "dbt.h"

#include <cstring>

#include "bytes.h"

namespace xbase {

namespace {
constexpr std::uint32_t kDbtBlock = 512;
constexpr std::uint64_t kMaxMemo = 256u << 20;  // a longer "memo" is damage
constexpr std::uint8_t kDbase4Mark[4] = {0xFF, 0xFF, 0x08, 0x00};
}  // namespace

Status DbtFile::open(const std::string& path, bool dbase4) {
  Status s = f_.open(path, File::Access::Read);
  if (!s.ok()) return s;
  s = f_.size(&size_);
  if (!s.ok()) return s;
  dbase4_ = dbase4;
  bs_ = kDbtBlock;
  if (size_ < kDbtBlock)
    return Status(Err::MemoDamaged, "Memo file is damaged: shorter than its 512-byte header", path,
                  static_cast<std::int64_t>(size_));
  if (dbase4) {
    std::uint8_t h[22];
    s = f_.readAt(0, h, sizeof h);
    if (!s.ok()) return s;
    const std::uint32_t bs = std::uint32_t(h[20]) | std::uint32_t(h[21]) << 8;
    if (bs != 0) bs_ = bs;
    if (bs_ < 16)
      return Status(Err::MemoDamaged, "Memo file is damaged: block size " + std::to_string(bs_), path, 20);
  }
  return Status::OK();
}

Status DbtFile::read(std::uint32_t block, std::string* out) const {
  out->clear();
  if (block == 0) return Status::OK();
  const std::uint64_t at = std::uint64_t(block) * bs_;
  auto damaged = [&](const std::string& what) {
    return Status(Err::MemoDamaged, "Memo is damaged: " + what, f_.path(), static_cast<std::int64_t>(at));
  };
  if (at < kDbtBlock || at >= size_) return damaged("block " + std::to_string(block) + " lies outside the memo file");
  if (dbase4_) {
    std::uint8_t h[8];
    Status s = f_.readAt(at, h, sizeof h);
    if (!s.ok()) return s;
    if (std::memcmp(h, kDbase4Mark, sizeof kDbase4Mark) != 0) return damaged("no memo starts at block " + std::to_string(block));
    const std::uint32_t len = rd32le(h + 4);
    if (len < 8 || at + len > size_) return damaged("its length runs past the end of the memo file");
    out->resize(len - 8);
    return out->empty() ? Status::OK() : f_.readAt(at + 8, out->data(), out->size());
  }
  // dBASE III: up to the end mark, a block at a time.
  std::string buf(kDbtBlock, '\0');
  for (std::uint64_t pos = at; pos < size_; pos += kDbtBlock) {
    std::size_t got = 0;
    Status s = f_.readSome(pos, buf.data(), buf.size(), &got);
    if (!s.ok()) return s;
    const void* end = std::memchr(buf.data(), 0x1A, got);
    if (end) {
      out->append(buf.data(), static_cast<const char*>(end) - buf.data());
      return Status::OK();
    }
    out->append(buf.data(), got);
    if (out->size() > kMaxMemo) return damaged("it has no end mark");
  }
  return Status::OK();  // the file ends the memo
}

}  // namespace xbase
