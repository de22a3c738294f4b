// Dates as the expense screens show and read them: the program's one date
// format (platform/dates.h), always with a four-digit year and two-digit day
// and month ("12/05/2026" where the system writes month/day/year).
#pragma once

#include <QDate>
#include <QString>

#include "xbase/table.h"

namespace lumivel::expenses {

// The display format, e.g. "MM/dd/yyyy".
QString dateFormat();
// What the user is asked to type, e.g. "MM/DD/YYYY".
QString datePattern();

QString dateText(const QDate& d);  // "" for an invalid (empty) date

// Reads typed text in the order of dateFormat(), with "/", "-" or "." between
// the parts and a four-digit year. Empty text is the empty date (*out
// invalid). False, with the reason in *why, for any other text, a year
// without four digits or a day the month does not have (a 31st of February).
bool parseDate(const QString& text, QDate* out, QString* why);

// Between the table's dates and QDate (the empty date is an invalid QDate).
QDate toQDate(xbase::Date d);
xbase::Date toTableDate(const QDate& d);

}  // namespace lumivel::expenses
