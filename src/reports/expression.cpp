#include "expression.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <functional>
#include <unordered_map>

namespace reports {

// ---- Values -------------------------------------------------------------

namespace {

bool isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }
bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}
bool isDate(const QVariant& v) { return v.typeId() == QMetaType::QDate; }
bool isDateTime(const QVariant& v) { return v.typeId() == QMetaType::QDateTime; }
bool isBool(const QVariant& v) { return v.typeId() == QMetaType::Bool; }

QString rtrim(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1).isSpace()) --n;
  return s.left(n);
}
QString ltrim(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s.at(i).isSpace()) ++i;
  return s.mid(i);
}

QString typeName(const QVariant& v) {
  if (v.isNull()) return QStringLiteral("blank");
  if (isString(v)) return QStringLiteral("character");
  if (isNumber(v)) return QStringLiteral("numeric");
  if (isBool(v)) return QStringLiteral("logical");
  if (isDate(v)) return QStringLiteral("date");
  if (isDateTime(v)) return QStringLiteral("date-time");
  return QString::fromLatin1(v.typeName());
}

QString stringOf(const QVariant& v) {
  if (v.isNull()) return {};
  if (isString(v)) return v.toString();
  return displayText(v);
}

QString dateText(const QDate& d) {
  if (!d.isValid()) return QStringLiteral("  /  /    ");
  return d.toString(QStringLiteral("MM/dd/yyyy"));
}
QString dateTimeText(const QDateTime& t) {
  if (!t.isValid()) return {};
  return t.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

}  // namespace

double numberOf(const QVariant& v) {
  if (v.isNull()) return 0;
  if (isNumber(v)) return v.toDouble();
  if (isBool(v)) return v.toBool() ? 1 : 0;
  throw EvalError(QStringLiteral("a number is needed here, not a %1 value").arg(typeName(v)));
}

bool isBlank(const QVariant& v) {
  if (v.isNull()) return true;
  if (isString(v)) return v.toString().trimmed().isEmpty();
  if (isNumber(v)) return v.toDouble() == 0;
  if (isBool(v)) return !v.toBool();
  if (isDate(v)) return !v.toDate().isValid();
  if (isDateTime(v)) return !v.toDateTime().isValid();
  return false;
}

bool truthOf(const QVariant& v) {
  if (v.isNull()) return false;
  if (isBool(v)) return v.toBool();
  if (isNumber(v)) return v.toDouble() != 0;
  if (isString(v)) {
    const QString s = v.toString().trimmed().toUpper();
    return s == QLatin1String("T") || s == QLatin1String(".T.") || s == QLatin1String("Y") ||
           s == QLatin1String("TRUE");
  }
  return !isBlank(v);
}

QString moneyText(double v, int decimals) {
  QLocale c(QLocale::English, QLocale::UnitedStates);
  return c.toString(v, 'f', decimals);
}

QString displayText(const QVariant& v) {
  if (v.isNull()) return {};
  if (isString(v)) return rtrim(v.toString());
  if (isNumber(v)) {
    const double d = v.toDouble();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
      return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'f', 2);
  }
  if (isBool(v)) return v.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
  if (isDate(v)) return dateText(v.toDate());
  if (isDateTime(v)) return dateTimeText(v.toDateTime());
  return v.toString();
}

// ---- Tree ---------------------------------------------------------------

struct Expression::Node {
  enum Kind { Literal, Name, Unary, Binary, Call } kind = Literal;
  QVariant literal;
  QString name;  // Name: lower-case name; Call: lower-case function; Unary/Binary: operator
  NameRef ref;
  std::vector<std::unique_ptr<Node>> args;
  using Fn = QVariant (*)(const std::vector<QVariant>&);
  Fn fn = nullptr;
};

