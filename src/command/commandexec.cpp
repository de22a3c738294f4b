#include "command/commandexec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <memory>

#include "data/collection.h"
#include "data/tables.h"
#include "xbase/codepage.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "xbase/expression.h"

namespace lumivel::command {

namespace {

std::string std8(const QString& s) { return s.toStdString(); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// "1 record", "2 records".
QString records(int n) { return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? "record" : "records"); }

// Removes the full stop the core's messages end in, so that the text of the
// expression can follow.
std::string withoutStop(std::string m) {
  if (!m.empty() && m.back() == '.') m.pop_back();
  return m;
}

// A failure of a command: its number, what is wrong and, when known, the
// 1-based column in the command line.
xbase::Status failure(xbase::Err number, const QString& message, int column = 0) {
  xbase::Status s(number, std8(message));
  if (column > 0) s.setColumn(column);
  return s;
}

// `s` at `column` when one is given, else at its own.
xbase::Status at(xbase::Status s, int column) {
  if (!s.ok() && column > 0) s.setColumn(column);
  return s;
}

// `s` with its message between `before` and `after`.
xbase::Status reworded(const xbase::Status& s, const QString& before, const QString& after) {
  return xbase::Status(s.code(), std8(before) + s.message() + std8(after), s.file(), s.offset())
      .setColumn(s.column());
}

// A change of one record that failed: the failure names the record.
xbase::Status atRecord(const xbase::Status& s, std::uint32_t recno) {
  return reworded(s, QStringLiteral("record %1: ").arg(recno), QString());
}

}  // namespace

// The names a command reaches beyond the fields of the selected table:
// memory variables (M.name or M->name to pass a field of the same name by),
// and alias.field / alias->field of any open work area, by its alias or by
// the letter A to J of the interpreter's areas 1 to 10. Made for one command.
class SessionNames : public xbase::Names {
 public:
  SessionNames(const QMap<QString, xbase::Value>& vars, const std::map<int, std::string>& areas)
      : vars_(vars), areas_(areas) {}

  bool resolve(const std::string& name, xbase::NameRef* ref) const override {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return variable(name, ref);
    const std::string alias = name.substr(0, dot);
    const std::string field = name.substr(dot + 1);
    if (alias == "M") return variable(field, ref);
    xbase::Table* t = data::area(alias);
    if (!t && alias.size() == 1 && alias[0] >= 'A' && alias[0] <= 'J') {
      const auto it = areas_.find(alias[0] - 'A' + 1);
      if (it != areas_.end()) t = data::area(it->second);
    }
    if (!t) {
      missingAlias_ = alias;
      return false;
    }
    const int i = t->fieldIndex(field);
    if (i < 0) return false;
    const xbase::FieldDef& f = t->fields()[std::size_t(i)];
    *ref = xbase::NameRef{};
    ref->space = kField;
    ref->index = int(fields_.size());
    ref->typed = true;
    ref->type = f.type;
    ref->width = f.type == xbase::FieldType::Character ? f.length : 0;
    fields_.push_back({t, i});
    return true;
  }

  xbase::Status read(const xbase::NameRef& ref, xbase::Value* out) const override {
    if (ref.space == kVariable) {
      *out = vars_.value(varNames_[std::size_t(ref.index)]);
      return {};
    }
    if (ref.space == kField) {
      const Field& f = fields_[std::size_t(ref.index)];
      *out = f.table->get(f.index);
      return f.table->lastError();
    }
    *out = xbase::Value{};
    return {};
  }
  xbase::Value value(const xbase::NameRef& ref) const override {
    xbase::Value v;
    (void)read(ref, &v);  // callers that need the failure use read()
    return v;
  }

  // The alias of the last qualified name whose work area is not open.
  const std::string& missingAlias() const { return missingAlias_; }
  void forgetMissingAlias() { missingAlias_.clear(); }

 private:
  static constexpr int kVariable = 1;
  static constexpr int kField = 2;
  struct Field {
    xbase::Table* table;
    int index;
  };

  bool variable(const std::string& name, xbase::NameRef* ref) const {
    const QString key = qs(name);
    const auto it = vars_.constFind(key);
    if (it == vars_.constEnd()) return false;
    *ref = xbase::NameRef{};
    ref->space = kVariable;
    ref->index = int(varNames_.size());
    varNames_.push_back(key);
    // The type it has now: a variable changes only between commands.
    const xbase::Value& v = *it;
    ref->typed = true;
    if (const std::string* text = std::get_if<std::string>(&v)) {
      ref->type = xbase::FieldType::Character;
      ref->width = int(text->size());
    } else if (std::holds_alternative<double>(v)) {
      ref->type = xbase::FieldType::Numeric;
    } else if (std::holds_alternative<std::int32_t>(v)) {
      ref->type = xbase::FieldType::Integer;
    } else if (std::holds_alternative<xbase::Currency>(v)) {
      ref->type = xbase::FieldType::Currency;
    } else if (std::holds_alternative<bool>(v)) {
      ref->type = xbase::FieldType::Logical;
    } else if (std::holds_alternative<xbase::Date>(v)) {
      ref->type = xbase::FieldType::Date;
    } else if (std::holds_alternative<xbase::DateTime>(v)) {
      ref->type = xbase::FieldType::DateTime;
    } else {
      ref->typed = false;
    }
    return true;
  }

  const QMap<QString, xbase::Value>& vars_;
  const std::map<int, std::string>& areas_;
  mutable std::vector<QString> varNames_;
  mutable std::vector<Field> fields_;
  mutable std::string missingAlias_;
};

// An expression typed in a command: bound to the fields of the selected
// table (or to no table: constants, functions and memory variables only),
// then to the session's names; evaluated on the current records. Errors
// carry the column in the command line.
class Expr {
 public:
  // `column` is where `text` starts in the command (1-based). Without
  // `session` only the table's own fields are known (index keys).
  static xbase::Status compile(const QString& text, int column, xbase::Table* t,
                               SessionNames* session, std::unique_ptr<Expr>* out) {
    // The command text crosses into the table's code page once, here.
    const std::uint8_t mark = t ? t->codePage() : std::uint8_t{0x03};
    if (!data::storable(text, mark))
      return xbase::Status(xbase::Err::InvalidArgument,
                           "Cannot store " + std8(data::unstorableCharacters(text, mark)) + " in " +
                               (xbase::isWindows1252(mark) ? std::string("a table")
                                                           : "a table of code page " + xbase::codePageName(mark)))
          .setColumn(column);
    auto e = std::unique_ptr<Expr>(new Expr);
    e->mark_ = mark;
    e->text_ = data::toTableText(text, mark);
    e->column_ = column;
    if (xbase::Status s = xbase::Expression::parse(e->text_, &e->expr_); !s.ok()) return e->located(s);
    const xbase::Names* names = session;
    if (t) {
      e->fields_ = std::make_unique<xbase::TableNames>(*t, session);
      names = e->fields_.get();
    }
    if (!names) names = &e->nothing_;
    if (session) session->forgetMissingAlias();
    if (xbase::Status s = e->expr_->bind(*names); !s.ok()) {
      if (session && s.is(xbase::Err::FieldNotFound) && !session->missingAlias().empty())
        s = xbase::Status(xbase::Err::AliasNotFound, "Alias '" + session->missingAlias() + "' is not found.")
                .setColumn(s.column());
      return e->located(s);
    }
    *out = std::move(e);
    return {};
  }

