/*
 * Converts dates between typed text, QDate and the table's day numbers. The platform's date
 * pattern is the single source: the order of the parts and the separator are derived from it at
 * each call, and both the hint shown to the user and parseDate() follow them. An invalid QDate
 * stands for the empty date throughout.
 */
#include "expenses/expensedates.h"

#include "platform/dates.h"

#include <QLocale>
#include <QRegularExpression>

namespace lumivel::expenses {

namespace {

// The order of day, month and year ("MDY") and the separator of the one
// date format of the program (platform/dates.h).
QString partOrder() {
  // Collects the first occurrence of d, M and y, so "dd.MM.yyyy" gives "DMY". A pattern that lacks
  // one of the three falls back to "MDY", which keeps order[i] in parseDate() within bounds.
  QString order;
  for (QChar c : lumivel::datePattern()) {
    const QChar k = c == QLatin1Char('d') ? QLatin1Char('D') : c == QLatin1Char('M') ? QLatin1Char('M')
                  : c == QLatin1Char('y') ? QLatin1Char('Y') : QChar();
    if (!k.isNull() && !order.contains(k)) order += k;
  }
  return order.size() == 3 ? order : QStringLiteral("MDY");
}

QChar separator() {
  for (QChar c : lumivel::datePattern())
    if (!c.isLetter()) return c;
  return QLatin1Char('/');
}

}  // namespace

QString dateFormat() { return lumivel::datePattern(); }

QString datePattern() {
  QStringList parts;
  for (QChar k : partOrder())
    parts << (k == QLatin1Char('D') ? QStringLiteral("DD") : k == QLatin1Char('M') ? QStringLiteral("MM") : QStringLiteral("YYYY"));
  return parts.join(separator());
}

QString dateText(const QDate& d) { return lumivel::dateText(d); }

bool parseDate(const QString& typed, QDate* out, QString* why) {
  *out = QDate();
  // Blank input succeeds with *out left invalid; callers must treat that as no date, not as an
  // error.
  const QString text = typed.trimmed();
  // An input mask leaves its separators behind in an emptied field.
  if (text.isEmpty() || QString(text).remove(QRegularExpression(QStringLiteral("[/.\\-\\s]"))).isEmpty())
    return true;
  // Up to four digits are allowed in each place because the year's position depends on the order;
  // the loop below then checks the lengths.
  static const QRegularExpression shape(QStringLiteral("^(\\d{1,4})[/.\\-](\\d{1,4})[/.\\-](\\d{1,4})$"));
  const QRegularExpressionMatch m = shape.match(text);
  const QString order = partOrder();
  const QString expected = QStringLiteral("Enter the date as %1.").arg(datePattern());
  if (!m.hasMatch()) {
    if (why) *why = QStringLiteral("\"%1\" is not a date. %2").arg(text, expected);
    return false;
  }
  int day = 0, month = 0, year = 0;
  for (int i = 0; i < 3; ++i) {
    const QString part = m.captured(i + 1);
    // With the order "DMY", "31/2/2026" gives day 31, month 2 and year 2026, which the QDate check
    // below rejects.
    const QChar k = order[i];
    if (k == QLatin1Char('Y')) {
      if (part.size() != 4) {
        if (why) *why = QStringLiteral("\"%1\": the year needs four digits. %2").arg(text, expected);
        return false;
      }
      year = part.toInt();
    } else if (part.size() > 2) {
      if (why) *why = QStringLiteral("\"%1\" is not a date. %2").arg(text, expected);
      return false;
    } else if (k == QLatin1Char('D')) {
      day = part.toInt();
    } else {
      month = part.toInt();
    }
  }
  const QDate d(year, month, day);
  // Four digits alone do not rule out a tiny year: "0026" passes the length check but is the year
  // 26.
  if (!d.isValid() || year < 100) {
    if (why) {
      // What is wrong, then what is expected.
      if (year < 100) *why = QStringLiteral("\"%1\" is not a date. %2").arg(text, expected);
      else if (month < 1 || month > 12)
        *why = QStringLiteral("\"%1\" is not a date: there is no month %2. %3").arg(text, QString::number(month), expected);
      else if (day < 1)
        *why = QStringLiteral("\"%1\" is not a date: there is no day %2. %3").arg(text, QString::number(day), expected);
      else
        *why = QStringLiteral("\"%1\" is not a date: %2 %3 has %4 days.")
                   .arg(text, QLocale::c().monthName(month), QString::number(year))
                   .arg(QDate(year, month, 1).daysInMonth());
    }
    return false;
  }
  *out = d;
  return true;
}

// The table counts days by Julian day number as QDate does, so the number carries over unchanged
// in both directions.
QDate toQDate(xbase::Date d) { return d.empty() ? QDate() : QDate::fromJulianDay(d.julian); }

xbase::Date toTableDate(const QDate& d) {
  return d.isValid() ? xbase::Date{static_cast<std::int32_t>(d.toJulianDay())} : xbase::Date{};
}

}  // namespace lumivel::expenses
