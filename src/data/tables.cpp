#include "data/tables.h"

#include <QFileInfo>
#include <atomic>
#include <cmath>
#include <utility>

#include "data/collection.h"
#include "data/schema.h"
#include "platform/dbftext.h"
#include "xbase/codepage.h"
#include "platform/globals.h"
#include "platform/registry.h"

namespace lumivel::data {

namespace {
constexpr double kLockRetryBaseSeconds = 10.0;
std::atomic<double> g_lockRetryScale{1.0};

xbase::Status noTable() { return {xbase::Err::AliasNotFound, "Alias is not found."}; }
xbase::Status noRecord(const xbase::Table* t) {
  return {xbase::Err::EndOfFile, "End of file encountered.", t ? t->path() : std::string()};
}

// The largest value a numeric field can hold, from its width and decimals.
double numericLimit(const xbase::Table* t, std::string_view field) {
  const int i = t->fieldIndex(field);
  if (i < 0) return 0;
  const xbase::FieldDef& f = t->fields()[size_t(i)];
  if (f.type != xbase::FieldType::Numeric && f.type != xbase::FieldType::Float) return 2147483647.0;
  const int intDigits = f.decimals ? f.length - f.decimals - 1 : f.length;
  // Whatever rounds to the field's decimals within its width fits
  // (N(12,2) holds up to 999,999,999.99).
  return std::pow(10.0, intDigits) - 0.5 * std::pow(10.0, -f.decimals);
}
}  // namespace

// ---- Looking tables up ------------------------------------------------------

xbase::Table* area(std::string_view alias) {
  xbase::Workspace* ws = globals().workspace;
  return ws ? ws->area(alias) : nullptr;
}

bool select(std::string_view alias) {
  xbase::Workspace* ws = globals().workspace;
  return ws && ws->select(alias).ok();
}

// ---- The work areas ----------------------------------------------------------------

namespace {
// The work areas in use: the program's, or the ones a test set up instead.
xbase::Workspace& areas() { return globals().workspace ? *globals().workspace : workspace(); }

// Runs `open` and selects again the work area that was selected before.
template <typename Open>
auto keepingSelection(Open open) {
  xbase::Workspace& ws = areas();
  const std::string was = ws.currentAlias();
  auto result = open(ws);
  if (!was.empty()) (void)ws.select(was);  // it was open a moment ago
  return result;
}
}  // namespace

std::string storePath(const QString& path) { return path.toStdString(); }

bool beingReplaced(const QString& path) { return xbase::Table::beingReplaced(storePath(path)); }

xbase::Status useTable(const QString& path, xbase::OpenMode mode, std::string_view alias) {
  return areas().use(storePath(path), mode, std::string(alias));
}

xbase::Status openBeside(const QString& path, xbase::OpenMode mode, std::string_view alias) {
  return keepingSelection([&](xbase::Workspace& ws) { return ws.use(storePath(path), mode, std::string(alias)); });
}

void adoptBeside(std::string_view alias, std::unique_ptr<xbase::Table> t) {
  keepingSelection([&](xbase::Workspace& ws) {
    ws.adopt(std::string(alias), std::move(t));
    return true;
  });
}

void closeArea(std::string_view alias) {
  if (xbase::Workspace* ws = globals().workspace) ws->close(alias);
}

xbase::Table* selected() {
  xbase::Workspace* ws = globals().workspace;
  return ws ? ws->current() : nullptr;
}

std::string selectedAlias() {
  xbase::Workspace* ws = globals().workspace;
  return ws ? ws->currentAlias() : std::string();
}

std::vector<std::string> aliases() {
  xbase::Workspace* ws = globals().workspace;
  return ws ? ws->aliases() : std::vector<std::string>();
}

bool isShared(const xbase::Table* t) { return t && t->mode() == xbase::OpenMode::Shared; }

void objectChanged() {
  if (hasProcedure(QStringLiteral("objectchanged"))) runProcedure(QStringLiteral("objectchanged"));
}

namespace {
std::function<std::uint32_t()>& inEditQuery() {
  static std::function<std::uint32_t()> q;
  return q;
}
}  // namespace

void setObjectInEditQuery(std::function<std::uint32_t()> query) { inEditQuery() = std::move(query); }

bool isObjectTable(const xbase::Table* t) {
  const xbase::Table* object = area("object");
  if (!t || !object) return false;
  return t == object || QFileInfo(QString::fromStdString(t->path())).canonicalFilePath() ==
                            QFileInfo(QString::fromStdString(object->path())).canonicalFilePath();
}

std::uint32_t objectInEdit(const xbase::Table* t) {
  return inEditQuery() && isObjectTable(t) ? inEditQuery()() : 0;
}

bool onRecord(const xbase::Table* t) {
  return t && !t->eof() && !t->bof() && t->recno() >= 1 && t->recno() <= t->recordCount();
}

double lockRetrySeconds() { return kLockRetryBaseSeconds * g_lockRetryScale.load(); }
void setLockRetryScale(double scale) { g_lockRetryScale.store(scale > 0 ? scale : 0); }

// ---- Text -------------------------------------------------------------------

QString fromTableText(const std::string& bytes) { return fromDbf(bytes); }
std::string toTableText(const QString& text) { return toDbf(text); }
bool storable(const QString& text) { return fromDbf(toDbf(text)) == text; }

QString unstorableCharacters(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Surrogate pairs count as one character.
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString ch = text.mid(i, n);
    if (!storable(ch) && !out.contains(ch)) out += ch;
    i += n - 1;
  }
  return out;
}

