/*
 * Judges a table from its raw bytes and sorts what does not fit into damage and harmless oddities.
 * check() drives the work: readHeader fills one RawHeader, and the passes for header arithmetic,
 * deletion flags, memo pointers and index tags then take it as their description of the file,
 * before the table store is asked to open the table. Records are reached through forEachRecord,
 * which reads in chunks through a shared Reader, and memo block headers through a Window. A pass
 * that cannot go on returns early without stopping the passes after it.
 */
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "cdx.h"
#include "dbc.h"
#include "dbf.h"
#include "file.h"
#include "fspath.h"
#include "xbase/table.h"

namespace dbfcheck {
namespace fs = std::filesystem;
using xbase::Err;
using xbase::Status;
using xbase::rd16be;
using xbase::rd32be;
using xbase::rd32le;

namespace {

// A file read at offsets, so a check holds only what it is looking at rather
// than the whole table or memo file. An empty or unreadable file reads as
// nothing.
class Reader {
 public:
  // A failure is not reported from here: the file stays closed, ok() is false and read() gives 0
  // bytes. The regular-file test comes before the open so that a folder or device is not opened at
  // all.
  explicit Reader(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(xbase::fsPath(path), ec) || !file_.open(path, xbase::File::Access::Read).ok()) return;
    // An empty file is closed again and the size reset, so ok() is true only for a file that has
    // bytes, and size() is 0 whenever ok() is false.
    if (!file_.size(&size_).ok() || size_ == 0) {
      file_.close();
      size_ = 0;
    }
  }
  bool ok() const { return file_.isOpen(); }
  std::uint64_t size() const { return size_; }

  // Bytes read from `at`, fewer than `n` only at the end of the file or on
  // a read error.
  std::size_t read(std::uint64_t at, std::uint8_t* buf, std::size_t n) const {
    // A failed read gives 0, just like reading past the end, so callers need only compare the
    // count with what they asked for.
    std::size_t got = 0;
    if (!ok() || !file_.readSome(at, buf, n, &got).ok()) return 0;
    return got;
  }

 private:
  xbase::File file_;
  std::uint64_t size_ = 0;
};

// Hands `fn(index, record)` the first `count` records, a chunk at a time.
// Stops early when `fn` returns false or the file ends sooner than expected.
template <class Fn>
void forEachRecord(const Reader& dbf, const RawHeader& h, std::uint64_t count, Fn&& fn) {
  // A record length of 0 can come straight from a damaged header and would divide by zero two
  // lines below.
  if (!dbf.ok() || h.recordLength == 0 || count == 0) return;
  constexpr std::size_t kChunk = 512 * 1024;
  // With 100-byte records this is 5242 records and a buffer of 524200 bytes, so a chunk always
  // ends on a record boundary.
  const std::size_t perChunk = std::max<std::size_t>(1, kChunk / h.recordLength);
  std::vector<std::uint8_t> buf(perChunk * h.recordLength);
  for (std::uint64_t i = 0; i < count;) {
    // The smaller value is taken in 64 bits and narrowed afterwards, so a huge count cannot be cut
    // before the comparison.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, count - i));
    // The division drops a partial record at the end of the file. The offset is computed in 64
    // bits because the index is, which keeps tables beyond 4 GB from wrapping.
    std::size_t got =
        dbf.read(h.headerLength + i * h.recordLength, buf.data(), want * h.recordLength) / h.recordLength;
    // This inner loop is what advances `i`; the outer loop has no step of its own.
    for (std::size_t k = 0; k < got; ++k, ++i)
      if (!fn(i, buf.data() + k * h.recordLength)) return;
    // A short read means the end of the file or a read error. Without this return a read of 0
    // records would repeat forever.
    if (got < want) return;
  }
}

// The last stretch of a memo file read, so that memo block headers written
// one after another (the usual case) cost one read per few dozen memos,
// while scattered pointers still read only a page each.
class Window {
 public:
  // Only a reference to the Reader is kept, so the Reader must outlive the window.
  explicit Window(const Reader& f) : f_(f), buf_(kSize) {}
  // `n` bytes at `at`, or nullptr when the file has fewer.
  const std::uint8_t* get(std::uint64_t at, std::size_t n) {
    // A hit needs the whole range inside the last read. On a miss the read begins at `at` itself,
    // so rising offsets profit: headers 64 bytes apart give 64 hits and misses per 4096-byte read.
    // The returned pointer holds only until the next call, which may overwrite or reallocate the
    // buffer.
    if (at >= start_ && at + n <= start_ + len_) return buf_.data() + (at - start_);
    // The buffer grows for a request above 4096 bytes and does not shrink again.
    if (n > buf_.size()) buf_.resize(n);
    start_ = at;
    // The length is set even when the read falls short, so stale bytes beyond it cannot count as a
    // hit later.
    len_ = f_.read(at, buf_.data(), buf_.size());
    return len_ >= n ? buf_.data() : nullptr;
  }