  // False when the evaluation failed: error() says why. The walks call
  // these once per record, so success costs no Status of their own.
  bool value(xbase::Value* out) const {
    xbase::Status s = expr_->evaluate(out);
    if (s.ok()) return true;
    error_ = located(s);
    return false;
  }
  // FOR clauses: whether the current record passes.
  bool test(bool* pass) const {
    xbase::Value v;
    if (xbase::Status s = expr_->evaluate(&v); !s.ok()) {
      error_ = located(s);
      return false;
    }
    const bool* b = std::get_if<bool>(&v);
    if (!b) {
      error_ = notLogical();
      return false;
    }
    *pass = *b;
    return true;
  }
  const xbase::Status& error() const { return error_; }
  std::uint8_t codePage() const { return mark_; }
  // False when the result is known not to be logical (else test() finds out).
  bool logical() const { return !expr_->typed() || expr_->resultType() == xbase::FieldType::Logical; }
  xbase::Status notLogical() const {
    return xbase::Status(xbase::Err::DataTypeMismatch, "The FOR expression is not logical").setColumn(column_);
  }
  bool typed() const { return expr_->typed(); }
  xbase::FieldType type() const { return expr_->resultType(); }
  int width() const { return expr_->typed() ? expr_->resultWidth() : 40; }

 private:
  // The core's status, with the column in the command and the text.
  // The message names the expression once; its column is the command's.
  xbase::Status located(const xbase::Status& s) const {
    const int at = s.column() > 0 ? column_ + s.column() - 1 : column_;
    std::string m = withoutStop(s.message());
    const std::size_t own = m.find(" at position ");
    if (own != std::string::npos && m.size() > text_.size() &&
        m.compare(m.size() - text_.size() - 2, std::string::npos, "\"" + text_ + "\"") == 0)
      m.erase(own);  // the core's own "at position N of "text""
    const std::string quoted = " in \"" + text_ + "\"";
    if (m.size() < quoted.size() || m.compare(m.size() - quoted.size(), std::string::npos, quoted) != 0) m += quoted;
    return xbase::Status(s.code(), m, s.file(), s.offset()).setColumn(at);
  }
  std::string text_;
  std::uint8_t mark_ = 0x03;  // the code page of the text
  int column_ = 1;
  mutable xbase::Status error_;
  std::unique_ptr<xbase::Expression> expr_;
  std::unique_ptr<xbase::TableNames> fields_;
  struct NoNames : xbase::Names {
    bool resolve(const std::string&, xbase::NameRef*) const override { return false; }
  } nothing_;
};

namespace {

QString typeName(xbase::FieldType t) {
  switch (t) {
    case xbase::FieldType::Character: case xbase::FieldType::Memo: return QStringLiteral("character");
    case xbase::FieldType::Logical: return QStringLiteral("logical");
    case xbase::FieldType::Date: return QStringLiteral("date");
    case xbase::FieldType::DateTime: return QStringLiteral("datetime");
    default: return QStringLiteral("numeric");
  }
}

// The value `v` as field `f` stores it, or why it cannot be.
bool convertFor(const xbase::FieldDef& f, const xbase::Value& v, xbase::Value* out) {
  using xbase::FieldType;
  if (std::holds_alternative<std::monostate>(v)) {
    *out = v;
    return true;
  }
  const char t = static_cast<char>(f.type);
  switch (t) {
    case 'C': case 'M': case 'V':
      if (!std::holds_alternative<std::string>(v)) return false;
      *out = v;
      return true;
    case 'L':
      if (!std::holds_alternative<bool>(v)) return false;
      *out = v;
      return true;
    case 'D': case 'T':
      if (!std::holds_alternative<xbase::Date>(v) && !std::holds_alternative<xbase::DateTime>(v)) return false;
      *out = v;
      return true;
    default: {
      double d;
      if (const double* p = std::get_if<double>(&v)) d = *p;
      else if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) d = *i;
      else if (const xbase::Currency* c = std::get_if<xbase::Currency>(&v)) d = c->toDouble();
      else return false;
      if (t == 'I') *out = static_cast<std::int32_t>(std::llround(d));
      else if (t == 'Y') *out = xbase::Currency::fromDouble(d);
      else *out = d;
      return true;
    }
  }
}

// A field's value as LIST shows it: text as the user reads it, numbers as
// the file spells them, "Memo"/"memo" for a memo with or without text.
// A memo named in the field list shows its text on one line.
QString fieldShown(const xbase::Table& t, const xbase::FieldDef& f, bool memoText = false) {
  const char type = static_cast<char>(f.type);
  if (type == 'M' && memoText) {
    QString text;
    if (!data::memoText(&t, f.name, &text).ok()) return QStringLiteral("(memo cannot be read)");
    return text.simplified();
  }
  if (type == 'M' || type == 'G' || type == 'W') {
    return t.getMemo(f.name).empty() ? QStringLiteral("memo") : QStringLiteral("Memo");
  }
  if (type == 'C' || type == 'V') return data::fieldText(&t, f.name);
  if (type == 'L') {
    const std::string s = t.getString(f.name);
    return s == "T" ? QStringLiteral(".T.") : s == "F" ? QStringLiteral(".F.") : QString();
  }
  if (type == 'D' || type == 'T') return Interpreter::show(t.get(f.name));
  return qs(t.getString(f.name));
}

bool numericType(char t) { return t == 'N' || t == 'F' || t == 'I' || t == 'Y' || t == 'B'; }

QString areaLetterAlias(int area) {
  return area <= 10 ? QString(QChar('A' + area - 1)) : QStringLiteral("W%1").arg(area);
}

}  // namespace