bool storable(const QString& text, std::uint8_t mark) {
  if (xbase::isWindows1252(mark)) return storable(text);
  std::string bytes;
  return xbase::encodeText(mark, text.toStdString(), &bytes);
}

QString unstorableCharacters(const QString& text, std::uint8_t mark) {
  if (xbase::isWindows1252(mark)) return unstorableCharacters(text);
  std::string bytes, refused;
  (void)xbase::encodeText(mark, text.toStdString(), &bytes, &refused);
  return QString::fromStdString(refused);
}

std::string toTableText(const QString& text, std::uint8_t mark) {
  if (xbase::isWindows1252(mark)) return toDbf(text);
  std::string bytes;
  (void)xbase::encodeText(mark, text.toStdString(), &bytes);
  return bytes;
}

QString fromTableText(const std::string& bytes, std::uint8_t mark) {
  if (xbase::isWindows1252(mark)) return fromDbf(bytes);
  return QString::fromStdString(xbase::decodeText(mark, bytes));
}

QString fieldText(const xbase::Table* t, std::string_view field) {
  if (!onRecord(t) || t->fieldIndex(field) < 0) return {};
  return fromTableText(t->trimmed(field), t->codePage());
}

xbase::Status memoText(const xbase::Table* t, std::string_view field, QString* out) {
  out->clear();
  if (!t) return noTable();
  if (!onRecord(t)) return noRecord(t);
  std::string bytes;
  xbase::Status s = t->readMemo(field, &bytes);
  if (!s.ok()) return s;
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
  *out = fromTableText(bytes, t->codePage());
  return s;
}

QString fieldText(const xbase::Cursor* c, std::string_view field) {
  if (!c || !c->attached() || c->eof() || c->bof()) return {};
  const std::string text = c->trimmed(field);
  return c->lastError().ok() ? fromDbf(text) : QString();
}

xbase::Status memoText(const xbase::Cursor* c, std::string_view field, QString* out) {
  out->clear();
  if (!c || !c->attached()) return noTable();
  if (c->eof() || c->bof())
    return xbase::Status(xbase::Err::EndOfFile, "End of file encountered.");
  std::string bytes;
  xbase::Status s = c->readMemo(field, &bytes);
  if (!s.ok()) return s;
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
  *out = fromDbf(bytes);
  return s;
}

bool goFirstRecord(xbase::Table* t) {
  if (!t) return false;
  if (!t->goTop().ok()) return false;
  return !t->eof();
}

bool preference(std::string_view field) {
  xbase::Table* p = area("preferences");
  if (!goFirstRecord(p) || p->fieldIndex(field) < 0) return false;
  return p->getBool(field);
}

Position::Position(const xbase::Table* t) {
  // At bof the table stands on its first record: that is the one to come
  // back to.
  if (t && !t->eof() && t->recno() >= 1 && t->recno() <= t->recordCount()) {
    recno_ = t->recno();
    eof_ = false;
  }
}

xbase::Status Position::restore(xbase::Table* t) const {
  if (!t) return noTable();
  if (!eof_ && recno_ <= t->recordCount()) return t->go(recno_);
  return goEof(t);
}

xbase::Status goEof(xbase::Table* t) {
  if (!t) return noTable();
  return t->goEof();
}

// ---- RecordEdit ---------------------------------------------------------------

RecordEdit::RecordEdit(xbase::Table* t) : table_(t) {
  if (!t) {
    status_ = noTable();
    done_ = true;
    return;
  }
  if (!onRecord(t)) {
    status_ = noRecord(t);
    done_ = true;
    return;
  }
  recno_ = t->recno();
  if (isShared(t) && !t->isLocked(recno_)) {
    status_ = t->lockRecord(recno_, lockRetrySeconds());
    if (!status_.ok()) {
      done_ = true;
      return;
    }
    tookLock_ = true;
  }
}

