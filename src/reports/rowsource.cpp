#include "reports/rowsource.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include "platform/dbftext.h"
#include "xbase/table.h"

namespace reports {

// ---- MemoryRowSource ----------------------------------------------------------

MemoryRowSource::MemoryRowSource(QString alias, QStringList fields)
    : NamedRowSource(std::move(alias), std::move(fields)) {}

void MemoryRowSource::addRow(std::vector<QVariant> values) {
  values.resize(static_cast<size_t>(fields_.size()));
  rows_.push_back(std::move(values));
}

bool MemoryRowSource::next() {
  if (pos_ + 1 >= static_cast<std::ptrdiff_t>(rows_.size())) {
    pos_ = static_cast<std::ptrdiff_t>(rows_.size());
    return false;
  }
  ++pos_;
  return true;
}

QVariant MemoryRowSource::value(int field) const {
  if (pos_ < 0 || pos_ >= static_cast<std::ptrdiff_t>(rows_.size())) return {};
  return rows_[static_cast<size_t>(pos_)][static_cast<size_t>(field)];
}

bool MemoryRowSource::rewind() {
  pos_ = -1;
  return true;
}

bool MemoryRowSource::restore(std::int64_t mark) {
  if (mark < 0 || mark >= static_cast<std::int64_t>(rows_.size())) return false;
  pos_ = static_cast<std::ptrdiff_t>(mark);
  return true;
}

// ---- GeneratedRowSource --------------------------------------------------------

GeneratedRowSource::GeneratedRowSource(QString alias, QStringList fields, Generator gen)
    : NamedRowSource(std::move(alias), std::move(fields)), gen_(std::move(gen)) {}

bool GeneratedRowSource::next() {
  row_.assign(static_cast<size_t>(fields_.size()), QVariant());
  ++n_;
  return gen_(n_, &row_);
}

QVariant GeneratedRowSource::value(int field) const {
  return static_cast<size_t>(field) < row_.size() ? row_[static_cast<size_t>(field)] : QVariant();
}

bool GeneratedRowSource::rewind() {
  n_ = -1;
  row_.clear();
  return true;
}

bool GeneratedRowSource::restore(std::int64_t mark) {
  if (mark < 0) return false;
  n_ = mark;
  row_.assign(static_cast<size_t>(fields_.size()), QVariant());
  return gen_(n_, &row_);
}

// ---- Tables --------------------------------------------------------------------

namespace {

QDate dateOf(std::int32_t julian) {
  return julian == 0 ? QDate() : QDate::fromJulianDay(julian);
}

QVariant toVariant(const xbase::Value& v) {
  struct Visitor {
    QVariant operator()(std::monostate) const { return {}; }
    QVariant operator()(const std::string& s) const { return lumivel::fromDbf(s); }
    QVariant operator()(double d) const { return d; }
    QVariant operator()(std::int32_t i) const { return double(i); }
    QVariant operator()(xbase::Currency c) const { return c.toDouble(); }
    QVariant operator()(bool b) const { return b; }
    QVariant operator()(xbase::Date d) const {
      return d.empty() ? QVariant() : QVariant(dateOf(d.julian));
    }
    QVariant operator()(xbase::DateTime t) const {
      if (t.empty()) return {};
      return QDateTime(dateOf(t.julian), QTime::fromMSecsSinceStartOfDay(t.millis));
    }
  };
  return std::visit(Visitor{}, v);
}

}  // namespace

TableRowSource::TableRowSource(xbase::Table& table, Scope scope, QString alias)
    : NamedRowSource(std::move(alias), {}), table_(&table), scope_(scope) {
  if (alias_.isEmpty()) alias_ = QFileInfo(QString::fromStdString(table.path())).completeBaseName();
  for (const xbase::FieldDef& f : table.fields()) fields_ << QString::fromStdString(f.name).toLower();
}

std::unique_ptr<TableRowSource> TableRowSource::fromSelection(std::unique_ptr<xbase::Table> result,
                                                              QString alias) {
  auto src = std::make_unique<TableRowSource>(*result, Scope::All, std::move(alias));
  src->owned_ = std::move(result);
  return src;
}

TableRowSource::~TableRowSource() = default;

bool TableRowSource::next() {
  if (!started_) {
    started_ = true;
    if (scope_ == Scope::All) {
      if (!table_->goTop().ok()) return false;
    }
    startRecno_ = table_->recno();
    // A start on a deleted record (possible after go()) moves to the next live one.
    if (!table_->eof() && table_->deleted() && !table_->skip(1).ok()) return false;
    return !table_->eof();
  }
  if (table_->eof()) return false;
  if (!table_->skip(1).ok()) return false;
  return !table_->eof();
}

QVariant TableRowSource::value(int field) const { return toVariant(table_->get(field)); }

std::int64_t TableRowSource::mark() const {
  return started_ && !table_->eof() ? static_cast<std::int64_t>(table_->recno()) : -1;
}

bool TableRowSource::restore(std::int64_t mark) {
  if (mark <= 0 || !table_->go(static_cast<std::uint32_t>(mark)).ok() || table_->eof()) return false;
  started_ = true;
  return true;
}

bool TableRowSource::rewind() {
  if (!started_) return true;
  started_ = false;
  if (scope_ == Scope::All) return true;
  if (startRecno_ == 0 || startRecno_ > table_->recordCount()) return table_->goEof().ok();
  return table_->go(startRecno_).ok();
}

QVariantMap recordOf(const xbase::Table& table) {
  QVariantMap out;
  const bool have = !table.eof() && !table.bof();
  for (size_t i = 0; i < table.fields().size(); ++i) {
    const QString name = QString::fromStdString(table.fields()[i].name).toLower();
    out.insert(name, have ? toVariant(table.get(static_cast<int>(i))) : QVariant());
  }
  return out;
}

}  // namespace reports