QString Interpreter::show(const xbase::Value& v, std::uint8_t mark) {
  if (const std::string* s = std::get_if<std::string>(&v)) return data::fromTableText(*s, mark);
  if (const double* d = std::get_if<double>(&v)) {
    if (std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 1e15)
      return QString::number(static_cast<qint64>(*d));
    return QString::number(*d, 'g', 15);
  }
  if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) return QString::number(*i);
  if (const xbase::Currency* c = std::get_if<xbase::Currency>(&v)) return QString::number(c->toDouble(), 'f', 4);
  if (const bool* b = std::get_if<bool>(&v)) return *b ? QStringLiteral(".T.") : QStringLiteral(".F.");
  if (const xbase::Date* d = std::get_if<xbase::Date>(&v)) {
    if (d->empty()) return QStringLiteral("  /  /    ");
    int y, m, day;
    d->toYmd(&y, &m, &day);
    return QString::asprintf("%02d/%02d/%04d", m, day, y);
  }
  if (const xbase::DateTime* t = std::get_if<xbase::DateTime>(&v)) {
    if (t->empty()) return QString();
    int y, m, day;
    xbase::Date{t->julian}.toYmd(&y, &m, &day);
    const int secs = t->millis / 1000;
    return QString::asprintf("%02d/%02d/%04d %02d:%02d:%02d", m, day, y, secs / 3600, secs / 60 % 60, secs % 60);
  }
  return QString();
}

Interpreter::Interpreter(CommandOutput* output) : out_(output) {}

xbase::Status Interpreter::refuseEditedRecord(const xbase::Table* t, std::uint32_t recno) {
  const std::uint32_t edited = data::objectInEdit(t);
  if (!edited || (recno != 0 && recno != edited)) return {};
  return failure(xbase::Err::RecordLocked,
                 QStringLiteral("Record %1 is being edited on the object form; click Save there first, then run "
                                "the command again")
                     .arg(edited));
}

bool Interpreter::startIn(const QString& alias) {
  const std::string a = std8(alias);
  if (!data::area(a)) return false;
  areas_[1] = a;
  current_ = 1;
  (void)data::select(a);  // open: checked above
  return true;
}

Interpreter::~Interpreter() {
  for (const QString& alias : owned_) data::closeArea(std8(alias));
}

QString Interpreter::currentAlias() const {
  const auto it = areas_.find(current_);
  if (it == areas_.end() || !data::area(it->second)) return QString();
  return qs(it->second).toUpper();
}

int Interpreter::freeArea() const {
  int n = 1;
  while (true) {
    const auto it = areas_.find(n);
    if (it == areas_.end() || !data::area(it->second)) return n;
    ++n;
  }
}

int Interpreter::areaOf(const std::string& alias) const {
  const QString a = qs(alias).toUpper();
  for (const auto& [n, name] : areas_)
    if (qs(name).toUpper() == a && data::area(name)) return n;
  return 0;
}

xbase::Status Interpreter::table(xbase::Table** out) {
  *out = currentTable();
  if (!*out) return failure(xbase::Err::NoTableOpen, QStringLiteral("No table is open in the current work area"));
  return {};
}

xbase::Table* Interpreter::currentTable() const {
  const auto it = areas_.find(current_);
  return it == areas_.end() ? nullptr : data::area(it->second);
}

xbase::Status Interpreter::forClause(const Command& c, xbase::Table* t, std::unique_ptr<Expr>* cond) {
  if (c.forExpr.isEmpty()) return {};
  if (xbase::Status s = Expr::compile(c.forExpr, c.forColumn, t, session_, cond); !s.ok()) return s;
  return (*cond)->logical() ? xbase::Status{} : (*cond)->notLogical();
}

xbase::Status Interpreter::tableFor(const Command& c, xbase::Table** t, std::unique_ptr<Expr>* cond) {
  if (xbase::Status s = table(t); !s.ok()) return s;
  return forClause(c, *t, cond);
}

QString Interpreter::variableName(const QString& written) {
  QString name = written.toUpper();
  if (name.startsWith(QLatin1String("M->"))) name.remove(0, 3);
  else if (name.startsWith(QLatin1String("M."))) name.remove(0, 2);
  if (name.contains('.') || name.contains(QLatin1String("->"))) return QString();
  return name;
}

bool Interpreter::run(const QString& text) {
  const QString command = text.trimmed();
  if (command.isEmpty()) return true;
  Command c;
  xbase::Status s = parseCommand(command, &c);
  QString verb = c.verbName;
  if (!s.ok()) {
    if (verb.isEmpty()) verb = command.section(' ', 0, 0).toUpper();
  } else {
    SessionNames names(vars_, areas_);
    session_ = &names;
    s = execute(c);
    session_ = nullptr;
  }
  if (s.ok()) return true;
  const QString message = qs(s.message());
  ErrorInfo e;
  e.number = s.number();
  e.message = s.column() > 0 ? QStringLiteral("%1, column %2: %3").arg(verb).arg(s.column()).arg(message)
                             : QStringLiteral("%1: %2").arg(verb, message);
  e.codeLine = command;
  e.program = QStringLiteral("command");
  e.lineNo = s.column();
  reportError(e);
  return false;
}

xbase::Status Interpreter::execute(const Command& c) {
  switch (c.verb) {
    case Verb::Use: return use(c);
    case Verb::Select: return select(c);
    case Verb::Browse: {
      xbase::Table* t = nullptr;
      if (xbase::Status s = table(&t); !s.ok()) return s;
      if (browse_) browse_(currentAlias());
      return {};
    }
    case Verb::List: case Verb::Display: return list(c);
    case Verb::Print: return print(c);
    case Verb::Store: return store(c);
    case Verb::Go: return go(c);
    case Verb::Skip: return skip(c);
    case Verb::Locate: return locate(c, false);
    case Verb::Continue: return locate(c, true);
    case Verb::Seek: return seek(c);
    case Verb::SetOrder: return setOrder(c);
    case Verb::AppendBlank: return appendBlank();
    case Verb::Replace: return replace(c);
    case Verb::Delete: case Verb::Recall: return deleteRecall(c);
    case Verb::Pack: case Verb::Reindex: case Verb::IndexOn: return wholeTable(c);
    case Verb::Count: case Verb::Sum: return countSum(c);
    case Verb::CloseTables: return closeTables();
    case Verb::Do: case Verb::DoForm: return doProcedure(c);
    case Verb::Help: openHelp(kCommandHelpContext); return {};
    case Verb::Quit: return {};
    case Verb::OpenDatabase:
      return failure(xbase::Err::Refused,
                     QStringLiteral("%1 is a database container; this program has none of its own and "
                                    "opens free tables only: USE a .dbf file instead")
                         .arg(QDir::toNativeSeparators(c.target)));
  }
  return {};
}

// ---- Work areas ---------------------------------------------------------------