RecordEdit RecordEdit::append(xbase::Table* t) {
  RecordEdit e;
  e.table_ = t;
  if (!t) {
    e.status_ = noTable();
    e.done_ = true;
    return e;
  }
  e.status_ = t->appendBlank();
  if (!e.status_.ok()) {
    e.done_ = true;
    return e;
  }
  e.recno_ = t->recno();
  e.tookLock_ = isShared(t);  // appendBlank leaves the new record locked
  e.changed_ = true;
  return e;
}

RecordEdit::RecordEdit(RecordEdit&& o) noexcept
    : table_(o.table_), recno_(o.recno_), tookLock_(o.tookLock_), done_(o.done_),
      changed_(o.changed_), status_(std::move(o.status_)) {
  o.done_ = true;
  o.tookLock_ = false;
}

RecordEdit::~RecordEdit() {
  if (!done_) discard();
}

namespace {

xbase::Status committedAlready(const xbase::Status& status) {
  return status.ok() ? xbase::Status(xbase::Err::InvalidArgument, "The change is already committed") : status;
}

// replace() with a number too large for its field refused.
xbase::Status checkedReplace(xbase::Table* t, std::string_view field, const xbase::Value& v) {
  if (const double* d = std::get_if<double>(&v); d && std::fabs(*d) > numericLimit(t, field))
    return {xbase::Err::InvalidArgument,
            "Numeric overflow: the value does not fit field " + std::string(field), t->path()};
  return t->replace(field, v);
}

// The bytes of `text` in the table's code page, or why it cannot be stored.
xbase::Status tableBytes(const xbase::Table* t, const QString& text, xbase::Value* out) {
  const std::uint8_t mark = t ? t->codePage() : std::uint8_t{0x03};
  if (!storable(text, mark))
    return {xbase::Err::InvalidArgument,
            "These characters cannot be stored: " + unstorableCharacters(text, mark).toStdString(),
            t ? t->path() : std::string()};
  *out = xbase::Value(toTableText(text, mark));
  return {};
}

}  // namespace

xbase::Status RecordEdit::set(std::string_view field, const xbase::Value& v) {
  if (done_) return committedAlready(status_);
  if (table_->recno() != recno_) return {xbase::Err::InvalidArgument, "The record pointer moved during a change", table_->path()};
  xbase::Status s = checkedReplace(table_, field, v);
  if (s.ok()) changed_ = true;
  return s;
}

xbase::Status RecordEdit::setText(std::string_view field, const QString& text) {
  xbase::Value v;
  xbase::Status s = tableBytes(table_, text, &v);
  return s.ok() ? set(field, v) : s;
}

xbase::Status RecordEdit::markDeleted() {
  if (done_) return committedAlready(status_);
  xbase::Status s = table_->markDeleted();
  if (s.ok()) changed_ = true;
  return s;
}

xbase::Status RecordEdit::writeOut() {
  // Save: on the disk before the lock goes (durable commit).
  xbase::Status s = table_->sync();
  if (!s.ok()) {
    // Nothing of a failed change may be written later by a move or a close.
    discard();
    return s;
  }
  done_ = true;
  return s;
}

xbase::Status RecordEdit::commit() {
  if (done_) return status_;
  xbase::Status s = writeOut();
  if (!s.ok() || !tookLock_) return s;
  tookLock_ = false;
  return table_->unlockRecord(recno_);
}

xbase::Status RecordEdit::commitKeepingLock() {
  if (done_) return status_;
  xbase::Status s = writeOut();
  if (s.ok()) tookLock_ = false;
  return s;
}

void RecordEdit::discard() {
  if (done_ && !tookLock_) return;
  done_ = true;
  if (table_ && changed_ && table_->recno() == recno_) table_->discard();
  if (tookLock_ && table_) {
    tookLock_ = false;
    // Nothing is pending after the discard, so the unlock writes nothing.
    (void)table_->unlockRecord(recno_);
  }
}

xbase::Status writeField(xbase::Table* t, std::string_view field, const xbase::Value& v) {
  RecordEdit e(t);
  if (!e.status().ok()) return e.status();
  xbase::Status s = e.set(field, v);
  if (!s.ok()) return s;
  return e.commit();
}

xbase::Status writeText(xbase::Table* t, std::string_view field, const QString& text) {
  xbase::Value v;
  xbase::Status s = tableBytes(t, text, &v);
  return s.ok() ? writeField(t, field, v) : s;
}

