#include "fspath.h"
#include "xbase/tablecopy.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cdx.h"
#include "dbf.h"
#include "file.h"
#include "layout.h"
#include "sys.h"
#include "table_impl.h"

namespace xbase {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 1u << 20;

// Copies n bytes from `in` at inAt to `out` at outAt: in the kernel while it
// can, by reads and writes once it says it cannot.
Status copyRange(const File& in, File& out, std::uint64_t inAt, std::uint64_t outAt, std::uint64_t n) {
  Status s = copyInKernel(in, out, &inAt, &outAt, &n);
  if (!s.ok()) return s;
  std::unique_ptr<char[]> buf;
  while (n > 0) {
    if (!buf) buf.reset(new char[kBlock]);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, kBlock));
    std::size_t got = 0;
    s = in.readSome(inAt, buf.get(), want, &got);
    if (!s.ok()) return s;
    if (got == 0) return Status(Err::IOError, "File changed while it was copied", in.path());
    s = out.writeAt(outAt, buf.get(), got);
    if (!s.ok()) return s;
    inAt += got;
    outAt += got;
    n -= got;
  }
  return Status::OK();
}

void startWriteback(const File& f, const CopyOptions& options) {
  if (options.startWriteback) xbase::startWriteback(f);
}

void startWriteback(const std::string& path, const CopyOptions& options) {
  if (!options.startWriteback) return;
  File f;
  if (f.open(path, File::Access::Read).ok()) startWriteback(f, options);
}

// `path` with its extension replaced by `ext` (".fpt"), in the letter case
// of the extension it has.
std::string withExtension(const std::string& path, std::string ext) {
  fs::path p = fsPath(path);
  const std::string e = pathText(p.extension());
  const bool upper = e.size() > 1 && std::all_of(e.begin() + 1, e.end(), [](char c) {
    return !std::isalpha(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c));
  });
  if (upper)
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  p.replace_extension(fsPath(ext));
  return pathText(p);
}

// The companion of a source table, found without regard to case; "" when
// there is none.
std::string sourceCompanion(const std::string& dbf, const char* ext) {
  std::error_code ec;
  const std::string p = resolveCaseInsensitive(withExtension(dbf, ext));
  return fs::is_regular_file(fsPath(p), ec) ? p : std::string();
}