namespace {

using Args = std::vector<QVariant>;

void needArgs(const Args& a, size_t lo, size_t hi, const char* fn) {
  if (a.size() < lo || a.size() > hi)
    throw EvalError(QStringLiteral("%1() takes %2 argument(s)")
                        .arg(QLatin1String(fn))
                        .arg(lo == hi ? QString::number(lo)
                                      : QStringLiteral("%1 to %2").arg(lo).arg(hi)));
}

int intArg(const Args& a, size_t i, int def) {
  return i < a.size() ? static_cast<int>(std::lround(numberOf(a[i]))) : def;
}

QVariant fnStr(const Args& a) {
  needArgs(a, 1, 3, "str");
  const double v = numberOf(a[0]);
  const int len = intArg(a, 1, 10);
  const int dec = intArg(a, 2, 0);
  QString s = QString::number(v, 'f', std::max(0, dec));
  if (s.size() > len) return QString(len, QLatin1Char('*'));
  return s.rightJustified(len, QLatin1Char(' '));
}

QVariant fnMoney(const Args& a) {
  needArgs(a, 1, 2, "money");
  if (a[0].isNull()) return QString();
  return moneyText(numberOf(a[0]), intArg(a, 1, 2));
}

QVariant fnSubstr(const Args& a) {
  needArgs(a, 2, 3, "substr");
  const QString s = stringOf(a[0]);
  const int start = std::max(1, intArg(a, 1, 1));
  return a.size() == 3 ? s.mid(start - 1, std::max(0, intArg(a, 2, 0))) : s.mid(start - 1);
}

QVariant fnIif(const Args& a) {
  needArgs(a, 3, 3, "iif");
  return truthOf(a[0]) ? a[1] : a[2];
}

QDate dateOf(const QVariant& v) {
  if (isDate(v)) return v.toDate();
  if (isDateTime(v)) return v.toDateTime().date();
  if (v.isNull()) return {};
  throw EvalError(QStringLiteral("a date is needed here, not a %1 value").arg(typeName(v)));
}

const std::unordered_map<std::string, Expression::Node::Fn>& functions() {
  static const std::unordered_map<std::string, Expression::Node::Fn> table = {
      {"trim", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "trim"); return rtrim(stringOf(a[0])); }},
      {"rtrim", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "rtrim"); return rtrim(stringOf(a[0])); }},
      {"ltrim", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "ltrim"); return ltrim(stringOf(a[0])); }},
      {"alltrim", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "alltrim"); return stringOf(a[0]).trimmed(); }},
      {"upper", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "upper"); return stringOf(a[0]).toUpper(); }},
      {"lower", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "lower"); return stringOf(a[0]).toLower(); }},
      {"left", [](const Args& a) -> QVariant { needArgs(a, 2, 2, "left"); return stringOf(a[0]).left(std::max(0, intArg(a, 1, 0))); }},
      {"right", [](const Args& a) -> QVariant { needArgs(a, 2, 2, "right"); return stringOf(a[0]).right(std::max(0, intArg(a, 1, 0))); }},
      {"substr", fnSubstr},
      {"len", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "len"); return double(stringOf(a[0]).size()); }},
      {"str", fnStr},
      {"val", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "val"); return stringOf(a[0]).trimmed().toDouble(); }},
      {"iif", fnIif},
      {"empty", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "empty"); return isBlank(a[0]); }},
      {"nvl", [](const Args& a) -> QVariant { needArgs(a, 2, 2, "nvl"); return a[0].isNull() ? a[1] : a[0]; }},
      {"money", fnMoney},
      {"round", [](const Args& a) -> QVariant {
         needArgs(a, 1, 2, "round");
         const double f = std::pow(10.0, intArg(a, 1, 0));
         return std::round(numberOf(a[0]) * f) / f;
       }},
      {"int", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "int"); return std::trunc(numberOf(a[0])); }},
      {"padl", [](const Args& a) -> QVariant {
         needArgs(a, 2, 3, "padl");
         const QString pad = a.size() == 3 ? stringOf(a[2]) : QStringLiteral(" ");
         return stringOf(a[0]).rightJustified(intArg(a, 1, 0), pad.isEmpty() ? QLatin1Char(' ') : pad.at(0), true);
       }},
      {"padr", [](const Args& a) -> QVariant {
         needArgs(a, 2, 3, "padr");
         const QString pad = a.size() == 3 ? stringOf(a[2]) : QStringLiteral(" ");
         return stringOf(a[0]).leftJustified(intArg(a, 1, 0), pad.isEmpty() ? QLatin1Char(' ') : pad.at(0), true);
       }},
      {"space", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "space"); return QString(std::max(0, intArg(a, 0, 0)), QLatin1Char(' ')); }},
      {"replicate", [](const Args& a) -> QVariant { needArgs(a, 2, 2, "replicate"); return stringOf(a[0]).repeated(std::max(0, intArg(a, 1, 0))); }},
      {"dtoc", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "dtoc"); return dateText(dateOf(a[0])); }},
      {"ttoc", [](const Args& a) -> QVariant {
         needArgs(a, 1, 1, "ttoc");
         if (isDate(a[0])) return dateText(a[0].toDate());
         return a[0].isNull() ? QString() : dateTimeText(a[0].toDateTime());
       }},
      {"date", [](const Args& a) -> QVariant { needArgs(a, 0, 0, "date"); return QDate::currentDate(); }},
      {"datetime", [](const Args& a) -> QVariant { needArgs(a, 0, 0, "datetime"); return QDateTime::currentDateTime(); }},
      {"time", [](const Args& a) -> QVariant { needArgs(a, 0, 0, "time"); return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); }},
      {"year", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "year"); return double(dateOf(a[0]).year()); }},
      {"month", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "month"); return double(dateOf(a[0]).month()); }},
      {"day", [](const Args& a) -> QVariant { needArgs(a, 1, 1, "day"); return double(dateOf(a[0]).day()); }},
      {"cmonth", [](const Args& a) -> QVariant {
         needArgs(a, 1, 1, "cmonth");
         const QDate d = dateOf(a[0]);
         return d.isValid() ? QLocale(QLocale::English).monthName(d.month()) : QString();
       }},
      {"max", [](const Args& a) -> QVariant { needArgs(a, 2, 2, "max"); return std::max(numberOf(a[0]), numberOf(a[1])); }},
      {"min", [](const Args& a) -> QVariant { needArgs(a, 2, 2, "min"); return std::min(numberOf(a[0]), numberOf(a[1])); }},
  };
  return table;
}

