#include "search/query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "data/tables.h"
#include "xbase/codepage.h"

namespace lumivel::search {

namespace {

// Capitals of the tables' code page, as UPPER() gives them, looked up in a
// table made once (the search folds every byte it reads).
const std::array<unsigned char, 256>& upperTable() {
  static const std::array<unsigned char, 256> t = [] {
    std::array<unsigned char, 256> u{};
    for (int c = 0; c < 256; ++c) u[c] = xbase::keys::upper1252(static_cast<unsigned char>(c));
    return u;
  }();
  return t;
}

void foldInto(std::string_view in, std::string* out) {
  const auto& u = upperTable();
  out->resize(in.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    (*out)[i] = static_cast<char>(u[static_cast<unsigned char>(in[i])]);
}

// True when `term` (in capitals) occurs in `hay` with letters compared
// without regard to case; no copy of the text is made.
bool containsFolded(std::string_view hay, const std::string& term) {
  const auto& u = upperTable();
  const std::size_t n = term.size();
  if (n == 0 || hay.size() < n) return false;
  const auto first = static_cast<unsigned char>(term[0]);
  for (std::size_t i = 0, last = hay.size() - n; i <= last; ++i) {
    if (u[static_cast<unsigned char>(hay[i])] != first) continue;
    std::size_t k = 1;
    while (k < n && u[static_cast<unsigned char>(hay[i + k])] == static_cast<unsigned char>(term[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

bool amountField(const QString& f) {
  return f.compare(QLatin1String("value"), Qt::CaseInsensitive) == 0 ||
         f.compare(QLatin1String("cost"), Qt::CaseInsensitive) == 0;
}

bool isAllFields(const QString& f) { return f.trimmed().compare(QLatin1String(kAllFields), Qt::CaseInsensitive) == 0; }

std::int64_t hundredths(double v) { return static_cast<std::int64_t>(std::llround(v * 100.0)); }

// A value written into the selection text as an xBase string literal, in a
// delimiter the value does not contain.
QString literal(const QString& v) {
  for (const char* d : {"\"", "'"})
    if (!v.contains(QLatin1String(d))) return QLatin1String(d) + v + QLatin1String(d);
  if (!v.contains(QLatin1Char(']'))) return QLatin1Char('[') + v + QLatin1Char(']');
  // Every delimiter occurs: join pieces with CHR(34) for the double quotes.
  QStringList parts = v.split(QLatin1Char('"'));
  for (QString& p : parts) p = QLatin1Char('"') + p + QLatin1Char('"');
  return parts.join(QLatin1String("+CHR(34)+"));
}

QString amountText(double a) { return QString::number(static_cast<double>(hundredths(a)) / 100.0, 'f', 2); }

}  // namespace

bool Condition::isAmount() const { return amountField(field.trimmed()); }

const std::vector<std::string>& allTextFields() {
  static const std::vector<std::string> f{
      "descriptio", "category", "subcat",  "type",       "material", "measure",
      "inscript",   "features", "title",   "subject",    "date",     "maker",
      "condition",  "provenance", "origin", "flex1",     "flex2",    "flex3",
      "flex4",      "flex5",    "flex6",   "flex7",      "flex8"};
  return f;
}

const std::vector<std::string>& quickSearchFields() {
  static const std::vector<std::string> f{
      "descriptio", "type",    "material", "measure", "inscript", "features", "title",
      "subject",    "origin",  "date",     "maker",   "condition", "provenance", "flex1",
      "flex2",      "flex3",   "flex4",    "flex5",   "flex6",    "flex7",    "flex8"};
  return f;
}

QString searchTerm(const QString& typed) { return typed.trimmed(); }

// ---- Matcher ------------------------------------------------------------------

Matcher::Test Matcher::textTest(const std::vector<std::string>& fields, const QString& typed,
                                const xbase::Table& t) {
  Test test;
  const QString term = searchTerm(typed);
  // An empty term matches nothing, and neither does one the tables cannot
  // hold: no field can contain it.
  if (term.isEmpty() || !data::storable(term)) return test;
  foldInto(data::toTableText(term), &test.term);
  for (const std::string& f : fields) {
    const int i = t.fieldIndex(f);
    if (i < 0) continue;
    const xbase::FieldType type = t.fields()[i].type;
    if (type != xbase::FieldType::Character && type != xbase::FieldType::Memo) continue;
    test.fields.push_back(i);
    test.memo.push_back(type == xbase::FieldType::Memo);
  }
  return test;
}

Matcher::Matcher(const Query& q, const xbase::Table& t) {
  for (std::size_t r = 0; r < q.rows.size(); ++r) {
    const Condition& c = q.rows[r];
    const QString field = c.field.trimmed();
    if (c.isAmount()) {
      Test test;
      test.amount = true;
      const int i = t.fieldIndex(field.toStdString());
      if (i >= 0) test.fields.push_back(i);
      const QString op = c.op.trimmed();
      test.op = op == QLatin1String("<>") ? '#' : op == QLatin1String(">") ? '>'
                : op == QLatin1String("<")  ? '<' : '=';
      test.hundredths = hundredths(c.amount);
      tests_.push_back(std::move(test));
    } else if (isAllFields(field)) {
      tests_.push_back(textTest(allTextFields(), c.text, t));
    } else {
      tests_.push_back(textTest({field.toStdString()}, c.text, t));
    }
    orBefore_.push_back(r > 0 && r - 1 < std::size_t(q.joins.size()) &&
                        q.joins[int(r - 1)].trimmed().compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0);
  }
}

Matcher::Matcher(const std::vector<std::string>& fields, const QString& term, const xbase::Table& t) {
  tests_.push_back(textTest(fields, term, t));
  orBefore_.push_back(false);
}

bool Matcher::holds(const Test& test, const xbase::Cursor& t) const {
  if (test.fields.empty()) return false;
  if (test.amount) {
    const xbase::Value v = t.get(test.fields[0]);
    // Stored amounts carry up to four decimals: compare in ten-thousandths.
    std::int64_t f = 0;
    if (const auto* c = std::get_if<xbase::Currency>(&v)) f = c->scaled;
    else f = std::llround(t.getNumber(t.fields()[test.fields[0]].name) * 10000.0);
    const std::int64_t a = test.hundredths * 100;
    switch (test.op) {
      case '#': return f != a;
      case '>': return f > a;
      case '<': return f < a;
      default: return f == a;
    }
  }
  std::string& raw = folded_;  // reused, so its room is kept from record to record
  for (std::size_t k = 0; k < test.fields.size(); ++k) {
    const std::string& name = t.fields()[test.fields[k]].name;
    if (test.memo[k]) {
      xbase::Status s = t.readMemo(name, &raw);
      if (!s.ok()) {
        if (error_.ok()) error_ = s;
        continue;
      }
    } else {
      raw = t.getString(name);
    }
    if (containsFolded(raw, test.term)) return true;
  }
  return false;
}

bool Matcher::matches(const xbase::Cursor& t) const {
  // AND binds tighter than OR: the rows fall into groups joined by AND, and
  // the record passes when every row of some group holds.
  bool group = true;
  for (std::size_t i = 0; i < tests_.size(); ++i) {
    if (orBefore_[i]) {
      if (group) return true;
      group = true;
    }
    if (group) group = holds(tests_[i], t);
  }
  return group;
}

// ---- SearchRun -------------------------------------------------------------------

SearchRun::SearchRun(xbase::Table* object, Matcher matcher, std::string orderBy)
    : table_(object), matcher_(std::move(matcher)), orderBy_(std::move(orderBy)) {
  if (table_) {
    error_ = table_->refresh();
    if (error_.ok()) error_ = table_->openCursor(&cursor_);
    total_ = table_->recordCount();
  } else {
    error_ = xbase::Status(xbase::Err::AliasNotFound, "No collection is open");
  }
  stopped_ = !error_.ok();
}

SearchRun::~SearchRun() = default;

bool SearchRun::step(std::uint32_t records) {
  if (!table_ || stopped_ || !cursor_) return true;  // no cursor: finish() passed it on
  if (!cursor_->attached()) {
    // The collection was closed under the search.
    if (error_.ok()) error_ = xbase::Status(xbase::Err::AliasNotFound, "No collection is open");
    stopped_ = true;
    return true;
  }
  if (next_ > total_) return true;
  xbase::Cursor& c = *cursor_;
  const std::uint32_t end = std::min<std::uint64_t>(std::uint64_t(next_) + records, std::uint64_t(total_) + 1);
  // Each record is looked at once, right after it is read (in shared use
  // one read of the record and one of its memos); nothing read is kept
  // past this step.
  struct ScanReads {
    xbase::Cursor& c;
    explicit ScanReads(xbase::Cursor& cur) : c(cur) { c.setScanReads(true); }
    ~ScanReads() { c.setScanReads(false); }
  } scanReads(c);
  for (; next_ < end; ++next_) {
    xbase::Status s = c.go(next_);
    if (!s.ok()) {
      if (error_.ok()) error_ = s;
      stopped_ = true;
      break;
    }
    if (c.deleted()) continue;
    if (matcher_.matches(c)) matches_.push_back(next_);
  }
  if (error_.ok() && !matcher_.error().ok()) error_ = matcher_.error();
  return stopped_ || next_ > total_;
}

xbase::Status SearchRun::finish(std::unique_ptr<SearchResult>* results) {
  results->reset();
  if (!table_) return error_;
  while (!step(50000)) {
  }
  // A failed move means the scan is incomplete: no result is better than
  // a partial one passed off as the answer.
  if (stopped_) return error_;
  if (table_->mode() == xbase::OpenMode::Exclusive) {
    // Nobody else can change the records: the result reads them where
    // they are, through the scan's cursor.
    std::vector<std::uint32_t> ordered;
    xbase::Status s = xbase::orderRecords(*cursor_, matches_, orderBy_, &ordered);
    if (s.ok()) *results = std::make_unique<SearchResult>(table_, std::move(cursor_), std::move(ordered));
    return s;
  }
  // Shared: the matches are copied as they are now, with their memos.
  std::unique_ptr<xbase::Table> snapshot;
  xbase::Status s = xbase::selectRecords(*table_, matches_, orderBy_, &snapshot);
  if (s.ok()) *results = std::make_unique<SearchResult>(std::move(snapshot));
  return s;
}

// ---- SearchResult ----------------------------------------------------------------

SearchResult::SearchResult(xbase::Table* source, std::unique_ptr<xbase::Cursor> reader,
                           std::vector<std::uint32_t> recnos)
    : table_(source), reader_(std::move(reader)), recnos_(std::move(recnos)) {}

SearchResult::SearchResult(std::unique_ptr<xbase::Table> snapshot)
    : table_(snapshot.get()), snapshot_(std::move(snapshot)) {
  if (!table_) return;
  recnos_.resize(table_->recordCount());
  for (std::size_t i = 0; i < recnos_.size(); ++i) recnos_[i] = std::uint32_t(i + 1);
  (void)table_->openCursor(&reader_);  // a failure shows when a row is read
}

SearchResult::~SearchResult() {
  reader_.reset();  // before the snapshot it reads
}

xbase::Table* SearchResult::table() const { return reader_ && reader_->attached() ? table_ : nullptr; }

std::uint32_t SearchResult::recno(int row) const {
  return row >= 0 && row < count() ? recnos_[std::size_t(row)] : 0;
}

const xbase::Cursor* SearchResult::read(int row) {
  const std::uint32_t n = recno(row);
  if (!n || !table()) return nullptr;
  if (reader_->recno() == n && !reader_->eof()) return reader_.get();
  return reader_->go(n).ok() ? reader_.get() : nullptr;
}

int SearchResult::serialno(int row) {
  const xbase::Cursor* c = read(row);
  return c ? int(c->getNumber("serialno")) : 0;
}

// ---- Labels and the query log ----------------------------------------------------

QString queryLabel(const Query& q) {
  return q.rows.size() <= 1 ? QStringLiteral("Query 1") : QStringLiteral("Query 2");
}

QString subcaseLabel(const Query& q) {
  QString kinds;
  for (const Condition& c : q.rows) kinds += c.isAmount() ? QLatin1Char('A') : QLatin1Char('T');
  switch (q.rows.size()) {
    case 1:
      if (isAllFields(q.rows[0].field)) return QStringLiteral("All Text");
      return kinds == QLatin1String("T") ? QStringLiteral("Subquery 1") : QStringLiteral("Subquery 3");
    case 2: {
      static const QStringList order{"TT", "TA", "AT", "AA"};
      static const int numbers[] = {1, 2, 7, 8};
      return QStringLiteral("Subcase %1").arg(numbers[order.indexOf(kinds)]);
    }
    case 3: {
      static const QStringList order{"TTT", "TTA", "TAA", "AAA", "TAT", "AAT", "ATT", "ATA"};
      static const int numbers[] = {1, 3, 6, 10, 13, 17, 18, 21};
      return QStringLiteral("Subcase %1").arg(numbers[order.indexOf(kinds)]);
    }
    default: {
      int n = 1;
      const int weight[] = {27, 9, 3, 1};
      for (int r = 0; r < 4 && r < kinds.size(); ++r)
        if (kinds[r] == QLatin1Char('T')) n += 2 * weight[r];
      return QStringLiteral("Subcase %1").arg(n);
    }
  }
}

QString selectionText(const Query& q) {
  QString where;
  for (std::size_t r = 0; r < q.rows.size(); ++r) {
    const Condition& c = q.rows[r];
    if (r > 0) where += QLatin1Char(' ') + q.joins.value(int(r - 1), QStringLiteral("AND")).trimmed().toUpper() + QLatin1Char(' ');
    const QString field = c.field.trimmed().toLower();
    if (c.isAmount()) {
      where += field + QLatin1Char(' ') + c.op.trimmed() + QLatin1Char(' ') + amountText(c.amount);
    } else if (isAllFields(field)) {
      QStringList parts;
      for (const std::string& f : allTextFields())
        parts << QStringLiteral("ATC(%1, %2) > 0").arg(literal(searchTerm(c.text).toUpper()), QString::fromStdString(f));
      where += QLatin1Char('(') + parts.join(QLatin1String(" OR ")) + QLatin1Char(')');
    } else {
      where += QStringLiteral("ATC(%1, %2) > 0").arg(literal(searchTerm(c.text).toUpper()), field);
    }
  }
  return QStringLiteral("SELECT * FROM object WHERE %1 ORDER BY app_id INTO CURSOR results").arg(where);
}

QStringList valueTypes(const Query& q) {
  QStringList out;
  for (std::size_t r = 0; r < 3; ++r)
    out << (r < q.rows.size() && q.rows[r].isAmount() ? QStringLiteral("N") : QStringLiteral("C"));
  return out;
}

namespace {

// Writes `text` into a field of the log whatever its type: the log is a
// table the user opened, so its layout is not ours to assume.
xbase::Status putText(data::RecordEdit& edit, const char* field, QString text) {
  xbase::Table* t = edit.table();
  const int i = t->fieldIndex(field);
  if (i < 0) return xbase::Status::OK();
  const xbase::FieldDef& def = t->fields()[i];
  if (def.type != xbase::FieldType::Character && def.type != xbase::FieldType::Memo)
    return xbase::Status::OK();
  if (def.type == xbase::FieldType::Character) text = text.left(def.length);
  return edit.setText(field, text);
}

}  // namespace

xbase::Status logQuery(const Query& q, const QDateTime& started) {
  xbase::Table* log = data::area("sql_log");
  if (!log) return xbase::Status::OK();
  data::RecordEdit edit = data::RecordEdit::append(log);
  if (!edit.status().ok()) return edit.status();
  xbase::Status s;
  if (const int i = log->fieldIndex("date"); i >= 0) {
    const QDate d = started.date();
    const xbase::Date day = xbase::Date::fromYmd(d.year(), d.month(), d.day());
    switch (log->fields()[i].type) {
      case xbase::FieldType::DateTime:
        s = edit.set("date", xbase::DateTime{day.julian, started.time().msecsSinceStartOfDay()});
        break;
      case xbase::FieldType::Date: s = edit.set("date", day); break;
      default: s = putText(edit, "date", started.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")));
    }
  }
  // The appraiser's name: this program sets none, so the field stays empty.
  if (s.ok()) s = putText(edit, "query", queryLabel(q));
  QString sql = selectionText(q);
  // A term the tables cannot hold matched nothing; the log keeps the
  // selection with such characters shown as "?".
  if (!data::storable(sql)) sql = data::fromTableText(data::toTableText(sql));
  if (s.ok()) s = putText(edit, "sql", sql);
  if (s.ok()) s = putText(edit, "subquery", subcaseLabel(q));
  const QStringList types = valueTypes(q);
  for (int r = 0; s.ok() && r < 3; ++r) s = putText(edit, r == 0 ? "var1" : r == 1 ? "var2" : "var3", types[r]);
  if (s.ok()) s = edit.commit();
  return s;
}

xbase::Status runSearch(const Query& q, std::unique_ptr<SearchResult>* results) {
  results->reset();
  xbase::Table* object = data::area("object");
  if (!object) return xbase::Status(xbase::Err::AliasNotFound, "No collection is open");
  const QDateTime started = QDateTime::currentDateTime();
  SearchRun run(object, Matcher(q, *object));
  xbase::Status s = run.finish(results);
  xbase::Status logged = logQuery(q, started);
  return s.ok() ? logged : s;
}

}  // namespace lumivel::search