// True when `expr` holds `name` as a whole word (without case): the
// expression may read the field. A word inside a quoted text counts too,
// which only means a tag is built again that did not need it.
bool mentions(const std::string& expr, std::string_view name) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Compares whole runs of letters, digits and underscores: "UPPER(name)" mentions name, "name2"
  // does not. An empty expression mentions nothing.
  for (std::size_t i = 0; i < expr.size();) {
    if (!word(expr[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < expr.size() && word(expr[j])) ++j;
    if (j - i == name.size() &&
        std::equal(name.begin(), name.end(), expr.begin() + static_cast<std::ptrdiff_t>(i), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return true;
    i = j;
  }
  return false;
}

// True when `expr` reads no record bytes but those of `field`: its words
// are the field and functions of one text only. Then every record that
// holds the same field gives the same key.
bool readsOnly(const std::string& expr, std::string_view field) {
  // A function missing from this list sends its tag to the full walk, which is slower but still
  // right. Add only functions whose result depends on nothing but their arguments.
  static const char* const kPure[] = {"UPPER", "LOWER", "ALLTRIM", "TRIM", "RTRIM", "LTRIM",
                                      "PADR",  "PADL",  "LEFT",    "RIGHT", "SUBSTR"};
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
  };
  for (std::size_t i = 0; i < expr.size();) {
    const char c = expr[i];
    if (c == '"' || c == '\'' || c == '[') return false;  // texts: left to the full walk
    if (!word(c)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < expr.size() && word(expr[j])) ++j;
    const std::string_view w(expr.data() + i, j - i);
    // Plain numbers are constants and pass: LEFT(name,10) reads only name, while
    // LEFT(name,10)+city fails at city. An empty expression passes too, so a tag without a FOR
    // condition is not held back by it.
    const bool number =
        std::all_of(w.begin(), w.end(), [](char d) { return std::isdigit(static_cast<unsigned char>(d)); });
    if (!number && !same(w, field) &&
        std::none_of(std::begin(kPure), std::end(kPure), [&](const char* f) { return same(w, f); }))
      return false;
    i = j;
  }
  return true;
}

}  // namespace

Status copyFile(const std::string& from, const std::string& to, const CopyOptions& options) {
  File in;
  Status s = in.open(from, File::Access::Read);
  if (!s.ok()) return s;
  std::uint64_t size = 0;
  s = in.size(&size);
  if (!s.ok()) return s;
  File out;
  s = out.open(to, File::Access::CreateNew);
  if (s.ok()) s = copyRange(in, out, 0, 0, size);
  std::uint64_t after = 0;
  if (s.ok()) s = in.size(&after);
  // Copying `size` bytes would not notice a source that grew meanwhile, so the size is taken again
  // and compared.
  if (s.ok() && after != size) s = Status(Err::IOError, "File changed while it was copied", from);
  if (s.ok()) startWriteback(out, options);
  return s;
}

Status copyTableSettingField(const std::string& fromDbf, const std::string& toDbf, std::string_view field,
                             const Value& value, const CopyOptions& options) {
  File in;
  Status s = in.open(fromDbf, File::Access::Read);
  if (!s.ok()) return s;
  DbfHeader hdr;
  s = readDbfHeader(in, &hdr);
  if (!s.ok()) return s;
  RecordLayout& layout = hdr.layout;
  const int fi = layout.find(field);
  if (fi < 0) return Status(Err::FieldNotFound, "Variable " + std::string(field) + " is not found", fromDbf);
  const auto fu = static_cast<std::size_t>(fi);
  // The loop below overwrites only the field's own bytes and its null bit, so a field with data in
  // a memo or with a further state bit cannot be set this way.
  if (isMemoField(layout.fields[fu]) || (fu < layout.varBit.size() && layout.varBit[fu] >= 0))
    return Status(Err::InvalidArgument, "Field " + std::string(field) + " has no fixed width", fromDbf);
  // The field's bytes as every record gets them.
  std::vector<std::uint8_t> proto = blankRecord(layout);
  // Encoded once, before the target is created, so a value that does not fit the field fails
  // without leaving a file.
  s = encodeField(layout, fi, value, proto.data());
  if (!s.ok()) return s;
  const std::uint32_t at = layout.offsets[fu];
  const std::uint32_t width = layout.fields[fu].length;
  const bool nullable = fu < layout.nullBit.size() && layout.nullBit[fu] >= 0;

  File out;
  s = out.open(toDbf, File::Access::CreateNew);
  if (!s.ok()) return s;
  std::vector<std::uint8_t> head(hdr.headerLength);
  s = in.readAt(0, head.data(), head.size());
  if (!s.ok()) return s;
  // Bytes 1 to 3 of a DBF header hold the date of the last update; the rest of the header is
  // carried over unchanged.
  headerDate(head.data() + 1);
  s = out.writeAt(0, head.data(), head.size());
  if (!s.ok()) return s;
  const std::uint16_t rl = layout.recordLength;
  // Whole records per pass, so no field is split between two buffers. With records of 100 bytes
  // this is 1048576 / 100 = 10485, and 25000 records take passes of 10485, 10485 and 4030.
  const std::uint32_t per = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kBlock / rl));
  std::vector<std::uint8_t> buf(std::size_t(per) * rl);
  for (std::uint32_t done = 0; done < hdr.recordCount;) {
    const std::uint32_t k = std::min(per, hdr.recordCount - done);
    // Widened before multiplying, since the product can exceed 32 bits. The header keeps its
    // length, so one offset serves both files.
    const std::uint64_t off = hdr.headerLength + std::uint64_t(done) * rl;
    const std::size_t n = std::size_t(k) * rl;
    s = in.readAt(off, buf.data(), n);
    if (!s.ok()) return s;
    for (std::uint8_t* r = buf.data(); r < buf.data() + n; r += rl) {
      std::memcpy(r + at, proto.data() + at, width);
      // The null bit lies outside the bytes just copied; left set, the record would still read as
      // null despite its new value.
      if (nullable) layout.setNull(fi, r, false);
    }
    s = out.writeAt(off, buf.data(), n);
    if (!s.ok()) return s;
    done += k;
  }
  // The end follows from the record count, not from the source's size: a header of 296 bytes and 3
  // records of 100 put the mark at 596.
  const std::uint64_t end = hdr.headerLength + std::uint64_t(hdr.recordCount) * rl;
  const std::uint8_t eof = kEofMark;
  s = out.writeAt(end, &eof, 1);
  if (!s.ok()) return s;
  startWriteback(out, options);

  for (const char* ext : {".fpt", ".dbt"}) {
    const std::string memo = sourceCompanion(fromDbf, ext);
    if (memo.empty()) continue;
    const std::string to = withExtension(toDbf, ext);
    // Memo files are copied whole, so the block numbers in the copied records stay valid.
    s = copyFile(memo, to, options);
    if (!s.ok()) return s;
    if (std::string(ext) == ".fpt") layout.memoPath = to;
  }

  const std::string cdx = sourceCompanion(fromDbf, ".cdx");
  if (cdx.empty()) return Status::OK();
  const std::string toCdx = withExtension(toDbf, ".cdx");
  // The caller's options are held back here because tags may still be rewritten; write-back is
  // started once the index is finished.
  s = copyFile(cdx, toCdx, {});
  if (!s.ok()) return s;
  std::unique_ptr<CompoundIndex> index;
  s = CompoundIndex::open(toCdx, layout, OpenMode::Exclusive, &index);
  if (!s.ok()) return s;
  // Tags that read nothing but the field get one key for every record;
  // others that name it are built from the records of the copy.
  std::vector<std::string> constant, walked;
  // Record numbers and all other fields are the same in the copy, so a tag that names the field in
  // neither expression needs no work.
  for (const TagDef& t : index->tags()) {
    if (!mentions(t.expression, field) && !mentions(t.forExpr, field)) continue;
    (readsOnly(t.expression, field) && readsOnly(t.forExpr, field) ? constant : walked).push_back(t.name);
  }
  if (!constant.empty()) {
    // The sample record must match the records written above, null bit included, or its key would
    // differ from theirs.
    if (nullable) layout.setNull(fi, proto.data(), false);
    s = index->rebuildTagsInPlace(constant, proto.data(), hdr.recordCount);
    if (!s.ok()) return s;
  }
  if (!walked.empty()) {
    // Reads the records from the copy, which already hold the new value; the source would give the
    // old keys.
    const RecordWalker records = [&](const RawCallback& cb) {
      return walkDbfFile(out, hdr.headerLength, rl, 1, hdr.recordCount, cb);
    };
    s = index->rebuildTagsInPlace(walked, records);
    if (!s.ok()) return s;
  }
  // The index is let go before its file is opened again by path.
  index.reset();
  startWriteback(toCdx, options);
  return Status::OK();
}

Status syncFiles(const std::vector<std::string>& paths) {
  Status first;
  for (const std::string& p : paths) {
    Status s = sys::syncPath(p);
    if (first.ok() && !s.ok()) first = s;
  }
  return first;
}

}  // namespace xbase