namespace {

// The file USE names: a path as written; a bare name in the open
// collection, then in sharedfiles, then in the current folder.
xbase::Status findTable(const QString& target, QString* found) {
  QString name = QDir::fromNativeSeparators(target.trimmed());
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".dbf");
  QString path;
  if (QDir::isAbsolutePath(name) || name.contains('/')) {
    path = resolvePath(QFileInfo(name).absoluteFilePath());
  } else {
    QStringList folders;
    if (!globals().global.isEmpty() && !globals()._datafolder.isEmpty())
      folders << data::collectionFolder(globals().global);
    if (!globals()._datafolder.isEmpty()) folders << data::sharedFolder();
    folders << QDir::currentPath();
    for (const QString& folder : folders) {
      const QString p = resolvePath(folder, name);
      if (QFileInfo(p).isFile()) {
        path = p;
        break;
      }
    }
    if (path.isEmpty()) path = QDir::current().absoluteFilePath(name);
  }
  if (!QFileInfo(path).isFile())
    return failure(xbase::Err::FileNotFound,
                   QStringLiteral("File '%1' does not exist").arg(QDir::toNativeSeparators(name)));
  *found = path;
  return {};
}

// The mode USE opens in: as the command says; by default shared in a
// multi-user installation (the object table is open shared), else exclusive.
xbase::OpenMode openMode(const Command& c) {
  if (c.mode == Command::Shared) return xbase::OpenMode::Shared;
  if (c.mode == Command::ReadOnly) return xbase::OpenMode::ReadOnly;
  if (c.mode == Command::DefaultMode && data::isShared(data::area("object"))) return xbase::OpenMode::Shared;
  return xbase::OpenMode::Exclusive;
}

}  // namespace

xbase::Status Interpreter::use(const Command& c) {
  int area = current_;
  if (xbase::Status s = useArea(c, &area); !s.ok()) return s;
  if (c.target.isEmpty()) return closeWorkArea(area);
  QString path;
  if (xbase::Status s = findTable(c.target, &path); !s.ok()) return s;
  vacate(&area);
  if (selectOpen(c, area, path)) return {};
  return open(c, area, path);
}

// The area USE works in: the current one, or the one IN names (by number,
// by alias; 0 is the lowest free one).
xbase::Status Interpreter::useArea(const Command& c, int* area) const {
  if (c.in.isEmpty()) return {};
  bool number = false;
  *area = c.in.toInt(&number);
  if (!number) *area = areaOf(std8(c.in));
  if (c.in == QLatin1String("0")) *area = freeArea();
  if (*area <= 0) return failure(xbase::Err::AliasNotFound, QStringLiteral("Alias %1 is not found").arg(c.in));
  return {};
}

// USE alone closes the table of the area (only one this window opened).
xbase::Status Interpreter::closeWorkArea(int area) {
  const auto it = areas_.find(area);
  if (it == areas_.end() || !data::area(it->second)) return {};
  const QString alias = qs(it->second).toUpper();
  if (!owned_.contains(alias))
    return failure(xbase::Err::Refused,
                   QStringLiteral("%1 is kept open by the program; it is not closed from here").arg(alias));
  data::closeArea(std8(alias));
  owned_.remove(alias);
  asked_.remove(alias);
  areas_.erase(area);
  return {};
}

// What the area holds now: closed when it is ours; a program table stays
// open and the new table goes to a free area.
void Interpreter::vacate(int* area) {
  const auto it = areas_.find(*area);
  if (it == areas_.end() || !data::area(it->second)) return;
  const QString alias = qs(it->second).toUpper();
  if (!owned_.contains(alias)) {
    *area = freeArea();
    return;
  }
  data::closeArea(std8(alias));
  owned_.remove(alias);
  asked_.remove(alias);
  areas_.erase(*area);
}

// A table the workspace has open already is selected, unless AGAIN: true
// when it was.
bool Interpreter::selectOpen(const Command& c, int area, const QString& path) {
  if (c.again) return false;
  const QString canonical = QFileInfo(path).canonicalFilePath();
  for (const std::string& a : data::aliases()) {
    xbase::Table* t = data::area(a);
    if (!t || QFileInfo(qs(t->path())).canonicalFilePath() != canonical) continue;
    int n = areaOf(a);
    if (!n) {
      n = c.in.isEmpty() ? area : freeArea();
      areas_[n] = a;
    }
    if (c.in.isEmpty()) {
      current_ = n;
      (void)data::select(a);  // open: the selection cannot fail
    }
    return true;
  }
  return false;
}

// Opens `path` in `area` under its alias (the file's name, ALIAS, or the
// area's letter for a second copy), tells what the store noticed, and
// selects it unless IN named another area.
xbase::Status Interpreter::open(const Command& c, int area, const QString& path) {
  QString alias = c.alias.isEmpty() ? QFileInfo(path).completeBaseName() : c.alias;
  if (c.again && c.alias.isEmpty() && data::area(std8(alias))) alias = areaLetterAlias(area);
  if (data::area(std8(alias)))
    return failure(xbase::Err::AliasInUse, QStringLiteral("Alias name %1 is already in use").arg(alias.toUpper()));
  const xbase::OpenMode mode = openMode(c);
  const std::string previous = data::selectedAlias();
  if (xbase::Status s = data::useTable(path, mode, std8(alias)); !s.ok()) {
    if (!previous.empty()) (void)data::select(previous);  // it was open a moment ago
    return s;
  }
  xbase::Table* t = data::area(std8(alias));
  owned_.insert(alias.toUpper());
  asked_[alias.toUpper()] = mode;
  areas_[area] = std8(alias);
  for (const std::string& w : t->warnings()) out_->line(QStringLiteral("Warning: ") + qs(w));
  if (!t->repairNote().empty()) out_->line(QStringLiteral("Repaired: ") + qs(t->repairNote()));
  if (t->mode() == xbase::OpenMode::ReadOnly && mode != xbase::OpenMode::ReadOnly)
    out_->line(QStringLiteral("%1 is open read-only").arg(alias.toUpper()));
  if (xbase::Status s = t->goTop(); !s.ok()) return s;
  if (c.in.isEmpty()) current_ = area;
  else if (!previous.empty()) (void)data::select(previous);  // was open before this USE
  if (c.in.isEmpty()) (void)data::select(std8(alias));        // just opened
  return {};
}

xbase::Status Interpreter::select(const Command& c) {
  bool number = false;
  const int n = c.target.toInt(&number);
  if (number) {
    current_ = n == 0 ? freeArea() : n;
    if (n < 0) return failure(xbase::Err::InvalidWorkArea, QStringLiteral("Invalid work area %1").arg(n));
    const auto it = areas_.find(current_);
    if (it != areas_.end() && data::area(it->second)) (void)data::select(it->second);  // open
    return {};
  }
  const std::string alias = std8(c.target);
  if (!data::area(alias))
    return failure(xbase::Err::AliasNotFound, QStringLiteral("Alias %1 is not found").arg(c.target.toUpper()), 8);
  int a = areaOf(alias);
  if (!a) {
    a = freeArea();
    areas_[a] = alias;
  }
  current_ = a;
  (void)data::select(alias);  // open: checked above
  return {};
}