// ---- A subsystem's own tables ------------------------------------------------------

xbase::Status createOwnTable(std::string_view name, const std::string& folder,
                             std::unique_ptr<xbase::Table>* out) {
  out->reset();
  const TableSchema* s = schema(name);
  if (!s) return {xbase::Err::InvalidArgument, "No table layout named " + std::string(name)};
  xbase::Status st = createTable(name, folder);
  if (!st.ok()) return st;
  return xbase::Table::open(tableFile(*s, folder), xbase::OpenMode::Exclusive, out);
}

// ---- Tables beside the work areas --------------------------------------------------

xbase::Status openTable(const QString& path, xbase::OpenMode mode, std::unique_ptr<xbase::Table>* out) {
  return xbase::Table::open(storePath(path), mode, out);
}

namespace {
xbase::Status ownedAlone(const xbase::Table* t) {
  if (!t) return noTable();
  if (isShared(t)) return {xbase::Err::InvalidArgument, "A shared table is changed under its locks", t->path()};
  return xbase::Status::OK();
}
}  // namespace

xbase::Status appendRecord(xbase::Table* t, const FieldValues& fields) {
  xbase::Status s = ownedAlone(t);
  if (s.ok()) s = t->appendBlank();
  for (const auto& [field, value] : fields) {
    if (!s.ok()) break;
    s = t->replace(field, value);
  }
  return s;
}

xbase::Status setField(xbase::Table* t, std::string_view field, const xbase::Value& v) {
  xbase::Status s = ownedAlone(t);
  return s.ok() ? t->replace(field, v) : s;
}

// ---- Whole-table operations ---------------------------------------------------------

xbase::Status pack(xbase::Table* t, const xbase::Table::Progress& progress) {
  return t ? t->pack(progress) : noTable();
}
xbase::Status reindex(xbase::Table* t) { return t ? t->reindex() : noTable(); }
xbase::Status addTag(xbase::Table* t, const xbase::TagDef& tag) { return t ? t->addTag(tag) : noTable(); }
xbase::Status deleteTag(xbase::Table* t, std::string_view name) { return t ? t->deleteTag(name) : noTable(); }
xbase::Status addField(xbase::Table* t, const xbase::FieldDef& field) { return t ? t->addField(field) : noTable(); }
xbase::Status reindexSettingAside(const QString& dbfPath, std::vector<std::string>* setAside) {
  return xbase::Table::reindexSettingAside(storePath(dbfPath), setAside);
}

// ---- Record locks held past an edit -------------------------------------------------

xbase::Status holdRecord(xbase::Table* t) {
  if (!t) return noTable();
  if (!onRecord(t)) return noRecord(t);
  if (!isShared(t) || t->isLocked(t->recno())) return xbase::Status::OK();
  return t->lockCurrent(lockRetrySeconds());
}

xbase::Status releaseRecord(xbase::Table* t, std::uint32_t recno) { return t ? t->unlockRecord(recno) : noTable(); }
xbase::Status releaseAll(xbase::Table* t) { return t ? t->unlockAll() : noTable(); }

bool awaitRecord(xbase::Table* t, std::uint32_t recno) {
  if (!t || !t->lockRecord(recno, lockRetrySeconds()).ok()) return false;
  (void)t->unlockRecord(recno);  // nothing of ours is pending on it
  return true;
}

// ---- TableEdit -------------------------------------------------------------------

TableEdit::TableEdit(std::string alias) : alias_(std::move(alias)) {
  xbase::Table* t = table();
  if (!t) {
    status_ = {xbase::Err::AliasNotFound, "Alias is not found: " + alias_};
    done_ = true;
    return;
  }
  if (isShared(t)) {
    status_ = t->lockTable(lockRetrySeconds());
    if (!status_.ok()) {
      done_ = true;
      return;
    }
    locked_ = true;
  }
}

TableEdit::~TableEdit() {
  if (!done_ || locked_) discard();
}

xbase::Table* TableEdit::table() const { return area(alias_); }

xbase::Status TableEdit::usable(xbase::Table** t) const {
  if (done_) return committedAlready(status_);
  *t = table();
  if (!*t) return {xbase::Err::AliasNotFound, "Alias is not found: " + alias_};
  return {};
}

xbase::Status TableEdit::append() {
  xbase::Table* t = nullptr;
  xbase::Status s = usable(&t);
  if (s.ok()) s = t->appendBlank();
  if (s.ok()) changed_ = true;
  return s;
}

xbase::Status TableEdit::set(std::string_view field, const xbase::Value& v) {
  xbase::Table* t = nullptr;
  xbase::Status s = usable(&t);
  if (s.ok()) s = checkedReplace(t, field, v);
  if (s.ok()) changed_ = true;
  return s;
}

