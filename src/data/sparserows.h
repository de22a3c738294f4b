// Reaching row r of a table in its current order without reading the whole
// table: skip from the nearest row whose record is known (the top, the
// bottom, or a row reached before). Used by the grids that read only the
// rows in view, on a read-only cursor of their own (data::TableCursor), and
// by the search grid to move the table itself to a row it edits.
#pragma once

#include <cstdint>
#include <map>

namespace xbase {
class Cursor;
class Table;
}

namespace lumivel::data {

class SparseRows {
 public:
  void reset(int count) {
    count_ = count;
    known_.clear();
  }
  int count() const { return count_; }
  // Moves `t` to row `r` and remembers its record; false when it is not there.
  bool go(xbase::Table* t, int r);
  // The same on a read-only cursor of the grid's own (xbase/cursor.h).
  bool go(xbase::Cursor* c, int r);
  // The row of `recno` among the rows reached so far, else -1.
  int rowOf(std::uint32_t recno) const;
  // Records that row `r` holds `recno` (learnt some other way).
  void remember(int r, std::uint32_t recno) { known_[r] = recno; }

 private:
  template <class Pointer>
  bool goOn(Pointer* t, int r);
  int count_ = 0;
  std::map<int, std::uint32_t> known_;
};

}  // namespace lumivel::data
