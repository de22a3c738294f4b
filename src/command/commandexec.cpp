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
    return xbase::Status(xbase::Err{9}, "The FOR expression is not logical").setColumn(column_);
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

bool Interpreter::editedOnTheForm(const xbase::Table* t, std::uint32_t recno, Failure* f) {
  const std::uint32_t edited = data::objectInEdit(t);
  if (!edited || (recno != 0 && recno != edited)) return false;
  f->number = 109;
  f->message = QStringLiteral("Record %1 is being edited on the object form; click Save there first, then run "
                              "the command again")
                   .arg(edited);
  return true;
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

bool Interpreter::fromStatus(const xbase::Status& s, Failure* f, int column) {
  if (s.ok()) return true;
  f->number = s.number();
  f->message = qs(s.message());
  f->column = column ? column : s.column();
  return false;
}

bool Interpreter::failedAt(const xbase::Status& s, std::uint32_t recno, Failure* f) {
  fromStatus(s, f);
  f->message = QStringLiteral("record %1: %2").arg(recno).arg(f->message);
  return false;
}

xbase::Table* Interpreter::table(const Command&, Failure* f, bool mustBeOnRecord) {
  const auto it = areas_.find(current_);
  xbase::Table* t = it == areas_.end() ? nullptr : data::area(it->second);
  if (!t) {
    f->number = 52;
    f->message = QStringLiteral("No table is open in the current work area");
    return nullptr;
  }
  if (mustBeOnRecord && !data::onRecord(t)) {
    f->number = 4;
    f->message = QStringLiteral("End of file encountered");
    return nullptr;
  }
  return t;
}

xbase::Table* Interpreter::currentTable() const {
  const auto it = areas_.find(current_);
  return it == areas_.end() ? nullptr : data::area(it->second);
}

bool Interpreter::forClause(const Command& c, xbase::Table* t, std::unique_ptr<Expr>* cond, Failure* f) {
  if (c.forExpr.isEmpty()) return true;
  if (!fromStatus(Expr::compile(c.forExpr, c.forColumn, t, session_, cond), f)) return false;
  return (*cond)->logical() || fromStatus((*cond)->notLogical(), f);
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
  const ParseResult p = parseCommand(command);
  Failure f;
  QString verb = p.command.verbName;
  bool ok;
  if (!p.ok) {
    f.number = 10;
    f.message = p.error;
    f.column = p.column;
    ok = false;
    if (verb.isEmpty()) verb = command.section(' ', 0, 0).toUpper();
  } else {
    SessionNames names(vars_, areas_);
    session_ = &names;
    ok = execute(p.command, &f);
    session_ = nullptr;
  }
  if (ok) return true;
  ErrorInfo e;
  e.number = f.number;
  e.message = f.column > 0 ? QStringLiteral("%1, column %2: %3").arg(verb).arg(f.column).arg(f.message)
                           : QStringLiteral("%1: %2").arg(verb, f.message);
  e.codeLine = command;
  e.program = QStringLiteral("command");
  e.lineNo = f.column;
  reportError(e);
  return false;
}

bool Interpreter::execute(const Command& c, Failure* f) {
  switch (c.verb) {
    case Verb::Use: return use(c, f);
    case Verb::Select: return select(c, f);
    case Verb::Browse: {
      xbase::Table* t = table(c, f);
      if (!t) return false;
      if (browse_) browse_(currentAlias());
      return true;
    }
    case Verb::List: case Verb::Display: return list(c, f);
    case Verb::Print: return print(c, f);
    case Verb::Store: return store(c, f);
    case Verb::Go: return go(c, f);
    case Verb::Skip: return skip(c, f);
    case Verb::Locate: return locate(c, f, false);
    case Verb::Continue: return locate(c, f, true);
    case Verb::Seek: return seek(c, f);
    case Verb::SetOrder: return setOrder(c, f);
    case Verb::AppendBlank: return appendBlank(c, f);
    case Verb::Replace: return replace(c, f);
    case Verb::Delete: case Verb::Recall: return deleteRecall(c, f);
    case Verb::Pack: case Verb::Reindex: case Verb::IndexOn: return wholeTable(c, f);
    case Verb::Count: case Verb::Sum: return countSum(c, f);
    case Verb::CloseTables: return closeTables(c, f);
    case Verb::Do: case Verb::DoForm: return doProcedure(c, f);
    case Verb::Help: openHelp(kCommandHelpContext); return true;
    case Verb::Quit: return true;
    case Verb::OpenDatabase:
      f->number = 1;
      f->message = QStringLiteral("%1 is a database container; this program has none of its own and "
                                  "opens free tables only: USE a .dbf file instead")
                       .arg(QDir::toNativeSeparators(c.target));
      return false;
  }
  return true;
}

// ---- Work areas ---------------------------------------------------------------

bool Interpreter::use(const Command& c, Failure* f) {
  int area = current_;
  if (!c.in.isEmpty()) {
    bool number = false;
    area = c.in.toInt(&number);
    if (!number) area = areaOf(std8(c.in));
    if (c.in == QLatin1String("0")) area = freeArea();
    if (area <= 0) {
      f->number = 13;
      f->message = QStringLiteral("Alias %1 is not found").arg(c.in);
      return false;
    }
  }
  // USE alone closes the table of the area (only one this window opened).
  if (c.target.isEmpty()) {
    const auto it = areas_.find(area);
    if (it == areas_.end() || !data::area(it->second)) return true;
    const QString alias = qs(it->second).toUpper();
    if (!owned_.contains(alias)) {
      f->number = 1;
      f->message = QStringLiteral("%1 is kept open by the program; it is not closed from here").arg(alias);
      return false;
    }
    data::closeArea(std8(alias));
    owned_.remove(alias);
    areas_.erase(area);
    return true;
  }
  // Find the file: a bare name in the open collection, then in sharedfiles.
  QString name = QDir::fromNativeSeparators(c.target.trimmed());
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
  if (!QFileInfo(path).isFile()) {
    f->number = 1;
    f->message = QStringLiteral("File '%1' does not exist").arg(QDir::toNativeSeparators(name));
    return false;
  }
  // What the area holds now: closed when it is ours, kept when the program's.
  if (const auto it = areas_.find(area); it != areas_.end() && data::area(it->second)) {
    const QString alias = qs(it->second).toUpper();
    if (!owned_.contains(alias)) {
      area = freeArea();  // a program table stays open; the new table goes to a free area
    } else {
      data::closeArea(std8(alias));
      owned_.remove(alias);
      areas_.erase(area);
    }
  }
  const QString canonical = QFileInfo(path).canonicalFilePath();

  // A table the workspace has open already is selected, unless AGAIN.
  for (const std::string& a : data::aliases()) {
    xbase::Table* t = data::area(a);
    if (!t || QFileInfo(qs(t->path())).canonicalFilePath() != canonical) continue;
    if (!c.again) {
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
  }
  QString alias = c.alias.isEmpty() ? QFileInfo(path).completeBaseName() : c.alias;
  if (c.again && c.alias.isEmpty() && data::area(std8(alias))) alias = areaLetterAlias(area);
  if (data::area(std8(alias))) {
    f->number = 24;
    f->message = QStringLiteral("Alias name %1 is already in use").arg(alias.toUpper());
    return false;
  }
  xbase::OpenMode mode = xbase::OpenMode::Exclusive;
  if (c.mode == Command::Shared) mode = xbase::OpenMode::Shared;
  else if (c.mode == Command::ReadOnly) mode = xbase::OpenMode::ReadOnly;
  else if (c.mode == Command::DefaultMode && data::isShared(data::area("object")))
    mode = xbase::OpenMode::Shared;  // a multi-user installation
  const std::string previous = data::selectedAlias();
  if (!fromStatus(data::useTable(path, mode, std8(alias)), f)) {
    if (!previous.empty()) (void)data::select(previous);  // it was open a moment ago
    return false;
  }
  xbase::Table* t = data::area(std8(alias));
  owned_.insert(alias.toUpper());
  areas_[area] = std8(alias);
  for (const std::string& w : t->warnings()) out_->line(QStringLiteral("Warning: ") + qs(w));
  if (!t->repairNote().empty()) out_->line(QStringLiteral("Repaired: ") + qs(t->repairNote()));
  if (t->mode() == xbase::OpenMode::ReadOnly && mode != xbase::OpenMode::ReadOnly)
    out_->line(QStringLiteral("%1 is open read-only").arg(alias.toUpper()));
  if (!fromStatus(t->goTop(), f)) return false;
  if (c.in.isEmpty()) current_ = area;
  else if (!previous.empty()) (void)data::select(previous);  // was open before this USE
  if (c.in.isEmpty()) (void)data::select(std8(alias));        // just opened
  return true;
}

bool Interpreter::select(const Command& c, Failure* f) {
  bool number = false;
  const int n = c.target.toInt(&number);
  if (number) {
    current_ = n == 0 ? freeArea() : n;
    if (n < 0) {
      f->number = 17;
      f->message = QStringLiteral("Invalid work area %1").arg(n);
      return false;
    }
    const auto it = areas_.find(current_);
    if (it != areas_.end() && data::area(it->second)) (void)data::select(it->second);  // open
    return true;
  }
  const std::string alias = std8(c.target);
  if (!data::area(alias)) {
    f->number = 13;
    f->message = QStringLiteral("Alias %1 is not found").arg(c.target.toUpper());
    f->column = 8;
    return false;
  }
  int a = areaOf(alias);
  if (!a) {
    a = freeArea();
    areas_[a] = alias;
  }
  current_ = a;
  (void)data::select(alias);  // open: checked above
  return true;
}

bool Interpreter::closeTables(const Command&, Failure*) {
  for (const QString& alias : owned_) data::closeArea(std8(alias));
  owned_.clear();
  for (auto it = areas_.begin(); it != areas_.end();) {
    if (!data::area(it->second)) it = areas_.erase(it);
    else ++it;
  }
  current_ = 1;
  return true;
}

// ---- Walking records -----------------------------------------------------------

bool Interpreter::walk(const Command& c, xbase::Table* t, bool defaultAll, bool deletedToo,
                       const Visit& visit, Failure* f) {
  // Where the pointer ends, as in the dialect: on the last record of a NEXT
  // scope, on the first record that fails WHILE, on the RECORD named, on the
  // current record without a scope; at the end of the table after ALL, REST
  // and a FOR that ran to the end.
  int polled = 0;
  auto stop = [&] {
    if (++polled % 256 == 0) QCoreApplication::processEvents();
    if (out_->interrupted()) {
      f->number = 1;
      f->message = QStringLiteral("Interrupted");
      return true;
    }
    return false;
  };
  std::unique_ptr<Expr> whileCond;
  if (!c.whileExpr.isEmpty()) {
    if (!fromStatus(Expr::compile(c.whileExpr, c.whileColumn, t, session_, &whileCond), f)) return false;
    if (!whileCond->logical())
      return fromStatus(xbase::Status(xbase::Err{9}, "The WHILE expression is not logical").setColumn(c.whileColumn), f);
  }
  if (!c.record.isEmpty()) {
    const long long n = c.record.toLongLong();
    if (n < 1 || n > t->recordCount()) {
      f->number = 5;
      f->message = QStringLiteral("Record %1 is out of range").arg(c.record);
      f->column = int(c.text.indexOf(c.record, c.text.indexOf(QLatin1String("RECORD"), 0, Qt::CaseInsensitive))) + 1;
      return false;
    }
    if (!fromStatus(t->go(std::uint32_t(n)), f)) return false;
    bool pass = true;
    if (whileCond && !whileCond->test(&pass)) return fromStatus(whileCond->error(), f);
    if (pass) visit(*t);
    return f->number == 0;
  }
  if (!defaultAll && !c.scoped()) {
    if (!data::onRecord(t)) {
      f->number = 4;
      f->message = QStringLiteral("End of file encountered");
      return false;
    }
    visit(*t);
    return f->number == 0;
  }
  // WHILE without a scope runs from the current record (REST); FOR alone,
  // and the commands that take every record by default, from the top.
  const bool fromTop = c.all || (c.next.isEmpty() && !c.rest && c.whileExpr.isEmpty());
  if (deletedToo && fromTop) {
    // Deleted records are skipped by navigation: visit every physical record.
    const std::uint32_t count = t->recordCount();
    for (std::uint32_t r = 1; r <= count; ++r) {
      if (stop()) return false;
      if (!fromStatus(t->go(r), f)) return false;
      if (!visit(*t)) return f->number == 0;
    }
    return fromStatus(data::goEof(t), f);
  }
  if (fromTop && !fromStatus(t->goTop(), f)) return false;
  const long long limit = c.next.isEmpty() ? -1 : c.next.toLongLong();
  long long visited = 0;
  if (limit == 0) return true;
  while (!t->eof()) {
    if (stop()) return false;
    if (whileCond) {
      bool pass = false;
      if (!whileCond->test(&pass)) return fromStatus(whileCond->error(), f);
      if (!pass) break;  // the pointer stays on the record that ended the scope
    }
    if (!visit(*t)) return f->number == 0;
    if (limit > 0 && ++visited >= limit) break;  // on the last record in scope
    if (!fromStatus(t->skip(1), f)) return false;
  }
  return true;
}

bool Interpreter::list(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  std::unique_ptr<Expr> cond;
  if (!forClause(c, t, &cond, f)) return false;
  // The columns: fields by name, anything else as an expression.
  struct Col {
    QString heading;
    int width = 0;
    bool right = false;
    int field = -1;
    bool memoText = false;
    std::unique_ptr<Expr> expr;
  };
  std::vector<Col> cols;
  const auto& defs = t->fields();
  auto addField = [&](int i) {
    const xbase::FieldDef& d = defs[std::size_t(i)];
    Col col;
    col.field = i;
    col.heading = qs(d.name).toLower();
    const char type = static_cast<char>(d.type);
    int w = type == 'M' ? 4 : type == 'D' ? 10 : type == 'T' ? 19 : type == 'L' ? 3 : d.length;
    if (type == 'I') w = 11;
    if (type == 'Y') w = 20;
    col.width = std::max<int>(int(col.heading.size()), std::min(w, 40));
    col.right = numericType(type);
    cols.push_back(std::move(col));
  };
  if (c.fields.isEmpty()) {
    for (int i = 0; i < int(defs.size()); ++i) addField(i);
  } else {
    for (int k = 0; k < c.fields.size(); ++k) {
      const QString& text = c.fields[k];
      const int i = t->fieldIndex(std8(text));
      if (i >= 0) {
        addField(i);
        cols.back().memoText = true;
        continue;
      }
      Col col;
      if (!fromStatus(Expr::compile(text, c.fieldColumns.value(k), t, session_, &col.expr), f)) return false;
      col.heading = text;
      const xbase::FieldType ty = col.expr->type();
      col.right = ty != xbase::FieldType::Character && ty != xbase::FieldType::Logical;
      col.width = std::max<int>(int(text.size()),
                                ty == xbase::FieldType::Character ? std::min(col.expr->width(), 40) : 10);
      cols.push_back(std::move(col));
    }
  }
  auto format = [&](const QStringList& cells) {
    QString line = QStringLiteral("%1").arg(cells[0], 7);
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const QString& v = cells[int(i) + 1];
      line += QLatin1Char(' ');
      line += cols[i].right ? v.rightJustified(cols[i].width) : v.leftJustified(cols[i].width);
    }
    while (line.endsWith(' ')) line.chop(1);
    return line;
  };
  QStringList heading{QStringLiteral("Record#")};
  for (const Col& col : cols) heading << col.heading;
  out_->line(format(heading));
  const bool all = c.verb == Verb::List;
  return walk(c, t, all, false, [&](xbase::Table& row) {
    bool pass = true;
    if (cond && !cond->test(&pass)) return fromStatus(cond->error(), f);
    if (!pass) return true;
    QStringList cells{QString::number(row.recno()) + (row.deleted() ? QStringLiteral(" *") : QString())};
    for (const Col& col : cols) {
      if (!col.expr) {
        cells << fieldShown(row, defs[std::size_t(col.field)], col.memoText);
        continue;
      }
      xbase::Value v;
      if (!col.expr->value(&v)) return fromStatus(col.expr->error(), f);
      cells << show(v, t->codePage());
    }
    out_->line(format(cells));
    return true;
  }, f);
}

bool Interpreter::print(const Command& c, Failure* f) {
  // Every expression is compiled and evaluated before anything is shown:
  // a failing one leaves no half line.
  std::vector<std::unique_ptr<Expr>> exprs(std::size_t(c.fields.size()));
  for (int i = 0; i < c.fields.size(); ++i)
    if (!fromStatus(Expr::compile(c.fields[i], c.fieldColumns.value(i), currentTable(), session_, &exprs[std::size_t(i)]), f))
      return false;
  QStringList shown;
  for (const std::unique_ptr<Expr>& e : exprs) {
    xbase::Value v;
    if (!e->value(&v)) return fromStatus(e->error(), f);
    shown << show(v, e->codePage());
  }
  if (c.sameLine) {
    if (!shown.isEmpty()) out_->sameLine(shown.join(QLatin1Char(' ')));
  } else {
    out_->line(shown.join(QLatin1Char(' ')));
  }
  return true;
}

bool Interpreter::store(const Command& c, Failure* f) {
  QStringList names;
  for (const QString& var : c.toVars) {
    const QString name = variableName(var);
    if (name.isEmpty()) {
      f->number = 10;
      f->message = QStringLiteral("%1 is no memory variable name (REPLACE changes fields)").arg(var);
      f->column = int(c.text.indexOf(var)) + 1;
      return false;
    }
    names << name;
  }
  std::unique_ptr<Expr> e;
  if (!fromStatus(Expr::compile(c.expr, c.exprColumn, currentTable(), session_, &e), f)) return false;
  xbase::Value v;
  if (!e->value(&v)) return fromStatus(e->error(), f);
  for (const QString& name : names) vars_.insert(name, v);
  return true;
}

// ---- Moving ---------------------------------------------------------------------

bool Interpreter::go(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  const QString w = c.target.toUpper();
  if (w == QLatin1String("TOP")) return fromStatus(t->goTop(), f);
  if (w == QLatin1String("BOTTOM")) return fromStatus(t->goBottom(), f);
  bool number = false;
  const long long n = c.target.toLongLong(&number);
  if (!number || n < 1 || n > t->recordCount()) {
    f->number = 5;
    f->message = QStringLiteral("Record %1 is out of range").arg(c.target);
    f->column = int(c.text.indexOf(c.target)) + 1;
    return false;
  }
  return fromStatus(t->go(std::uint32_t(n)), f);
}

bool Interpreter::skip(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  long long n = 1;
  if (!c.expr.isEmpty()) {
    bool number = false;
    n = c.expr.toLongLong(&number);
    if (!number) {
      f->number = 11;
      f->message = QStringLiteral("SKIP needs a whole number");
      f->column = c.exprColumn;
      return false;
    }
  }
  if ((n > 0 && t->eof()) || (n < 0 && t->bof())) {
    f->number = n > 0 ? 4 : 38;
    f->message = n > 0 ? QStringLiteral("End of file encountered") : QStringLiteral("Beginning of file encountered");
    return false;
  }
  return fromStatus(t->skip(n), f);
}

bool Interpreter::locate(const Command& c, Failure* f, bool continuing) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  QString forExpr = c.forExpr;
  int column = c.forColumn;
  if (continuing) {
    if (locateFor_.isEmpty() || locateAlias_ != currentAlias()) {
      f->number = 42;
      f->message = QStringLiteral("CONTINUE without a LOCATE in this work area");
      return false;
    }
    forExpr = locateFor_;
    column = locateColumn_;
  }
  std::unique_ptr<Expr> cond;
  if (!fromStatus(Expr::compile(forExpr, column, t, session_, &cond), f)) return false;
  if (!cond->logical()) return fromStatus(cond->notLogical(), f);
  locateFor_ = forExpr;
  locateColumn_ = column;
  locateAlias_ = currentAlias();
  xbase::Status s = continuing ? (t->eof() ? xbase::Status{} : t->skip(1)) : t->goTop();
  if (!fromStatus(s, f)) return false;
  int polled = 0;
  while (!t->eof()) {
    if (++polled % 256 == 0) QCoreApplication::processEvents();
    bool pass = false;
    if (!cond->test(&pass)) return fromStatus(cond->error(), f);
    if (pass) {
      out_->line(QStringLiteral("Record = %1").arg(t->recno()));
      return true;
    }
    if (!fromStatus(t->skip(1), f)) return false;
  }
  out_->line(QStringLiteral("End of LOCATE scope"));
  return true;
}