// ---- Lexer and parser -----------------------------------------------------

struct Token {
  enum Type { End, Number, String, Ident, Op, Bool } type = End;
  QString text;
  double number = 0;
  int col = 0;  // 1-based
};

class Parser {
 public:
  explicit Parser(const QString& s) : s_(s) {}

  std::unique_ptr<Expression::Node> parseAll(QString* error) {
    try {
      advance();
      auto n = parseOr();
      if (tok_.type != Token::End) fail(QStringLiteral("unexpected \"%1\"").arg(tok_.text));
      return n;
    } catch (const Failure& f) {
      *error = f.message;
      return nullptr;
    }
  }

 private:
  struct Failure {
    QString message;
  };
  [[noreturn]] void fail(const QString& what) {
    throw Failure{QStringLiteral("%1 at column %2").arg(what).arg(tok_.col)};
  }

  void advance() {
    while (pos_ < s_.size() && s_.at(pos_).isSpace()) ++pos_;
    tok_ = Token{};
    tok_.col = static_cast<int>(pos_) + 1;
    if (pos_ >= s_.size()) return;
    const QChar c = s_.at(pos_);
    if (c.isDigit() || (c == QLatin1Char('.') && pos_ + 1 < s_.size() && s_.at(pos_ + 1).isDigit())) {
      qsizetype e = pos_;
      while (e < s_.size() && (s_.at(e).isDigit() || s_.at(e) == QLatin1Char('.'))) ++e;
      tok_.type = Token::Number;
      tok_.text = s_.mid(pos_, e - pos_);
      bool ok = false;
      tok_.number = tok_.text.toDouble(&ok);
      if (!ok) fail(QStringLiteral("bad number \"%1\"").arg(tok_.text));
      pos_ = e;
      return;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype e = s_.indexOf(c, pos_ + 1);
      if (e < 0) fail(QStringLiteral("string not closed"));
      tok_.type = Token::String;
      tok_.text = s_.mid(pos_ + 1, e - pos_ - 1);
      pos_ = e + 1;
      return;
    }
    if (c.isLetter() || c == QLatin1Char('_')) {
      qsizetype e = pos_;
      // A qualified name ("company.firstname") is one token.
      while (e < s_.size() && (s_.at(e).isLetterOrNumber() || s_.at(e) == QLatin1Char('_') ||
                               (s_.at(e) == QLatin1Char('.') && e + 1 < s_.size() &&
                                (s_.at(e + 1).isLetter() || s_.at(e + 1) == QLatin1Char('_')))))
        ++e;
      tok_.type = Token::Ident;
      tok_.text = s_.mid(pos_, e - pos_).toLower();
      pos_ = e;
      if (tok_.text == QLatin1String("and") || tok_.text == QLatin1String("or") ||
          tok_.text == QLatin1String("not"))
        tok_.type = Token::Op;
      if (tok_.text == QLatin1String("true") || tok_.text == QLatin1String("false")) {
        tok_.type = Token::Bool;
      }
      return;
    }
    if (c == QLatin1Char('.')) {
      // .T. .F. .AND. .OR. .NOT.
      const qsizetype e = s_.indexOf(QLatin1Char('.'), pos_ + 1);
      if (e > pos_) {
        const QString word = s_.mid(pos_ + 1, e - pos_ - 1).toLower();
        if (word == QLatin1String("t") || word == QLatin1String("f") ||
            word == QLatin1String("y") || word == QLatin1String("n")) {
          tok_.type = Token::Bool;
          tok_.text = (word == QLatin1String("t") || word == QLatin1String("y"))
                          ? QStringLiteral("true")
                          : QStringLiteral("false");
          pos_ = e + 1;
          return;
        }
        if (word == QLatin1String("and") || word == QLatin1String("or") ||
            word == QLatin1String("not")) {
          tok_.type = Token::Op;
          tok_.text = word;
          pos_ = e + 1;
          return;
        }
      }
      fail(QStringLiteral("unexpected \".\""));
    }
    static const char* const ops[] = {"==", "!=", "<>", "<=", ">=", "&&", "||", "=", "<", ">",
                                      "+",  "-",  "*",  "/",  "%",  "(",  ")",  ",", "!"};
    for (const char* op : ops) {
      const QLatin1String o(op);
      if (s_.mid(pos_, o.size()) == o) {
        tok_.type = Token::Op;
        tok_.text = o;
        pos_ += o.size();
        if (tok_.text == QLatin1String("&&")) tok_.text = QStringLiteral("and");
        if (tok_.text == QLatin1String("||")) tok_.text = QStringLiteral("or");
        if (tok_.text == QLatin1String("!")) tok_.text = QStringLiteral("not");
        if (tok_.text == QLatin1String("==")) tok_.text = QStringLiteral("=");
        if (tok_.text == QLatin1String("<>")) tok_.text = QStringLiteral("!=");
        return;
      }
    }
    fail(QStringLiteral("unexpected \"%1\"").arg(c));
  }

