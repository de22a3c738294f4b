#include "expenses/money.h"

#include <QRegularExpression>

namespace lumivel::expenses {

namespace {

// Digits of `s` as a whole number; false when it would not fit in 18 digits.
bool digitsValue(QStringView s, Cents* out) {
  if (s.size() > 18) return false;
  Cents v = 0;
  for (QChar c : s) v = v * 10 + (c.unicode() - '0');
  *out = v;
  return true;
}

}  // namespace

Cents largestAmount(const xbase::Table* t, std::string_view field) {
  const int i = t ? t->fieldIndex(field) : -1;
  if (i < 0) return 0;
  const xbase::FieldDef& f = t->fields()[size_t(i)];
  if (f.type != xbase::FieldType::Numeric && f.type != xbase::FieldType::Float) return 0;
  // A two-decimal field spends one place on the point; the integer part
  // also keeps no room for a sign, since amounts are never negative here.
  const int intDigits = f.decimals ? f.length - f.decimals - 1 : f.length;
  Cents whole = 1;
  for (int k = 0; k < intDigits && k < 16; ++k) whole *= 10;
  return whole * 100 - 1;
}

bool parseAmount(const QString& typed, Cents largest, Cents* out, QString* why) {
  QString text = typed.trimmed();
  if (text.startsWith(QLatin1Char('$'))) text = text.mid(1).trimmed();
  if (text.isEmpty()) {
    *out = 0;
    return true;
  }
  // Thousands commas are optional, but where they are used they must group by three.
  static const QRegularExpression pattern(
      QStringLiteral("^(\\d{1,3}(,\\d{3})+|\\d*)(\\.(\\d{0,2}))?$"));
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(4).isEmpty())) {
    if (why) {
      if (text.contains(QLatin1Char('-')))
        *why = QStringLiteral("An amount cannot be negative.");
      else if (QRegularExpression(QStringLiteral("\\.\\d{3,}$")).match(text).hasMatch())
        *why = QStringLiteral("An amount has at most two decimals.");
      else
        *why = QStringLiteral("\"%1\" is not an amount: type digits, with two decimals at most.").arg(typed.trimmed());
    }
    return false;
  }
  QString whole = m.captured(1);
  whole.remove(QLatin1Char(','));
  QString cents = m.captured(4).leftJustified(2, QLatin1Char('0'));
  while (whole.size() > 1 && whole.startsWith(QLatin1Char('0'))) whole.remove(0, 1);
  Cents w = 0, c = 0;
  if (!digitsValue(whole, &w) || w > largest / 100) {
    if (why) *why = QStringLiteral("The amount is too large: the largest is %1.").arg(formatAmount(largest));
    return false;
  }
  digitsValue(cents, &c);
  const Cents v = w * 100 + c;
  if (v > largest) {
    if (why) *why = QStringLiteral("The amount is too large: the largest is %1.").arg(formatAmount(largest));
    return false;
  }
  *out = v;
  return true;
}

QString formatAmount(Cents amount, bool currencySign) {
  const bool negative = amount < 0;
  // Work on the magnitude as unsigned, so the smallest value has one too.
  std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  const QString cents = QStringLiteral("%1").arg(mag % 100, 2, 10, QLatin1Char('0'));
  QString whole = QString::number(mag / 100);
  for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
  QString s = whole + QLatin1Char('.') + cents;
  if (currencySign) s.prepend(QLatin1Char('$'));
  if (negative) s.prepend(QLatin1Char('-'));
  return s;
}

bool storedAmount(const xbase::Table& t, std::string_view field, Cents* out) {
  *out = 0;
  const std::string spelled = t.getString(field);
  QString s = QString::fromLatin1(spelled.data(), qsizetype(spelled.size())).trimmed();
  if (s.isEmpty()) return true;
  bool negative = false;
  if (s.startsWith(QLatin1Char('-'))) {
    negative = true;
    s = s.mid(1);
  }
  static const QRegularExpression number(QStringLiteral("^(\\d*)(\\.(\\d*))?$"));
  const QRegularExpressionMatch m = number.match(s);
  if (!m.hasMatch()) return false;
  QString frac = m.captured(3);
  // The field's decimals beyond the cent are rounded half away from zero.
  const bool roundUp = frac.size() > 2 && frac[2] >= QLatin1Char('5');
  frac = frac.left(2).leftJustified(2, QLatin1Char('0'));
  Cents w = 0, c = 0;
  if (!digitsValue(m.captured(1), &w) || w > 90'000'000'000'000'000 / 100) return false;
  digitsValue(frac, &c);
  Cents v = w * 100 + c + (roundUp ? 1 : 0);
  *out = negative ? -v : v;
  return true;
}

xbase::Value amountValue(Cents amount) {
  // Any amount a two-decimal field of up to 15 digits holds is written back
  // with exactly these digits: the nearest double rounds to them.
  return xbase::Value(static_cast<double>(amount) / 100.0);
}

}  // namespace lumivel::expenses