bool Interpreter::seek(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  if (t->order().empty()) {
    f->number = 26;
    f->message = QStringLiteral("Table has no index order set");
    return false;
  }
  std::unique_ptr<Expr> e;
  if (!fromStatus(Expr::compile(c.expr, c.exprColumn, t, session_, &e), f)) return false;
  xbase::Value key;
  if (!e->value(&key)) return fromStatus(e->error(), f);
  if (!t->seek(key)) {
    if (!t->lastError().ok()) return fromStatus(t->lastError(), f, c.exprColumn);
    out_->line(QStringLiteral("No find"));
  }
  return true;
}

bool Interpreter::setOrder(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  return fromStatus(t->setOrder(std8(c.target)), f, c.target.isEmpty() ? 0 : int(c.text.lastIndexOf(c.target)) + 1);
}

// ---- Changing records ------------------------------------------------------------

bool Interpreter::appendBlank(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  data::RecordEdit edit = data::RecordEdit::append(t);
  if (!fromStatus(edit.status(), f)) return false;
  return fromStatus(edit.commit(), f);
}

bool Interpreter::replace(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  struct Assign {
    std::string field;
    const xbase::FieldDef* def;
    int column;
    std::unique_ptr<Expr> expr;
  };
  std::vector<Assign> assigns;
  int searchFrom = 0;
  for (const auto& [field, text] : c.assignments) {
    const int column = int(c.text.indexOf(text, searchFrom)) + 1;
    searchFrom = std::max(searchFrom, column);
    const int i = t->fieldIndex(std8(field));
    if (i < 0) {
      f->number = 12;
      f->message = QStringLiteral("Field %1 is not found").arg(field.toUpper());
      f->column = int(c.text.indexOf(field)) + 1;
      return false;
    }
    Assign a{std8(field), &t->fields()[std::size_t(i)], column, nullptr};
    if (!fromStatus(Expr::compile(text, column, t, session_, &a.expr), f)) return false;
    assigns.push_back(std::move(a));
  }
  std::unique_ptr<Expr> cond;
  if (!forClause(c, t, &cond, f)) return false;
  int changed = 0;
  const bool exclusive = t->mode() == xbase::OpenMode::Exclusive;
  // Every value from the record as it is, before any field changes.
  std::vector<xbase::Value> values(assigns.size());
  auto compute = [&]() {
    for (std::size_t i = 0; i < assigns.size(); ++i) {
      const Assign& a = assigns[i];
      xbase::Value v;
      if (!a.expr->value(&v)) return fromStatus(a.expr->error(), f);
      if (!convertFor(*a.def, v, &values[i])) {
        f->number = 9;
        f->message = QStringLiteral("Data type mismatch: %1 is %2").arg(qs(a.def->name), typeName(a.def->type));
        f->column = a.column;
        return false;
      }
    }
    return true;
  };
  bool ok = walk(c, t, false, false, [&](xbase::Table& row) {
    bool pass = true;
    if (cond && !cond->test(&pass)) return fromStatus(cond->error(), f);
    if (!pass) return true;
    if (editedOnTheForm(&row, row.recno(), f)) return false;
    xbase::Status s;
    if (exclusive) {
      // No other process sees the table: the record is written when the walk
      // moves on (one flush at the end), or dropped whole when a field fails.
      if (!compute()) return false;
      for (std::size_t i = 0; s.ok() && i < assigns.size(); ++i) s = row.replace(assigns[i].field, values[i]);
      if (!s.ok()) row.discard();
    } else {
      // The lock reads the record again: the condition and the values are
      // taken from the record as it is under the lock, not as it was read.
      data::RecordEdit edit(&row);
      s = edit.status();
      if (s.ok() && cond && !cond->test(&pass)) return fromStatus(cond->error(), f);
      if (s.ok() && !pass) return true;  // changed meanwhile: the edit is dropped
      if (s.ok() && !compute()) return false;
      for (std::size_t i = 0; s.ok() && i < assigns.size(); ++i) s = edit.set(assigns[i].field, values[i]);
      if (s.ok()) s = edit.commit();
    }
    if (!s.ok()) return failedAt(s, row.recno(), f);
    ++changed;
    return true;
  }, f);
  if (exclusive) {
    const xbase::Status flushed = t->flush();
    if (ok && !flushed.ok()) {
      fromStatus(flushed, f);
      ok = false;
    }
  }
  if (!ok) {
    f->message += QStringLiteral(" (%1 replaced before)").arg(records(changed));
    return false;
  }
  if (c.scoped()) out_->line(QStringLiteral("%1 replaced").arg(records(changed)));
  return true;
}