 private:
  static constexpr std::size_t kSize = 4096;
  const Reader& f_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t start_ = 0;
  std::size_t len_ = 0;
};


// Text beyond 511 characters is cut. The arguments go to a C variadic function, so strings must be
// passed as c_str() and integers must match their format exactly.
std::string fmt(const char* f, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// Version bytes for which checkMemos reads the memo file; a table with memo fields and another
// version gets a note instead.
bool foxproMemos(std::uint8_t v) {
  return v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5 || v == 0xFB;
}

// Caps the findings of one kind so a badly damaged file gives a readable report.
class Capped {
 public:
  Capped(std::vector<std::string>* out, const char* what, int cap = 20)
      : out_(out), what_(what), cap_(cap) {}
  // The summary line is written when the object goes out of scope, so its place in the report
  // depends on where that scope ends. The vector must still exist then.
  ~Capped() {
    if (count_ > cap_) out_->push_back(fmt("... and %d more %s", count_ - cap_, what_));
  }
  // Counting goes on past the cap: 25 calls with a cap of 20 leave 20 lines and "... and 5 more".
  void add(std::string s) {
    if (++count_ <= cap_) out_->push_back(std::move(s));
  }

 private:
  std::vector<std::string>* out_;
  const char* what_;
  int cap_;
  int count_ = 0;
};

}  // namespace

// Rounds down, so a record cut off at the end is not counted: a 1000-byte file with a 296-byte
// header and 50-byte records has 704 / 50 = 14. A file that ends within its header has none, which
// also keeps the unsigned subtraction from wrapping.
std::uint64_t RawHeader::recordsPresent() const {
  if (recordLength == 0 || fileSize <= headerLength) return 0;
  return (fileSize - headerLength) / recordLength;
}

// The width decides as well as the type: 4 bytes hold a binary block number, 10 bytes hold decimal
// digits. walkMemos relies on this and reads every width other than 4 as ten digits. `i` must be a
// valid field index.
bool RawHeader::isMemoField(int i) const {
  char t = fields[i].type;
  return (t == 'M' || t == 'G' || t == 'P' || t == 'W') &&
         (fields[i].length == 4 || fields[i].length == 10);
}

std::string companion(const std::string& dbfPath, const std::string& ext) {
  const fs::path p = xbase::fsPath(dbfPath);
  // A bare file name has an empty parent path, which cannot be listed, so the current folder
  // stands in for it.
  const fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  const std::string want = xbase::pathText(p.stem()) + ext;
  auto lower = [](std::string s) {
    // The cast matters for bytes above 0x7F, since tolower is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::error_code ec;
  // The exact spelling wins and saves listing the folder. Only when it is absent are the names
  // compared without case, and of several that match the first in directory order is taken.
  if (fs::is_regular_file(dir / xbase::fsPath(want), ec)) return xbase::pathText(dir / xbase::fsPath(want));
  // The error-code forms are used throughout, so a folder that cannot be listed ends the loop and
  // counts as having no companion.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(xbase::pathText(it->path().filename())) == lower(want) && it->is_regular_file(ec))
      return xbase::pathText(it->path());
  }
  return {};
}

Status readHeader(const std::string& path, RawHeader* out) {
  *out = RawHeader{};
  out->path = path;
  std::error_code ec;
  const fs::file_status st = fs::status(xbase::fsPath(path), ec);
  // A missing file can show up as an error code or just as a status of not found, and both must
  // end as FileNotFound. not_a_directory covers a path that leads through a plain file.
  if (ec || !fs::exists(st)) {
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
      return Status(Err::FileNotFound, "File does not exist", path);
    return Status(Err::AccessDenied, "Cannot read the file: " + ec.message(), path);
  }
  if (fs::is_directory(st)) return Status(Err::NotATable, "Not a table: this is a folder", path);
  if (!fs::is_regular_file(st)) return Status(Err::NotATable, "Not a table: not a regular file", path);
  out->fileSize = static_cast<std::uint64_t>(fs::file_size(xbase::fsPath(path), ec));
  if (ec) return Status(Err::AccessDenied, "Cannot read the file: " + ec.message(), path);
  if (out->fileSize == 0) return Status(Err::NotATable, "Not a table: the file is empty", path);
  if (out->fileSize < 32)
    return Status(Err::NotATable,
                  fmt("Not a table: %llu bytes is shorter than a table header",
                      static_cast<unsigned long long>(out->fileSize)),
                  path);

  xbase::File file;
  Status opened = file.open(path, xbase::File::Access::Read);
  if (!opened.ok()) return Status(Err::AccessDenied, "Cannot open the file: " + opened.message(), path);
  // The buffer is limited to the scan size, so a large table costs no more memory than its header
  // needs, and a small one no more than its own size.
  std::vector<std::uint8_t> buf(std::min<std::uint64_t>(out->fileSize, xbase::kHeaderScanBytes));
  std::size_t got = 0;
  // The file may have shrunk since its size was taken, so the 32 bytes are checked again on what
  // was really read.
  if (!file.readSome(0, buf.data(), buf.size(), &got).ok() || got < 32)
    return Status(Err::IOError, "Cannot read the table header", path);
  buf.resize(got);

  xbase::HeaderScan scan;
  Status s = xbase::scanDbfHeader(buf.data(), buf.size(), out->fileSize, path, &scan);
  if (!s.ok()) return s;
  out->version = scan.version;
  // The stored byte counts from 1900, but some writers store only the last two digits. Results
  // before 1980 move up a century: 24 gives 1924 and then 2024, 99 stays 1999, and 124 gives 2024
  // directly.
  out->year = 1900 + scan.date[0];
  if (out->year < 1980) out->year += 100;
  out->month = scan.date[1];
  out->day = scan.date[2];
  out->recordCount = scan.recordCount;
  out->headerLength = scan.headerLength;
  out->recordLength = scan.recordLength;
  out->tableFlags = scan.flags;
  out->codePage = scan.codePage;
  out->terminated = scan.terminated;
  out->warnings = scan.warnings;
  out->backlink = scan.backlink;
  for (const xbase::HeaderScan::Field& sf : scan.fields) {
    RawField f;
    f.name = sf.name;
    f.type = sf.type;
    // The offset is kept as stored, even when it is wrong, because checkHeader compares it with
    // the running sum.
    f.offset = sf.offset;
    f.length = sf.width;
    f.decimals = sf.decimals;
    f.flags = sf.flags;
    out->fields.push_back(std::move(f));
  }
  return Status::OK();
}

xbase::RecordLayout layoutOf(const RawHeader& h, const std::string& memoPath) {
  xbase::RecordLayout l;
  // Byte 0 of a record is the deletion flag, so fields begin at 1: widths 10 and 8 give offsets 1
  // and 11. The offsets can run past recordLength when the header is damaged; walkMemos tests each
  // field for that, and checkIndex calls layoutConsistent first.
  std::uint32_t at = 1;
  for (const RawField& f : h.fields) {
    xbase::FieldDef d;
    d.name = f.name;
    d.type = static_cast<xbase::FieldType>(f.type);
    d.length = f.length;
    d.decimals = f.decimals;
    d.flags = f.flags;
    l.fields.push_back(d);
    l.offsets.push_back(at);
    at += f.length;
  }
  l.recordLength = h.recordLength;
  l.memoPath = memoPath;
  l.mapNullFlags();
  return l;
}

namespace {

void checkHeader(const RawHeader& h, Report* r) {
  std::uint64_t n = h.fields.size();
  // 32 bytes of fixed header, 32 for each descriptor and the closing byte: three fields need 129.
  // A Visual FoxPro header needs 263 more for the backlink, which makes 392.
  std::uint64_t minHeader = 32 + 32 * n + 1;
  if (!h.terminated)
    r->findings.push_back("header: the field descriptors are not closed by the 0x0D byte");
  if (h.headerLength < minHeader)
    r->findings.push_back(fmt("header: length %u is shorter than its %llu field descriptors need (%llu)",
                              h.headerLength, static_cast<unsigned long long>(n),
                              static_cast<unsigned long long>(minHeader)));
  else if ((h.version == 0x30 || h.version == 0x31 || h.version == 0x32) &&
           h.headerLength < minHeader + 263)
    r->notes.push_back("header: no room for the 263-byte backlink after the field descriptors");

  // Starts at 1 for the deletion flag, and is 64 bits wide so that many damaged widths cannot wrap
  // it.
  std::uint64_t sum = 1;
  // All offsets being 0 means the writer did not store them, and they are not compared. One that
  // is not 0 makes the stored offsets count for every field.
  bool offsetsStored = false;
  for (const RawField& f : h.fields) {
    if (f.offset != 0) offsetsStored = true;
  }
  for (const RawField& f : h.fields) {
    if (offsetsStored && (h.version == 0x30 || h.version == 0x31 || h.version == 0x32) &&
        f.offset != sum)
      r->findings.push_back(fmt("header: field %s says it starts at byte %u of the record, but the "
                                "fields before it end at %llu",
                                f.name.c_str(), f.offset, static_cast<unsigned long long>(sum)));
    // The sum follows the widths and not the stored offsets, so one wrong offset gives one finding
    // instead of one for each field behind it.
    sum += f.length;
  }
  if (sum != h.recordLength)
    r->findings.push_back(fmt("header: record length %u differs from the fields' total %llu",
                              h.recordLength, static_cast<unsigned long long>(sum)));
  if (h.month < 1 || h.month > 12 || h.day < 1 || h.day > 31)
    r->notes.push_back(fmt("header: last-update date %d-%02d-%02d is not a date", h.year, h.month, h.day));

  // With the header itself cut off, there is no record area to measure.
  if (h.headerLength > h.fileSize) {
    r->findings.push_back(fmt("file: ends at byte %llu, inside its %u-byte header (truncated)",
                              static_cast<unsigned long long>(h.fileSize), h.headerLength));
    return;
  }
  if (h.recordLength == 0) return;
  // The cast makes the product 64 bits wide; a large count times the record length would overflow
  // 32 bits.
  std::uint64_t need = h.headerLength + static_cast<std::uint64_t>(h.recordCount) * h.recordLength;
  if (h.fileSize < need) {
    r->findings.push_back(fmt(
        "file: header says %u records (%llu bytes) but the file has %llu bytes, room for %llu "
        "whole records: the file is truncated or its record count is too large",
        h.recordCount, static_cast<unsigned long long>(need),
        static_cast<unsigned long long>(h.fileSize),
        static_cast<unsigned long long>(h.recordsPresent())));
  } else {
    // One byte after the last record is accepted, as tables usually end in a 0x1A mark. With
    // 50-byte records, 101 extra bytes mean (101 - 1) / 50 = 2 uncounted records, a finding, while
    // 30 extra bytes are only noted as stray.
    std::uint64_t extra = h.fileSize - need;
    if (extra >= h.recordLength && extra > 1)
      r->findings.push_back(fmt("file: holds %llu more whole records than the header's count of %u",
                                static_cast<unsigned long long>((extra - 1) / h.recordLength),
                                h.recordCount));
    else if (extra > 1)
      r->notes.push_back(fmt("file: %llu stray bytes after the last record",
                             static_cast<unsigned long long>(extra)));
  }
}

void checkFlags(const RawHeader& h, const Reader& dbf, Report* r) {
  // Limited to records that the header counts and the file really holds, so a truncated table is
  // reported once by checkHeader and not again for each lost record.
  std::uint64_t present = std::min<std::uint64_t>(h.recordCount, h.recordsPresent());
  Capped bad(&r->findings, "records with a bad deletion flag");
  forEachRecord(dbf, h, present, [&](std::uint64_t i, const std::uint8_t* rec) {
    if (rec[0] != ' ' && rec[0] != '*')
      bad.add(fmt("record %llu: deletion flag is 0x%02X, neither blank nor '*'",
                  static_cast<unsigned long long>(i + 1), rec[0]));
    return true;
  });
}

// `file` must be declared before `window`, because members are built in that order and the window
// keeps a reference to it. For the same reason the struct is handed around by reference.
// checkMemos fills in the numbers before the first walkMemos call, which divides by blockSize.
struct MemoFile {
  explicit MemoFile(const std::string& path) : file(path), window(file) {}
  Reader file;
  Window window;
  std::uint32_t nextFree = 0;
  std::uint32_t blockSize = 0;
  // firstBlock is the first block clear of the 512-byte memo header, and fileBlocks counts a
  // partly filled last block as a whole one.
  std::uint64_t firstBlock = 0, fileBlocks = 0;
};

// Walks every memo pointer of the table. Damage goes to `bad` (when given);
// each pointer to a sound memo block header goes to use(recno, field, first,
// end) with its block range [first, end). Only blocks for which want(block)
// holds have their header read, so a second walk looking for a few blocks
// reads little of the memo file.
template <class Want, class Use>
void walkMemos(const RawHeader& h, const Reader& dbf, const std::vector<int>& memoFields,
               const xbase::RecordLayout& layout, MemoFile& m, Capped* bad, Want&& want, Use&& use) {
  auto report = [&](std::string s) {
    if (bad) bad->add(std::move(s));
  };
  std::uint64_t present = std::min<std::uint64_t>(h.recordCount, h.recordsPresent());
  const std::uint64_t fptSize = m.file.size();
  forEachRecord(dbf, h, present, [&](std::uint64_t i, const std::uint8_t* rec) {
    auto recno = static_cast<std::uint32_t>(i + 1);
    for (int f : memoFields) {
      // A damaged header can place a field beyond the record, and reading it would run into the
      // next record or past the buffer.
      if (layout.offsets[f] + h.fields[f].length > h.recordLength) continue;
      const std::uint8_t* p = rec + layout.offsets[f];
      std::uint64_t block = 0;
      if (h.fields[f].length == 4) {
        block = rd32le(p);
      } else {
        // Ten-digit pointers are padded with blanks, which are skipped: eight blanks and "42" give
        // 42, and ten blanks give 0, which means no memo.
        bool digits = true;
        for (int k = 0; k < 10; ++k) {
          if (p[k] >= '0' && p[k] <= '9') block = block * 10 + (p[k] - '0');
          else if (p[k] != ' ') digits = false;
        }
        if (!digits) {
          report(fmt("record %u field %s: memo pointer is not a number", recno, h.fields[f].name.c_str()));
          continue;
        }
      }
      if (block == 0) continue;
      const char* name = h.fields[f].name.c_str();
      if (block < m.firstBlock) {
        report(fmt("record %u field %s: memo block %llu lies inside the memo header", recno, name,
                   static_cast<unsigned long long>(block)));
        continue;
      }
      // Asked before the memo file is touched, so a caller that refuses every block walks the
      // pointers without any memo reads.
      if (!want(block)) continue;
      std::uint64_t at = block * m.blockSize;
      // The size test comes first, so the window is asked only for headers inside the file. It can
      // still give nullptr on a read error, which is reported the same way.
      const std::uint8_t* head = at + 8 > fptSize ? nullptr : m.window.get(at, 8);
      if (!head) {
        report(fmt("record %u field %s: memo block %llu is past the end of the memo file (%llu blocks)",
                   recno, name, static_cast<unsigned long long>(block),
                   static_cast<unsigned long long>(m.fileBlocks)));
        continue;
      }
      // Memo block headers are big-endian, unlike the little-endian 4-byte pointers in the table.
      std::uint32_t type = rd32be(head);
      std::uint32_t length = rd32be(head + 4);
      if (type > 2) {
        report(fmt("record %u field %s: memo block %llu has type %u, not a memo block header", recno,
                   name, static_cast<unsigned long long>(block), type));
        continue;
      }
      // The sum is 64 bits wide, so a damaged length near 4 GB is caught here rather than wrapping
      // round to a small value.
      if (at + 8 + length > fptSize) {
        report(fmt("record %u field %s: memo at block %llu says %u bytes, running past the end of "
                   "the memo file",
                   recno, name, static_cast<unsigned long long>(block), length));
        continue;
      }
      // The memo is still readable, so it goes on to `use` as well. When the next free block lies
      // inside the memo header, checkMemos has already said so, and the second test keeps every
      // memo from being reported for it.
      if (block >= m.nextFree && m.nextFree >= m.firstBlock)
        report(fmt("record %u field %s: memo block %llu is at or after the next free block %u, so a "
                   "new memo would overwrite it",
                   recno, name, static_cast<unsigned long long>(block), m.nextFree));
      // Rounds up and includes the 8-byte header: 100 bytes of text in 64-byte blocks take (108 +
      // 63) / 64 = 2 blocks, so a memo at block 10 has the range [10, 12). An empty memo still
      // takes one block.
      std::uint64_t blocks = (8 + static_cast<std::uint64_t>(length) + m.blockSize - 1) / m.blockSize;
      use(recno, f, block, block + blocks);
    }
    return true;
  });
}

// A memo's block range as one sortable value. Ranges of a memo file under
// 2^32 blocks (every file with 4-byte pointers) pack into 8 bytes, which
// keeps millions of memos cheap; larger files take 16.
struct Range64 {
  std::uint64_t v;
  // The first block sits in the high half, so comparing the values orders by first block and then
  // by end. `end` must fit in 32 bits or it would spill into the first block; it never exceeds
  // fileBlocks, which checkMemos tests.
  Range64(std::uint64_t first, std::uint64_t end) : v(first << 32 | end) {}
  std::uint64_t first() const { return v >> 32; }
  std::uint64_t end() const { return v & 0xFFFFFFFFu; }
  auto operator<=>(const Range64&) const = default;
};
// Offers the same calls as Range64. The default comparison goes by `f` and then `e`, which depends
// on their order of declaration.
struct Range128 {
  std::uint64_t f, e;
  Range128(std::uint64_t first, std::uint64_t end) : f(first), e(end) {}
  std::uint64_t first() const { return f; }
  std::uint64_t end() const { return e; }
  auto operator<=>(const Range128&) const = default;
};

// Memos whose block ranges overlap the next one in block order. The ranges
// alone find them; a second walk names the records, the k-th of several
// equal ranges being the k-th met in record order.
template <class R>
void checkShared(const RawHeader& h, const Reader& dbf, const std::vector<int>& memoFields,
                 const xbase::RecordLayout& layout, MemoFile& m, std::vector<R> ranges, Report* r) {
  constexpr int kCap = 20;
  std::sort(ranges.begin(), ranges.end());
  struct Who {
    R range;
    // How many equal ranges come before this one in sorted order; it tells apart memos that share
    // exactly the same blocks.
    std::uint64_t rank;
    std::uint32_t recno = 0;
    int field = 0;
  };
  std::vector<Who> who;  // the two memos of each named pair
  std::uint64_t overlaps = 0;
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    // Ranges exclude their end, so [10, 12) and [12, 13) only touch, while [10, 12) and [11, 13)
    // overlap.
    if (ranges[i].first() >= ranges[i - 1].end()) continue;
    // Overlaps past the cap are still counted for the summary line, but no memos are stored for
    // them.
    if (++overlaps > kCap) continue;
    for (std::size_t k : {i - 1, i}) {
      // Finds the first range equal to this one. In the sorted list A, B, B the last B has k = 2
      // and low at 1, so its rank is 1.
      auto low = std::lower_bound(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(k), ranges[k]);
      who.push_back({ranges[k], static_cast<std::uint64_t>(ranges.begin() + static_cast<std::ptrdiff_t>(k) - low)});
    }
  }
  if (overlaps == 0) return;
  // From here on the copies in `who` are enough, and the large array is released before the second
  // walk.
  ranges.clear();
  ranges.shrink_to_fit();

