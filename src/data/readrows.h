// The rows a grid has read, by row number, for the grids that read only the
// rows in view (data/sparserows.h reaches them). At most `limit` are kept:
// past that all are dropped and read again as the view asks for them.
// rowsRead() counts the reads since the last reset().
#pragma once

#include <QHash>

namespace lumivel::data {

template <class Row>
class ReadRows {
 public:
  explicit ReadRows(int limit) : limit_(limit) {}

  const Row* find(int r) const {
    auto it = rows_.constFind(r);
    return it != rows_.cend() ? &it.value() : nullptr;
  }
  // Reads row r through read(Row*) and keeps it; nullptr when read says
  // the row is not there.
  template <class Read>
  const Row* read(int r, Read&& read) {
    if (rows_.size() > limit_) rows_.clear();
    Row row;
    if (!read(&row)) return nullptr;
    ++read_;
    return &*rows_.insert(r, row);
  }
  void remove(int r) { rows_.remove(r); }
  void clear() { rows_.clear(); }
  void reset() {
    rows_.clear();
    read_ = 0;
  }
  int rowsRead() const { return read_; }
  const QHash<int, Row>& rows() const { return rows_; }

 private:
  int limit_;
  QHash<int, Row> rows_;
  int read_ = 0;
};

}  // namespace lumivel::data