  bool isOp(const char* op) const {
    return tok_.type == Token::Op && tok_.text == QLatin1String(op);
  }

  using NodeP = std::unique_ptr<Expression::Node>;
  static NodeP binary(QString op, NodeP l, NodeP r) {
    auto n = std::make_unique<Expression::Node>();
    n->kind = Expression::Node::Binary;
    n->name = std::move(op);
    n->args.push_back(std::move(l));
    n->args.push_back(std::move(r));
    return n;
  }
  static NodeP unary(QString op, NodeP x) {
    auto n = std::make_unique<Expression::Node>();
    n->kind = Expression::Node::Unary;
    n->name = std::move(op);
    n->args.push_back(std::move(x));
    return n;
  }

  NodeP parseOr() {
    auto l = parseAnd();
    while (isOp("or")) {
      advance();
      l = binary(QStringLiteral("or"), std::move(l), parseAnd());
    }
    return l;
  }
  NodeP parseAnd() {
    auto l = parseNot();
    while (isOp("and")) {
      advance();
      l = binary(QStringLiteral("and"), std::move(l), parseNot());
    }
    return l;
  }
  NodeP parseNot() {
    if (isOp("not")) {
      advance();
      return unary(QStringLiteral("not"), parseNot());
    }
    return parseCompare();
  }
  NodeP parseCompare() {
    auto l = parseSum();
    for (const char* op : {"=", "!=", "<", "<=", ">", ">="}) {
      if (isOp(op)) {
        const QString o = tok_.text;
        advance();
        return binary(o, std::move(l), parseSum());
      }
    }
    return l;
  }
  NodeP parseSum() {
    auto l = parseProduct();
    while (isOp("+") || isOp("-")) {
      const QString o = tok_.text;
      advance();
      l = binary(o, std::move(l), parseProduct());
    }
    return l;
  }
  NodeP parseProduct() {
    auto l = parseUnary();
    while (isOp("*") || isOp("/") || isOp("%")) {
      const QString o = tok_.text;
      advance();
      l = binary(o, std::move(l), parseUnary());
    }
    return l;
  }
  NodeP parseUnary() {
    if (isOp("-")) {
      advance();
      return unary(QStringLiteral("-"), parseUnary());
    }
    return parsePrimary();
  }
  NodeP parsePrimary() {
    auto n = std::make_unique<Expression::Node>();
    switch (tok_.type) {
      case Token::Number:
        n->literal = tok_.number;
        advance();
        return n;
      case Token::String:
        n->literal = tok_.text;
        advance();
        return n;
      case Token::Bool:
        n->literal = tok_.text == QLatin1String("true");
        advance();
        return n;
      case Token::Ident: {
        const QString name = tok_.text;
        const int col = tok_.col;
        advance();
        if (isOp("(")) {
          const auto& fns = functions();
          auto it = fns.find(name.toStdString());
          if (it == fns.end())
            throw Failure{QStringLiteral("unknown function \"%1\" at column %2").arg(name).arg(col)};
          advance();
          n->kind = Expression::Node::Call;
          n->name = name;
          n->fn = it->second;
          if (!isOp(")")) {
            n->args.push_back(parseOr());
            while (isOp(",")) {
              advance();
              n->args.push_back(parseOr());
            }
          }
          if (!isOp(")")) fail(QStringLiteral("\")\" expected"));
          advance();
          return n;
        }
        n->kind = Expression::Node::Name;
        n->name = name;
        return n;
      }
      case Token::Op:
        if (isOp("(")) {
          advance();
          auto inner = parseOr();
          if (!isOp(")")) fail(QStringLiteral("\")\" expected"));
          advance();
          return inner;
        }
        fail(QStringLiteral("unexpected \"%1\"").arg(tok_.text));
      case Token::End:
        fail(QStringLiteral("expression ends too early"));
    }
    fail(QStringLiteral("unexpected input"));
  }