  std::vector<std::uint64_t> blocks;
  for (const Who& w : who) blocks.push_back(w.range.first());
  std::sort(blocks.begin(), blocks.end());
  std::vector<std::pair<R, std::uint64_t>> seen;  // range, times met so far
  walkMemos(
      h, dbf, memoFields, layout, m, nullptr,
      [&](std::uint64_t block) { return std::binary_search(blocks.begin(), blocks.end(), block); },
      [&](std::uint32_t recno, int field, std::uint64_t first, std::uint64_t end) {
        R range(first, end);
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == range; });
        if (it == seen.end()) it = seen.insert(seen.end(), {range, 0});
        // The rank is compared before the count goes up, so the first range met has rank 0. The
        // loop does not stop at a match, because with three memos in a row the middle one belongs
        // to two pairs.
        for (Who& w : who)
          if (w.range == range && w.rank == it->second) {
            w.recno = recno;
            w.field = field;
          }
        ++it->second;
      });

  Capped shared(&r->findings, "shared memo blocks", kCap);
  for (std::uint64_t n = 0; n < overlaps; ++n) {
    // Only the first kCap pairs are in `who`, so indexing it further would run past its end. The
    // empty string is never printed; it only raises the count.
    if (n >= kCap) {
      shared.add({});
      continue;
    }
    const Who& a = who[2 * n];
    const Who& b = who[2 * n + 1];
    shared.add(fmt("memo: record %u field %s and record %u field %s use the same memo blocks "
                   "(from block %llu)",
                   a.recno, h.fields[a.field].name.c_str(), b.recno, h.fields[b.field].name.c_str(),
                   static_cast<unsigned long long>(b.range.first())));
  }
}