bool Interpreter::deleteRecall(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  const bool recall = c.verb == Verb::Recall;
  std::unique_ptr<Expr> cond;
  if (!forClause(c, t, &cond, f)) return false;
  int changed = 0;
  const bool scoped = c.scoped();
  if (!scoped && !(t->recno() >= 1 && t->recno() <= t->recordCount())) {
    f->number = 4;
    f->message = QStringLiteral("End of file encountered");
    return false;
  }
  auto change = [&](xbase::Table& row) {
    if (row.deleted() != recall) return true;
    bool pass = true;
    if (cond && !cond->test(&pass)) return fromStatus(cond->error(), f);
    if (!pass) return true;
    if (editedOnTheForm(&row, row.recno(), f)) return false;
    data::RecordEdit edit(&row);
    xbase::Status s = edit.status();
    if (s.ok()) s = recall ? row.recall() : edit.markDeleted();
    if (s.ok()) s = edit.commit();
    if (!s.ok()) return failedAt(s, row.recno(), f);
    ++changed;
    return true;
  };
  const bool ok = scoped ? walk(c, t, false, recall, change, f) : (change(*t), f->number == 0);
  const QString done = recall ? QStringLiteral("recalled") : QStringLiteral("deleted");
  if (!ok) {
    f->message += QStringLiteral(" (%1 %2 before)").arg(records(changed), done);
    return false;
  }
  out_->line(QStringLiteral("%1 %2").arg(records(changed), done));
  return true;
}

