// Amounts of the expense ledger, exact to the cent.
//
// An amount is held as a whole number of cents from the moment it is read
// from a field (the digits the file holds, never a binary fraction) or typed,
// and sums are sums of cents, so a total of many 0.10 entries is exactly
// what the entries say.
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

#include "xbase/table.h"

namespace lumivel::expenses {

using Cents = std::int64_t;

// What an amount field of `t` can hold: its width and two decimals give the
// largest amount (N(12,2): 999,999,999.99). 0 for an unknown field.
Cents largestAmount(const xbase::Table* t, std::string_view field);

// Reads typed text as an amount: digits with an optional "$", thousands
// commas and up to two decimals ("1,234.5", "$12", ".75"). Empty text is 0.
// False (with the reason in *why) for anything else: letters, a minus, more
// than two decimals, misplaced commas, or more than `largest`.
bool parseAmount(const QString& text, Cents largest, Cents* out, QString* why);

// "$1,234.50" (with the currency sign) or "1,234.50".
QString formatAmount(Cents amount, bool currencySign = true);

// The amount a numeric field of the current record holds, from the digits
// the file spells (blank = 0). False when the text is no number.
bool storedAmount(const xbase::Table& t, std::string_view field, Cents* out);

// The value to store for `amount` in a numeric field with two decimals.
xbase::Value amountValue(Cents amount);

}  // namespace lumivel::expenses