void checkMemos(const RawHeader& h, const Reader& dbf, const std::string& fptPath, Report* r) {
  std::vector<int> memoFields;
  for (int i = 0; i < static_cast<int>(h.fields.size()); ++i)
    if (h.isMemoField(i)) memoFields.push_back(i);
  if (memoFields.empty()) {
    if (h.tableFlags & 0x02) r->notes.push_back("header: memo flag set but the table has no memo fields");
    return;
  }
  if (!foxproMemos(h.version)) {
    r->notes.push_back("memo: a dBase-style memo file, not checked");
    return;
  }
  if (!(h.tableFlags & 0x02)) r->notes.push_back("header: memo fields present but the memo flag is not set");
  if (fptPath.empty()) {
    r->findings.push_back("memo: the table has memo fields but its .fpt file is missing");
    return;
  }
  MemoFile m(fptPath);
  std::uint8_t head[8];
  // A file that could not be opened has size 0 and ends here too.
  if (m.file.size() < 512 || m.file.read(0, head, sizeof head) < sizeof head) {
    r->findings.push_back(fmt("memo: %s is %llu bytes, shorter than the 512-byte memo header",
                              xbase::pathText(xbase::fsPath(fptPath).filename()).c_str(),
                              static_cast<unsigned long long>(m.file.size())));
    return;
  }
  m.nextFree = rd32be(head);
  m.blockSize = rd16be(head + 6);
  // Must come before the divisions by the block size below.
  if (m.blockSize == 0) {
    r->findings.push_back("memo: block size is 0");
    return;
  }
  // Rounded up: 64-byte blocks give 8, 512-byte blocks give 1, and so do larger ones.
  m.firstBlock = (512 + m.blockSize - 1) / m.blockSize;
  m.fileBlocks = (m.file.size() + m.blockSize - 1) / m.blockSize;
  // The next free block may equal the number of blocks in the file or be one more. With 100
  // blocks, 100 and 101 pass, 102 would leave a gap, and 99 would let a new memo overwrite the
  // last block.
  if (m.nextFree < m.firstBlock)
    r->findings.push_back(fmt("memo: next free block %u lies inside the memo header", m.nextFree));
  else if (m.nextFree > m.fileBlocks + 1)
    r->findings.push_back(fmt("memo: next free block %u is past the end of the file (%llu blocks): "
                              "a new memo would be written %llu bytes into the file",
                              m.nextFree, static_cast<unsigned long long>(m.fileBlocks),
                              static_cast<unsigned long long>(m.nextFree) * m.blockSize));
  else if (m.nextFree < m.fileBlocks)
    r->findings.push_back(fmt("memo: the file holds %llu blocks past its next free block %u: a new "
                              "memo would be written over them",
                              static_cast<unsigned long long>(m.fileBlocks - m.nextFree), m.nextFree));

  // The memo problems' "... and N more" line comes after the shared blocks'.
  Capped bad(&r->findings, "memo problems");
  xbase::RecordLayout layout = layoutOf(h, fptPath);
  auto all = [](std::uint64_t) { return true; };
  // Counting the pointers first (no memo file reads) sizes the ranges once:
  // growing them would briefly hold one and a half times as much.
  std::size_t pointers = 0;
  // Refusing every block makes this walk only count. The result can be too high, since damaged
  // pointers are counted as well, but it only sizes the reservation.
  walkMemos(
      h, dbf, memoFields, layout, m, nullptr, [&](std::uint64_t) { return ++pointers, false; },
      [](std::uint32_t, int, std::uint64_t, std::uint64_t) {});
  if (m.fileBlocks < (std::uint64_t{1} << 32)) {
    std::vector<Range64> ranges;
    ranges.reserve(pointers);
    walkMemos(h, dbf, memoFields, layout, m, &bad, all,
              [&](std::uint32_t, int, std::uint64_t first, std::uint64_t end) { ranges.emplace_back(first, end); });
    // Moved and not copied, so that checkShared can really free the memory before its second walk.
    checkShared(h, dbf, memoFields, layout, m, std::move(ranges), r);
  } else {
    std::vector<Range128> ranges;
    ranges.reserve(pointers);
    walkMemos(h, dbf, memoFields, layout, m, &bad, all,
              [&](std::uint32_t, int, std::uint64_t first, std::uint64_t end) { ranges.emplace_back(first, end); });
    checkShared(h, dbf, memoFields, layout, m, std::move(ranges), r);
  }
}