bool Interpreter::wholeTable(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  if (editedOnTheForm(t, 0, f)) return false;
  if (c.verb == Verb::Pack) {
    if (!fromStatus(data::pack(t), f)) return false;
    out_->line(QStringLiteral("%1 records in the table").arg(t->recordCount()));
    return fromStatus(t->goTop(), f);
  }
  if (c.verb == Verb::Reindex) return fromStatus(data::reindex(t), f);
  // INDEX ON: the key must compile before the store is asked.
  std::unique_ptr<Expr> key;
  if (!fromStatus(Expr::compile(c.expr, c.exprColumn, t, nullptr, &key), f)) return false;
  if (!fromStatus(data::addTag(t, {std8(c.target), data::toTableText(c.expr), data::toTableText(c.forExpr), false}), f))
    return false;
  return fromStatus(t->setOrder(std8(c.target)), f);
}

bool Interpreter::countSum(const Command& c, Failure* f) {
  xbase::Table* t = table(c, f);
  if (!t) return false;
  std::unique_ptr<Expr> cond;
  if (!forClause(c, t, &cond, f)) return false;
  struct Sum {
    QString text;
    int column;
    std::unique_ptr<Expr> expr;
  };
  std::vector<Sum> sums;
  auto notNumeric = [&](const Sum& sum) {
    f->number = 9;
    f->message = QStringLiteral("%1 is not numeric").arg(sum.text);
    f->column = sum.column;
    return false;
  };
  for (int k = 0; k < c.fields.size(); ++k) {
    const QString& text = c.fields[k];
    Sum sum{text, c.fieldColumns.value(k), nullptr};
    if (!fromStatus(Expr::compile(text, sum.column, t, session_, &sum.expr), f)) return false;
    const xbase::FieldType ty = sum.expr->type();
    if (sum.expr->typed() && (ty == xbase::FieldType::Character || ty == xbase::FieldType::Logical ||
                              ty == xbase::FieldType::Date || ty == xbase::FieldType::DateTime))
      return notNumeric(sum);
    sums.push_back(std::move(sum));
  }
  const int expected = c.verb == Verb::Count ? 1 : int(sums.size());
  if (!c.toVars.isEmpty() && c.toVars.size() != expected) {
    f->number = 11;
    f->message = QStringLiteral("TO names %1 variables for %2 results").arg(c.toVars.size()).arg(expected);
    return false;
  }
  QStringList names;
  for (const QString& var : c.toVars) {
    names << variableName(var);
    if (names.back().isEmpty()) {
      f->number = 10;
      f->message = QStringLiteral("%1 is no memory variable name").arg(var);
      f->column = int(c.text.indexOf(var)) + 1;
      return false;
    }
  }
  double count = 0;
  std::vector<double> totals(sums.size(), 0.0);
  if (!walk(c, t, true, false, [&](xbase::Table&) {
        bool pass = true;
        if (cond && !cond->test(&pass)) return fromStatus(cond->error(), f);
        if (!pass) return true;
        count += 1;
        for (std::size_t i = 0; i < sums.size(); ++i) {
          xbase::Value v;
          if (!sums[i].expr->value(&v)) return fromStatus(sums[i].expr->error(), f);
          if (const double* d = std::get_if<double>(&v)) totals[i] += *d;
          else if (const std::int32_t* n = std::get_if<std::int32_t>(&v)) totals[i] += *n;
          else if (const xbase::Currency* y = std::get_if<xbase::Currency>(&v)) totals[i] += y->toDouble();
          else if (!std::holds_alternative<std::monostate>(v)) return notNumeric(sums[i]);
        }
        return true;
      }, f))
    return false;
  std::vector<double> results = c.verb == Verb::Count ? std::vector<double>{count} : totals;
  QStringList shown;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const double r = std::round(results[i] * 1e6) / 1e6;  // sums of decimals without binary noise
    shown << show(r);
    if (!names.isEmpty()) vars_.insert(names[int(i)], r);
  }
  out_->line(c.verb == Verb::Count ? QStringLiteral("%1 %2").arg(shown[0], results[0] == 1 ? "record" : "records") : shown.join(QStringLiteral("  ")));
  return true;
}

bool Interpreter::doProcedure(const Command& c, Failure* f) {
  if (c.verb == Verb::Do && hasProcedure(c.target)) {
    runProcedure(c.target);  // its own failures went to the error handler
    return true;
  }
  if (hasScreen(c.target)) {
    openScreen(c.target);
    return true;
  }
  f->number = 1;
  f->message = QStringLiteral("Procedure %1 is not found").arg(c.target);
  f->column = int(c.text.lastIndexOf(c.target)) + 1;
  return false;
}

}  // namespace lumivel::command
