#include "data/objectimport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <limits>

#include "data/tables.h"
#include "xbase/files.h"
#include "xbase/tablecopy.h"

namespace lumivel::data {

namespace {

constexpr std::size_t kProgressEvery = 250;

struct JournalFacts {
  double serial = 0;  // first serial number of the block
  double objno = 0;
  std::size_t count = 0;
  std::uint32_t after = 0;  // records in the table before the import
};

xbase::Status ioError(const QString& what, const QString& path) {
  return {xbase::Err::IOError, what.toStdString(), path.toStdString()};
}

// The journal file, locked while this process imports: another process
// that finds it can take the lock only once this one has ended.
class Journal {
 public:
  ~Journal() { release(); }

  xbase::Status write(const QString& path, const JournalFacts& f) {
    path_ = path;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return ioError(file.errorString(), path);
    const QByteArray text = QStringLiteral("lumivel object import\nserial %1\nobjno %2\ncount %3\nafter %4\n")
                                .arg(qint64(f.serial))
                                .arg(qint64(f.objno))
                                .arg(qulonglong(f.count))
                                .arg(f.after)
                                .toLatin1();
    if (file.write(text) != text.size() || !file.commit()) return ioError(file.errorString(), path);
    // The rename must be on the disk before the first record is.
    xbase::Status s = xbase::syncFiles({path.toStdString(), QFileInfo(path).absolutePath().toStdString()});
    if (!s.ok()) {
      QFile::remove(path);
      return s;
    }
    return lock(path) ? xbase::Status::OK() : ioError(QStringLiteral("The import journal cannot be locked"), path);
  }

  // Takes the lock of a journal found on the disk; false while its process runs.
  bool lock(const QString& path) {
    path_ = path;
    return mark_.take(data::storePath(path), false).ok();
  }

  // Removes the journal (the commit point, or the end of an undo).
  xbase::Status remove() {
    if (path_.isEmpty()) return xbase::Status::OK();
    if (QFile::exists(path_) && !QFile::remove(path_)) return ioError(QStringLiteral("The import journal cannot be removed"), path_);
    const xbase::Status s = xbase::syncFiles({QFileInfo(path_).absolutePath().toStdString()});
    release();
    return s;
  }

 private:
  void release() { mark_.release(); }
  QString path_;
  xbase::FileMark mark_;
};

bool readJournal(const QString& path, JournalFacts* f) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = file.readAll().split('\n');
  if (lines.value(0) != "lumivel object import") return false;
  int known = 0;
  for (const QByteArray& line : lines.mid(1)) {
    const QList<QByteArray> kv = line.split(' ');
    if (kv.size() != 2) continue;
    bool ok = false;
    const qulonglong v = kv[1].toULongLong(&ok);
    if (!ok) return false;
    if (kv[0] == "serial") f->serial = double(v), ++known;
    else if (kv[0] == "objno") f->objno = double(v), ++known;
    else if (kv[0] == "count") f->count = std::size_t(v), ++known;
    else if (kv[0] == "after") f->after = std::uint32_t(v), ++known;
  }
  return known == 4 && f->count > 0;
}

// Marks deleted every record after `f.after` whose serial number is in the
// block (a record another workstation appended meanwhile has its own
// number and stays), and a blank record a failed append left at the end.
// The caller holds the table lock when the table is shared.
xbase::Status markBlockDeleted(xbase::Table* t, const JournalFacts& f, std::size_t* marked) {
  *marked = 0;
  t->discard();
  xbase::Status s = t->refresh();
  const std::uint32_t end = t->recordCount();
  for (std::uint32_t r = f.after + 1; s.ok() && r <= end; ++r) {
    s = t->go(r);
    if (!s.ok()) break;
    if (t->deleted()) continue;
    const double serial = t->getNumber("serialno");
    const bool ours = (serial >= f.serial && serial < f.serial + double(f.count)) || (serial == 0 && r == end);
    if (!ours) continue;
    s = t->markDeleted();
    if (s.ok()) ++*marked;
  }
  if (!s.ok()) return s;
  s = t->sync();
  // With none of the block's records left (a failed write took them back
  // already), there is nothing to make durable: what the disk still
  // refuses is dead memo space, not a change of ours.
  if (!s.ok() && *marked == 0 && t->recordCount() <= f.after) return xbase::Status::OK();
  return s;
}

}  // namespace

QString importJournalPath(const std::string& objectDbf) {
  return QFileInfo(QString::fromStdString(objectDbf)).absoluteDir().filePath(QStringLiteral("import.jnl"));
}

