// Selections: matching records copied into a private temporary table.
#include <algorithm>
#include <filesystem>

#include "fspath.h"
#include "expr.h"
#include "xbase/cursor.h"
#include "sys.h"
#include "table_impl.h"

namespace xbase {
namespace fs = std::filesystem;

namespace {
std::string privateFolder() { return sys::makePrivateFolder("lumivel-select-"); }

int keyWidth(const Expression& e) {
  switch (e.resultType()) {
    case FieldType::Character: return e.resultWidth();
    case FieldType::Integer: return 4;
    case FieldType::Logical: return 1;
    default: return 8;
  }
}

// The matches of a selection with their keys: one block of fixed-width
// keys (no string per record), sorted into the selection's order.
class Matches {
 public:
  explicit Matches(const Expression* order) : order_(order), width_(order ? keyWidth(*order) : 0) {}
  void reserve(std::size_t n) {
    recnos_.reserve(n);
    keys_.reserve(n * std::size_t(width_));
  }
  void add(std::uint32_t recno, const std::uint8_t* record) {
    recnos_.push_back(recno);
    if (!order_) return;
    std::string k = encodeKey(order_->evaluate(record), order_->resultType(), width_);
    k.resize(std::size_t(width_), ' ');
    keys_ += k;
  }
  // The record numbers by key (as unsigned bytes), equal keys in the order added.
  std::vector<std::uint32_t> sorted() && {
    if (!order_) return std::move(recnos_);
    std::vector<std::uint32_t> at(recnos_.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = std::uint32_t(i);
    const std::size_t w = std::size_t(width_);
    const char* k = keys_.data();
    std::stable_sort(at.begin(), at.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::char_traits<char>::compare(k + a * w, k + b * w, w) < 0;
    });
    for (std::uint32_t& i : at) i = recnos_[i];
    return at;
  }

