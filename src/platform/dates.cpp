/*
 * Derives Qt date and time patterns from the short formats of the current locale and formats dates
 * with them. The pattern functions ask for the locale on each call, and the text functions go
 * through them, so a replaced locale shows at the next call.
 */
#include "platform/dates.h"

#include <QLocale>

#include <optional>

namespace lumivel {

namespace {

std::optional<QLocale>& override() {
  static std::optional<QLocale> l;
  return l;
}

QLocale locale() { return override() ? *override() : QLocale::system(); }

}  // namespace

QString datePattern() {
  const QString f = locale().dateFormat(QLocale::ShortFormat);
  // The order of day, month and year, and the first separator between them.
  const qsizetype d = f.indexOf(QLatin1Char('d')), m = f.indexOf(QLatin1Char('M')),
                  y = f.indexOf(QLatin1Char('y'));
  // For "d.M.yy" the separator is "." and the positions are d=0, M=2, y=4, so the result is
  // "dd.MM.yyyy".
  QChar sep;
  for (QChar c : f)
    if (!c.isLetter()) {
      sep = c;
      break;
    }
  const bool numeric = d >= 0 && m >= 0 && y >= 0 && !f.contains(QLatin1String("MMM")) &&
                       !sep.isNull() && !sep.isSpace();
  if (!numeric) return QStringLiteral("MM/dd/yyyy");
  QString out;
  if (y < m && m < d)
    out = QStringLiteral("yyyy%1MM%1dd");
  else if (d < m)
    out = QStringLiteral("dd%1MM%1yyyy");
  else
    out = QStringLiteral("MM%1dd%1yyyy");
  // One arg() call replaces both "%1" marks, so the first separator found serves in both places.
  return out.arg(sep);
}

QString timePattern() {
  const QString f = locale().timeFormat(QLocale::ShortFormat);
  // An AM/PM mark in a Qt time format is written with "a" or "A", hence the test without case.
  return f.contains(QLatin1Char('a'), Qt::CaseInsensitive) ? QStringLiteral("hh:mm:ss AP")
                                                           : QStringLiteral("HH:mm:ss");
}

QString dateText(const QDate& d) {
  if (!d.isValid()) return {};
  // Digits only, whatever the language: the C locale keeps the names out.
  return QLocale::c().toString(d, datePattern());
}

QString dateTimeText(const QDateTime& t) {
  if (!t.isValid()) return {};
  return dateText(t.date()) + QLatin1Char(' ') + QLocale::c().toString(t.time(), timePattern());
}

void setDateLocaleForTesting(const QLocale* l) {
  if (l)
    override() = *l;
  else
    override().reset();
}

}  // namespace lumivel