// Index keys are computed from the fields of each record, so the widths plus the deletion flag
// must add up exactly before the offsets can be used for that.
bool layoutConsistent(const RawHeader& h) {
  std::uint64_t sum = 1;
  for (const RawField& f : h.fields) sum += f.length;
  return sum == h.recordLength && h.headerLength <= h.fileSize;
}

void checkIndex(const RawHeader& h, const Reader& dbf, const std::string& fptPath,
                const std::string& cdxPath, Report* r) {
  bool structural = (h.tableFlags & 0x01) != 0;
  if (cdxPath.empty()) {
    if (structural)
      r->findings.push_back("index: the table says it has a structural index but its .cdx file is missing");
    return;
  }
  if (!structural) r->notes.push_back("index: a .cdx file is present but the table does not mark it as structural");
  if (!layoutConsistent(h)) {
    r->findings.push_back("index: not checked, the record layout in the header is inconsistent");
    return;
  }
  xbase::RecordLayout layout = layoutOf(h, fptPath);
  if (!h.backlink.empty()) {
    // Tags of a container's table use its long field names.
    std::string dbc;
    Status cs = xbase::containerNames(h.path, h.backlink, layout, &layout.longNames, &dbc);
    if (!cs.ok()) {
      // Names filled in before the failure are dropped, so the tags are checked either with the
      // full set of long names or with none.
      layout.longNames.clear();
      r->notes.push_back("index: long field names unknown: " + cs.toString());
    }
  }
  std::unique_ptr<xbase::CompoundIndex> index;
  Status s = xbase::CompoundIndex::open(cdxPath, layout, xbase::OpenMode::ReadOnly, &index);
  if (!s.ok()) {
    r->findings.push_back("index: cannot be opened: " + s.toString());
    return;
  }
  std::uint64_t present = std::min<std::uint64_t>(h.recordCount, h.recordsPresent());
  // Adapts forEachRecord to the walker that verify expects. Record numbers start at 1, and the
  // first failed visit stops the walk and becomes its result.
  xbase::RecordWalker walker =
      [&](const std::function<Status(std::uint32_t, const std::uint8_t*)>& visit) -> Status {
    Status v = Status::OK();
    forEachRecord(dbf, h, present, [&](std::uint64_t i, const std::uint8_t* rec) {
      v = visit(static_cast<std::uint32_t>(i + 1), rec);
      return v.ok();
    });
    return v;
  };
  std::vector<std::string> found;
  s = index->verify(walker, &found);
  // One damaged node can make every record of a tag a finding: keep the
  // first few of each tag.
  std::map<std::string, int> perTag;
  for (std::string& f : found) {
    // The text before the colon is the key, so "tag NAME: ..." counts under "tag NAME". Findings
    // without that prefix share the empty key, and with it a single limit of ten.
    std::string tag = f.compare(0, 4, "tag ") == 0 ? f.substr(0, f.find(':')) : std::string();
    if (++perTag[tag] <= 10) r->findings.push_back("index: " + f);
  }
  for (const auto& [tag, n] : perTag) {
    if (n > 10)
      r->findings.push_back(fmt("index: ... and %d more problems in %s", n - 10,
                                tag.empty() ? "the index" : tag.c_str()));
  }
  // A verify that failed without listing anything would otherwise leave no trace in the report.
  if (!s.ok() && found.empty()) r->findings.push_back("index: " + s.toString());
}

}  // namespace

// Lines are appended to `report`, which is not cleared first.
Status check(const std::string& path, Report* report) {
  RawHeader h;
  Status s = readHeader(path, &h);
  if (!s.ok()) return s;
  Reader dbf(path);
  for (const std::string& w : h.warnings) report->notes.push_back("header: " + w);
  checkHeader(h, report);
  checkFlags(h, dbf, report);
  std::string fpt = companion(path, ".fpt");
  std::string cdx = companion(path, ".cdx");
  checkMemos(h, dbf, fpt, report);
  checkIndex(h, dbf, fpt, cdx, report);

  // The store's refusal is a finding and not a failure of the check, so the status returned is
  // still OK. It comes last, after the raw passes have listed what they found.
  std::unique_ptr<xbase::Table> table;
  s = xbase::Table::open(path, xbase::OpenMode::ReadOnly, &table);
  if (!s.ok()) report->findings.push_back("table store: refuses to open it: " + s.toString());
  else if (table->interruptedChange())
    report->findings.push_back(
        "table: a change was cut short (a process ended while writing it); the next open for "
        "writing repairs it");
  return Status::OK();
}

}  // namespace dbfcheck
