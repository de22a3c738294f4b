// The expense ledger below its screens: numbering new entries, the code
// lists the entry screen offers, the report's selection and its exact totals.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "data/tables.h"
#include "expenses/money.h"

namespace lumivel::expenses {

// Appends an entry to `expense` with the next expense number (one above the
// highest number any entry has had, deleted ones included) and the first
// codes of `expcat` and `exptype` when those tables are open, then puts an
// edit holding the new entry's record lock into *session. Workstations
// adding at the same moment get different numbers; another workstation
// editing an entry does not hold the adding up.
xbase::Status addExpense(xbase::Table* expense, std::optional<data::RecordEdit>* session);

struct CodeEntry {
  QString code;
  QString description;
};
// The codes of a list table (`expcat`, `exptype`) in its current order. The
// table's pointer is where it was afterwards.
QList<CodeEntry> listCodes(const char* alias, const char* codeField, const char* descField);

// The report's selection: every live entry whose `datepurch` lies from `from`
// to `to`, both included, ordered by category (and by date within it). An
// entry without a date, or an invalid bound, selects nothing.
bool inRange(xbase::Date d, const QDate& from, const QDate& to);
xbase::Status selectExpenses(xbase::Table& expense, const QDate& from, const QDate& to,
                             std::unique_ptr<xbase::Table>* result);

// Sums of amtspent and advamount, in cents.
struct Totals {
  Cents spent = 0;
  Cents advance = 0;
  int entries = 0;
};
struct LedgerTotals {
  std::map<QString, Totals> byCategory;  // category code (trimmed) -> totals
  Totals all;
};
// Totals of every live row of `rows` (a selection or the ledger); the
// pointer is left at the top. An amount the file does not spell as a number
// is an error (Corrupted), never a silent zero.
xbase::Status sumExpenses(xbase::Table& rows, LedgerTotals* out);

}  // namespace lumivel::expenses