xbase::Status Interpreter::closeTables() {
  for (const QString& alias : owned_) data::closeArea(std8(alias));
  owned_.clear();
  asked_.clear();
  for (auto it = areas_.begin(); it != areas_.end();) {
    if (!data::area(it->second)) it = areas_.erase(it);
    else ++it;
  }
  current_ = 1;
  return {};
}

// ---- Walking records -----------------------------------------------------------

xbase::Status Interpreter::poll(int* polled) {
  if (++*polled % 256 == 0) QCoreApplication::processEvents();
  if (out_->interrupted()) return failure(xbase::Err::Refused, QStringLiteral("Interrupted"));
  return {};
}

xbase::Status Interpreter::walk(const Command& c, xbase::Table* t, bool defaultAll, bool deletedToo,
                                const Visit& visit) {
  // Where the pointer ends, as in the dialect: on the last record of a NEXT
  // scope, on the first record that fails WHILE, on the RECORD named, on the
  // current record without a scope; at the end of the table after ALL, REST
  // and a FOR that ran to the end.
  std::unique_ptr<Expr> whileCond;
  if (!c.whileExpr.isEmpty()) {
    if (xbase::Status s = Expr::compile(c.whileExpr, c.whileColumn, t, session_, &whileCond); !s.ok()) return s;
    if (!whileCond->logical())
      return failure(xbase::Err::DataTypeMismatch, QStringLiteral("The WHILE expression is not logical"),
                     c.whileColumn);
  }
  if (!c.record.isEmpty()) return walkRecord(c, t, whileCond.get(), visit);
  if (!defaultAll && !c.scoped()) {
    if (!data::onRecord(t)) return failure(xbase::Err::EndOfFile, QStringLiteral("End of file encountered"));
    return visit(*t);
  }
  // WHILE without a scope runs from the current record (REST); FOR alone,
  // and the commands that take every record by default, from the top.
  const bool fromTop = c.all || (c.next.isEmpty() && !c.rest && c.whileExpr.isEmpty());
  if (deletedToo && fromTop) return walkPhysical(t, visit);
  if (fromTop) {
    if (xbase::Status s = t->goTop(); !s.ok()) return s;
  }
  const long long limit = c.next.isEmpty() ? -1 : c.next.toLongLong();
  long long visited = 0;
  if (limit == 0) return {};
  int polled = 0;
  while (!t->eof()) {
    if (xbase::Status s = poll(&polled); !s.ok()) return s;
    if (whileCond) {
      bool pass = false;
      if (!whileCond->test(&pass)) return whileCond->error();
      if (!pass) break;  // the pointer stays on the record that ended the scope
    }
    if (xbase::Status s = visit(*t); !s.ok()) return s;
    if (limit > 0 && ++visited >= limit) break;  // on the last record in scope
    if (xbase::Status s = t->skip(1); !s.ok()) return s;
  }
  return {};
}

// RECORD n: that record, when the WHILE (if any) holds on it.
xbase::Status Interpreter::walkRecord(const Command& c, xbase::Table* t, const Expr* whileCond,
                                      const Visit& visit) {
  const long long n = c.record.toLongLong();
  if (n < 1 || n > t->recordCount())
    return failure(
        xbase::Err::RecordOutOfRange, QStringLiteral("Record %1 is out of range").arg(c.record),
        int(c.text.indexOf(c.record, c.text.indexOf(QLatin1String("RECORD"), 0, Qt::CaseInsensitive))) + 1);
  if (xbase::Status s = t->go(std::uint32_t(n)); !s.ok()) return s;
  bool pass = true;
  if (whileCond && !whileCond->test(&pass)) return whileCond->error();
  return pass ? visit(*t) : xbase::Status{};
}

// Every physical record, the deleted ones too (navigation skips those),
// then the end of the table.
xbase::Status Interpreter::walkPhysical(xbase::Table* t, const Visit& visit) {
  int polled = 0;
  const std::uint32_t count = t->recordCount();
  for (std::uint32_t r = 1; r <= count; ++r) {
    if (xbase::Status s = poll(&polled); !s.ok()) return s;
    if (xbase::Status s = t->go(r); !s.ok()) return s;
    if (xbase::Status s = visit(*t); !s.ok()) return s;
  }
  return data::goEof(t);
}

namespace {

// A column of LIST and DISPLAY: a field by name, or an expression.
struct ListColumn {
  QString heading;
  int width = 0;
  bool right = false;
  int field = -1;
  bool memoText = false;
  std::unique_ptr<Expr> expr;
};

ListColumn fieldColumn(const xbase::FieldDef& d, int i) {
  ListColumn col;
  col.field = i;
  col.heading = qs(d.name).toLower();
  const char type = static_cast<char>(d.type);
  int w = type == 'M' ? 4 : type == 'D' ? 10 : type == 'T' ? 19 : type == 'L' ? 3 : d.length;
  if (type == 'I') w = 11;
  if (type == 'Y') w = 20;
  col.width = std::max<int>(int(col.heading.size()), std::min(w, 40));
  col.right = numericType(type);
  return col;
}

// The columns of LIST and DISPLAY: every field of `t`, or the fields and
// expressions the command names.
xbase::Status listColumns(const Command& c, xbase::Table* t, SessionNames* session, std::vector<ListColumn>* cols) {
  const auto& defs = t->fields();
  if (c.fields.isEmpty()) {
    for (int i = 0; i < int(defs.size()); ++i) cols->push_back(fieldColumn(defs[std::size_t(i)], i));
    return {};
  }
  for (int k = 0; k < c.fields.size(); ++k) {
    const QString& text = c.fields[k];
    const int i = t->fieldIndex(std8(text));
    if (i >= 0) {
      cols->push_back(fieldColumn(defs[std::size_t(i)], i));
      cols->back().memoText = true;
      continue;
    }
    ListColumn col;
    if (xbase::Status s = Expr::compile(text, c.fieldColumns.value(k), t, session, &col.expr); !s.ok()) return s;
    col.heading = text;
    const xbase::FieldType ty = col.expr->type();
    col.right = ty != xbase::FieldType::Character && ty != xbase::FieldType::Logical;
    col.width = std::max<int>(int(text.size()),
                              ty == xbase::FieldType::Character ? std::min(col.expr->width(), 40) : 10);
    cols->push_back(std::move(col));
  }
  return {};
}

// One line of LIST: the record number and the cells in their columns.
QString listLine(const std::vector<ListColumn>& cols, const QStringList& cells) {
  QString line = QStringLiteral("%1").arg(cells[0], 7);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const QString& v = cells[int(i) + 1];
    line += QLatin1Char(' ');
    line += cols[i].right ? v.rightJustified(cols[i].width) : v.leftJustified(cols[i].width);
  }
  while (line.endsWith(' ')) line.chop(1);
  return line;
}

}  // namespace

