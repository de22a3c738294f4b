// The value history of the objects: purchases, appraisals, insurance
// valuations, estimates and sales, one record each in the collection's table
// `valuation` (created in the collection folder when it is missing).
//
// A valuation belongs to its object through the object's serial number,
// which is never reassigned (renumbering changes `id`, not `serialno`).
// The object's own `value` and `cost` stay the fields every screen and
// report uses; a valuation only offers to set `value`.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace lumivel::objects {

struct Valuation {
  std::uint32_t recno = 0;   // 0 for one not stored yet
  double serialno = 0;
  xbase::Date date;
  std::int64_t amount = 0;   // the amount x 10,000 (exact)
  QString kind;              // one of valuationKinds()
  QString source;            // source or appraiser
  QString note;
};

// "purchase", "appraisal", "insurance", "estimate", "sale".
const QStringList& valuationKinds();

// The open valuation table of the collection, opened (and created when the
// collection has none) in the mode of `object`; nullptr with the reason in
// *why when it cannot be had.
xbase::Table* valuationTable(xbase::Status* why = nullptr);

// The object's valuations, newest first (on one day: the later entered first).
xbase::Status valuationsOf(double serialno, std::vector<Valuation>* out);

// Stores a new valuation (recno 0) or changes a stored one (under its
// record lock in multi-user mode). On success v->recno names the record.
xbase::Status saveValuation(Valuation* v);
xbase::Status deleteValuation(std::uint32_t recno);

// True when `v` is dated later than every other valuation of its object.
bool isNewest(const Valuation& v, const std::vector<Valuation>& others);

// "$4,500.00" for an amount x 10,000.
QString moneyText(std::int64_t scaled);

}  // namespace lumivel::objects
