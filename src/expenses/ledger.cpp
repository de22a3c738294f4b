#include "expenses/ledger.h"

#include <algorithm>

#include "expenses/expensedates.h"

namespace lumivel::expenses {

namespace {

QString firstCode(const char* alias, const char* field) {
  const QList<CodeEntry> codes = listCodes(alias, field, field);
  return codes.isEmpty() ? QString() : codes.first().code;
}

}  // namespace

QList<CodeEntry> listCodes(const char* alias, const char* codeField, const char* descField) {
  QList<CodeEntry> out;
  xbase::Table* t = data::area(alias);
  if (!t) return out;
  const data::Position here(t);
  // A failed walk leaves a shorter list; the screen offers what was read.
  (void)data::forEachRecord(t, [&](xbase::Table& r) {
    out.push_back({data::fieldText(&r, codeField), data::fieldText(&r, descField)});
    return true;
  });
  // Back where it stood; the top when that record went away meanwhile.
  if (!here.restore(t).ok() || (!here.atEof() && t->deleted())) (void)t->goTop();
  return out;
}

// Workstations adding at the same moment get different record numbers from
// the table (appends are serialised by the header lock). Each numbers its
// entry one above every entry before it in the file, so an entry waits only
// for the ones appended just before it: a blank entry held by another
// workstation is one being numbered there, and its lock is released as soon
// as its number is written.
xbase::Status addExpense(xbase::Table* t, std::optional<data::RecordEdit>* session) {
  session->reset();
  if (!t) return {xbase::Err::AliasNotFound, "Alias is not found: expense"};
  const QString category = firstCode("expcat", "categoryid");
  const QString type = firstCode("exptype", "expenstype");
  const bool shared = data::isShared(t);
  std::uint32_t added = 0;
  xbase::Status s;
  {
    data::RecordEdit e = data::RecordEdit::append(t);
    if (!e.status().ok()) return e.status();
    added = e.recno();
    double top = 0;
    for (std::uint32_t r = 1; s.ok() && r < added; ++r) {
      s = t->go(r);
      if (!s.ok()) break;
      double id = t->getNumber("expenseid");
      if (id == 0 && shared && !t->deleted() && !t->isLocked(r)) {
        // Taking its lock waits until the other workstation has numbered it
        // (and re-reads it); a blank entry nobody holds is just blank.
        if (data::awaitRecord(t, r)) id = t->getNumber("expenseid");
      }
      top = std::max(top, id);
    }
    if (s.ok()) s = t->go(added);
    if (s.ok()) s = e.set("expenseid", top + 1);
    if (s.ok() && !category.isEmpty()) s = e.setText("categoryid", category);
    if (s.ok() && !type.isEmpty()) s = e.setText("expenstype", type);
    if (s.ok()) s = e.commit();
  }
  if (!s.ok()) {
    // A blank record that could not be numbered is no entry: mark it.
    if (t->go(added).ok() && !t->deleted()) {
      data::RecordEdit d(t);
      if (d.status().ok() && d.markDeleted().ok()) (void)d.commit();  // the first failure is the one to tell
    }
    return s;
  }
  if (!(s = t->go(added)).ok()) return s;
  session->emplace(t);  // the entry's lock for the edit state
  s = (*session)->status();
  if (!s.ok()) session->reset();
  return s;
}

bool inRange(xbase::Date d, const QDate& from, const QDate& to) {
  if (d.empty() || !from.isValid() || !to.isValid()) return false;
  const qint64 j = d.julian;
  return j >= from.toJulianDay() && j <= to.toJulianDay();
}

xbase::Status selectExpenses(xbase::Table& expense, const QDate& from, const QDate& to,
                             std::unique_ptr<xbase::Table>* result) {
  const int field = expense.fieldIndex("datepurch");
  if (field < 0) return {xbase::Err::FieldNotFound, "Field is not found: datepurch", expense.path()};
  return xbase::selectInto(
      expense,
      [&](const xbase::Table& row) {
        const xbase::Value v = row.get(field);
        const xbase::Date* d = std::get_if<xbase::Date>(&v);
        return d && inRange(*d, from, to);
      },
      "categoryid+DTOS(datepurch)", result);
}

xbase::Status sumExpenses(xbase::Table& rows, LedgerTotals* out) {
  *out = {};
  xbase::Status bad;
  xbase::Status s = data::forEachRecord(&rows, [&](xbase::Table& r) {
    Cents spent = 0, advance = 0;
    if (!storedAmount(r, "amtspent", &spent) || !storedAmount(r, "advamount", &advance)) {
      bad = {xbase::Err::Corrupted,
             "Expense " + r.trimmed("expenseid") + " holds an amount that is no number", r.path()};
      return false;
    }
    Totals& c = out->byCategory[data::fieldText(&r, "categoryid")];
    for (Totals* t : {&c, &out->all}) {
      t->spent += spent;
      t->advance += advance;
      ++t->entries;
    }
    return true;
  });
  if (s.ok()) s = bad;
  if (!s.ok()) return s;
  return rows.goTop();
}

}  // namespace lumivel::expenses