xbase::Status Interpreter::list(const Command& c) {
  xbase::Table* t = nullptr;
  std::unique_ptr<Expr> cond;
  if (xbase::Status s = tableFor(c, &t, &cond); !s.ok()) return s;
  std::vector<ListColumn> cols;
  if (xbase::Status s = listColumns(c, t, session_, &cols); !s.ok()) return s;
  QStringList heading{QStringLiteral("Record#")};
  for (const ListColumn& col : cols) heading << col.heading;
  out_->line(listLine(cols, heading));
  const auto& defs = t->fields();
  return walk(c, t, c.verb == Verb::List, false, [&](xbase::Table& row) -> xbase::Status {
    bool pass = true;
    if (cond && !cond->test(&pass)) return cond->error();
    if (!pass) return {};
    QStringList cells{QString::number(row.recno()) + (row.deleted() ? QStringLiteral(" *") : QString())};
    for (const ListColumn& col : cols) {
      if (!col.expr) {
        cells << fieldShown(row, defs[std::size_t(col.field)], col.memoText);
        continue;
      }
      xbase::Value v;
      if (!col.expr->value(&v)) return col.expr->error();
      cells << show(v, t->codePage());
    }
    out_->line(listLine(cols, cells));
    return {};
  });
}

xbase::Status Interpreter::print(const Command& c) {
  // Every expression is compiled and evaluated before anything is shown:
  // a failing one leaves no half line.
  std::vector<std::unique_ptr<Expr>> exprs(std::size_t(c.fields.size()));
  for (int i = 0; i < c.fields.size(); ++i) {
    xbase::Status s =
        Expr::compile(c.fields[i], c.fieldColumns.value(i), currentTable(), session_, &exprs[std::size_t(i)]);
    if (!s.ok()) return s;
  }
  QStringList shown;
  for (const std::unique_ptr<Expr>& e : exprs) {
    xbase::Value v;
    if (!e->value(&v)) return e->error();
    shown << show(v, e->codePage());
  }
  if (c.sameLine) {
    if (!shown.isEmpty()) out_->sameLine(shown.join(QLatin1Char(' ')));
  } else {
    out_->line(shown.join(QLatin1Char(' ')));
  }
  return {};
}

xbase::Status Interpreter::store(const Command& c) {
  QStringList names;
  for (const QString& var : c.toVars) {
    const QString name = variableName(var);
    if (name.isEmpty())
      return failure(xbase::Err::BadExpression,
                     QStringLiteral("%1 is no memory variable name (REPLACE changes fields)").arg(var),
                     int(c.text.indexOf(var)) + 1);
    names << name;
  }
  std::unique_ptr<Expr> e;
  if (xbase::Status s = Expr::compile(c.expr, c.exprColumn, currentTable(), session_, &e); !s.ok()) return s;
  xbase::Value v;
  if (!e->value(&v)) return e->error();
  for (const QString& name : names) vars_.insert(name, v);
  return {};
}

// ---- Moving ---------------------------------------------------------------------

xbase::Status Interpreter::go(const Command& c) {
  xbase::Table* t = nullptr;
  if (xbase::Status s = table(&t); !s.ok()) return s;
  const QString w = c.target.toUpper();
  if (w == QLatin1String("TOP")) return t->goTop();
  if (w == QLatin1String("BOTTOM")) return t->goBottom();
  bool number = false;
  const long long n = c.target.toLongLong(&number);
  if (!number || n < 1 || n > t->recordCount())
    return failure(xbase::Err::RecordOutOfRange, QStringLiteral("Record %1 is out of range").arg(c.target),
                   int(c.text.indexOf(c.target)) + 1);
  return t->go(std::uint32_t(n));
}

xbase::Status Interpreter::skip(const Command& c) {
  xbase::Table* t = nullptr;
  if (xbase::Status s = table(&t); !s.ok()) return s;
  long long n = 1;
  if (!c.expr.isEmpty()) {
    bool number = false;
    n = c.expr.toLongLong(&number);
    if (!number)
      return failure(xbase::Err::InvalidArgument, QStringLiteral("SKIP needs a whole number"), c.exprColumn);
  }
  if (n > 0 && t->eof()) return failure(xbase::Err::EndOfFile, QStringLiteral("End of file encountered"));
  if (n < 0 && t->bof())
    return failure(xbase::Err::BeginningOfFile, QStringLiteral("Beginning of file encountered"));
  return t->skip(n);
}

xbase::Status Interpreter::locate(const Command& c, bool continuing) {
  xbase::Table* t = nullptr;
  if (xbase::Status s = table(&t); !s.ok()) return s;
  QString forExpr = c.forExpr;
  int column = c.forColumn;
  if (continuing) {
    if (locateFor_.isEmpty() || locateAlias_ != currentAlias())
      return failure(xbase::Err::ContinueWithoutLocate,
                     QStringLiteral("CONTINUE without a LOCATE in this work area"));
    forExpr = locateFor_;
    column = locateColumn_;
  }
  std::unique_ptr<Expr> cond;
  if (xbase::Status s = Expr::compile(forExpr, column, t, session_, &cond); !s.ok()) return s;
  if (!cond->logical()) return cond->notLogical();
  locateFor_ = forExpr;
  locateColumn_ = column;
  locateAlias_ = currentAlias();
  if (xbase::Status s = continuing ? (t->eof() ? xbase::Status{} : t->skip(1)) : t->goTop(); !s.ok()) return s;
  int polled = 0;
  while (!t->eof()) {
    if (++polled % 256 == 0) QCoreApplication::processEvents();
    bool pass = false;
    if (!cond->test(&pass)) return cond->error();
    if (pass) {
      out_->line(QStringLiteral("Record = %1").arg(t->recno()));
      return {};
    }
    if (xbase::Status s = t->skip(1); !s.ok()) return s;
  }
  out_->line(QStringLiteral("End of LOCATE scope"));
  return {};
}

xbase::Status Interpreter::seek(const Command& c) {
  xbase::Table* t = nullptr;
  if (xbase::Status s = table(&t); !s.ok()) return s;
  if (t->order().empty()) return failure(xbase::Err::NoIndexOrder, QStringLiteral("Table has no index order set"));
  std::unique_ptr<Expr> e;
  if (xbase::Status s = Expr::compile(c.expr, c.exprColumn, t, session_, &e); !s.ok()) return s;
  xbase::Value key;
  if (!e->value(&key)) return e->error();
  if (!t->seek(key)) {
    if (!t->lastError().ok()) return at(t->lastError(), c.exprColumn);
    out_->line(QStringLiteral("No find"));
  }
  return {};
}

xbase::Status Interpreter::setOrder(const Command& c) {
  xbase::Table* t = nullptr;
  if (xbase::Status s = table(&t); !s.ok()) return s;
  return at(t->setOrder(std8(c.target)), c.target.isEmpty() ? 0 : int(c.text.lastIndexOf(c.target)) + 1);
}

