// The rows a report runs over.
//
// A report reads its data row by row and never asks for a row twice within a
// pass, so a source may stream from a table, a selection result or memory.
// Rewinding starts the rows again from where the first pass started (the
// preview paints a report again whenever it is asked to).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace xbase {
class Table;
}

namespace reports {

class RowSource {
 public:
  virtual ~RowSource() = default;

  // The alias under which definitions may qualify the fields ("object.id").
  virtual QString alias() const = 0;
  // Field names, matched without regard to case.
  virtual QStringList fieldNames() const = 0;

  // Moves to the next row (the first row on the first call after rewind()).
  // Returns false when there are no more rows.
  virtual bool next() = 0;
  // Values of the current row. REQUIRES: next() returned true.
  // Blank values are a null QVariant; character data comes without padding
  // only if the source chooses so (the engine trims trailing blanks on print).
  virtual QVariant value(int field) const = 0;

  // Starts the rows again. Returns false when the source cannot.
  virtual bool rewind() = 0;

  // A token for the current row that restore() makes current again, so
  // that the preview can lay a page out from the row it began with instead
  // of from the first row. -1 when the source has none: the engine then
  // rewinds and reads up to the row.
  virtual std::int64_t mark() const { return -1; }
  virtual bool restore(std::int64_t mark) {
    (void)mark;
    return false;
  }

  // Convenience: index of `name` in fieldNames(), without case; -1 if absent.
  int fieldIndex(const QString& name) const;
};

// A source that knows its alias and field names up front and holds them.
class NamedRowSource : public RowSource {
 public:
  QString alias() const override { return alias_; }
  QStringList fieldNames() const override { return fields_; }

 protected:
  NamedRowSource(QString alias, QStringList fields) : alias_(std::move(alias)), fields_(std::move(fields)) {}

  QString alias_;
  QStringList fields_;
};

// Rows held in memory, for tests and small derived lists.
class MemoryRowSource : public NamedRowSource {
 public:
  MemoryRowSource(QString alias, QStringList fields);
  void addRow(std::vector<QVariant> values);  // REQUIRES: values.size() == fields.size()

  bool next() override;
  QVariant value(int field) const override;
  bool rewind() override;
  std::int64_t mark() const override { return pos_; }
  bool restore(std::int64_t mark) override;

 private:
  std::vector<std::vector<QVariant>> rows_;
  std::ptrdiff_t pos_ = -1;
};

// Rows produced on demand by a callback, for generated data sets that are
// too large to hold (the callback fills `row` for index `n` and returns false
// past the end).
class GeneratedRowSource : public NamedRowSource {
 public:
  using Generator = std::function<bool(std::int64_t n, std::vector<QVariant>* row)>;
  GeneratedRowSource(QString alias, QStringList fields, Generator gen);

  bool next() override;
  QVariant value(int field) const override;
  bool rewind() override;
  std::int64_t mark() const override { return n_; }
  bool restore(std::int64_t mark) override;

 private:
  Generator gen_;
  std::int64_t n_ = -1;
  std::vector<QVariant> row_;
};

// An open table in its current order. Scope::Rest runs from the current
// record to eof (the table's pointer moves with the report, as it would in
// an xBase session); Scope::All goes to the top first. Deleted records are
// skipped by the table itself.
class TableRowSource : public NamedRowSource {
 public:
  enum class Scope { All, Rest };
  // `alias` defaults to the table's file base name.
  explicit TableRowSource(xbase::Table& table, Scope scope = Scope::All, QString alias = {});
  // Owns a selection result (xbase::selectInto) and closes it when destroyed.
  static std::unique_ptr<TableRowSource> fromSelection(std::unique_ptr<xbase::Table> result,
                                                        QString alias);
  ~TableRowSource() override;

  bool next() override;
  QVariant value(int field) const override;
  bool rewind() override;
  std::int64_t mark() const override;  // the record number
  bool restore(std::int64_t mark) override;

 private:
  xbase::Table* table_;
  std::unique_ptr<xbase::Table> owned_;
  Scope scope_;
  std::uint32_t startRecno_ = 0;
  bool started_ = false;
};

// One record as a value map (field name in lower case -> value), for the
// single-record tables a report prints from (`preferences`, `company`).
QVariantMap recordOf(const xbase::Table& table);

}  // namespace reports
