// The report "Insurance Inventory": a schedule of the collection as an
// insurer asks for it. A cover page with the owner, the collection, the date,
// the number of objects and their total insured value; then each object
// with its descriptive fields, its purchase, its current value with the
// latest valuation behind it, and its first picture; a declaration with a
// signature line at the end. Printed through the report engine (definition
// `insurance`) like every other report.
#pragma once

#include <memory>

#include "reports/report.h"
#include "reports/rowsource.h"
#include "xbase/status.h"

namespace lumivel::objects {

// The rows of the report, one per live object in the collection's number
// order: every object field, and
//   number      the object's number as the collection numbers them
//   valuecents  the insured (current) value in cents, exact
//   purchdate   the date of the latest purchase in the value history
//               (blank when there is none)
//   purchcents  its amount in cents; without one, the object's cost
//   valdate, valkind, valsource, valcents
//               the latest valuation of any kind (blank when there is none)
//   picture, piccaption
//               the first picture the object links and its caption
// *objects and *totalcents receive the count and the total insured value.
xbase::Status insuranceRows(std::unique_ptr<reports::MemoryRowSource>* out, int* objects,
                            qint64* totalcents);

// The object reports' context (preferences, owner, field captions) with
// the cover page's values: _objects, _totalcents, _collection (the
// collection's short name and description), _printed (today).
reports::ReportContext insuranceContext(int objects, qint64 totalcents);

// The Reports menu entry: the whole collection in the preview.
void insuranceinventory();

// Registers the procedure `insuranceinventory`.
void registerInsuranceProcedures();

}  // namespace lumivel::objects