xbase::Status TableEdit::setText(std::string_view field, const QString& text) {
  xbase::Value v;
  xbase::Status s = tableBytes(table(), text, &v);
  return s.ok() ? set(field, v) : s;
}

xbase::Status TableEdit::commit() {
  xbase::Table* t = nullptr;
  xbase::Status s = usable(&t);
  if (!s.ok()) return s;
  // On the disk before the lock goes (durable commit).
  s = t->sync();
  if (!s.ok()) {
    discard();
    return s;
  }
  done_ = true;
  if (!locked_) return s;
  locked_ = false;
  return t->unlockAll();
}

void TableEdit::discard() {
  done_ = true;
  xbase::Table* t = table();
  // A table closed meanwhile took its change and locks with it.
  if (!t) {
    locked_ = false;
    return;
  }
  if (changed_) t->discard();
  changed_ = false;
  if (locked_) {
    locked_ = false;
    // Nothing is pending after the discard, so the unlock writes nothing.
    (void)t->unlockAll();
  }
}

// ---- Counters -------------------------------------------------------------------

xbase::Status takeCounters(Counters* out, int count) {
  if (count < 1) return {xbase::Err::InvalidArgument, "No numbers were asked for"};
  xbase::Table* p = area("preferences");
  if (!p) return {xbase::Err::AliasNotFound, "The preferences table is not open"};
  xbase::Status s = p->goTop();
  if (!s.ok()) return s;
  if (p->eof()) return {xbase::Err::EndOfFile, "The preferences table has no record", p->path()};
  RecordEdit e(p);
  if (!e.status().ok()) return e.status();
  // Another workstation may have raised the counters since we last read them:
  // the lock re-read the record.
  Counters c{p->getNumber("nextserial"), p->getNumber("nextobjno"), count};
  s = e.set("nextserial", c.serialno + count);
  if (s.ok()) s = e.set("nextobjno", c.objno + count);
  if (s.ok()) s = e.commit();
  if (!s.ok()) return s;
  *out = c;
  return s;
}

xbase::Status giveBackCounters(const Counters& taken) {
  xbase::Table* p = area("preferences");
  if (!p) return {xbase::Err::AliasNotFound, "The preferences table is not open"};
  xbase::Status s = p->goTop();
  if (!s.ok() || p->eof()) return s;
  RecordEdit e(p);
  if (!e.status().ok()) return e.status();
  if (p->getNumber("nextserial") != taken.serialno + taken.count ||
      p->getNumber("nextobjno") != taken.objno + taken.count)
    return xbase::Status::OK();
  s = e.set("nextserial", taken.serialno);
  if (s.ok()) s = e.set("nextobjno", taken.objno);
  return s.ok() ? e.commit() : s;
}

// ---- Walking ----------------------------------------------------------------------

xbase::Status forEachRecord(xbase::Table* t, const RecordVisitor& visit) {
  if (!t) return noTable();
  xbase::Status s = t->goTop();
  while (s.ok() && !t->eof()) {
    if (!visit(*t)) return xbase::Status::OK();
    s = t->skip(1);
  }
  // The store leaves a table whose move failed at an end, so no caller's
  // loop runs on after this error.
  return s;
}

xbase::Status forEachRecord(xbase::Cursor* c, const CursorVisitor& visit) {
  if (!c || !c->attached()) return noTable();
  xbase::Status s = c->goTop();
  while (s.ok() && !c->eof()) {
    if (!visit(*c)) return xbase::Status::OK();
    s = c->skip(1);
  }
  // A cursor whose move failed stands at an end too.
  return s;
}

TableCursor::TableCursor(std::string alias) : table_([alias = std::move(alias)] { return area(alias); }) {}

TableCursor::~TableCursor() = default;

xbase::Cursor* TableCursor::get() {
  xbase::Table* t = table_ ? table_() : nullptr;
  if (!t) {
    reset();
    return nullptr;
  }
  // A cursor whose table was closed is detached, even when a new table
  // sits at the same address.
  if (!cursor_ || !cursor_->attached() || on_ != t) {
    cursor_.reset();
    // Opening stands the cursor on the first record; a failure there shows
    // when a row is read.
    (void)t->openCursor(&cursor_);
    on_ = t;
  }
  // The table's tags are the cursor's, so the table's order is found.
  if (cursor_->order() != t->order()) (void)cursor_->setOrder(t->order());
  return cursor_.get();
}

void TableCursor::reset() {
  cursor_.reset();
  on_ = nullptr;
}

}  // namespace lumivel::data