  const QString& s_;
  qsizetype pos_ = 0;
  Token tok_;
};

// ---- Evaluation -------------------------------------------------------------

int compareValues(const QVariant& a, const QVariant& b) {
  if ((isString(a) || a.isNull()) && (isString(b) || b.isNull()) && !(a.isNull() && b.isNull()))
    return QString::compare(rtrim(stringOf(a)), rtrim(stringOf(b)));
  if ((isDate(a) || isDateTime(a)) && (isDate(b) || isDateTime(b))) {
    const QDateTime x = isDate(a) ? a.toDate().startOfDay() : a.toDateTime();
    const QDateTime y = isDate(b) ? b.toDate().startOfDay() : b.toDateTime();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  if (a.isNull() && b.isNull()) return 0;
  if ((isNumber(a) || isBool(a) || a.isNull()) && (isNumber(b) || isBool(b) || b.isNull())) {
    const double x = numberOf(a), y = numberOf(b);
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  throw EvalError(QStringLiteral("cannot compare a %1 value with a %2 value")
                      .arg(typeName(a), typeName(b)));
}

QVariant evalNode(const Expression::Node& n, const NameScope& scope) {
  using N = Expression::Node;
  switch (n.kind) {
    case N::Literal:
      return n.literal;
    case N::Name:
      return scope.valueOf(n.ref);
    case N::Call: {
      Args args;
      args.reserve(n.args.size());
      // iif() evaluates only the branch it returns, so that a guarded
      // expression ("iif(empty(x), '', 1/x)") never fails on the other.
      if (n.name == QLatin1String("iif") && n.args.size() == 3)
        return truthOf(evalNode(*n.args[0], scope)) ? evalNode(*n.args[1], scope)
                                                     : evalNode(*n.args[2], scope);
      for (const auto& a : n.args) args.push_back(evalNode(*a, scope));
      return n.fn(args);
    }
    case N::Unary: {
      const QVariant v = evalNode(*n.args[0], scope);
      if (n.name == QLatin1String("not")) return !truthOf(v);
      return -numberOf(v);
    }
    case N::Binary: {
      if (n.name == QLatin1String("and"))
        return truthOf(evalNode(*n.args[0], scope)) && truthOf(evalNode(*n.args[1], scope));
      if (n.name == QLatin1String("or"))
        return truthOf(evalNode(*n.args[0], scope)) || truthOf(evalNode(*n.args[1], scope));
      const QVariant a = evalNode(*n.args[0], scope);
      const QVariant b = evalNode(*n.args[1], scope);
      const QString& op = n.name;
      if (op == QLatin1String("+")) {
        if (isString(a) || isString(b)) {
          if ((isString(a) || a.isNull()) && (isString(b) || b.isNull()))
            return stringOf(a) + stringOf(b);
          throw EvalError(QStringLiteral("cannot add a %1 value to a %2 value")
                              .arg(typeName(b), typeName(a)));
        }
        if (isDate(a) && (isNumber(b) || b.isNull()))
          return a.toDate().addDays(static_cast<qint64>(numberOf(b)));
        return numberOf(a) + numberOf(b);
      }
      if (op == QLatin1String("-")) {
        if (isDate(a) && isDate(b)) return double(b.toDate().daysTo(a.toDate()));
        return numberOf(a) - numberOf(b);
      }
      if (op == QLatin1String("*")) return numberOf(a) * numberOf(b);
      if (op == QLatin1String("/") || op == QLatin1String("%")) {
        const double d = numberOf(b);
        if (d == 0) throw EvalError(QStringLiteral("division by zero"));
        return op == QLatin1String("/") ? numberOf(a) / d : std::fmod(numberOf(a), d);
      }
      const int c = compareValues(a, b);
      if (op == QLatin1String("=")) return c == 0;
      if (op == QLatin1String("!=")) return c != 0;
      if (op == QLatin1String("<")) return c < 0;
      if (op == QLatin1String("<=")) return c <= 0;
      if (op == QLatin1String(">")) return c > 0;
      return c >= 0;
    }
  }
  return {};
}

void collectNames(const Expression::Node& n, std::vector<QString>* out) {
  if (n.kind == Expression::Node::Name) out->push_back(n.name);
  for (const auto& a : n.args) collectNames(*a, out);
}

bool bindNode(Expression::Node& n, const NameScope& scope, QString* unknown) {
  if (n.kind == Expression::Node::Name && !scope.resolve(n.name, &n.ref)) {
    *unknown = n.name;
    return false;
  }
  for (auto& a : n.args)
    if (!bindNode(*a, scope, unknown)) return false;
  return true;
}

}  // namespace

Expression::~Expression() = default;

std::unique_ptr<Expression> Expression::parse(const QString& text, QString* error) {
  std::unique_ptr<Expression> e(new Expression);
  e->text_ = text;
  Parser p(e->text_);
  e->root_ = p.parseAll(error);
  if (!e->root_) return nullptr;
  return e;
}

std::vector<QString> Expression::names() const {
  std::vector<QString> out;
  collectNames(*root_, &out);
  return out;
}

bool Expression::bind(const NameScope& scope, QString* unknown) {
  scope_ = &scope;
  return bindNode(*root_, scope, unknown);
}

QVariant Expression::evaluate() const { return evalNode(*root_, *scope_); }

}  // namespace reports
