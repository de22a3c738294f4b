// The one way dates and times are shown: the system's date order and
// separator with two-digit days and months and a four-digit year, and the
// system's clock (12 or 24 hours) with seconds. Where the system's short
// date is not numeric (the C locale spells "24 Dec 2026"), the American
// order stands in, as xBase shows dates by default. Error log, reports and
// screens all use these, and the report expressions' DTOC() follows them.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace lumivel {

// "MM/dd/yyyy", "dd.MM.yyyy", "yyyy-MM-dd", ... (a QDate::toString pattern).
QString datePattern();
// "hh:mm:ss AP" or "HH:mm:ss".
QString timePattern();
// "" for a null or invalid date.
QString dateText(const QDate& d);
QString dateTimeText(const QDateTime& t);

// Tests only: use `locale` instead of the system's (QLocale::system() when reset).
void setDateLocaleForTesting(const QLocale* locale);

}  // namespace lumivel