 private:
  const Expression* order_;
  int width_;
  std::vector<std::uint32_t> recnos_;
  std::string keys_;
};

// The result table: the source's fields exactly, whatever their types, with
// the records `recnos` in their order, memos included. The source's pointer is not
// moved (records are read raw).
Status writeSelection(Table::Impl& src, const std::vector<std::uint32_t>& recnos, std::unique_ptr<Table>* result) {
  std::string dir = privateFolder();
  if (dir.empty()) return Status(Err::IOError, "Cannot make a folder for the selection");
  std::unique_ptr<Table> out;
  RecordLayout L;
  L.fields = src.layout().fields;
  L.offsets = src.layout().offsets;
  L.recordLength = src.layout().recordLength;
  const bool memo = src.hasMemo || src.dbt;
  std::string h = buildDbfHeader(L, 0, memo ? kFlagMemo : 0, src.hdr.codePage);
  h.push_back(static_cast<char>(kEofMark));
  File f;
  Status s = f.open(dir + "/result.dbf", File::Access::CreateNew);
  if (s.ok()) s = f.writeAt(0, h.data(), h.size());
  f.close();
  if (s.ok() && memo) s = MemoFile::create(dir + "/result.fpt", src.memo.blockSize());
  if (s.ok()) s = Table::open(dir + "/result.dbf", OpenMode::Exclusive, &out);
  if (s.ok()) {
    Table::Impl& dst = *TableAccess::of(*out);
    dst.removeDir = dir;
    dir.clear();
    std::vector<int> memoFields;
    for (std::size_t i = 0; i < src.layout().fields.size(); ++i)
      if (isMemoField(src.layout().fields[i])) memoFields.push_back(static_cast<int>(i));
    std::vector<std::uint8_t> raw(src.layout().recordLength);
    std::string text;
    // Shared use: each record's memos in one read, taken after the record
    // (never kept for the next one).
    MemoSpan span;
    for (std::uint32_t n : recnos) {
      span.clear();
      s = src.readRaw(n, raw.data());
      if (s.ok()) s = out->appendBlank();
      if (!s.ok()) break;
      raw[0] = ' ';
      for (int fi : memoFields) {
        s = src.memoText(fi, raw.data(), &text, &span);
        std::uint32_t b = 0;
        if (s.ok()) s = dst.memo.write(0, text, &b);
        if (!s.ok()) break;
        // A block number always fits the memo field.
        (void)encodeField(dst.layout(), fi, static_cast<std::int32_t>(b), raw.data());
      }
      if (!s.ok()) break;
      dst.rec = raw;
    }
    if (s.ok()) s = out->flush();
    if (s.ok()) s = out->goTop();
  }
  if (!dir.empty()) {
    std::error_code ec;
    fs::remove_all(fsPath(dir), ec);
  }
  if (!s.ok()) return s;
  *result = std::move(out);
  return Status::OK();
}

Status compileOrder(Table::Impl& src, const std::string& orderBy, std::unique_ptr<Expression>* order) {
  if (orderBy.empty()) return Status::OK();
  return Expression::compile(orderBy, src.layout(), order);
}

}  // namespace

Status selectInto(Table& source, const RecordPredicate& pred, const std::string& orderBy,
                  std::unique_ptr<Table>* result) {
  result->reset();
  Table::Impl& src = *TableAccess::of(source);
  std::unique_ptr<Expression> order;
  Status s = compileOrder(src, orderBy, &order);
  if (!s.ok()) return s;
  const std::uint32_t savedRecno = src.recno;
  const bool savedEof = src.atEof, savedBof = src.atBof;
  const std::string savedOrder = source.order();
  s = source.setOrder("");
  if (!s.ok()) return s;

  Matches matches(order.get());
  s = source.refresh();
  const std::uint32_t count = src.count;
  // The predicate sees each record as one consistent copy, read once.
  struct Snapshot {
    Table::Impl& t;
    explicit Snapshot(Table::Impl& i) : t(i) { t.snapshot = true; }
    ~Snapshot() { t.snapshot = false; }
  } snap(src);
  for (std::uint32_t n = 1; s.ok() && n <= count; ++n) {
    s = src.load(n);
    if (!s.ok()) break;
    if (src.rec[0] == '*') continue;
    if (pred && !pred(source)) continue;
    matches.add(n, src.rec.data());
  }
  if (s.ok()) s = writeSelection(src, std::move(matches).sorted(), result);

  // Put the source back where it was.
  src.snapshot = false;
  // A source that cannot be put back is reported unless the copy failed first.
  Status back = source.setOrder(savedOrder);
  if (savedEof || savedRecno < 1 || savedRecno > src.count) {
    src.setEof();
  } else {
    Status went = source.go(savedRecno);
    if (back.ok()) back = went;
    src.atBof = savedBof;
  }
  if (s.ok()) s = back;
  if (!s.ok()) result->reset();
  return s;
}

Status selectRecords(Table& source, const std::vector<std::uint32_t>& recnos, const std::string& orderBy,
                     std::unique_ptr<Table>* result) {
  result->reset();
  Table::Impl& src = *TableAccess::of(source);
  std::unique_ptr<Expression> order;
  Status s = compileOrder(src, orderBy, &order);
  // The copy reads the file: the current record's pending change goes there first.
  if (s.ok()) s = src.commit();
  if (!s.ok()) return s;
  Matches matches(order.get());
  matches.reserve(recnos.size());
  std::vector<std::uint8_t> raw(src.layout().recordLength);
  for (std::uint32_t n : recnos) {
    if (n < 1 || n > src.count) continue;  // gone with a pack since it was found
    s = src.readRaw(n, raw.data());
    if (!s.ok()) return s;
    if (raw[0] == '*') continue;  // deleted since it was found
    matches.add(n, raw.data());
  }
  return writeSelection(src, std::move(matches).sorted(), result);
}

Status orderRecords(Cursor& at, const std::vector<std::uint32_t>& recnos, const std::string& orderBy,
                    std::vector<std::uint32_t>* ordered) {
  ordered->clear();
  if (!at.attached()) return Status(Err::InvalidArgument, "The table of this cursor is closed");
  std::unique_ptr<Expression> order;
  Status s = compileOrder(*CursorAccess::table(at), orderBy, &order);
  if (!s.ok()) return s;
  Matches matches(order.get());
  matches.reserve(recnos.size());
  const std::uint32_t count = at.recordCount();
  for (std::uint32_t n : recnos) {
    if (n < 1 || n > count) continue;  // gone with a pack since it was found
    s = at.go(n);
    if (!s.ok()) return s;
    if (at.deleted()) continue;  // deleted since it was found
    matches.add(n, CursorAccess::record(at).data());
  }
  *ordered = std::move(matches).sorted();
  return Status::OK();
}

}  // namespace xbase