// ---- Changing records ------------------------------------------------------------

xbase::Status Interpreter::appendBlank() {
  xbase::Table* t = nullptr;
  if (xbase::Status s = table(&t); !s.ok()) return s;
  data::RecordEdit edit = data::RecordEdit::append(t);
  if (!edit.status().ok()) return edit.status();
  return edit.commit();
}

namespace {

// One REPLACE field WITH expression, compiled against the table.
struct Assignment {
  std::string field;
  const xbase::FieldDef* def;
  int column;
  std::unique_ptr<Expr> expr;
};

// The assignments of REPLACE compiled against `t`; each field must be one of its fields.
xbase::Status compileAssignments(const Command& c, xbase::Table* t, SessionNames* session,
                                 std::vector<Assignment>* out) {
  int searchFrom = 0;
  for (const auto& [field, text] : c.assignments) {
    const int column = int(c.text.indexOf(text, searchFrom)) + 1;
    searchFrom = std::max(searchFrom, column);
    const int i = t->fieldIndex(std8(field));
    if (i < 0)
      return failure(xbase::Err::FieldNotFound, QStringLiteral("Field %1 is not found").arg(field.toUpper()),
                     int(c.text.indexOf(field)) + 1);
    Assignment a{std8(field), &t->fields()[std::size_t(i)], column, nullptr};
    if (xbase::Status s = Expr::compile(text, column, t, session, &a.expr); !s.ok()) return s;
    out->push_back(std::move(a));
  }
  return {};
}

// Every assigned value from the record as it is, before any field changes,
// as its field stores it.
xbase::Status assignedValues(const std::vector<Assignment>& assigns, std::vector<xbase::Value>* values) {
  for (std::size_t i = 0; i < assigns.size(); ++i) {
    const Assignment& a = assigns[i];
    xbase::Value v;
    if (!a.expr->value(&v)) return a.expr->error();
    if (!convertFor(*a.def, v, &(*values)[i]))
      return failure(xbase::Err::DataTypeMismatch,
                     QStringLiteral("Data type mismatch: %1 is %2").arg(qs(a.def->name), typeName(a.def->type)),
                     a.column);
  }
  return {};
}

// REPLACE on a table open exclusively: no other process sees it, so the
// record is written when the walk moves on (one flush at the end), or
// dropped whole when a field fails.
xbase::Status replaceInPlace(xbase::Table& row, const std::vector<Assignment>& assigns,
                             std::vector<xbase::Value>* values) {
  if (xbase::Status s = assignedValues(assigns, values); !s.ok()) return s;
  xbase::Status s;
  for (std::size_t i = 0; s.ok() && i < assigns.size(); ++i) s = row.replace(assigns[i].field, (*values)[i]);
  if (s.ok()) return s;
  row.discard();
  return atRecord(s, row.recno());
}

// REPLACE on a shared table: the lock reads the record again, so the
// condition and the values are taken from the record as it is under the
// lock, not as it was read. `replaced` false: it no longer passes the
// condition and the edit is dropped.
xbase::Status replaceLocked(xbase::Table& row, const std::vector<Assignment>& assigns, const Expr* cond,
                            std::vector<xbase::Value>* values, bool* replaced) {
  *replaced = false;
  data::RecordEdit edit(&row);
  xbase::Status s = edit.status();
  bool pass = true;
  if (s.ok() && cond && !cond->test(&pass)) return cond->error();
  if (s.ok() && !pass) return {};
  if (s.ok()) {
    if (xbase::Status v = assignedValues(assigns, values); !v.ok()) return v;
  }
  for (std::size_t i = 0; s.ok() && i < assigns.size(); ++i) s = edit.set(assigns[i].field, (*values)[i]);
  if (s.ok()) s = edit.commit();
  if (!s.ok()) return atRecord(s, row.recno());
  *replaced = true;
  return {};
}

}  // namespace

xbase::Status Interpreter::replace(const Command& c) {
  xbase::Table* t = nullptr;
  if (xbase::Status s = table(&t); !s.ok()) return s;
  std::vector<Assignment> assigns;
  if (xbase::Status s = compileAssignments(c, t, session_, &assigns); !s.ok()) return s;
  std::unique_ptr<Expr> cond;
  if (xbase::Status s = forClause(c, t, &cond); !s.ok()) return s;
  int changed = 0;
  const bool exclusive = t->mode() == xbase::OpenMode::Exclusive;
  std::vector<xbase::Value> values(assigns.size());
  xbase::Status walked = walk(c, t, false, false, [&](xbase::Table& row) -> xbase::Status {
    bool pass = true;
    if (cond && !cond->test(&pass)) return cond->error();
    if (!pass) return {};
    if (xbase::Status s = refuseEditedRecord(&row, row.recno()); !s.ok()) return s;
    bool replaced = true;
    xbase::Status s = exclusive ? replaceInPlace(row, assigns, &values)
                                : replaceLocked(row, assigns, cond.get(), &values, &replaced);
    if (s.ok() && replaced) ++changed;
    return s;
  });
  if (exclusive) {
    const xbase::Status flushed = t->flush();
    if (walked.ok() && !flushed.ok()) walked = flushed;
  }
  if (!walked.ok())
    return reworded(walked, QString(), QStringLiteral(" (%1 replaced before)").arg(records(changed)));
  if (c.scoped()) out_->line(QStringLiteral("%1 replaced").arg(records(changed)));
  return {};
}

xbase::Status Interpreter::deleteRecall(const Command& c) {
  xbase::Table* t = nullptr;
  std::unique_ptr<Expr> cond;
  if (xbase::Status s = tableFor(c, &t, &cond); !s.ok()) return s;
  const bool recall = c.verb == Verb::Recall;
  int changed = 0;
  const bool scoped = c.scoped();
  if (!scoped && !(t->recno() >= 1 && t->recno() <= t->recordCount()))
    return failure(xbase::Err::EndOfFile, QStringLiteral("End of file encountered"));
  auto change = [&](xbase::Table& row) -> xbase::Status {
    if (row.deleted() != recall) return {};
    bool pass = true;
    if (cond && !cond->test(&pass)) return cond->error();
    if (!pass) return {};
    if (xbase::Status s = refuseEditedRecord(&row, row.recno()); !s.ok()) return s;
    data::RecordEdit edit(&row);
    xbase::Status s = edit.status();
    if (s.ok()) s = recall ? row.recall() : edit.markDeleted();
    if (s.ok()) s = edit.commit();
    if (!s.ok()) return atRecord(s, row.recno());
    ++changed;
    return {};
  };
  const xbase::Status walked = scoped ? walk(c, t, false, recall, change) : change(*t);
  const QString done = recall ? QStringLiteral("recalled") : QStringLiteral("deleted");
  if (!walked.ok()) return reworded(walked, QString(), QStringLiteral(" (%1 %2 before)").arg(records(changed), done));
  out_->line(QStringLiteral("%1 %2").arg(records(changed), done));
  return {};
}