xbase::Status importObjects(std::size_t count, const NewObjectRow& row, const ImportProgress& progress,
                            ImportOutcome* out) {
  *out = ImportOutcome{};
  xbase::Table* t = area("object");
  if (!t) return {xbase::Err::AliasNotFound, "The object table is not open"};
  if (count == 0) return xbase::Status::OK();
  if (count > std::size_t(std::numeric_limits<int>::max()))
    return {xbase::Err::InvalidArgument, "Too many objects for one import"};
  const QString journalPath = importJournalPath(t->path());
  if (QFile::exists(journalPath)) {
    // An earlier import of this collection did not end: undone first, or
    // still running at another workstation.
    xbase::Status s = undoInterruptedImport();
    if (!s.ok()) return s;
    if (QFile::exists(journalPath))
      return {xbase::Err::FileInUse, "Another workstation is importing objects into this collection"};
  }
  const bool shared = isShared(t);
  const Position before(t);
  xbase::Status s = shared ? t->lockTable(lockRetrySeconds()) : xbase::Status::OK();
  if (!s.ok()) return s;
  struct Unlock {
    xbase::Table* t;
    bool shared;
    ~Unlock() {
      if (shared) (void)t->unlockAll();  // nothing of ours is pending by then
    }
  } unlock{t, shared};

  Counters c;
  s = takeCounters(&c, int(count));
  if (!s.ok()) return s;
  s = t->refresh();
  if (!s.ok()) {
    (void)giveBackCounters(c);
    return s;
  }
  const JournalFacts facts{c.serialno, c.objno, count, t->recordCount()};
  Journal journal;
  s = journal.write(journalPath, facts);
  if (!s.ok()) {
    (void)giveBackCounters(c);
    return s;
  }

  auto undo = [&](xbase::Status why) {
    std::size_t marked = 0;
    xbase::Status u = markBlockDeleted(t, facts, &marked);
    // Only once the records are marked on the disk may the journal go; if
    // they are not, it stays for the next opening to finish the undo.
    if (u.ok()) u = journal.remove();
    if (u.ok()) u = giveBackCounters(c);
    (void)before.restore(t);
    // A cancel that could not be undone on the disk is a failure too.
    return why.ok() ? u : why;
  };

  // The store writes the appended records out as its buffers fill (and
  // their keys in one pass); the whole import is made durable once, at the end.
  std::vector<FieldValue> fields;
  for (std::size_t i = 0; i < count; ++i) {
    fields.clear();
    if (!row(i, &fields)) return undo({xbase::Err::InvalidArgument, "An object could not be prepared"});
    s = t->appendBlank();
    if (s.ok()) s = t->replace("serialno", c.serialno + double(i));
    if (s.ok()) s = t->replace("id", c.objno + double(i));
    for (const FieldValue& f : fields) {
      if (!s.ok()) break;
      s = t->replace(f.field, f.value);
    }
    if (!s.ok()) return undo(s);
    if (progress && ((i + 1) % kProgressEvery == 0) && !progress(i + 1, count)) {
      out->cancelled = true;
      return undo(xbase::Status::OK());
    }
  }
  s = t->sync();
  if (!s.ok()) return undo(s);
  // The commit point: from here on the objects stay.
  s = journal.remove();
  // A journal that stays would have the next opening undo the import:
  // undone now, so what is kept is never in doubt.
  if (!s.ok()) return undo(s);
  if (progress) (void)progress(count, count);
  out->added = count;
  out->firstSerial = c.serialno;
  out->firstObjno = c.objno;
  return t->go(facts.after + 1);
}

xbase::Status undoInterruptedImport(std::size_t* undone) {
  if (undone) *undone = 0;
  xbase::Table* t = area("object");
  if (!t) return xbase::Status::OK();
  const QString path = importJournalPath(t->path());
  if (!QFile::exists(path)) return xbase::Status::OK();
  Journal journal;
  if (!journal.lock(path)) return xbase::Status::OK();  // its process still runs
  JournalFacts facts;
  if (!readJournal(path, &facts))
    return {xbase::Err::Corrupted, "The import journal cannot be read; it was left for inspection",
            path.toStdString()};
  const bool shared = isShared(t);
  const Position before(t);
  xbase::Status s = shared ? t->lockTable(lockRetrySeconds()) : xbase::Status::OK();
  if (!s.ok()) return s;
  std::size_t marked = 0;
  s = markBlockDeleted(t, facts, &marked);
  if (shared) {
    const xbase::Status u = t->unlockAll();
    if (s.ok()) s = u;
  }
  if (s.ok()) s = journal.remove();
  if (s.ok()) {
    Counters c{facts.serial, facts.objno, int(facts.count)};
    s = giveBackCounters(c);
  }
  const xbase::Status back = before.restore(t);
  if (s.ok()) s = back;
  if (undone) *undone = marked;
  return s;
}

}  // namespace lumivel::data
