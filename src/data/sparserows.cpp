#include "data/sparserows.h"

#include <iterator>

#include "xbase/cursor.h"
#include "xbase/table.h"

namespace lumivel::data {

namespace {
constexpr std::size_t kMaxKnownRows = 20000;
}  // namespace

template <class Pointer>
bool SparseRows::goOn(Pointer* t, int r) {
  if (!t || r < 0 || r >= count_) return false;
  int from = 0;
  std::uint32_t fromRec = 0;  // 0 = the top
  long best = r;
  if (count_ - 1 - r < best) {
    best = count_ - 1 - r;
    from = count_ - 1;
    fromRec = UINT32_MAX;  // the bottom
  }
  auto it = known_.lower_bound(r);
  if (it != known_.end() && it->first - r < best) {
    best = it->first - r;
    from = it->first;
    fromRec = it->second;
  }
  if (it != known_.begin()) {
    auto before = std::prev(it);
    if (r - before->first < best) {
      from = before->first;
      fromRec = before->second;
    }
  }
  xbase::Status s = fromRec == 0 ? t->goTop() : fromRec == UINT32_MAX ? t->goBottom() : t->go(fromRec);
  if (s.ok() && r != from) s = t->skip(r - from);
  if (!s.ok() || t->eof() || t->bof()) return false;
  if (known_.size() > kMaxKnownRows) known_.clear();
  known_[r] = t->recno();
  return true;
}

bool SparseRows::go(xbase::Table* t, int r) { return goOn(t, r); }
bool SparseRows::go(xbase::Cursor* c, int r) { return goOn(c, r); }

int SparseRows::rowOf(std::uint32_t recno) const {
  for (const auto& [r, rec] : known_)
    if (rec == recno) return r;
  return -1;
}

}  // namespace lumivel::data