// REINDEX of a table this window opened that nothing but other programs'
// index files keep read-only: the table is closed, those files are set
// aside (renamed, never removed) and its own tags rebuilt, and it is opened
// again as USE asked, writable now. A program table is not closed from
// here, and one opened NOUPDATE stays as asked: the store's refusal stands.
xbase::Status Interpreter::reindexSettingAside(xbase::Table* t) {
  const QString alias = currentAlias();
  if (!owned_.contains(alias) || asked_.value(alias) == xbase::OpenMode::ReadOnly) return data::reindex(t);
  const QString path = qs(t->path());
  const std::string order = t->order();
  const xbase::OpenMode mode = asked_.value(alias, xbase::OpenMode::Exclusive);
  data::closeArea(std8(alias));
  std::vector<std::string> aside;
  const xbase::Status rebuilt = data::reindexSettingAside(path, &aside);
  // Opened again however the rebuild went: the area keeps its table.
  xbase::Status s = data::useTable(path, mode, std8(alias));
  if (!s.ok()) {
    owned_.remove(alias);
    asked_.remove(alias);
    areas_.erase(current_);
    return rebuilt.ok() ? s : rebuilt;
  }
  for (const std::string& name : aside)
    out_->line(QStringLiteral("Set aside as %1: an index file of another program, not kept up to date here")
                   .arg(qs(name)));
  t = data::area(std8(alias));
  if (!order.empty() && s.ok()) s = t->setOrder(order);
  if (s.ok()) s = t->goTop();
  return rebuilt.ok() ? s : rebuilt;
}

xbase::Status Interpreter::wholeTable(const Command& c) {
  xbase::Table* t = nullptr;
  if (xbase::Status s = table(&t); !s.ok()) return s;
  if (xbase::Status s = refuseEditedRecord(t, 0); !s.ok()) return s;
  if (c.verb == Verb::Pack) {
    if (xbase::Status s = data::pack(t); !s.ok()) return s;
    out_->line(QStringLiteral("%1 records in the table").arg(t->recordCount()));
    return t->goTop();
  }
  if (c.verb == Verb::Reindex) {
    if (t->mode() == xbase::OpenMode::ReadOnly && t->readOnlyForOtherIndexesOnly()) return reindexSettingAside(t);
    return data::reindex(t);
  }
  // INDEX ON: the key must compile before the store is asked.
  std::unique_ptr<Expr> key;
  if (xbase::Status s = Expr::compile(c.expr, c.exprColumn, t, nullptr, &key); !s.ok()) return s;
  if (xbase::Status s = data::addTag(t, {std8(c.target), data::toTableText(c.expr), data::toTableText(c.forExpr), false});
      !s.ok())
    return s;
  return t->setOrder(std8(c.target));
}

namespace {

// One expression of SUM.
struct Sum {
  QString text;
  int column;
  std::unique_ptr<Expr> expr;
};

xbase::Status notNumeric(const Sum& sum) {
  return failure(xbase::Err::DataTypeMismatch, QStringLiteral("%1 is not numeric").arg(sum.text), sum.column);
}

}  // namespace

xbase::Status Interpreter::countSum(const Command& c) {
  xbase::Table* t = nullptr;
  std::unique_ptr<Expr> cond;
  if (xbase::Status s = tableFor(c, &t, &cond); !s.ok()) return s;
  std::vector<Sum> sums;
  for (int k = 0; k < c.fields.size(); ++k) {
    const QString& text = c.fields[k];
    Sum sum{text, c.fieldColumns.value(k), nullptr};
    if (xbase::Status s = Expr::compile(text, sum.column, t, session_, &sum.expr); !s.ok()) return s;
    const xbase::FieldType ty = sum.expr->type();
    if (sum.expr->typed() && (ty == xbase::FieldType::Character || ty == xbase::FieldType::Logical ||
                              ty == xbase::FieldType::Date || ty == xbase::FieldType::DateTime))
      return notNumeric(sum);
    sums.push_back(std::move(sum));
  }
  const int expected = c.verb == Verb::Count ? 1 : int(sums.size());
  if (!c.toVars.isEmpty() && c.toVars.size() != expected)
    return failure(xbase::Err::InvalidArgument,
                   QStringLiteral("TO names %1 variables for %2 results").arg(c.toVars.size()).arg(expected));
  QStringList names;
  for (const QString& var : c.toVars) {
    names << variableName(var);
    if (names.back().isEmpty())
      return failure(xbase::Err::BadExpression, QStringLiteral("%1 is no memory variable name").arg(var),
                     int(c.text.indexOf(var)) + 1);
  }
  double count = 0;
  std::vector<double> totals(sums.size(), 0.0);
  xbase::Status walked = walk(c, t, true, false, [&](xbase::Table&) -> xbase::Status {
    bool pass = true;
    if (cond && !cond->test(&pass)) return cond->error();
    if (!pass) return {};
    count += 1;
    for (std::size_t i = 0; i < sums.size(); ++i) {
      xbase::Value v;
      if (!sums[i].expr->value(&v)) return sums[i].expr->error();
      if (const double* d = std::get_if<double>(&v)) totals[i] += *d;
      else if (const std::int32_t* n = std::get_if<std::int32_t>(&v)) totals[i] += *n;
      else if (const xbase::Currency* y = std::get_if<xbase::Currency>(&v)) totals[i] += y->toDouble();
      else if (!std::holds_alternative<std::monostate>(v)) return notNumeric(sums[i]);
    }
    return {};
  });
  if (!walked.ok()) return walked;
  std::vector<double> results = c.verb == Verb::Count ? std::vector<double>{count} : totals;
  QStringList shown;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const double r = std::round(results[i] * 1e6) / 1e6;  // sums of decimals without binary noise
    shown << show(r);
    if (!names.isEmpty()) vars_.insert(names[int(i)], r);
  }
  out_->line(c.verb == Verb::Count ? QStringLiteral("%1 %2").arg(shown[0], results[0] == 1 ? "record" : "records")
                                   : shown.join(QStringLiteral("  ")));
  return {};
}

xbase::Status Interpreter::doProcedure(const Command& c) {
  if (c.verb == Verb::Do && hasProcedure(c.target)) {
    runProcedure(c.target);  // its own failures went to the error handler
    return {};
  }
  if (hasScreen(c.target)) {
    openScreen(c.target);
    return {};
  }
  return failure(xbase::Err::FileNotFound, QStringLiteral("Procedure %1 is not found").arg(c.target),
                 int(c.text.lastIndexOf(c.target)) + 1);
}

}  // namespace lumivel::command
