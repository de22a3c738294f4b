#include "reportexpr.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>

#include "platform/dates.h"
#include "platform/dbftext.h"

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
QString typeName(const QVariant& v) {
  if (v.isNull()) return QStringLiteral("blank");
  if (isString(v)) return QStringLiteral("character");
  if (isNumber(v)) return QStringLiteral("numeric");
  if (isBool(v)) return QStringLiteral("logical");
  if (isDate(v)) return QStringLiteral("date");
  if (isDateTime(v)) return QStringLiteral("date-time");
  return QString::fromLatin1(v.typeName());
}


}  // namespace

double numberOf(const QVariant& v) {
  if (v.isNull()) return 0;
  if (isNumber(v)) return v.toDouble();
  if (isBool(v)) return v.toBool() ? 1 : 0;
  throw xbase::Status(xbase::Err::TypeMismatch,
                      QStringLiteral("Operator/operand type mismatch: a number is needed here, not a %1 value")
                          .arg(typeName(v))
                          .toStdString());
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
  if (isDate(v)) return lumivel::dateText(v.toDate());
  if (isDateTime(v)) return lumivel::dateTimeText(v.toDateTime());
  return v.toString();
}

// ---- The binding to the report's names ----------------------------------------

namespace {

xbase::Value toCore(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return std::monostate{};
  switch (v.typeId()) {
    case QMetaType::QString: return lumivel::toDbf(v.toString());
    case QMetaType::Bool: return v.toBool();
    case QMetaType::QDate: {
      const QDate d = v.toDate();
      return d.isValid() ? xbase::Date::fromYmd(d.year(), d.month(), d.day()) : xbase::Date{};
    }
    case QMetaType::QDateTime: {
      const QDateTime t = v.toDateTime();
      if (!t.isValid()) return xbase::DateTime{};
      const QDate d = t.date();
      return xbase::DateTime{xbase::Date::fromYmd(d.year(), d.month(), d.day()).julian,
                             t.time().msecsSinceStartOfDay()};
    }
    default:
      if (isNumber(v)) return v.toDouble();
      return lumivel::toDbf(v.toString());
  }
}

QDate qtDate(std::int32_t julian) {
  if (julian <= 0) return {};
  int y = 0, m = 0, d = 0;
  xbase::Date{julian}.toYmd(&y, &m, &d);
  return QDate(y, m, d);
}

QVariant toQt(const xbase::Value& v) {
  switch (v.index()) {
    case 1: return lumivel::fromDbf(std::get<std::string>(v));
    case 2: return std::get<double>(v);
    case 3: return double(std::get<std::int32_t>(v));
    case 4: return std::get<xbase::Currency>(v).toDouble();
    case 5: return std::get<bool>(v);
    case 6: return qtDate(std::get<xbase::Date>(v).julian);
    case 7: {
      const auto& t = std::get<xbase::DateTime>(v);
      if (t.empty()) return QDateTime();
      return QDateTime(qtDate(t.julian), QTime::fromMSecsSinceStartOfDay(t.millis));
    }
    default: return {};
  }
}

// DTOC() and TTOC() spell dates as the rest of the program shows them.
xbase::DateStyle systemDateStyle() {
  const QString p = lumivel::datePattern();
  xbase::DateStyle st;
  const qsizetype d = p.indexOf(QLatin1Char('d')), m = p.indexOf(QLatin1Char('M')), y = p.indexOf(QLatin1Char('y'));
  st.order = y < m ? xbase::DateStyle::YMD : d < m ? xbase::DateStyle::DMY : xbase::DateStyle::MDY;
  for (QChar c : p)
    if (!c.isLetter()) {
      st.separator = c.toLatin1();
      break;
    }
  st.century = true;
  st.hours24 = !lumivel::timePattern().contains(QLatin1String("AP"));
  return st;
}

enum ReportFunction { Money };

QString fromCore(const std::string& s) { return lumivel::fromDbf(s); }

// The core's status with its message (in the tables' code page) as UTF-8.
xbase::Status fromCore(const xbase::Status& s) {
  xbase::Status out(s.code(), fromCore(s.message()).toStdString(), s.file(), s.offset());
  out.setColumn(s.column());
  return out;
}

}  // namespace

class Expression::Binding : public xbase::Names {
 public:
  explicit Binding(const NameScope& scope) : scope_(scope), style_(systemDateStyle()) {}

  bool resolve(const std::string& name, xbase::NameRef* ref) const override {
    NameRef r;
    if (!scope_.resolve(fromCore(name).toLower(), &r)) return false;
    *ref = xbase::NameRef{};
    ref->space = r.space;
    ref->index = r.index;
    return true;
  }
  xbase::Value value(const xbase::NameRef& ref) const override {
    return toCore(scope_.valueOf(NameRef{ref.space, ref.index}));
  }
  bool resolveFunction(const std::string& name, xbase::FunctionRef* ref) const override {
    if (name != "MONEY") return false;
    ref->index = Money;
    ref->minArgs = 1;
    ref->maxArgs = 2;
    ref->type = xbase::FieldType::Character;
    ref->typed = true;
    return true;
  }
  xbase::Status call(const xbase::FunctionRef&, const std::vector<xbase::Value>& args,
                     xbase::Value* out) const override {
    const auto bad = [] {
      return xbase::Status(xbase::Err::InvalidArgument, "Function argument value, type, or count is invalid.");
    };
    if (args[0].index() == 0) {
      *out = std::string();
      return xbase::Status::OK();
    }
    const QVariant amount = toQt(args[0]);
    if (!isNumber(amount)) return bad();
    int decimals = 2;
    if (args.size() == 2) {
      const QVariant d = toQt(args[1]);
      if (!isNumber(d) || d.toDouble() < 0 || d.toDouble() > 18) return bad();
      decimals = static_cast<int>(std::lround(d.toDouble()));
    }
    *out = lumivel::toDbf(moneyText(amount.toDouble(), decimals));
    return xbase::Status::OK();
  }
  xbase::DateStyle dateStyle() const override { return style_; }

 private:
  const NameScope& scope_;
  xbase::DateStyle style_;
};

Expression::Expression() = default;
Expression::~Expression() = default;

xbase::Status Expression::parse(const QString& text, std::unique_ptr<Expression>* out) {
  std::unique_ptr<Expression> e(new Expression);
  e->text_ = text;
  out->reset();
  const xbase::Status s = xbase::Expression::parse(lumivel::toDbf(text), &e->core_);
  if (!s.ok()) return fromCore(s);  // names the position
  *out = std::move(e);
  return {};
}

std::vector<QString> Expression::names() const {
  std::vector<QString> out;
  for (const std::string& n : core_->names()) out.push_back(fromCore(n).toLower());
  return out;
}

xbase::Status Expression::bind(const NameScope& scope) {
  binding_ = std::make_unique<Binding>(scope);
  const xbase::Status s = core_->bind(*binding_);
  if (s.ok()) return s;
  return fromCore(s);
}

QString Expression::unknownName(const NameScope& scope) const {
  for (const QString& n : names()) {
    NameRef r;
    if (!scope.resolve(n, &r)) return n;
  }
  return {};
}

QVariant Expression::evaluate() const {
  xbase::Value v;
  const xbase::Status s = core_->evaluate(&v);
  if (!s.ok()) throw fromCore(s);
  return toQt(v);
}

}  // namespace reports
